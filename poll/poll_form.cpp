#include "poll/poll_form.h"

#include "base/runtime.h"
#include "door/input/keyboard.h"
#include "util/files.h"
#include "util/text.h"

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

dos::TextFile::ReadWatch BoundedReadWatch(std::uint64_t limit, CallWatching watching,
                                          bool* over_limit) {
  *over_limit = false;
  return [limit, watching, over_limit](std::uint64_t bytes_read) {
    if (watching == CallWatching::kKeyPoll) KeyAvailable();
    if (bytes_read <= limit) return true;
    *over_limit = true;
    return false;
  };
}

PollFileRead LoadPollFile(const ShortText& path, CallWatching watching, PollData* poll) {
  *poll = PollData{};
  dos::TextFile file;
  if (file.OpenRead(path) != dos::kOk) return PollFileRead::kCannotOpen;
  bool too_large = false;
  file.SetReadWatch(BoundedReadWatch(kPollFileLimit, watching, &too_large));
  ShortText line;
  while (!file.Eof()) {
    dos::Error error = file.ReadLine(&line, kPollLineLength);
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
  if (too_large) {
    *poll = PollData{};
    return PollFileRead::kTooLarge;
  }
  return PollFileRead::kRead;
}

ShortText StoredAnswer(const ShortText& text) {
  std::size_t blanks = 0;
  while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) {
    ++blanks;
  }
  return text.Sub(blanks);
}

// No line is longer than a line that is read back (255 characters; a count that gained a
// digit pushes the last character of a longest answer off), so a file the poll wrote reads
// back as it was written.
std::string PollFileText(const PollData& poll) {
  std::string text;
  auto put = [&text](std::string_view marker, std::string_view count, const ShortText& line) {
    std::string whole(marker);
    whole += count;
    whole += line.view();
    if (whole.size() > kPollLineLength) whole.resize(kPollLineLength);
    text += whole;
    text += "\r\n";
  };
  for (std::size_t i = 0; i < poll.question_slots; ++i) put("? ", "", poll.questions[i]);
  put("", "", ShortText());
  for (std::size_t i = 0; i < poll.answer_slots; ++i) {
    put("! ", (NumberText(poll.votes[i]) + " ").view(), StoredAnswer(poll.answers[i]));
  }
  return text;
}
