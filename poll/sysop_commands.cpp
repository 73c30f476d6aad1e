/*
 * Carries out the sysop's commands outside a door run: making a home with two sample files,
 * showing the results as text or JSON, and starting a new poll. The commands print nothing
 * themselves; they return a CommandAnswer with the output, the error text and the exit code.
 * Showing and resetting work on HomeDir, which must be set before them, while InitHome goes by its
 * argument. For the results, LoadPollFile fills a PollData, the votes of its shown answers are
 * added up, and that total is the base of the shares and the bars.
 */
#include "poll/sysop_commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/cp437.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/records.h"
#include "platform/dos/dos.h"
#include "poll/poll_file.h"
#include "util/text.h"

namespace {

// packaging/VRAAG.DAT and packaging/VORLAP.STR as bytes (made by the build).
#include "home_samples.inc"

namespace fs = std::filesystem;

constexpr std::size_t kBarWidth = 30;  // columns of a bar for all the votes

// ---- --init ----

// A path as a shell takes it: in single quotes when it holds anything but plain characters.
std::string ShellWord(const std::string& text) {
  // An empty text is not plain, so it becomes a pair of quotes and stays a word of its own. Bytes
  // above 7F are outside the ranges and lead to quotes as well.
  bool plain = !text.empty();
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',';
    plain = plain && ok;
  }
  if (plain) return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes: the quoting is closed, an escaped quote
  // added and the quoting opened again, so it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// kThere is no failure: InitHome reports the file as kept and leaves the exit code at 0.
enum class SampleWrite { kWritten, kThere, kFailed };

// Writes the sample as a new file (never over one that is there, never through a link),
// rw-r--r-- whatever the umask.
SampleWrite WriteSample(const fs::path& path, std::string_view bytes, std::string* why) {
  std::error_code error;
  // Looks at a link itself, so a link that leads nowhere counts as there. The type decides and not
  // error, because a missing path is the normal case here.
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::none) {
    *why = error.message();
    return SampleWrite::kFailed;
  }
  if (type != fs::file_type::not_found) return SampleWrite::kThere;
  // The x makes the creation exclusive: a file that appears after the check above makes the open
  // fail instead of being overwritten.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) {
    *why = std::error_code(errno, std::generic_category()).message();
    return SampleWrite::kFailed;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Kept because fclose may change errno before the reason for a short write is reported.
  const int saved = errno;
  // fclose comes first in the condition, so the file is closed after a failed write too. It also
  // writes out what is still buffered, so a full disk may show up here and not at fwrite.
  if (std::fclose(file) != 0 || !written) {
    *why = std::error_code(written ? errno : saved, std::generic_category()).message();
    return SampleWrite::kFailed;
  }
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read,
                  error);
  if (error) {
    *why = error.message();
    return SampleWrite::kFailed;
  }
  return SampleWrite::kWritten;
}

// ---- --results ----

// A text of the poll's (code page 437) for the terminal: UTF-8, or ASCII with "?" for the
// rest; control characters as "?" in both, so that no text moves the terminal's cursor.
std::string TerminalText(const ShortText& text, bool utf8) {
  // One byte in gives one column out, in UTF-8 as well as ASCII; ResultsText relies on this when
  // it takes the size of a text as its width.
  std::string out;
  for (std::uint8_t byte : text.view()) {
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      out += '?';
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // Three bytes are enough for a character of code page 437: 84 becomes C3 A4, and the block
      // and line signs take three.
      std::uint8_t code[3];
      out.append(reinterpret_cast<const char*>(code), Cp437ToUtf8(byte, code));
    }
  }
  return out;
}

// A text of the poll's as a JSON string.
std::string JsonText(const ShortText& text) {
  std::string out = "\"";
  for (std::uint8_t byte : text.view()) {
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      std::uint8_t code[3];
      out.append(reinterpret_cast<const char*>(code), Cp437ToUtf8(byte, code));
    }
  }
  return out + "\"";
}

// Adds up the shown answers alone, so votes behind the first empty answer enter neither the total
// nor a share. The sum has 64 bits because several 32-bit counts may exceed 32.
std::int64_t VoterCount(const PollData& poll) {
  std::int64_t voters = 0;
  for (std::size_t i = 0; i < ShownAnswers(poll); ++i) voters += poll.votes[i];
  return voters;
}

// The share of all votes in percent, with one decimal.
std::string Percent(std::int32_t votes, std::int64_t voters) {
  // 3 of 8 votes give 37.5, and no votes at all give 0.0 without a division. Shares are rounded
  // one by one and need not add up to 100: three equal answers show 33.3 each.
  const double share = voters > 0 ? 100.0 * votes / static_cast<double>(voters) : 0.0;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", share);
  return text;
}

// A bar of kBarWidth columns for all votes: full blocks and the eighth that is left, or "#".
std::string Bar(std::int32_t votes, std::int64_t voters, bool utf8) {
  // Without votes there is no bar, and ResultsText then leaves out the gap before it too.
  if (voters <= 0) return "";
  // The length in eighths of a column, rounded to the nearest, where all votes make 30 * 8 = 240.
  // For 3 of 8 votes this is (720 + 4) / 8 = 90: 11 full blocks and 2 eighths, or (90 + 4) / 8 =
  // 11 signs in ASCII.
  const std::int64_t eighths =
      (static_cast<std::int64_t>(votes) * kBarWidth * 8 + voters / 2) / voters;
  if (!utf8) return std::string(static_cast<std::size_t>((eighths + 4) / 8), '#');
  // U+2588 full block, U+2589..U+258F seven eighths down to one eighth.
  static constexpr const char* kEighths[] = {"",
                                             "\xE2\x96\x8F",
                                             "\xE2\x96\x8E",
                                             "\xE2\x96\x8D",
                                             "\xE2\x96\x8C",
                                             "\xE2\x96\x8B",
                                             "\xE2\x96\x8A",
                                             "\xE2\x96\x89"};
  std::string bar;
  for (std::int64_t i = 0; i < eighths / 8; ++i) bar += "\xE2\x96\x88";
  // Entry 0 is empty, so a bar of whole blocks gets no tail.
  return bar + kEighths[eighths % 8];
}

// The width in use is passed separately because a UTF-8 text has more bytes than columns. A text
// that is already wide enough comes back unchanged.
std::string PadTo(std::string text, std::size_t columns, std::size_t width) {
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

}  // namespace

std::string_view SampleQuestionFile() {
  // The length comes from the array and not from a closing zero. The view stays valid, since the
  // array lives as long as the program.
  return {reinterpret_cast<const char*>(kSample_VRAAG_DAT), sizeof kSample_VRAAG_DAT};
}

std::string_view SampleTextFile() {
  return {reinterpret_cast<const char*>(kSample_VORLAP_STR), sizeof kSample_VORLAP_STR};
}

CommandAnswer InitHome(const std::string& dir) {
  CommandAnswer answer;
  std::error_code error;
  // Made absolute because the path goes into the command line printed at the end, which the BBS
  // may run from another directory.
  const fs::path home = fs::absolute(fs::path(dir), error).lexically_normal();
  if (error) {
    answer.err = "vorlap: cannot make a home of " + dir + ": " + error.message() + "\n";
    answer.exit_code = 1;
    return answer;
  }
  fs::create_directories(home, error);
  // A directory that is there already is no error, so the command can be repeated on an existing
  // home.
  if (error || !fs::is_directory(home)) {
    answer.err = "vorlap: cannot make the directory " + home.string() + ": " +
                 (error ? error.message() : std::string("not a directory")) + "\n";
    answer.exit_code = 1;
    return answer;
  }
  const struct {
    const char* name;
    std::string_view bytes;
    const char* what;
  } samples[] = {
      {"VRAAG.DAT", SampleQuestionFile(), "the sample question; edit it as vorlap(5) says"},
      {"VORLAP.STR", SampleTextFile(), "the door's screen texts in English"},
  };
  answer.out = "Vorlap's home: " + home.string() + "\n";
  // A failure with one sample does not keep the other from being written; both messages may end up
  // in err.
  for (const auto& sample : samples) {
    std::string why;
    const fs::path path = home / sample.name;
    switch (WriteSample(path, sample.bytes, &why)) {
      case SampleWrite::kWritten:
        answer.out += "  " + std::string(sample.name) + "  " + sample.what + "\n";
        break;
      case SampleWrite::kThere:
        answer.out += "  " + std::string(sample.name) + "  there already, kept as it is\n";
        break;
      case SampleWrite::kFailed:
        answer.err += "vorlap: cannot write " + path.string() + ": " + why + "\n";
        answer.exit_code = 1;
        break;
    }
  }
  // After a failure the report of what was written stays in out, but no command line is offered.
  if (answer.exit_code != 0) return answer;
  answer.out +=
      "Add the door to the BBS with this command line (A3: the user flag it toggles; "
      "docs/install.md\nhas the door entry of each BBS):\n  vorlap --home " +
      ShellWord(home.string()) + " A3\n";
  return answer;
}

std::string ResultsText(const PollData& poll, bool utf8) {
  std::string text;
  for (std::size_t i = 0; i < ShownQuestionLines(poll); ++i) {
    text += TerminalText(poll.questions[i], utf8) + "\n";
  }
  text += "\n";
  const std::int64_t voters = VoterCount(poll);
  const std::size_t shown = ShownAnswers(poll);
  // Widths are measured in a first pass so that the columns line up. The size in code page 437 is
  // the number of columns, whatever the encoding of the output.
  std::size_t text_width = 0;
  std::size_t count_width = 1;
  for (std::size_t i = 0; i < shown; ++i) {
    text_width = std::max(text_width, poll.answers[i].size());
    count_width = std::max(count_width, NumberText(poll.votes[i]).size());
  }
  for (std::size_t i = 0; i < shown; ++i) {
    std::string line = "  " + std::to_string(i) + "  ";
    line += PadTo(TerminalText(poll.answers[i], utf8), poll.answers[i].size(), text_width);
    const std::string count = NumberText(poll.votes[i]).str();
    // Right-aligned to the longest count: beside 123456, a 3 gets five blanks in front.
    line += "  " + std::string(count_width - count.size(), ' ') + count;
    const std::string percent = Percent(poll.votes[i], voters);
    // Five columns hold 100.0, the largest share. The min keeps the unsigned subtraction from
    // wrapping around if a text were ever longer.
    line += "  " + std::string(5 - std::min<std::size_t>(5, percent.size()), ' ') + percent + "%";
    const std::string bar = Bar(poll.votes[i], voters, utf8);
    if (!bar.empty()) line += "  " + bar;
    text += line + "\n";
  }
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping
  // copy (-Wrestrict, a known false positive).
  text += "\n";
  text += std::to_string(voters);
  text += voters == 1 ? " voter\n" : " voters\n";
  return text;
}

std::string ResultsJson(const PollData& poll) {
  std::string json = "{\"question\": [";
  for (std::size_t i = 0; i < ShownQuestionLines(poll); ++i) {
    if (i > 0) json += ", ";
    json += JsonText(poll.questions[i]);
  }
  json += "], \"answers\": [";
  const std::int64_t voters = VoterCount(poll);
  for (std::size_t i = 0; i < ShownAnswers(poll); ++i) {
    if (i > 0) json += ", ";
    // The share goes in without quotes, so it is a JSON number.
    json += "{\"number\": " + std::to_string(i) + ", \"text\": " + JsonText(poll.answers[i]) +
            ", \"votes\": " + std::to_string(poll.votes[i]) +
            ", \"percent\": " + Percent(poll.votes[i], voters) + "}";
  }
  json += "], \"voters\": " + std::to_string(voters) + "}\n";
  return json;
}

CommandAnswer ShowPollResults(const std::string& home, bool json, bool utf8) {
  CommandAnswer answer;
  // The file is read through HomeDir; the parameter home serves just the messages, so both must
  // name the same directory.
  const ShortText path = HomeDir + "VRAAG.DAT";
  const std::string file = home + "/VRAAG.DAT";
  PollData poll;
  switch (LoadPollFile(path, CallWatching::kNone, &poll)) {
    case PollFileRead::kRead:
      answer.out = json ? ResultsJson(poll) : ResultsText(poll, utf8);
      break;
    case PollFileRead::kCannotOpen: {
      // Opened a second time to learn the reason, which the result of LoadPollFile does not carry.
      // If it opens now, the handle is closed and the message goes without a reason.
      dos::Handle handle = dos::kNoHandle;
      const dos::Error error = dos::Open(path, dos::kAccessRead, &handle);
      if (error == dos::kOk) dos::Close(handle);
      answer.err = "vorlap: cannot read " + file;
      if (error != dos::kOk) {
        answer.err += ": " + dos::ErrorText(error) + " (error " + std::to_string(error) + ")";
      }
      answer.err += "\n";
      answer.exit_code = 1;
      break;
    }
    case PollFileRead::kTooLarge:
      answer.err = "vorlap: cannot read " + file + ": more than " + std::to_string(kPollFileLimit) +
                   " bytes\n";
      answer.exit_code = 1;
      break;
  }
  return answer;
}

CommandAnswer ResetPollCommand() {
  CommandAnswer answer;
  // The poll's own log, as a door run without a RemoteAccess configuration keeps it.
  ConfigRecord.SetText(config::kLogFileName, HomeDir + "VORLAP.LOG");
  const std::string file = dos::HostPath(HomeDir + "VRAAG.DAT");
  PollData before;
  // The old counts come back through before; by now the question file itself holds zeros, so the
  // number of votes has to be taken from there.
  if (StartNewPoll(&before) == VoteStore::kStored) {
    const std::string votes = std::to_string(VoterCount(before));
    WriteLog(ShortText("NEW POLL: every count of VRAAG.DAT set to 0, ") + votes + " votes before");
    answer.out = "A new poll: every count of " + file + " is 0; the poll before, with " + votes +
                 " votes,\nis kept as VRAAG.$$$, and the voter list is new. On RemoteAccess, "
                 "clear the user flag\nof every caller too (vorlap(1)).\n";
    return answer;
  }
  answer.err = "vorlap: no new poll: " + file + " is as it was\n";
  answer.exit_code = 1;
  return answer;
}

bool LocaleIsUtf8() {
  const char* locale = nullptr;
  // The first variable that is set and not empty decides, so LC_ALL=C beats a LANG with UTF-8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && *locale != '\0') break;
    // Forgets an empty value, so that an empty LANG at the end counts as no locale.
    locale = nullptr;
  }
  if (locale == nullptr) return false;
  std::string upper;
  for (const char* c = locale; *c != '\0'; ++c) {
    // Hyphens are dropped and small letters raised, so en_US.utf8 and en_US.UTF-8 both become
    // EN_US.UTF8.
    if (*c != '-') upper += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  }
  return upper.find("UTF8") != std::string::npos;
}
