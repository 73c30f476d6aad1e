// Fuzz target for the question file VRAAG.DAT: any bytes as the file the sysop wrote.
//   - Reading leaves the file as it was and fills at most ten slots of each kind.
//   - Writing without a vote keeps the file as it was as VRAAG.$$$ and writes it again byte
//     for byte; Poll stays the poll read.
//   - A vote for an answer that has a text adds one to that answer's count and changes nothing
//     else (the voted answer's text as it is stored: a count put in front of a text drops its
//     blanks, and a longest line loses a character to a count that gained a digit); a vote for
//     no answer changes nothing.
// Nothing may end the program: the file is there all the time.
//
// Input: one byte, the answer voted for at the end (10 and up: no vote), then VRAAG.DAT.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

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

// The poll after a vote for answer: its text compared as the poll compares answers, in the
// part that a line with the longest count keeps.
bool SameAfterVote(PollData voted, PollData expected, std::size_t answer) {
  constexpr std::size_t kAnswerTextKept = 242;
  if (answer < voted.answer_slots && answer < expected.answer_slots) {
    voted.answers[answer] = StoredAnswer(voted.answers[answer]).Sub(0, kAnswerTextKept);
    expected.answers[answer] = StoredAnswer(expected.answers[answer]).Sub(0, kAnswerTextKept);
  }
  return SamePoll(voted, expected);
}

// The code page of a file's text, the part before a Ctrl-Z.
TextCode TextCodeOfText(const std::string& file) {
  return TextCodeOf(std::string_view(file).substr(0, std::min(file.find('\x1A'), file.size())));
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
  fs::Check(fs::ReadHostFile("VRAAG.DAT") == file, "writing without a vote changed the file");
  fs::Check(SamePoll(Poll, first), "Poll after writing is not the poll read");
  Step(ReadPoll, "reading the written VRAAG.DAT ended");
  fs::Check(SamePoll(Poll, first), "the file written reads back differently");

  if (vote < kPollSlots) {
    PollData expected = Poll;
    if (vote < Poll.answer_slots && !Poll.answers[vote].empty() &&
        expected.votes[vote] < std::numeric_limits<std::int32_t>::max()) {
      ++expected.votes[vote];
    }
    AddVote(vote);
    Step([] { WritePoll(); }, "writing the vote ended");
    Step(ReadPoll, "reading the vote ended");
    // A vote that dropped a count word holding the file's only bytes that are not UTF-8
    // changes its code page (poll/poll_form.h): the texts then read anew.
    const bool code_page_changed = TextCodeOfText(file) == TextCode::kCp437 &&
                                   TextCodeOfText(fs::ReadHostFile("VRAAG.DAT")) == TextCode::kUtf8;
    if (!code_page_changed) {
      fs::Check(SameAfterVote(Poll, expected, vote), "the vote did not land on its answer alone");
    }
  }
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
