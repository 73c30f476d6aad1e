// Fuzz target for the screen text file VORLAP.STR: any bytes as the file. Reading must leave
// it as it was and replace text k with line k of the file (cut to 255 characters) for as
// many lines as the file holds, up to six; the texts behind the last line keep their
// defaults. A file that is valid UTF-8 with a byte above 127 gives each line's characters in
// code page 437 ("?" for one it lacks), without a byte order mark in front.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "poll/poll_program.h"
#include "poll/poll_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

// The file's text (up to a Ctrl-Z) when it is UTF-8 as the door takes it.
bool IsUtf8Text(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.find('\x1A'), bytes.size()));
  bool high = false;
  Utf8Decoder decoder;
  for (char c : bytes) {
    high = high || static_cast<std::uint8_t>(c) > 127;
    decoder.Take(static_cast<std::uint8_t>(c));
  }
  return high && decoder.broken() == 0 && !decoder.pending();
}

std::string Utf8LineInCp437(std::string_view line) {
  std::string text;
  Utf8Decoder decoder;
  for (char c : line) {
    const int code = decoder.Take(static_cast<std::uint8_t>(c));
    if (code == Utf8Decoder::kNoCharacter) continue;
    const int byte = UnicodeToCp437(static_cast<char32_t>(code));
    if (text.size() < 255) text += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram(ResetPollState);
  const std::string file(reinterpret_cast<const char*>(data), size);
  fs::WriteHostFile("VORLAP.STR", file);
  const std::array<ShortText*, 6> texts = {&ResultsTitle, &NodeActivity, &ScreenTitle,
                                           &AnswerLabel,  &ThanksTitle,  &ContinuePrompt};
  std::array<ShortText, 6> expected;
  for (std::size_t k = 0; k < texts.size(); ++k) expected[k] = *texts[k];
  const bool utf8 = IsUtf8Text(file);
  std::string_view text = file;
  if (utf8 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string> lines = fs::DosTextLines(text, utf8 ? text.size() : 255);
  for (std::size_t k = 0; k < lines.size() && k < expected.size(); ++k) {
    expected[k] = ShortText(utf8 ? Utf8LineInCp437(lines[k]) : lines[k]);
  }
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd([] { ReadTextOverrides("C:\\VORLAP.STR"); }) == -1,
            "reading VORLAP.STR ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "VORLAP.STR was left open");
  fs::Check(fs::ReadHostFile("VORLAP.STR") == file, "reading changed VORLAP.STR");
  for (std::size_t k = 0; k < texts.size(); ++k) {
    fs::Check(*texts[k] == expected[k], "a text is not its line of VORLAP.STR");
  }
  return 0;
}
