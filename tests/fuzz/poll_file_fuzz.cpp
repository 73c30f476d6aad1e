// Fuzz target for the question file VRAAG.DAT: any bytes as the file the sysop wrote.
//   - Reading leaves the file as it was and fills at most ten slots of each kind.
//   - Writing without a vote keeps the file as it was as VRAAG.$$$ and writes the poll read in
//     the poll's own form: what reading the new file gives is the poll read, with answers
//     stored without the blanks in front of them and lines cut to 255 characters.
//   - The poll's own file is a fixed point: reading and writing it again gives the same poll
//     and the same bytes.
//   - A vote for an answer that has a text adds one to that answer's count and changes nothing
//   else; a
//     vote for no answer changes nothing.
// Nothing may end the program: the file is there all the time.
//
// Input: one byte, the answer voted for at the end (10 and up: no vote), then VRAAG.DAT.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "door/records/bbs_config.h"
#include "poll/poll_file.h"
#include "poll/poll_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

bool SamePoll(const PollData& a, const PollData& b) {
  return a.question_slots == b.question_slots && a.answer_slots == b.answer_slots &&
         a.questions == b.questions && a.answers == b.answers && a.votes == b.votes;
}

// The poll as its own file form keeps it: no spaces or tabs in front of an answer (reading
// would drop them behind the count), no line longer than 255 characters.
PollData AsStored(PollData poll) {
  constexpr std::size_t kLineLength = 255;
  for (std::size_t i = 0; i < poll.answer_slots; ++i) {
    ShortText& text = poll.answers[i];
    std::size_t blanks = 0;
    while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) ++blanks;
    text.Erase(0, blanks);
    text.Cut(kLineLength - std::string("! " + std::to_string(poll.votes[i]) + " ").size());
  }
  for (std::size_t i = 0; i < poll.question_slots; ++i) poll.questions[i].Cut(kLineLength - 2);
  return poll;
}

void CheckShape(const PollData& poll) {
  fs::Check(poll.question_slots <= kPollSlots && poll.answer_slots <= kPollSlots,
            "more than ten slots");
  for (std::size_t i = poll.question_slots; i < kPollSlots; ++i) {
    fs::Check(poll.questions[i].empty(), "a question beyond the slots read");
  }
  for (std::size_t i = poll.answer_slots; i < kPollSlots; ++i) {
    fs::Check(poll.answers[i].empty() && poll.votes[i] == 0, "an answer beyond the slots read");
  }
  fs::Check(ShownQuestionLines(poll) <= poll.question_slots, "more question lines shown");
  fs::Check(ShownAnswers(poll) <= poll.answer_slots, "more answers shown than read");
}

void Step(void (*operation)(), const char* what) {
  fs::Check(fs::RunUntilEnd(operation) == -1, what);
}

void WriteWithoutVote() {
  fs::Check(WritePoll() == VoteStore::kStored, "writing without a vote was not stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram(ResetPollState);
  fs::InputBytes input(data, size);
  const std::uint8_t vote = input.Byte();
  const std::string file(input.Rest());

  for (const char* name : {"VRAAG.$$$", "TOLV.LOG"}) fs::RemoveHostFile(name);
  fs::WriteHostFile("VRAAG.DAT", file);
  HomeDir = "C:\\";
  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  const int descriptors = fs::OpenDescriptors();

  Step(ReadPoll, "reading VRAAG.DAT ended");
  fs::Check(fs::ReadHostFile("VRAAG.DAT") == file, "reading changed VRAAG.DAT");
  CheckShape(Poll);
  const PollData first = Poll;

  Step(WriteWithoutVote, "writing VRAAG.DAT ended");
  fs::Check(fs::ReadHostFile("VRAAG.$$$") == file, "VRAAG.$$$ is not the file before");
  const std::string written = fs::ReadHostFile("VRAAG.DAT");
  const PollData as_written = Poll;
  fs::Check(as_written.question_slots == first.question_slots &&
                as_written.answer_slots == first.answer_slots && as_written.votes == first.votes,
            "writing without a vote changed the slots or the counts");
  Step(ReadPoll, "reading the written VRAAG.DAT ended");
  fs::Check(SamePoll(Poll, AsStored(first)), "the file written is not the poll read");
  fs::Check(SamePoll(AsStored(as_written), Poll), "Poll after writing is not what was written");
  const PollData stored = Poll;

  Step(WriteWithoutVote, "writing VRAAG.DAT again ended");
  fs::Check(fs::ReadHostFile("VRAAG.DAT") == written, "the poll's own file changed");
  fs::Check(fs::ReadHostFile("VRAAG.$$$") == written, "VRAAG.$$$ is not the file before");
  Step(ReadPoll, "reading the rewritten VRAAG.DAT ended");
  fs::Check(SamePoll(Poll, stored), "the poll's own file reads back differently");

  if (vote < kPollSlots) {
    PollData expected = Poll;
    if (vote < Poll.answer_slots && !Poll.answers[vote].empty() &&
        expected.votes[vote] < std::numeric_limits<std::int32_t>::max()) {
      ++expected.votes[vote];
    }
    AddVote(vote);
    Step([] { WritePoll(); }, "writing the vote ended");
    Step(ReadPoll, "reading the vote ended");
    // A count that gained a digit may push the last character of a longest answer off.
    fs::Check(SamePoll(Poll, AsStored(expected)), "the vote did not land on its answer alone");
  }
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
