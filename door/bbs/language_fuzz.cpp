// Fuzz target for the .RAL reader: any bytes as the language file, then every text the door
// could ask for fetched from it, and a date formatted with the month names it holds. A fetch
// may give any text, but must never read outside the file or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "door/bbs/language.h"
#include "door/run/door_run.h"
#include "door/run/door_state.h"
#include "platform/platform.h"
#include "platform/testing/test_platform.h"
#include "util/runtime.h"

namespace {

std::string* ral_host_path = nullptr;

void SetUpOnce() {
  static testing_platform::TestPlatform platform;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vorlap-fuzz-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::string tmpl = dir.string();
  setenv("DOS_DRIVE_C", tmpl.c_str(), 1);
  platform::Install(&platform);
  ResetDoorState();
  ral_host_path = new std::string(tmpl + "/ENGLISH.RAL");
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
  ColourLanguageTexts = size > 0 && (data[0] & 1) == 0;
  try {
    LoadLanguage();
  } catch (const testing_platform::ProgramEnded&) {
    // A file too short for its count ends the door with a read error: nothing to fetch.
    CloseLanguage();
    return 0;
  }
  std::uint16_t count = size >= 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : 0;
  std::uint32_t last = count < 400 ? count + 1u : 400u;
  for (std::uint32_t n = 0; n <= last; ++n) GetLanguageText(static_cast<std::uint16_t>(n));
  GetLanguageText(count);
  GetLanguageText(65535);
  FormatDate("12-25-96", 4);
  CloseLanguage();
  return 0;
}
