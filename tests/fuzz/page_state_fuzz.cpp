// Fuzz target for PageStat.RA and the paging hours: any bytes as the file, any paging window
// for today in Config.RA, any time of day. The paging state must be the low 8 bits of the
// decimal number that starts the file's first line (blanks around it, a sign, 32 bits), or 1
// for anything else; whether the sysop can be paged must follow from it and from the window,
// both worked out here independently. Reading never changes the file and leaves none open.
// Writing a state and reading it back gives the state, written as its decimal number and
// CR LF.
//
// Input: a byte of bits (0 PageStat.RA there; 1 a directory in its place), the hour and the
// minute (bytes, taken modulo 24 and 60), the day (byte: 22 to 28 December 2026, Tuesday to
// Monday), the state to write (byte), the start and the end of today's window (6 bytes each:
// a length byte and 5 characters, as Config.RA holds them), then PageStat.RA.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "door/bbs/node_presence.h"
#include "door/records/bbs_config.h"
#include "door/records/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

bool Blank(char c) {
  return c == 0 || c == 9 || c == 32 || c == static_cast<char>(255);
}

// What the state is: the first line (the first 255 bytes, up to CR, LF or Ctrl-Z) as a
// decimal number that fits 32 bits, its low 8 bits; otherwise paging hours.
std::uint8_t ExpectedState(const std::string& file) {
  std::string line = file.substr(0, 255);
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\x1A", 3)));
  std::size_t from = 0, to = line.size();
  while (from < to && Blank(line[from])) ++from;
  while (to > from && Blank(line[to - 1])) --to;
  line = line.substr(from, to - from);
  bool negative = false;
  std::size_t at = 0;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  if (at == line.size()) return kPagingHours;
  long long number = 0;
  for (; at < line.size(); ++at) {
    if (line[at] < '0' || line[at] > '9') return kPagingHours;
    number = number * 10 + (line[at] - '0');
    if (number > 2147483648LL) return kPagingHours;
  }
  if (negative) number = -number;
  if (number > 2147483647LL) return kPagingHours;
  return static_cast<std::uint8_t>(number & 0xFF);
}

// Byte by byte as unsigned characters, a text before a longer one that it begins.
bool Before(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  const int order = std::memcmp(a.data(), b.data(), n);
  return order < 0 || (order == 0 && a.size() < b.size());
}

std::string FieldText(std::string_view field) {
  std::size_t length = static_cast<std::uint8_t>(field[0]);
  if (length > 5) length = 5;
  return std::string(field.substr(1, length));
}

std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_platform::TestPlatform& platform = fs::FreshProgram();
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const int hour = input.Byte() % 24;
  const int minute = input.Byte() % 60;
  const int day_offset = input.Byte() % 7;
  const std::uint8_t state_to_write = input.Byte();
  std::string start_field(input.Take(6)), end_field(input.Take(6));
  start_field.resize(6, '\0');
  end_field.resize(6, '\0');
  const std::string file(input.Rest());
  const bool file_there = (bits & 1) != 0;
  const bool directory_there = (bits & 2) != 0;

  std::error_code ignored;
  std::filesystem::remove_all(fs::HostFile("RA/PageStat.RA"), ignored);
  if (directory_there) {
    std::filesystem::create_directories(fs::HostFile("RA/PageStat.RA"), ignored);
  } else if (file_there) {
    fs::WriteHostFile("RA/PageStat.RA", file);
  } else {
    std::filesystem::create_directories(fs::HostFile("RA"), ignored);
  }
  BbsSystemDir = "C:\\RA\\";
  // 22 December 2026 is a Tuesday (day 2): today's window is Config.RA's entry for the day.
  platform.virtual_clock().Set(2026, 12, 22 + day_offset, hour, minute, 30);
  const std::size_t day = (2 + day_offset) % 7;
  for (std::size_t i = 0; i < 6; ++i) {
    ConfigRecord.SetByte(config::kPagingStart.Entry(day, config::kPagingStride).offset + i,
                         static_cast<std::uint8_t>(start_field[i]));
    ConfigRecord.SetByte(config::kPagingEnd.Entry(day, config::kPagingStride).offset + i,
                         static_cast<std::uint8_t>(end_field[i]));
  }
  const int descriptors = fs::OpenDescriptors();

  const std::uint8_t expected = file_there && !directory_there ? ExpectedState(file) : kPagingHours;
  std::uint8_t state = 0;
  bool available = false;
  fs::Check(fs::RunUntilEnd([&] {
              state = ReadPageState();
              available = SysopAvailable();
            }) == -1,
            "reading the paging state ended the program");
  fs::Check(state == expected, "the paging state is not the file's number");

  bool expected_available = false;
  if (expected == kPagingOn) {
    expected_available = true;
  } else if (expected != kPagingOff) {
    const std::string s = FieldText(start_field), e = FieldText(end_field);
    const std::string now = TwoDigits(hour) + ":" + TwoDigits(minute);
    expected_available =
        Before(s, e) ? Before(s, now) && Before(now, e) : Before(s, now) || Before(now, e);
  }
  fs::Check(available == expected_available, "paging does not follow the state and the window");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  if (file_there && !directory_there) {
    fs::Check(fs::ReadHostFile("RA/PageStat.RA") == file, "reading changed PageStat.RA");
  }

  // A state written is the state read back; a directory in the file's place cannot be
  // written, which ends the door with its error.
  const int ended = fs::RunUntilEnd([&] { WritePageState(state_to_write); });
  if (directory_there) {
    fs::Check(ended > 0, "writing over a directory did not fail");
    fs::CloseDoorFiles();
    return 0;
  }
  fs::Check(ended == -1, "writing the paging state ended the program");
  fs::Check(fs::ReadHostFile("RA/PageStat.RA") == std::to_string(state_to_write) + "\r\n",
            "PageStat.RA is not the state's number and CR LF");
  fs::Check(ReadPageState() == state_to_write, "the state read back is not the one written");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
