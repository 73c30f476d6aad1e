#include "poll/poll_file.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "door/run/activity_log.h"
#include "platform/dos/dos.h"
#include "poll/dos_handle.h"
#include "poll/poll_lock.h"
#include "poll/scratch_file.h"
#include "util/runtime.h"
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

ShortText InHome(const char* name) {
  return HomeDir + name;
}

ShortText WithError(const char* name, std::string_view what, dos::Error error) {
  return ShortText(name) + what + ", error " + NumberText(error);
}

ShortText MoreThan(const char* name, std::uint64_t limit) {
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

// REQUIRES: the lock is held (the scratch files are the lock holder's).
void RemoveScratchFiles() {
  for (const char* name : {kNewBackupName, kNewPollName, kNewVotersName}) {
    RemoveScratchFile(InHome(name));
  }
}

// A write that did not get the new poll in place: logged with what failed, the files stay as
// they were and Poll shows what VRAAG.DAT holds, so the results do not count a vote that was
// not stored.
VoteStore NotStored(const ShortText& why, const PollData& on_disk) {
  WriteLog(kCannotWrite + why);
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
  bool write_voters = false;
};

// Set when a step ends the write: how it ended.
using StepEnd = std::optional<VoteStore>;

// Snapshot: VRAAG.DAT as it is now, copied to the backup-to-be and read from there, so that
// VRAAG.$$$ holds exactly what this vote is added to; and the voter file read for it.
StepEnd TakeSnapshot(PollWrite& write) {
  dos::Error error = dos::kOk;
  switch (CopyPollFile(InHome(kPollFileName), InHome(kNewBackupName), &error)) {
    case CopyResult::kCopied:
      break;
    case CopyResult::kSourceMissing:
      WriteLog(kLogCannotReadQuestions);
      RemoveScratchFiles();
      Poll = write.before;
      return VoteStore::kEndRun;
    case CopyResult::kTooLarge:
      return NotStored(MoreThan(kPollFileName, kPollFileLimit), write.before);
    case CopyResult::kFailed:
      return NotStored(WithError(kNewBackupName, " not written", error), write.before);
  }
  if (LoadPollFile(InHome(kNewBackupName), CallWatching::kNone, &write.current) !=
      PollFileRead::kRead) {
    return NotStored(ShortText(kNewBackupName) + " not read", write.before);
  }
  write.on_disk = write.current;

  // The voters of this question. A RemoteAccess caller adds none, but a voter whose vote
  // never reached VRAAG.DAT must leave the file before VRAAG.DAT changes.
  const VoterFileRead voters_read =
      ReadVoters(InHome(kVoterFileName), write.on_disk, CallWatching::kNone, &write.voters);
  write.write_voters = voters_read == VoterFileRead::kRead && write.voters.left_out;
  if (write.voter == nullptr) return std::nullopt;
  if (voters_read == VoterFileRead::kCannotOpen) {
    return NotStored(ShortText(kVoterFileName) + " cannot be read", write.on_disk);
  }
  if (voters_read == VoterFileRead::kTooLarge) {
    return NotStored(MoreThan(kVoterFileName, kVoterFileLimit), write.on_disk);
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
  if (!write.with_vote) return std::nullopt;
  const int slot = SlotForVote(write.current);
  if (slot < 0) {
    WriteLog(kVoteLost + vote.text);
    RemoveScratchFiles();
    Poll = write.on_disk;
    return VoteStore::kNotStored;
  }
  AddOneVote(write.current.votes[static_cast<std::size_t>(slot)]);
  return std::nullopt;
}

// Write scratch: the new poll and the new voter file, each whole and flushed to the disk.
StepEnd WriteScratch(const PollWrite& write) {
  dos::Error error = WriteScratchFile(InHome(kNewPollName), PollFileText(write.current));
  if (error != dos::kOk) {
    return NotStored(WithError(kNewPollName, " not written", error), write.on_disk);
  }
  if (!write.write_voters) return std::nullopt;
  const Voter* newest = write.with_vote ? write.voter : nullptr;
  error =
      WriteScratchFile(InHome(kNewVotersName), VoterFileText(write.on_disk, write.voters, newest));
  if (error != dos::kOk) {
    return NotStored(WithError(kNewVotersName, " not written", error), write.on_disk);
  }
  return std::nullopt;
}

// Commit: the scratch files take the places of the files they stand for.
StepEnd Commit(const PollWrite& write) {
  // The old backup is replaced in one step rather than deleted first, so that it is never
  // missing; one that DOS would refuse to delete (read-only) keeps the poll as it is.
  const ShortText backup = InHome(kBackupName);
  if (BackupIsProtected(backup)) {
    WriteLog(kLogCannotDeleteBackup);
    RemoveScratchFiles();
    Poll = write.on_disk;
    return VoteStore::kEndRun;
  }
  // Backup, voters, poll: a crash between two of them leaves VRAAG.$$$ equal to the unchanged
  // VRAAG.DAT and a voter file whose last voter does not count yet (poll/voter_file.h), never
  // a missing or half-written file.
  dos::Error error = dos::ReplaceFile(InHome(kNewBackupName), backup);
  if (error != dos::kOk) {
    return NotStored(WithError(kBackupName, " not replaced", error), write.on_disk);
  }
  if (write.write_voters) {
    error = dos::ReplaceFile(InHome(kNewVotersName), InHome(kVoterFileName));
    if (error != dos::kOk) {
      return NotStored(WithError(kVoterFileName, " not replaced", error), write.on_disk);
    }
  }
  error =
      dos::ReplaceFile(InHome(kNewPollName), InHome(kPollFileName), dos::ReadOnlyTarget::kReplace);
  if (error != dos::kOk) {
    return NotStored(WithError(kPollFileName, " not replaced", error), write.on_disk);
  }
  return std::nullopt;
}

}  // namespace

void ReadPoll() {
  vote = NotedVote{};
  switch (LoadPollFile(InHome(kPollFileName), CallWatching::kKeyPoll, &Poll)) {
    case PollFileRead::kRead:
      return;
    case PollFileRead::kCannotOpen:
      WriteLog(kLogCannotReadQuestions);
      break;
    case PollFileRead::kTooLarge:
      WriteLog(kLogCannotReadQuestions + ShortText(": more than ") +
               NumberText(static_cast<std::int32_t>(kPollFileLimit)) + " bytes");
      break;
  }
  runtime::Halt(0);
}

bool HasVotedAlready(const Voter& voter) {
  Voters voters;
  if (ReadVoters(InHome(kVoterFileName), Poll, CallWatching::kKeyPoll, &voters) !=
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
  PollWrite write;
  write.voter = voter;
  write.with_vote = vote.noted;
  write.before = vote.noted ? vote.poll_before : Poll;
  vote.noted = false;

  PollLock lock;
  ShortText why;
  if (!lock.Take(InHome(kPollLockName), &why)) return NotStored(why, write.before);
  if (StepEnd end = TakeSnapshot(write)) return *end;
  if (StepEnd end = MergeVote(write)) return *end;
  if (StepEnd end = WriteScratch(write)) return *end;
  if (StepEnd end = Commit(write)) return *end;
  Poll = write.current;
  return VoteStore::kStored;
}

void ResetPoll() {
  HomeDir.clear();
  Poll = PollData{};
  vote = NotedVote{};
}
