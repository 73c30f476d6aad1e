// Fuzz target for the .RAL reader: any bytes as the language file, then every text the door
// could ask for fetched from it, and a date formatted with the month names it holds. A fetch
// may give any text, but must never read outside the file or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/platform.h"
#include "platform/testing/test_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::uint32_t kFirstTexts = 64;
std::string* ral_host_path = nullptr;

void SetUpOnce() {
  static testing_platform::TestPlatform platform;
  static fuzz_support::FuzzDrive drive;
  platform::Install(&platform);
  ResetDoorState();
  ral_host_path = new std::string(drive.path() + "/ENGLISH.RAL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ral_host_path == nullptr) SetUpOnce();
  {
    std::ofstream out(*ral_host_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  runtime::Reset();
  ResetLanguage();
  StartDir = "C:\\";
  ShowLanguageWarnings = false;
  // Drive C: is the fuzz directory.
  DefaultLanguageFile = "C:\\ENGLISH.RAL";
  ColourLanguageTexts = size > 0 && (data[0] & 1) == 0;
  try {
    LoadLanguage();
  } catch (const testing_platform::ProgramEnded&) {
    // A file too short for its count ends the door with a read error: nothing to fetch.
    CloseLanguage();
    return 0;
  }
  std::uint16_t count = size >= 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : 0;
  // The first texts, the last ones and the one past them cover every kind of table entry;
  // fetching all 65535 would only slow the run.
  std::uint32_t first = count < kFirstTexts ? count + 1u : kFirstTexts;
  for (std::uint32_t n = 0; n <= first; ++n) GetLanguageText(static_cast<std::uint16_t>(n));
  for (std::uint32_t n = count > 2 ? count - 2u : 0; n <= count + 1u; ++n) {
    GetLanguageText(static_cast<std::uint16_t>(n));
  }
  FormatDate("12-25-96", 4);
  CloseLanguage();
  return 0;
}
