// Fuzz target for Config.RA and Modem.RA: any bytes as the two files, in the start directory
// or in the system directory. Reading must never change the files, must take each file's
// first bytes into its image exactly (the rest keeps the defaults that start-up prepared),
// must read Modem.RA only for RemoteAccess 2.00 and later, and must find it wherever the
// configuration's system path points.
//
// Input: a word with the length of Config.RA, a byte of placement bits (bit 0: Config.RA in
// the system directory C:\RA\ named by the environment variable RA, else in the start
// directory; bit 1: Modem.RA in the start directory, else in C:\RA\), then Config.RA and
// Modem.RA.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/wiring/door_run.h"
#include "tests/fuzz/fuzz_support.h"
#include "util/text.h"

namespace fs = fuzz_support;

namespace {

template <std::size_t N>
std::string Bytes(const RecordImage<N>& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// The image after reading the file over `before`: the file's first bytes, then the rest.
std::string Overlaid(std::string image, const std::string& file) {
  image.replace(0, std::min(file.size(), image.size()), file, 0, image.size());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  fs::InputBytes input(data, size);
  const std::uint16_t config_length = input.Word();
  const std::uint8_t placement = input.Byte();
  const std::string config_file(input.Take(config_length));
  const std::string modem_file(input.Rest());
  const bool config_in_system_dir = (placement & 1) != 0;
  const bool modem_in_start_dir = (placement & 2) != 0;

  for (const char* name : {"Config.RA", "Modem.RA", "RA/Config.RA", "RA/Modem.RA"}) {
    fs::RemoveHostFile(name);
  }
  const std::string config_name = config_in_system_dir ? "RA/Config.RA" : "Config.RA";
  const std::string modem_name = modem_in_start_dir ? "Modem.RA" : "RA/Modem.RA";
  fs::WriteHostFile(config_name, config_file);
  fs::WriteHostFile(modem_name, modem_file);
  if (config_in_system_dir) {
    setenv("RA", "C:\\RA", 1);
  } else {
    unsetenv("RA");
  }

  // As start-up leaves things before the configuration is read.
  ProgramDir = "C:\\PROG\\";
  ExitInfoPath = "C:\\NODE1\\EXITINFO.BBS";
  PrepareConfigDefaults();
  DetectedBbs = BbsState::kRemoteAccess;
  const std::string config_before = Bytes(ConfigRecord);
  const std::string modem_before = Bytes(ModemRecord);
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd(ReadBbsConfig) == -1, "reading the configuration ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  fs::Check(fs::ReadHostFile(config_name) == config_file, "reading changed Config.RA");
  fs::Check(fs::ReadHostFile(modem_name) == modem_file, "reading changed Modem.RA");
  fs::Check(ConfigWasRead, "Config.RA was not read");
  fs::Check(Bytes(ConfigRecord) == Overlaid(config_before, config_file),
            "the Config.RA image is not the file's bytes");

  const bool single_line = ConfigRecord.Byte(config::kMultiLine) == 0;
  fs::Check(single_line || ExitInfoPath == "C:\\NODE1\\EXITINFO.BBS",
            "a multi-line system moved EXITINFO.BBS");
  fs::Check(BbsSystemDir.empty() || BbsSystemDir.back() == '\\' || BbsSystemDir.back() == ':',
            "the system directory does not end in a backslash");

  const bool old_version = ConfigRecord.Word(config::kVersion) < config::kRequiredVersion;
  if (old_version) {
    fs::Check(DetectedBbs == BbsState::kNone, "an old configuration counts as RemoteAccess");
    fs::Check(Bytes(ModemRecord) == modem_before, "Modem.RA was read for an old version");
    return 0;
  }
  fs::Check(DetectedBbs == BbsState::kRemoteAccess, "the BBS was forgotten");
  const std::string modem_read = Overlaid(modem_before, modem_file);
  const bool found_in_system_dir = UpperText(BbsSystemDir) == "C:\\RA\\";
  if (modem_in_start_dir || found_in_system_dir) {
    fs::Check(Bytes(ModemRecord) == modem_read, "the Modem.RA image is not the file's bytes");
  } else {
    fs::Check(Bytes(ModemRecord) == modem_before || Bytes(ModemRecord) == modem_read,
              "the Modem.RA image is neither untouched nor the file's bytes");
  }
  return 0;
}
