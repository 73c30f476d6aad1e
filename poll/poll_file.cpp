#include "poll/poll_file.h"

#include <limits>
#include <string>
#include <vector>

#include "door/run/activity_log.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/runtime.h"
#include "util/text.h"

ShortText HomeDir;
PollData Poll;

namespace {

constexpr std::size_t kLineLength = 255;
constexpr char kPollFileName[] = "VRAAG.DAT";
constexpr char kBackupName[] = "VRAAG.$$$";
constexpr char kLockName[] = "VRAAG.LCK";
// Written whole and flushed before they take the place of VRAAG.$$$ and VRAAG.DAT. Only the
// holder of the lock uses them, so fixed names are safe; one left by a killed run is simply
// overwritten by the next.
constexpr char kNewBackupName[] = "VRAAG.$B$";
constexpr char kNewPollName[] = "VRAAG.$N$";

constexpr std::string_view kCannotWrite = "ERROR: Cannot write VRAAG.DAT";
constexpr std::string_view kVoteLost = "ERROR: Vote lost, answer not in VRAAG.DAT: ";

// This run's vote, noted by AddVote until WritePoll has stored it.
struct NotedVote {
  bool noted = false;
  std::uint8_t answer = 0;
  ShortText text;
  PollData poll_before;  // what Poll held before the vote, for a write that fails
};
NotedVote vote;

ShortText InHome(const char* name) {
  return HomeDir + name;
}

void AddOneVote(std::int32_t& count) {
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
}

// An open DOS handle that is closed however the scope is left (a program end in a test
// unwinds through here).
class DosHandle {
 public:
  DosHandle() = default;
  ~DosHandle() { Close(); }
  DosHandle(const DosHandle&) = delete;
  DosHandle& operator=(const DosHandle&) = delete;
  dos::Handle* out() { return &handle_; }
  dos::Handle get() const { return handle_; }
  dos::Error Close() {
    if (handle_ == dos::kNoHandle) return dos::kOk;
    dos::Error error = dos::Close(handle_);
    handle_ = dos::kNoHandle;
    return error;
  }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};

// The exclusive lock under which one node at a time reads, changes and writes the question
// file: byte 0 of VRAAG.LCK, waited for in the host. Released when the scope is left; a node
// that dies loses its lock with its process.
class PollLock {
 public:
  PollLock() {
    ShortText path = InHome(kLockName);
    constexpr std::uint8_t kMode = dos::kAccessReadWrite | dos::kShareDenyNone;
    dos::Error error = dos::Open(path, kMode, handle_.out());
    if (error == dos::kFileNotFound) {
      // Created once and never removed; reopened so that every node holds it the same way.
      DosHandle created;
      error = dos::CreateNew(path, 0, created.out());
      if (error == dos::kOk || error == dos::kFileExists) {
        created.Close();
        error = dos::Open(path, kMode, handle_.out());
      }
    }
    if (error == dos::kOk) error = dos::LockRegion(handle_.get(), 0, 1, true);
    held_ = error == dos::kOk;
  }
  ~PollLock() {
    if (held_) dos::UnlockRegion(handle_.get(), 0, 1);
  }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;
  bool held() const { return held_; }

 private:
  DosHandle handle_;
  bool held_ = false;
};

// Reads the question file at path. False when it cannot be opened; a read error after the
// open is a runtime error with its DOS error number.
bool LoadPollFile(const ShortText& path, PollData* poll) {
  *poll = PollData{};
  dos::TextFile file;
  if (file.OpenRead(path) != dos::kOk) return false;
  ShortText line;
  while (!file.Eof()) {
    dos::Error error = file.ReadLine(&line, kLineLength);
    if (error != dos::kOk) runtime::RunError(error);
    if (line.empty()) continue;
    if (line[0] == '?' && poll->question_slots < kPollSlots) {
      line.Erase(0, 2);
      poll->questions[poll->question_slots++] = line;
    } else if (line[0] == '!' && poll->answer_slots < kPollSlots) {
      line.Erase(0, 2);
      std::size_t spaces = 0;
      while (spaces < line.size() && line[spaces] == ' ') ++spaces;
      line.Erase(0, spaces);
      std::int32_t count = 0;
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        count = TextValue(NextWord(line, true));
      }
      poll->votes[poll->answer_slots] = count;
      poll->answers[poll->answer_slots++] = line;
    }
  }
  file.Close();
  return true;
}

// An answer text as the poll stores it: an answer line is read back with the spaces and tabs
// behind its count removed, so the text is written without them in front.
ShortText StoredAnswer(const ShortText& text) {
  std::size_t blanks = 0;
  while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) {
    ++blanks;
  }
  return text.Sub(blanks);
}

// Writes the poll at path in the poll's own form and flushes it to the disk. Every slot that
// was read is written, empty ones too, so nothing behind an empty slot is lost. No line is
// longer than a line that is read back (255 characters; a count that gained a digit pushes
// the last character of a longest answer off), so a file the poll wrote reads back as it
// was written.
bool SavePollFile(const ShortText& path, const PollData& poll) {
  dos::TextFile file;
  dos::Error error = file.OpenWrite(path);
  std::string line;
  auto put = [&](std::string_view marker, std::string_view count, const ShortText& text) {
    line.assign(marker);
    line.append(count);
    line.append(text.view());
    if (line.size() > kLineLength) line.resize(kLineLength);
    if (error == dos::kOk) error = file.WriteLine(line);
  };
  for (std::size_t i = 0; i < poll.question_slots; ++i) put("? ", "", poll.questions[i]);
  put("", "", ShortText());
  for (std::size_t i = 0; i < poll.answer_slots; ++i) {
    put("! ", (NumberText(poll.votes[i]) + " ").view(), StoredAnswer(poll.answers[i]));
  }
  if (error == dos::kOk) error = file.Commit();
  if (file.IsOpen()) {
    dos::Error closed = file.Close();
    if (error == dos::kOk) error = closed;
  }
  return error == dos::kOk;
}

enum class CopyResult { kCopied, kSourceMissing, kFailed };

// Copies the file byte for byte and flushes the copy to the disk. A read error after the
// source opened is a runtime error, as for every file that did open.
CopyResult CopyFile(const ShortText& from, const ShortText& to) {
  DosHandle source;
  if (dos::Open(from, dos::kAccessRead | dos::kShareCompatibility, source.out()) != dos::kOk) {
    return CopyResult::kSourceMissing;
  }
  DosHandle target;
  if (dos::Create(to, 0, target.out()) != dos::kOk) return CopyResult::kFailed;
  std::vector<std::uint8_t> buffer(16 * 1024);
  for (;;) {
    std::size_t got = 0;
    dos::Error error = dos::Read(source.get(), buffer.data(), buffer.size(), &got);
    if (error != dos::kOk) runtime::RunError(error);
    if (got == 0) break;
    std::size_t written = 0;
    if (dos::Write(target.get(), buffer.data(), got, &written) != dos::kOk || written != got) {
      return CopyResult::kFailed;
    }
  }
  if (dos::Commit(target.get()) != dos::kOk) return CopyResult::kFailed;
  if (target.Close() != dos::kOk) return CopyResult::kFailed;
  return CopyResult::kCopied;
}

// Two answer texts name the same answer when they agree as stored, in the part of the text
// that a line with the longest count keeps ("! 2147483647 " leaves 242 characters).
constexpr std::size_t kAnswerTextKept = kLineLength - 13;
bool SameAnswer(const ShortText& a, const ShortText& b) {
  return StoredAnswer(a).Sub(0, kAnswerTextKept) == StoredAnswer(b).Sub(0, kAnswerTextKept);
}

// The slot of the current file that gets this run's vote: the same slot when its answer is
// unchanged, else the first slot with the same answer; -1 when the answer is gone.
int SlotForVote(const PollData& poll) {
  if (vote.answer < poll.answer_slots && !poll.answers[vote.answer].empty() &&
      SameAnswer(poll.answers[vote.answer], vote.text)) {
    return vote.answer;
  }
  for (std::size_t i = 0; i < poll.answer_slots; ++i) {
    if (!poll.answers[i].empty() && SameAnswer(poll.answers[i], vote.text)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A VRAAG.$$$ that DOS refuses to delete: a read-only file.
bool BackupIsProtected(const ShortText& backup) {
  std::uint8_t attributes = 0;
  if (dos::GetAttributes(backup, &attributes) != dos::kOk) return false;
  return (attributes & dos::kReadOnly) != 0 && (attributes & dos::kDirectory) == 0;
}

void RemoveTemporaryFiles() {
  dos::Delete(InHome(kNewBackupName));
  dos::Delete(InHome(kNewPollName));
}

// A write that did not get the new poll in place: the files stay as they were and Poll shows
// what VRAAG.DAT holds, so the results do not count a vote that was not stored.
// REQUIRES: the lock is held (the temporary files are the lock holder's).
void WriteFailed(const PollData& on_disk) {
  WriteLog(kCannotWrite);
  RemoveTemporaryFiles();
  Poll = on_disk;
}

}  // namespace

std::size_t ShownQuestionLines(const PollData& poll) {
  std::size_t n = 0;
  while (n < poll.question_slots && !poll.questions[n].empty()) ++n;
  return n;
}

std::size_t ShownAnswers(const PollData& poll) {
  std::size_t n = 0;
  while (n < poll.answer_slots && !poll.answers[n].empty()) ++n;
  return n;
}

void ReadPoll() {
  vote = NotedVote{};
  if (!LoadPollFile(InHome(kPollFileName), &Poll)) {
    WriteLog(kLogCannotReadQuestions);
    runtime::Halt(0);
  }
}

void AddVote(std::uint8_t answer) {
  if (answer >= kPollSlots) return;
  vote.noted = true;
  vote.answer = answer;
  vote.text = Poll.answers[answer];
  vote.poll_before = Poll;
  AddOneVote(Poll.votes[answer]);
}

void WritePoll() {
  PollData before = vote.noted ? vote.poll_before : Poll;
  bool with_vote = vote.noted;
  vote.noted = false;

  PollLock lock;
  if (!lock.held()) {
    WriteLog(kCannotWrite);
    Poll = before;
    return;
  }

  // The file as it is now, also as the backup-to-be: the copy is the snapshot that is read,
  // so VRAAG.$$$ holds exactly what this vote was added to.
  CopyResult copied = CopyFile(InHome(kPollFileName), InHome(kNewBackupName));
  if (copied == CopyResult::kSourceMissing) {
    WriteLog(kLogCannotReadQuestions);
    RemoveTemporaryFiles();
    runtime::Halt(0);
  }
  if (copied == CopyResult::kFailed) {
    WriteFailed(before);
    return;
  }
  PollData current;
  if (!LoadPollFile(InHome(kNewBackupName), &current)) {
    WriteFailed(before);
    return;
  }
  const PollData on_disk = current;

  if (with_vote) {
    int slot = SlotForVote(current);
    if (slot < 0) {
      WriteLog(kVoteLost + vote.text);
      RemoveTemporaryFiles();
      Poll = on_disk;
      return;
    }
    AddOneVote(current.votes[static_cast<std::size_t>(slot)]);
  }

  if (!SavePollFile(InHome(kNewPollName), current)) {
    WriteFailed(on_disk);
    return;
  }

  // The old backup is replaced in one step rather than deleted first, so that it is never
  // missing; one that DOS would refuse to delete (read-only) keeps the poll as it is.
  ShortText backup = InHome(kBackupName);
  if (BackupIsProtected(backup)) {
    WriteLog(kLogCannotDeleteBackup);
    RemoveTemporaryFiles();
    runtime::Halt(0);
  }
  // Backup first, then the poll: a crash between the two leaves VRAAG.$$$ equal to the
  // unchanged VRAAG.DAT, never a missing or half-written VRAAG.DAT.
  if (dos::ReplaceFile(InHome(kNewBackupName), backup) != dos::kOk ||
      dos::ReplaceFile(InHome(kNewPollName), InHome(kPollFileName)) != dos::kOk) {
    WriteFailed(on_disk);
    return;
  }
  Poll = current;
}

void ResetPoll() {
  HomeDir.clear();
  Poll = PollData{};
  vote = NotedVote{};
}
