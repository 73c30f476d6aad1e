// Fuzz target for the files behind the display-code values: any bytes as MsgInfo.Bbs,
// FGROUPS.RA and MGROUPS.RA, any size of Users.Bbs, in the places the door looks for them,
// and any current file and message group in the caller record. The values must be what the
// files hold, worked out here independently: the three message counts are the words of
// MsgInfo.Bbs ("0" without the file; a file shorter than its record is a read error, 100),
// the user count is the whole 1016-byte records of Users.Bbs, a group's name is its record's
// text (group 0, a group past the file's end or a missing file: empty), taken from the start
// directory before the system directory. Reading never changes a file and leaves none open.
//
// Input: a byte of bits (0 MsgInfo.Bbs there; 1 Users.Bbs there; 2-3 FGROUPS.RA, 4-5
// MGROUPS.RA: 0 nowhere, 1 in the start directory, 2 in the system directory, 3 in both,
// the system directory's copy then a decoy; 6 no message base path in Config.RA, so the
// message base files are in the current directory; 7 the file names in lower case), the
// file group and the message group (words), the size of Users.Bbs (three bytes), the length
// of MsgInfo.Bbs (byte) and of FGROUPS.RA (word), then MsgInfo.Bbs, FGROUPS.RA, and the rest
// as MGROUPS.RA.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/bbs/caller_values.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "tests/fuzz/fuzz_support.h"
#include "util/text.h"

namespace fs = fuzz_support;

namespace {

constexpr int kReadError = 100;

std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

// The group's name as the file holds it: the record's length byte, capped at its capacity.
std::string GroupName(const std::string& file, std::uint16_t group) {
  const std::size_t at = (std::size_t{group} - 1) * groups::kSize;
  if (group == 0 || at + groups::kSize > file.size()) return "";
  std::size_t length = static_cast<std::uint8_t>(file[at + groups::kName.offset]);
  if (length > groups::kName.capacity) length = groups::kName.capacity;
  return file.substr(at + groups::kName.offset + 1, length);
}

// Where a group file is: none, the start directory, the system directory or both.
struct GroupFile {
  std::string name;
  std::string bytes;
  int places;
  std::uint16_t group;
  std::uint8_t code;  // its Ctrl-F code
};

std::string Named(const std::string& name, bool lower_case) {
  if (!lower_case) return name;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const std::uint16_t file_group = input.Word();
  const std::uint16_t message_group = input.Word();
  std::uint32_t users_size = input.Byte();
  users_size |= std::uint32_t{input.Word()} << 8;
  const std::size_t msginfo_length = input.Byte();
  const std::size_t fgroups_length = input.Word();
  const std::string msginfo(input.Take(msginfo_length));
  GroupFile group_files[] = {
      {"FGROUPS.RA", std::string(input.Take(fgroups_length)), (bits >> 2) & 3, file_group, '#'},
      {"MGROUPS.RA", std::string(input.Rest()), (bits >> 4) & 3, message_group, ')'},
  };
  const bool msginfo_there = (bits & 1) != 0;
  const bool users_there = (bits & 2) != 0;
  const bool no_message_path = (bits & 64) != 0;
  const bool lower_case = (bits & 128) != 0;

  // Nothing of the previous input stays: each name in both spellings and both places.
  for (const char* dir : {"", "RA/", "MSG/"}) {
    for (const char* name : {"MsgInfo.Bbs", "Users.Bbs", "FGROUPS.RA", "MGROUPS.RA"}) {
      fs::RemoveHostFile(std::string(dir) + name);
      fs::RemoveHostFile(std::string(dir) + Named(name, true));
    }
  }
  // A fresh program with the configuration and the caller record of this input; again after
  // a runtime error has ended the program.
  auto fresh_program = [&] {
    fs::FreshProgram();
    BbsSystemDir = "C:\\RA\\";
    ConfigRecord.SetText(config::kMsgBasePath, no_message_path ? "" : "C:\\MSG");
    CallerRecordForTests().SetWord(exitinfo::kFileGroup, file_group);
    CallerRecordForTests().SetWord(exitinfo::kMsgGroup, message_group);
  };
  fresh_program();
  const std::string message_dir = no_message_path ? "" : "MSG/";
  const std::string msginfo_name = message_dir + Named("MsgInfo.Bbs", lower_case);
  const std::string users_name = message_dir + Named("Users.Bbs", lower_case);
  if (msginfo_there) fs::WriteHostFile(msginfo_name, msginfo);
  if (users_there) {
    fs::WriteHostFile(users_name, "");
    std::error_code ignored;
    std::filesystem::resize_file(fs::HostFile(users_name), users_size, ignored);
  }
  for (const GroupFile& g : group_files) {
    if ((g.places & 1) != 0) fs::WriteHostFile(Named(g.name, lower_case), g.bytes);
    // In both places the system directory's copy is a decoy that must not be read.
    if ((g.places & 2) != 0) {
      fs::WriteHostFile("RA/" + Named(g.name, lower_case),
                        g.places == 3 ? g.bytes + "decoy" : g.bytes);
    }
  }
  const int descriptors = fs::OpenDescriptors();

  // The three message counts.
  const std::size_t count_offsets[] = {msginfo::kTotal, msginfo::kLowest, msginfo::kHighest};
  const std::uint8_t count_codes[] = {'C', 'D', 'E'};
  for (std::size_t i = 0; i < 3; ++i) {
    ShortText value;
    const int ended = fs::RunUntilEnd([&] { value = CtrlKValue(count_codes[i]); });
    if (msginfo_there && msginfo.size() < msginfo::kSize) {
      fs::Check(ended == kReadError, "a short MsgInfo.Bbs is not a read error");
      fs::CloseDoorFiles();
      fresh_program();
      continue;
    }
    fs::Check(ended == -1, "a message count ended the program");
    const ShortText expected =
        msginfo_there ? NumberText(WordAt(msginfo, count_offsets[i])) : ShortText("0");
    fs::Check(value == expected, "a message count is not MsgInfo.Bbs's word");
  }

  // The number of users.
  ShortText users;
  fs::Check(fs::RunUntilEnd([&] { users = CtrlKValue('H'); }) == -1, "the user count ended");
  const std::uint32_t records = users_there ? users_size / users::kSize : 0;
  fs::Check(users == NumberText(static_cast<std::int32_t>(records)),
            "the user count is not the records of Users.Bbs");

  // The group numbers and names.
  for (const GroupFile& g : group_files) {
    ShortText name;
    fs::Check(fs::RunUntilEnd([&] { name = CtrlFValue(g.code); }) == -1, "a group name ended");
    const std::string expected = g.places != 0 ? GroupName(g.bytes, g.group) : "";
    fs::Check(name.view() == expected, "a group name is not its record's text");
  }
  fs::Check(CtrlFValue('*') == NumberText(file_group), "the file group is not the record's");
  fs::Check(CtrlFValue('+') == NumberText(message_group), "the message group is not the record's");

  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  if (msginfo_there) fs::Check(fs::ReadHostFile(msginfo_name) == msginfo, "MsgInfo.Bbs changed");
  for (const GroupFile& g : group_files) {
    if ((g.places & 1) != 0) {
      fs::Check(fs::ReadHostFile(Named(g.name, lower_case)) == g.bytes, "a group file changed");
    }
  }
  return 0;
}
