// Fuzz target for LIMITS.RA: any bytes as the file, applied for a security level, a
// connection speed and minutes used that the input chooses. The file must stay as it was;
// the caller record must change only in its security level, minutes left and download limit,
// and those must be what the chosen entry gives: the first entry of the highest level not
// above the new one (level 0 never), whole 80-byte entries only.
//
// Input: the new level (word), a speed selector (byte: bit 7 leaves LIMITS.RA missing, the
// rest picks a speed of the file's table or, past it, the next word as the speed), the
// minutes used today (signed word), then LIMITS.RA.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// The download limit word of an entry for a speed, in the file's order of speeds.
std::size_t DownloadOffset(std::uint16_t speed) {
  constexpr std::array<std::uint16_t, 10> kSpeeds = {300,  1200,  2400,  4800,  7200,
                                                     9600, 12000, 14400, 16800, 19200};
  if (speed == 0) return 26;
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
    if (kSpeeds[i] == speed) return 4 + 2 * i;
  }
  return 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  fs::InputBytes input(data, size);
  const std::uint16_t level = input.Word();
  const std::uint8_t selector = input.Byte();
  const std::int16_t used = static_cast<std::int16_t>(input.Word());
  constexpr std::array<std::uint16_t, 12> kSpeeds = {0,    300,   1200,  2400,  4800,  7200,
                                                     9600, 12000, 14400, 16800, 19200, 38400};
  const std::size_t speed_index = selector & 0x7F;
  const std::uint16_t speed = speed_index < kSpeeds.size() ? kSpeeds[speed_index] : input.Word();
  const bool file_there = (selector & 0x80) == 0;
  const std::string file(input.Rest());

  fs::RemoveHostFile("LIMITS.RA");
  if (file_there) fs::WriteHostFile("LIMITS.RA", file);

  // A caller record with every byte set, so that a stray write shows.
  for (std::size_t i = 0; i < ExitInfoRecord.size(); ++i) {
    CallerRecordForTests().SetByte(i, static_cast<std::uint8_t>(i * 7 + 3));
  }
  CallerRecordForTests().SetWord(exitinfo::kBaudRate, speed);
  CallerRecordForTests().SetSignedWord(exitinfo::kElapsed, used);
  const ExitInfoImage before = ExitInfoRecord;
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd([&] { ApplyLimits(level); }) == -1, "applying the limits ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");

  ExitInfoImage expected = before;
  expected.SetWord(exitinfo::kSecurity, level);
  if (file_there) {
    fs::Check(fs::ReadHostFile("LIMITS.RA") == file, "applying the limits changed LIMITS.RA");
    std::string chosen(limits::kSize, '\0');
    std::uint16_t chosen_level = 0;
    for (std::size_t at = 0; at + limits::kSize <= file.size(); at += limits::kSize) {
      const std::uint16_t entry_level = WordAt(file, at);
      if (entry_level > chosen_level && entry_level <= level) {
        chosen_level = entry_level;
        chosen = file.substr(at, limits::kSize);
      }
    }
    const std::int32_t per_day = WordAt(chosen, limits::kMinutesPerDay);
    std::int32_t left = per_day > used ? per_day - used : 1;
    if (left > 0xFFFF) left = 0xFFFF;
    expected.SetWord(exitinfo::kTimeLimit, static_cast<std::uint16_t>(left));
    expected.SetWord(exitinfo::kDownloadLimit, WordAt(chosen, DownloadOffset(speed)));
  }
  fs::Check(ExitInfoRecord == expected, "the caller record is not what the entry gives");
  return 0;
}
