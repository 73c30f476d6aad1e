// Fuzz target for the node's activity file among the other nodes' ones: any activity text,
// any node number, the node-files directory in its forms, the other nodes' UserDoes files
// with any bytes, and this node's own file already there (in any case of its name, read-only,
// or a directory in its place). Writing must touch this node's file only, and on a
// multi-line system leave it as the text cut to 70 characters and CR LF (unless the file
// cannot be replaced: read-only or a directory, which stay as they were); removing it must
// delete this node's file only. Neither ever ends the program or leaves a file open.
//
// Input: a byte of bits (0 multi-line; 1-2 the node-files directory: Config.RA empty (the
// system directory), "C:\NODES", "C:\NODES\" or " c:\nodes "; 3-4 this node's file before:
// none, a file, a read-only file, a directory; 5 its name in lower case), the node number
// (byte), the number of other nodes' files (byte, modulo 8), then for each of them its node
// (byte) and length (byte) and bytes, the length of this node's old file (byte) and its
// bytes, and the activity text (up to 255 bytes).
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "door/bbs/node_presence.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;
namespace stdfs = std::filesystem;

namespace {

enum class Before { kNone, kFile, kReadOnly, kDirectory };

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every entry of the directory by its host name: a file's bytes, a directory as "<dir>".
std::map<std::string, std::string> Entries(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (stdfs::directory_iterator it(fs::HostFile(dir), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    entries[name] = it->is_directory() ? "<dir>" : fs::ReadHostFile(dir + "/" + name);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::FreshProgram();
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const std::uint8_t node = input.Byte();
  const bool multi_line = (bits & 1) != 0;
  const int dir_form = (bits >> 1) & 3;
  const auto before = static_cast<Before>((bits >> 3) & 3);
  const bool lower_case = (bits & 32) != 0;

  std::error_code ignored;
  for (const char* dir : {"RA", "NODES"}) {
    stdfs::permissions(fs::HostFile(dir), stdfs::perms::owner_all, ignored);
    for (stdfs::directory_iterator it(fs::HostFile(dir), ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      stdfs::permissions(it->path(), stdfs::perms::owner_all, ignored);
    }
    ignored.clear();
    stdfs::remove_all(fs::HostFile(dir), ignored);
    stdfs::create_directories(fs::HostFile(dir), ignored);
  }
  const char* kForms[] = {"", "C:\\NODES", "C:\\NODES\\", " c:\\nodes "};
  const std::string dir = dir_form == 0 ? "RA" : "NODES";
  BbsSystemDir = "C:\\RA\\";
  ConfigRecord.SetText(config::kNodeFilesPath, kForms[dir_form]);
  ConfigRecord.SetByte(config::kMultiLine, multi_line ? 1 : 0);
  NodeNumber = node;

  // The other nodes' files, in the node-files directory and in the other directory too.
  const std::string own_name = "UserDoes." + std::to_string(node);
  const int others = input.Byte() % 8;
  for (int i = 0; i < others; ++i) {
    const std::uint8_t other = input.Byte();
    const std::string bytes(input.Take(input.Byte()));
    if (other == node) continue;
    const std::string name = "UserDoes." + std::to_string(other);
    fs::WriteHostFile(dir + "/" + name, bytes);
  }
  // A file of this node's name in the directory that is not the node-files directory.
  fs::WriteHostFile((dir == "RA" ? "NODES/" : "RA/") + own_name, "not this one");
  // This node's own file as it was before.
  const std::string old_bytes(input.Take(input.Byte()));
  const std::string written_name = lower_case ? "userdoes." + std::to_string(node) : own_name;
  const std::string own_path = dir + "/" + written_name;
  if (before == Before::kDirectory) {
    stdfs::create_directories(fs::HostFile(own_path), ignored);
  } else if (before != Before::kNone) {
    fs::WriteHostFile(own_path, old_bytes);
    if (before == Before::kReadOnly) chmod(fs::HostFile(own_path).c_str(), 0444);
  }
  const std::string_view rest = input.Take(255);
  const ShortText activity =
      ShortText::FromBytes(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  auto others_of = [&](std::map<std::string, std::string> entries) {
    for (auto it = entries.begin(); it != entries.end();) {
      it = Upper(it->first) == Upper(own_name) ? entries.erase(it) : std::next(it);
    }
    return entries;
  };
  const auto node_dir_before = Entries(dir);
  const auto other_dir_before = Entries(dir == "RA" ? "NODES" : "RA");
  const int descriptors = fs::OpenDescriptors();

  fs::Check(fs::RunUntilEnd([&] { WriteNodeActivity(activity); }) == -1,
            "writing the activity file ended the program");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  const auto node_dir_after = Entries(dir);
  fs::Check(others_of(node_dir_after) == others_of(node_dir_before),
            "writing the activity file changed another node's file");
  fs::Check(Entries(dir == "RA" ? "NODES" : "RA") == other_dir_before,
            "writing the activity file changed another directory");
  std::string expected_line(activity.Sub(0, kActivityTextLimit).view());
  expected_line += "\r\n";
  const bool replaceable = before == Before::kNone || before == Before::kFile;
  if (multi_line && replaceable) {
    // The old file's spelling is kept; a new one gets the door's.
    const std::string name = before == Before::kNone ? own_name : written_name;
    fs::Check(node_dir_after.count(name) == 1 && node_dir_after.at(name) == expected_line,
              "the activity file is not the text and CR LF");
  } else {
    fs::Check(node_dir_after == node_dir_before, "the activity file changed when it must not");
  }

  const auto written = Entries(dir);
  fs::Check(fs::RunUntilEnd(RemoveNodeActivity) == -1, "removing the activity file ended");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  const auto removed = Entries(dir);
  fs::Check(others_of(removed) == others_of(written), "removing took another node's file");
  if (replaceable) {
    fs::Check(removed.size() == others_of(written).size(), "the activity file is still there");
  } else {
    fs::Check(removed == written, "a read-only file or a directory was removed");
  }
  return 0;
}
