#include "poll/poll_form.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/cp437.h"
#include "base/runtime.h"
#include "door/input/keyboard.h"
#include "poll/dos_handle.h"
#include "util/files.h"
#include "util/text.h"

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kReadPiece = 4096;

bool HasHighByte(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<std::uint8_t>(c) > 127) return true;
  }
  return false;
}

// A line's text in code page 437, cut to 255 characters.
ShortText LineText(std::string_view bytes, TextCode code) {
  if (code == TextCode::kCp437) return ShortText(bytes.substr(0, kPollLineLength));
  ShortText text;
  Utf8Decoder decoder;
  for (char c : bytes) {
    if (text.size() == kPollLineLength) break;
    const int character = decoder.Take(static_cast<std::uint8_t>(c));
    if (character == Utf8Decoder::kNoCharacter) continue;
    const int byte = UnicodeToCp437(static_cast<char32_t>(character));
    text += static_cast<std::uint8_t>(byte < 0 ? '?' : byte);
  }
  return text;
}

// The lines of the text up to its first Ctrl-Z, each ended by CR LF, a lone CR or a lone LF
// (the last one may have no end).
void SplitLines(PollTextFile* file) {
  const std::string_view bytes = file->bytes;
  const std::size_t end = std::min(bytes.find(kCtrlZ), bytes.size());
  file->code = TextCodeOf(bytes.substr(0, end));
  std::size_t at = 0;
  if (file->code == TextCode::kUtf8 && bytes.substr(0, end).starts_with(kByteOrderMark)) {
    at = kByteOrderMark.size();
  }
  while (at < end) {
    std::size_t stop = at;
    while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    file->lines.push_back({at, stop - at, LineText(bytes.substr(at, stop - at), file->code)});
    at = stop;
    if (at < end && bytes[at++] == '\r' && at < end && bytes[at] == '\n') ++at;
  }
}

bool Continuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// The characters of bytes: in UTF-8 the bytes that start one.
std::size_t CharactersOf(std::string_view bytes, TextCode code) {
  if (code == TextCode::kCp437) return bytes.size();
  std::size_t characters = 0;
  for (char c : bytes) characters += Continuation(c) ? 0 : 1;
  return characters;
}

// The count field of an answer line (poll/poll_form.h), its offsets in the file.
PollForm::CountPlace CountPlaceOf(std::string_view line, std::size_t line_start, TextCode code) {
  std::size_t at = std::min<std::size_t>(1, line.size());
  // The character behind the marker: one byte, or in UTF-8 its lead and continuations.
  if (at < line.size()) {
    ++at;
    while (code == TextCode::kUtf8 && at < line.size() && Continuation(line[at])) ++at;
  }
  const std::size_t start = at;
  while (at < line.size() && line[at] == ' ') ++at;
  PollForm::CountPlace place;
  place.start = line_start + start;
  place.lead = at - start;
  if (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    while (at + place.word < line.size() && line[at + place.word] != ' ') ++place.word;
    at += place.word;
  }
  // Behind a count word reading drops the spaces and tabs; without one, a count put there would
  // make it drop those in front of the text.
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  place.end = line_start + at;
  place.width = CharactersOf(line.substr(start, at - start), code);
  place.long_line = CharactersOf(line, code) > kPollLineLength;
  return place;
}

// The count field with the new count, as described in poll/poll_form.h.
std::string CountField(const PollForm::CountPlace& place, std::string_view bytes,
                       std::int32_t count) {
  const std::string number = NumberText(count).str();
  if (!place.long_line) {
    std::string field(bytes.substr(place.start, place.lead));
    field += number;
    if (place.word == 0) return field + " ";
    const std::size_t behind = place.start + place.lead + place.word;
    return field + std::string(bytes.substr(behind, place.end - behind));
  }
  const std::size_t needed = number.size() + 1;
  if (needed >= place.width) return number + " ";
  const std::size_t room = place.width - needed;
  const std::size_t in_front = std::min(room, place.lead);
  return std::string(in_front, ' ') + number + std::string(1 + room - in_front, ' ');
}

// The poll's own form, for a poll made in memory. No line is longer than a line that is read
// back (255 characters; a count that gained a digit pushes the last character of a longest
// answer off), so a file of this form reads back as it was written.
std::string OwnForm(const PollData& poll) {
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

dos::TextFile::ReadWatch BoundedReadWatch(std::uint64_t limit, CallWatching watching,
                                          bool* over_limit) {
  *over_limit = false;
  // The returned watch keeps the pointer, so the flag must live as long as the file uses the
  // watch.
  return [limit, watching, over_limit](std::uint64_t bytes_read) {
    // Called for what it does on the side; a waiting key is not used here.
    if (watching == CallWatching::kKeyPoll) KeyAvailable();
    if (bytes_read <= limit) return true;
    *over_limit = true;
    return false;
  };
}

TextCode TextCodeOf(std::string_view bytes) {
  if (!HasHighByte(bytes)) return TextCode::kCp437;
  Utf8Decoder decoder;
  for (char c : bytes) decoder.Take(static_cast<std::uint8_t>(c));
  return decoder.broken() == 0 && !decoder.pending() ? TextCode::kUtf8 : TextCode::kCp437;
}

PollFileRead ReadPollTextFile(const ShortText& path, std::uint64_t limit, CallWatching watching,
                              PollTextFile* file) {
  *file = PollTextFile{};
  DosHandle handle;
  if (dos::Open(path, dos::kAccessRead | dos::kShareCompatibility, handle.out()) != dos::kOk) {
    return PollFileRead::kCannotOpen;
  }
  bool too_large = false;
  const dos::TextFile::ReadWatch watch = BoundedReadWatch(limit, watching, &too_large);
  char piece[kReadPiece];
  while (watch(file->bytes.size())) {
    std::size_t got = 0;
    if (dos::Read(handle.get(), piece, sizeof piece, &got) != dos::kOk) {
      runtime::RunError(dos::kDiskReadError);
    }
    if (got == 0) break;
    file->bytes.append(piece, got);
  }
  handle.Close();
  SplitLines(file);
  return too_large ? PollFileRead::kTooLarge : PollFileRead::kRead;
}

PollData PollFromText(std::string bytes) {
  PollTextFile file;
  file.bytes = std::move(bytes);
  SplitLines(&file);
  PollData poll;
  for (const TextFileLine& source : file.lines) {
    ShortText line = source.text;
    if (line.empty()) continue;
    // The kind is the file's own first byte: a UTF-8 character that code page 437 lacks reads
    // as "?" but is no question mark.
    const char kind = file.bytes[source.start];
    if (kind == '?' && poll.question_slots < kPollSlots) {
      line.Erase(0, 2);
      poll.questions[poll.question_slots++] = line;
    } else if (kind == '!' && poll.answer_slots < kPollSlots) {
      line.Erase(0, 2);
      std::size_t spaces = 0;
      while (spaces < line.size() && line[spaces] == ' ') ++spaces;
      line.Erase(0, spaces);
      std::int32_t count = 0;
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        count = TextValue(NextWord(line, true));
      }
      PollForm::CountPlace place =
          CountPlaceOf(std::string_view(file.bytes).substr(source.start, source.length),
                       source.start, file.code);
      place.read = count;
      poll.form.counts[poll.answer_slots] = place;
      poll.votes[poll.answer_slots] = count;
      poll.answers[poll.answer_slots++] = line;
    }
  }
  poll.form.from_file = true;
  poll.form.code = file.code;
  poll.form.bytes = std::move(file.bytes);
  return poll;
}

PollFileRead LoadPollFile(const ShortText& path, CallWatching watching, PollData* poll) {
  *poll = PollData{};
  PollTextFile file;
  const PollFileRead read = ReadPollTextFile(path, kPollFileLimit, watching, &file);
  if (read == PollFileRead::kRead) *poll = PollFromText(std::move(file.bytes));
  return read;
}

ShortText StoredAnswer(const ShortText& text) {
  std::size_t blanks = 0;
  while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t')) {
    ++blanks;
  }
  return text.Sub(blanks);
}

std::string PollFileText(const PollData& poll) {
  if (!poll.form.from_file) return OwnForm(poll);
  const PollForm& form = poll.form;
  std::string text;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < poll.answer_slots; ++i) {
    const PollForm::CountPlace& place = form.counts[i];
    if (poll.votes[i] == place.read) continue;
    text.append(form.bytes, copied, place.start - copied);
    text += CountField(place, form.bytes, poll.votes[i]);
    copied = place.end;
  }
  text.append(form.bytes, copied);
  return text;
}
