#include "poll/poll_file.h"

#include <limits>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "door/records/activity_log.h"
#include "door/records/call_refusal.h"
#include "platform/dos/dos.h"
#include "poll/dos_handle.h"
#include "poll/poll_lock.h"
#include "poll/scratch_file.h"
#include "util/text.h"

ShortText HomeDir;
PollData Poll;

namespace {

constexpr char kPollFileName[] = "VRAAG.DAT";
constexpr char kBackupName[] = "VRAAG.$$$";
constexpr char kVoterFileName[] = "VRAAG.VOT";
// The scratch files of a write: the copy that becomes VRAAG.$$$, the new VRAAG.DAT and the
// new VRAAG.VOT.
constexpr char kNewBackupName[] = "VRAAG.$B$";
constexpr char kNewPollName[] = "VRAAG.$N$";
constexpr char kNewVotersName[] = "VRAAG.$V$";

constexpr std::string_view kCannotWrite = "ERROR: Cannot write VRAAG.DAT: ";
constexpr std::string_view kVoteLost = "ERROR: Vote lost, answer not in VRAAG.DAT: ";

// This run's vote, noted by AddVote until WritePoll has stored it.
struct NotedVote {
  bool noted = false;
  std::uint8_t answer = 0;
  ShortText text;
  PollData poll_before;  // what Poll held before the vote, for a write that fails
};
NotedVote vote;

ShortText PathInHome(const char* name) {
  return HomeDir + name;
}

ShortText WithError(const char* name, std::string_view what, dos::Error error) {
  return ShortText(name) + what + ", error " + NumberText(error) + " (" + dos::ErrorText(error) +
         ")";
}

// The home on the host, for the sysop's messages.
std::string HostHome() {
  std::string home = dos::HostPath(HomeDir);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// Says a vote that could not be stored, with the home it was to be stored in.
void SayNotStored(std::string_view text) {
  ReportFailure(std::string(text) + " (home " + HostHome() + ")");
}

ShortText TooLargeText(const char* name, std::uint64_t limit) {
  return ShortText(name) + " has more than " + NumberText(static_cast<std::int32_t>(limit)) +
         " bytes";
}

void AddOneVote(std::int32_t& count) {
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
}

enum class CopyResult { kCopied, kSourceMissing, kTooLarge, kFailed };

// Copies the question file byte for byte into the scratch file and flushes the copy to the
// disk; *error says why a copy failed. A read error after the source opened is a runtime
// error, as for every file that did open.
CopyResult CopyPollFile(const ShortText& from, const ShortText& to, dos::Error* error) {
  DosHandle source;
  *error = dos::Open(from, dos::kAccessRead | dos::kShareCompatibility, source.out());
  if (*error != dos::kOk) return CopyResult::kSourceMissing;
  DosHandle target;
  *error = CreateScratchFile(to, &target);
  if (*error != dos::kOk) return CopyResult::kFailed;
  std::vector<std::uint8_t> buffer(16 * 1024);
  std::uint64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    dos::Error read = dos::Read(source.get(), buffer.data(), buffer.size(), &got);
    if (read != dos::kOk) runtime::RunError(read);
    if (got == 0) break;
    copied += got;
    if (copied > kPollFileLimit) return CopyResult::kTooLarge;
    std::size_t written = 0;
    *error = dos::Write(target.get(), buffer.data(), got, &written);
    if (*error != dos::kOk) return CopyResult::kFailed;
  }
  *error = dos::Commit(target.get());
  if (*error == dos::kOk) *error = target.Close();
  return *error == dos::kOk ? CopyResult::kCopied : CopyResult::kFailed;
}

// Two answer texts name the same answer when they agree as stored, in the part of the text
// that a line with the longest count keeps ("! 2147483647 " leaves 242 characters).
constexpr std::size_t kAnswerTextKept = kPollLineLength - 13;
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

// "ERROR: Cannot read VRAAG.DAT: /srv/vorlap/VRAAG.DAT: No such file or directory (error 2)":
// why the file does not open, asked of the file once more.
std::string CannotReadPollFile() {
  dos::Handle handle = dos::kNoHandle;
  dos::Error error = dos::Open(PathInHome(kPollFileName), dos::kAccessRead, &handle);
  if (error == dos::kOk) dos::Close(handle);
  std::string text = std::string(kLogCannotReadQuestions) + ": " + PollFileHostPath();
  if (error != dos::kOk) {
    text += ": " + dos::ErrorText(error) + " (error " + std::to_string(error) + ")";
  }
  return text;
}

// REQUIRES: the lock is held (the scratch files are the lock holder's).
void RemoveScratchFiles() {
  for (const char* name : {kNewBackupName, kNewPollName, kNewVotersName}) {
    RemoveScratchFile(PathInHome(name));
  }
}

// A write that did not get the new poll in place: logged with what failed, the files stay as
// they were and Poll shows what VRAAG.DAT holds, so the results do not count a vote that was
// not stored.
VoteStore NotStored(const ShortText& why, const PollData& on_disk) {
  SayNotStored((kCannotWrite + why).view());
  RemoveScratchFiles();
  Poll = on_disk;
  return VoteStore::kNotStored;
}

}  // namespace

void ReadPoll() {
  vote = NotedVote{};
  switch (LoadPollFile(PathInHome(kPollFileName), CallWatching::kKeyPoll, &Poll)) {
    case PollFileRead::kRead:
      return;
    case PollFileRead::kCannotOpen:
      RefuseCall(CannotReadPollFile());
    case PollFileRead::kTooLarge:
      RefuseCall(std::string(kLogCannotReadQuestions) + ": " + PollFileHostPath() + ": more than " +
                 std::to_string(kPollFileLimit) + " bytes");
  }
  runtime::Halt(0);
}

std::string PollFileHostPath() {
  return HostHome() + "/" + kPollFileName;
}

bool HasVotedAlready(const Voter& voter) {
  Voters voters;
  if (ReadVoters(PathInHome(kVoterFileName), Poll, CallWatching::kKeyPoll, &voters) !=
      VoterFileRead::kRead) {
    return false;
  }
  return HasVoted(voters, voter);
}

void AddVote(std::uint8_t answer) {
  if (answer >= kPollSlots) return;
  vote.noted = true;
  vote.answer = answer;
  vote.text = Poll.answers[answer];
  vote.poll_before = Poll;
  AddOneVote(Poll.votes[answer]);
}

VoteStore WritePoll(const Voter* voter) {
  const PollData before = vote.noted ? vote.poll_before : Poll;
  const bool with_vote = vote.noted;
  vote.noted = false;

  PollLock lock;
  ShortText why;
  if (!lock.Take(PathInHome(kPollLockName), &why)) return NotStored(why, before);

  // The file as it is now, also as the backup-to-be: the copy is the snapshot that is read,
  // so VRAAG.$$$ holds exactly what this vote was added to.
  dos::Error error = dos::kOk;
  switch (CopyPollFile(PathInHome(kPollFileName), PathInHome(kNewBackupName), &error)) {
    case CopyResult::kCopied:
      break;
    case CopyResult::kSourceMissing:
      ReportFailure(CannotReadPollFile());
      RemoveScratchFiles();
      Poll = before;
      return VoteStore::kEndRun;
    case CopyResult::kTooLarge:
      return NotStored(TooLargeText(kPollFileName, kPollFileLimit), before);
    case CopyResult::kFailed:
      return NotStored(WithError(kNewBackupName, " not written", error), before);
  }
  PollData current;
  if (LoadPollFile(PathInHome(kNewBackupName), CallWatching::kNone, &current) !=
      PollFileRead::kRead) {
    return NotStored(ShortText(kNewBackupName) + " not read", before);
  }
  const PollData on_disk = current;

  // The voters of this question. A RemoteAccess caller adds none, but a voter whose vote
  // never reached VRAAG.DAT must leave the file before VRAAG.DAT changes.
  Voters voters;
  const VoterFileRead voters_read =
      ReadVoters(PathInHome(kVoterFileName), on_disk, CallWatching::kNone, &voters);
  bool write_voters = voters_read == VoterFileRead::kRead && voters.left_out;
  if (voter != nullptr) {
    if (voters_read == VoterFileRead::kCannotOpen) {
      return NotStored(ShortText(kVoterFileName) + " cannot be read", on_disk);
    }
    if (voters_read == VoterFileRead::kTooLarge) {
      return NotStored(TooLargeText(kVoterFileName, kVoterFileLimit), on_disk);
    }
    if (HasVoted(voters, *voter)) {
      RemoveScratchFiles();
      Poll = on_disk;
      return VoteStore::kVotedAlready;
    }
    write_voters = true;
  }

  if (with_vote) {
    int slot = SlotForVote(current);
    if (slot < 0) {
      SayNotStored((kVoteLost + vote.text).view());
      RemoveScratchFiles();
      Poll = on_disk;
      return VoteStore::kNotStored;
    }
    AddOneVote(current.votes[static_cast<std::size_t>(slot)]);
  }

  error = WriteScratchFile(PathInHome(kNewPollName), PollFileText(current));
  if (error != dos::kOk) return NotStored(WithError(kNewPollName, " not written", error), on_disk);
  if (write_voters) {
    const Voter* newest = with_vote ? voter : nullptr;
    error = WriteScratchFile(PathInHome(kNewVotersName), VoterFileText(on_disk, voters, newest));
    if (error != dos::kOk) {
      return NotStored(WithError(kNewVotersName, " not written", error), on_disk);
    }
  }

  // The old backup is replaced in one step rather than deleted first, so that it is never
  // missing; one that DOS would refuse to delete (read-only) keeps the poll as it is.
  const ShortText backup = PathInHome(kBackupName);
  if (BackupIsProtected(backup)) {
    ReportFailure(std::string(kLogCannotDeleteBackup) + ": " + HostHome() + "/" + kBackupName +
                  " is read-only");
    RemoveScratchFiles();
    Poll = on_disk;
    return VoteStore::kEndRun;
  }
  // Backup, voters, poll: a crash between two of them leaves VRAAG.$$$ equal to the unchanged
  // VRAAG.DAT and a voter file whose last voter does not count yet (poll/voter_file.h), never
  // a missing or half-written file.
  error = dos::ReplaceFile(PathInHome(kNewBackupName), backup);
  if (error != dos::kOk) return NotStored(WithError(kBackupName, " not replaced", error), on_disk);
  if (write_voters) {
    error = dos::ReplaceFile(PathInHome(kNewVotersName), PathInHome(kVoterFileName));
    if (error != dos::kOk) {
      return NotStored(WithError(kVoterFileName, " not replaced", error), on_disk);
    }
  }
  error = dos::ReplaceFile(PathInHome(kNewPollName), PathInHome(kPollFileName),
                           dos::ReadOnlyTarget::kReplace);
  if (error != dos::kOk) {
    return NotStored(WithError(kPollFileName, " not replaced", error), on_disk);
  }
  Poll = current;
  return VoteStore::kStored;
}

void ResetPoll() {
  HomeDir.clear();
  Poll = PollData{};
  vote = NotedVote{};
}
