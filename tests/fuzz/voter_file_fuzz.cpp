// Fuzz target for the voter file VRAAG.VOT: any bytes as the file a sysop or a damaged disk
// left beside a whole VRAAG.DAT.
//   - Reading never fails on it and leaves it as it was; the voters read are the "=" lines
//     with a record number.
//   - A caller who is not among them votes: the vote is stored, and the file written then
//     reads back as the voters read, the caller last, for the poll with the vote.
//   - The same caller again is refused and changes nothing.
// Nothing may end the program: the files are there all the time.
//
// Input: two bytes, the caller's record number; one byte, the length of the caller's name;
// the name; then VRAAG.VOT.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/records/bbs_config.h"
#include "poll/poll_file.h"
#include "poll/poll_state.h"
#include "poll/voter_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

const std::string kPoll = "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 5 Coffee\r\n";

Voters ReadVotersNow(VoterFileRead expected, const char* what) {
  Voters voters;
  fs::Check(fs::RunUntilEnd([&] {
              ReadPoll();
              fs::Check(ReadVoters("C:\\VRAAG.VOT", Poll, CallWatching::kNone, &voters) == expected,
                        what);
            }) == -1,
            what);
  return voters;
}

bool SameVoters(const Voters& a, const Voters& b) {
  if (a.counted.size() != b.counted.size()) return false;
  for (std::size_t i = 0; i < a.counted.size(); ++i) {
    if (a.counted[i].number != b.counted[i].number || a.counted[i].name != b.counted[i].name) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram(ResetPollState);
  fs::InputBytes input(data, size);
  Voter caller;
  caller.number = input.Word();
  caller.name = input.Take(input.Byte());
  const std::string file(input.Rest());

  for (const char* name : {"VRAAG.$$$", "TOLV.LOG"}) fs::RemoveHostFile(name);
  fs::WriteHostFile("VRAAG.DAT", kPoll);
  fs::WriteHostFile("VRAAG.VOT", file);
  HomeDir = "C:\\";
  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  const int descriptors = fs::OpenDescriptors();

  const Voters before = ReadVotersNow(VoterFileRead::kRead, "reading VRAAG.VOT failed");
  fs::Check(fs::ReadHostFile("VRAAG.VOT") == file, "reading changed VRAAG.VOT");
  const bool voted = HasVoted(before, caller);

  VoteStore stored = VoteStore::kEndRun;
  fs::Check(fs::RunUntilEnd([&] {
              ReadPoll();
              AddVote(1);
              stored = WritePoll(&caller);
            }) == -1,
            "the vote ended the program");
  if (voted) {
    fs::Check(stored == VoteStore::kVotedAlready, "a caller on the list voted again");
    fs::Check(fs::ReadHostFile("VRAAG.DAT") == kPoll, "a refused vote changed VRAAG.DAT");
    fs::Check(fs::ReadHostFile("VRAAG.VOT") == file, "a refused vote changed VRAAG.VOT");
  } else {
    fs::Check(stored == VoteStore::kStored, "the vote was not stored");
    fs::Check(fs::ReadHostFile("VRAAG.DAT") == "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n",
              "the vote is not in VRAAG.DAT");
    Voters expected = before;
    const Voters after = ReadVotersNow(VoterFileRead::kRead, "reading the new VRAAG.VOT failed");
    fs::Check(!after.counted.empty() && HasVoted(after, caller), "the caller is not listed");
    expected.counted.push_back(after.counted.back());
    fs::Check(SameVoters(after, expected), "the voters before were not kept in order");
    const std::string written = fs::ReadHostFile("VRAAG.VOT");
    fs::Check(fs::RunUntilEnd([&] {
                ReadPoll();
                AddVote(0);
                stored = WritePoll(&caller);
              }) == -1,
              "the second vote ended the program");
    fs::Check(stored == VoteStore::kVotedAlready, "the caller voted twice");
    fs::Check(fs::ReadHostFile("VRAAG.VOT") == written, "a refused vote changed VRAAG.VOT");
  }
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
