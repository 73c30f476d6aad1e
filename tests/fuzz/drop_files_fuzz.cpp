// Fuzz target for the drop files DorInfo1.Def and UserOn.BBS: any bytes as both files. Reading
// must leave them as they were, take the COM port from the fourth line of DorInfo1.Def (in the
// node's directory on a multi-line system, else in the system directory) and find the
// caller's node in the last whole UserOn.BBS record with the caller's name. Writing the
// record back must change only that record, and in it only the name, handle and city.
//
// Input: a byte of bits (bit 0: multi-line system; bit 1: DorInfo1.Def put in the directory
// where it is not looked for; bit 2: the caller's name taken from a UserOn.BBS record), a
// name byte (the record number with bit 2, else the length of the name that follows it), a
// word with the length of DorInfo1.Def, then DorInfo1.Def and UserOn.BBS.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/wiring/door_run.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

UserOnRecord RecordAt(const std::string& file, std::size_t number) {
  UserOnRecord record;
  for (std::size_t i = 0; i < useron::kSize; ++i) {
    record.SetByte(i, static_cast<std::uint8_t>(file[number * useron::kSize + i]));
  }
  return record;
}

// True when byte i of a UserOn.BBS record may change when the caller's record is written.
bool WrittenField(std::size_t i) {
  auto in = [i](TextField field) {
    return i >= field.offset && i <= field.offset + field.capacity;
  };
  return in(useron::kName) || in(useron::kHandle) || in(useron::kCity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const std::uint8_t name_byte = input.Byte();
  const std::uint16_t dorinfo_length = input.Word();
  const bool multi_line = (bits & 1) != 0;
  const bool dorinfo_misplaced = (bits & 2) != 0;
  const bool name_from_record = (bits & 4) != 0;
  const std::string own_name(name_from_record ? std::string_view() : input.Take(name_byte % 36));
  const std::string dorinfo(input.Take(dorinfo_length));
  const std::string useron_file(input.Rest());
  const std::size_t records = useron_file.size() / useron::kSize;

  StartDir = "C:\\NODE1\\";
  BbsSystemDir = "C:\\";
  ConfigRecord.SetByte(config::kMultiLine, multi_line ? 1 : 0);
  const bool in_node_dir = multi_line != dorinfo_misplaced;
  fs::RemoveHostFile("DorInfo1.Def");
  fs::RemoveHostFile("NODE1/DorInfo1.Def");
  const std::string dorinfo_name = in_node_dir ? "NODE1/DorInfo1.Def" : "DorInfo1.Def";
  fs::WriteHostFile(dorinfo_name, dorinfo);
  fs::WriteHostFile("UserOn.BBS", useron_file);

  ShortText caller = ShortText(own_name);
  if (name_from_record && records > 0) {
    caller = RecordAt(useron_file, name_byte % records).Text(useron::kName);
  }
  CallerRecordForTests().SetText(exitinfo::kName, caller);
  CallerRecordForTests().SetText(exitinfo::kHandle, ShortText("Fuzz Handle"));
  CallerRecordForTests().SetText(exitinfo::kLocation, ShortText("Fuzz City"));
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd(ReadDropFiles) == -1, "reading the drop files ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  fs::Check(fs::ReadHostFile(dorinfo_name) == dorinfo, "reading changed DorInfo1.Def");
  fs::Check(fs::ReadHostFile("UserOn.BBS") == useron_file, "reading changed UserOn.BBS");

  std::uint8_t port = 0;
  if (!dorinfo_misplaced) {
    std::vector<std::string> lines = fs::DosTextLines(dorinfo, 80);
    if (lines.size() >= 4 && lines[3].size() > 3) {
      port = static_cast<std::uint8_t>(lines[3][3] - '0');
    }
  }
  fs::Check(ComPortNumber == port, "the COM port is not the fourth line's digit");

  std::int32_t found = -1;
  for (std::size_t n = 0; n < records; ++n) {
    if (RecordAt(useron_file, n).Text(useron::kName) == caller) {
      found = static_cast<std::int32_t>(n);
    }
  }
  fs::Check(UserOnRecordNumber == found, "not the last record with the caller's name");
  if (found < 0) {
    fs::Check(NodeNumber == 1, "a node number without the caller on line");
  } else {
    const UserOnRecord record = RecordAt(useron_file, static_cast<std::size_t>(found));
    fs::Check(UserOnCopy == record, "the kept record is not the caller's record");
    fs::Check(NodeNumber == record.Byte(useron::kLine), "not the caller's node");
  }

  fs::Check(fs::RunUntilEnd(WriteUserOn) == -1, "writing UserOn.BBS ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open after writing");
  const std::string written = fs::ReadHostFile("UserOn.BBS");
  if (found < 0) {
    fs::Check(written == useron_file, "UserOn.BBS written without the caller on line");
    return 0;
  }
  fs::Check(written.size() == useron_file.size(), "writing changed the size of UserOn.BBS");
  const std::size_t start = static_cast<std::size_t>(found) * useron::kSize;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool in_record = i >= start && i < start + useron::kSize;
    if (!in_record || !WrittenField(i - start)) {
      fs::Check(written[i] == useron_file[i], "writing changed a byte outside the fields");
    }
  }
  const UserOnRecord back = RecordAt(written, static_cast<std::size_t>(found));
  fs::Check(back.Text(useron::kName) == caller, "the caller's name was not kept");
  fs::Check(back.Text(useron::kHandle) == "Fuzz Handle", "the handle was not written");
  fs::Check(back.Text(useron::kCity) == "Fuzz City", "the city was not written");
  return 0;
}
