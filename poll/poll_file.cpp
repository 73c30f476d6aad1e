#include "poll/poll_file.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime.h"
#include "door/input/keyboard.h"
#include "door/records/activity_log.h"
#include "door/records/call_refusal.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "poll/dos_handle.h"
#include "poll/poll_generation.h"
#include "poll/poll_lock.h"
#include "poll/scratch_file.h"
#include "util/multitasker.h"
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
  PollData poll_before;   // what Poll held before the vote, for a write that fails
  bool new_poll = false;  // StartNewPoll: every count 0, no voters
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

enum class CopyResult { kCopied, kSourceMissing, kUnreadable, kTooLarge, kFailed };

// Copies the question file byte for byte into the scratch file and flushes the copy to the
// disk; *version is what was copied, *error says why a copy failed. A source that
// is there but cannot be opened or read (a network file system's stale handle) is
// kUnreadable, which a later try may mend.
CopyResult CopyPollFile(const ShortText& from, const ShortText& to, PollVersion* version,
                        dos::Error* error) {
  DosHandle source;
  *error = dos::Open(from, dos::kAccessRead | dos::kShareCompatibility, source.out());
  if (*error == dos::kFileNotFound || *error == dos::kPathNotFound) {
    return CopyResult::kSourceMissing;
  }
  if (*error != dos::kOk) return CopyResult::kUnreadable;
  *error = dos::FileIdentity(source.get(), &version->file);
  if (*error != dos::kOk) return CopyResult::kUnreadable;
  // The bytes as the file system holds them now, past any cache of this host.
  std::string copied;
  *error = dos::ReadWhole(source.get(), kPollFileLimit, &copied);
  if (*error != dos::kOk) return CopyResult::kUnreadable;
  if (copied.size() > kPollFileLimit) return CopyResult::kTooLarge;
  version->digest = ContentDigest(copied);
  DosHandle target;
  *error = CreateScratchFile(to, &target);
  if (*error != dos::kOk) return CopyResult::kFailed;
  std::size_t written = 0;
  *error = dos::Write(target.get(), copied.data(), copied.size(), &written);
  if (*error == dos::kOk) *error = dos::Commit(target.get());
  if (*error == dos::kOk) *error = target.Close();
  return *error == dos::kOk ? CopyResult::kCopied : CopyResult::kFailed;
}

// The whole file at path as the file system holds it now (at most limit bytes, or more than
// limit when it is larger), and which file it is.
dos::Error ReadWholeFile(const ShortText& path, std::uint64_t limit, std::string* bytes,
                         std::uint64_t* file_id) {
  bytes->clear();
  DosHandle file;
  dos::Error error = dos::Open(path, dos::kAccessRead | dos::kShareCompatibility, file.out());
  if (error == dos::kOk) error = dos::FileIdentity(file.get(), file_id);
  if (error == dos::kOk) error = dos::ReadWhole(file.get(), limit, bytes);
  return error;
}

// Waits ticks as the key wait does (the call watch, the sysop's keys), under the lock.
void WaitAsTheKeyWaitDoes(std::uint32_t ticks) {
  const std::uint32_t start = bios::TickCount();
  do {
    KeyAvailable();
    GiveTimeSlice();
  } while (bios::TicksSince(start) < ticks);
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

// One write of the poll, step by step under the lock: what each step found and made.
struct PollWrite {
  const Voter* voter = nullptr;  // null: a RemoteAccess caller, whose flag is the mark
  bool with_vote = false;
  PollData before;   // Poll before this run's vote: what the results show when nothing is read
  PollData on_disk;  // VRAAG.DAT as the snapshot holds it
  PollData current;  // on_disk with this run's vote
  Voters voters;     // the voters who count for on_disk
  VoterFileRead voters_read = VoterFileRead::kMissing;
  bool write_voters = false;
  bool new_poll = false;        // StartNewPoll: every count 0, no voters
  PollGenerations generations;  // what the lock file says was written last
  std::string poll_text;        // the new VRAAG.DAT and VRAAG.VOT, as written
  std::string voters_text;
};

// A view of VRAAG.DAT older than the last one written is read again this many times, after
// 1, 2, 4, ... ticks (about 1.7 seconds in all: a network file system's caches time out in
// about a second), before the write gives up.
constexpr int kStaleViewRetries = 5;

// Set when a step ends the write: how it ended.
using StepEnd = std::optional<VoteStore>;

// VRAAG.DAT as it is now copied to VRAAG.$B$, read again while that is a view older than the
// last one written or cannot be read (*behind: it still is, after the last try).
CopyResult CopyCurrentPoll(const PollGenerations& generations, dos::Error* error, bool* behind) {
  for (int attempt = 0;; ++attempt) {
    PollVersion version;
    const CopyResult copied =
        CopyPollFile(PathInHome(kPollFileName), PathInHome(kNewBackupName), &version, error);
    *behind = copied == CopyResult::kCopied && AgeOfView(generations, version) == ViewAge::kOlder;
    const bool again = *behind || copied == CopyResult::kUnreadable;
    if (!again || attempt == kStaleViewRetries) return copied;
    WaitAsTheKeyWaitDoes(1u << attempt);
  }
}

// Snapshot: VRAAG.DAT as it is now, copied to the backup-to-be and read from there, so that
// VRAAG.$$$ holds exactly what this vote is added to; and the voter file read for it.
StepEnd TakeSnapshot(PollWrite& write) {
  dos::Error error = dos::kOk;
  bool behind = false;
  switch (CopyCurrentPoll(write.generations, &error, &behind)) {
    case CopyResult::kCopied:
      if (!behind) break;
      return NotStored(ShortText(kPollFileName) + " as read is older than generation " +
                           NumberText(static_cast<std::int32_t>(write.generations.newest)),
                       write.before);
    case CopyResult::kUnreadable:
      return NotStored(WithError(kPollFileName, " not read", error), write.before);
    case CopyResult::kSourceMissing:
      ReportFailure(CannotReadPollFile());
      RemoveScratchFiles();
      Poll = write.before;
      return VoteStore::kEndRun;
    case CopyResult::kTooLarge:
      return NotStored(TooLargeText(kPollFileName, kPollFileLimit), write.before);
    case CopyResult::kFailed:
      return NotStored(WithError(kNewBackupName, " not written", error), write.before);
  }
  if (LoadPollFile(PathInHome(kNewBackupName), CallWatching::kNone, &write.current) !=
      PollFileRead::kRead) {
    return NotStored(ShortText(kNewBackupName) + " not read", write.before);
  }
  write.on_disk = write.current;

  // The voters of this question. A RemoteAccess caller adds none, but a voter whose vote
  // never reached VRAAG.DAT must leave the file before VRAAG.DAT changes.
  write.voters_read =
      ReadVoters(PathInHome(kVoterFileName), write.on_disk, CallWatching::kNone, &write.voters);
  const VoterFileRead voters_read = write.voters_read;
  write.write_voters = voters_read == VoterFileRead::kRead && write.voters.left_out;
  if (write.voter == nullptr) return std::nullopt;
  if (voters_read == VoterFileRead::kCannotOpen) {
    return NotStored(ShortText(kVoterFileName) + " cannot be read", write.on_disk);
  }
  if (voters_read == VoterFileRead::kTooLarge) {
    return NotStored(TooLargeText(kVoterFileName, kVoterFileLimit), write.on_disk);
  }
  return std::nullopt;
}

// Merge: this run's vote goes on the answer with its text in the file as it is now; a voter
// who is there already is not counted again.
StepEnd MergeVote(PollWrite& write) {
  if (write.voter != nullptr) {
    if (HasVoted(write.voters, *write.voter)) {
      RemoveScratchFiles();
      Poll = write.on_disk;
      return VoteStore::kVotedAlready;
    }
    write.write_voters = true;
  }
  if (write.new_poll) {
    vote.poll_before = write.on_disk;
    write.current.votes.fill(0);
    write.voters = Voters{};
    write.write_voters = write.voters_read != VoterFileRead::kMissing;
  }
  if (!write.with_vote) return std::nullopt;
  const int slot = SlotForVote(write.current);
  if (slot < 0) {
    SayNotStored((kVoteLost + vote.text).view());
    RemoveScratchFiles();
    Poll = write.on_disk;
    return VoteStore::kNotStored;
  }
  AddOneVote(write.current.votes[static_cast<std::size_t>(slot)]);
  return std::nullopt;
}

// Write scratch: the new poll and the new voter file, each whole and flushed to the disk.
StepEnd WriteScratch(PollWrite& write) {
  write.poll_text = PollFileText(write.current);
  dos::Error error = WriteScratchFile(PathInHome(kNewPollName), write.poll_text);
  if (error != dos::kOk) {
    return NotStored(WithError(kNewPollName, " not written", error), write.on_disk);
  }
  if (!write.write_voters) return std::nullopt;
  const Voter* newest = write.with_vote ? write.voter : nullptr;
  write.voters_text = VoterFileText(write.on_disk, write.voters, newest);
  error = WriteScratchFile(PathInHome(kNewVotersName), write.voters_text);
  if (error != dos::kOk) {
    return NotStored(WithError(kNewVotersName, " not written", error), write.on_disk);
  }
  return std::nullopt;
}

// Commit: the scratch files take the places of the files they stand for.
StepEnd Commit(const PollWrite& write) {
  // The old backup is replaced in one step rather than deleted first, so that it is never
  // missing; one that DOS would refuse to delete (read-only) keeps the poll as it is.
  const ShortText backup = PathInHome(kBackupName);
  if (BackupIsProtected(backup)) {
    ReportFailure(std::string(kLogCannotDeleteBackup) + ": " + HostHome() + "/" + kBackupName +
                  " is read-only");
    RemoveScratchFiles();
    Poll = write.on_disk;
    return VoteStore::kEndRun;
  }
  // Backup, voters, poll: a crash between two of them leaves VRAAG.$$$ equal to the unchanged
  // VRAAG.DAT and a voter file whose last voter does not count yet (poll/voter_file.h), never
  // a missing or half-written file.
  dos::Error error = dos::ReplaceFile(PathInHome(kNewBackupName), backup);
  if (error != dos::kOk) {
    return NotStored(WithError(kBackupName, " not replaced", error), write.on_disk);
  }
  if (write.write_voters) {
    error = dos::ReplaceFile(PathInHome(kNewVotersName), PathInHome(kVoterFileName));
    if (error != dos::kOk) {
      return NotStored(WithError(kVoterFileName, " not replaced", error), write.on_disk);
    }
  }
  error = dos::ReplaceFile(PathInHome(kNewPollName), PathInHome(kPollFileName),
                           dos::ReadOnlyTarget::kReplace);
  if (error != dos::kOk) {
    return NotStored(WithError(kPollFileName, " not replaced", error), write.on_disk);
  }
  return std::nullopt;
}

// Verify: the files as they read back now, still under the lock, are what was written, so
// that no vote is said to be stored unless it is (a network file system may lose a replace
// or answer a read with a stale handle). A file that differs or cannot be read back fails
// the store: the caller is told, nothing is marked. Then the lock file notes the generation.
StepEnd VerifyStored(PollWrite& write, PollLock& lock) {
  struct {
    const char* name;
    const std::string& written;
    bool when;
    std::uint64_t limit;
  } const files[] = {{kVoterFileName, write.voters_text, write.write_voters, kVoterFileLimit},
                     {kPollFileName, write.poll_text, true, kPollFileLimit}};
  PollVersion stored;
  for (const auto& file : files) {
    if (!file.when) continue;
    std::string read_back;
    const dos::Error error =
        ReadWholeFile(PathInHome(file.name), file.limit, &read_back, &stored.file);
    if (error != dos::kOk) {
      return NotStored(WithError(file.name, " not read back", error), write.on_disk);
    }
    if (read_back != file.written) {
      return NotStored(ShortText(file.name) + " as read back is not what was written",
                       write.on_disk);
    }
  }
  stored.digest = ContentDigest(write.poll_text);
  lock.WriteRecord(GenerationsRecord(NextGeneration(write.generations, stored)));
  return std::nullopt;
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
  if (answer >= kPollSlots || Poll.answers[answer].empty()) return;
  vote.noted = true;
  vote.answer = answer;
  vote.text = Poll.answers[answer];
  vote.poll_before = Poll;
  AddOneVote(Poll.votes[answer]);
}

VoteStore WritePoll(const Voter* voter) {
  PollWrite write;
  write.voter = voter;
  write.with_vote = vote.noted;
  write.before = vote.noted ? vote.poll_before : Poll;
  write.new_poll = std::exchange(vote.new_poll, false);
  vote.noted = false;

  PollLock lock;
  ShortText why;
  if (!lock.Take(PathInHome(kPollLockName), &why)) return NotStored(why, write.before);
  write.generations = ReadGenerations(lock.Record());
  if (StepEnd end = TakeSnapshot(write)) return *end;
  if (StepEnd end = MergeVote(write)) return *end;
  if (StepEnd end = WriteScratch(write)) return *end;
  if (StepEnd end = Commit(write)) return *end;
  if (StepEnd end = VerifyStored(write, lock)) return *end;
  Poll = write.current;
  return VoteStore::kStored;
}

VoteStore StartNewPoll(PollData* before) {
  vote = NotedVote{};
  vote.new_poll = true;
  const VoteStore store = WritePoll();
  *before = vote.poll_before;
  vote = NotedVote{};
  return store;
}

void ResetPoll() {
  HomeDir.clear();
  Poll = PollData{};
  vote = NotedVote{};
}
