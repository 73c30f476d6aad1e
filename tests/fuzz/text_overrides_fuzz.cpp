// Fuzz target for the screen text file VORLAP.STR: any bytes as the file. Reading must leave
// it as it was and replace text k with line k of the file (cut to 255 characters) for as
// many lines as the file holds, up to six; the texts behind the last line keep their
// defaults.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "poll/poll_program.h"
#include "poll/poll_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram(ResetPollState);
  const std::string file(reinterpret_cast<const char*>(data), size);
  fs::WriteHostFile("VORLAP.STR", file);
  const std::array<ShortText*, 6> texts = {&ResultsTitle, &NodeActivity, &ScreenTitle,
                                           &AnswerLabel,  &ThanksTitle,  &ContinuePrompt};
  std::array<ShortText, 6> expected;
  for (std::size_t k = 0; k < texts.size(); ++k) expected[k] = *texts[k];
  const std::vector<std::string> lines = fs::DosTextLines(file, 255);
  for (std::size_t k = 0; k < lines.size() && k < expected.size(); ++k) {
    expected[k] = ShortText(lines[k]);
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
