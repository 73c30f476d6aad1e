// Shared set-up of the file and input fuzz targets: a fresh program on the test platform for
// every input, in a temporary directory that is drive C: and the current directory for the
// whole run (as DoorFixture sets it up for a test).
//
// The directory is current, so libFuzzer's own relative paths (corpus, crash files) would
// land in it: run the targets with absolute corpus directories and an absolute
// -artifact_prefix.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "door/display/text_file_display.h"
#include "door/wiring/display_code_actions.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/testing/test_platform.h"

namespace fuzz_support {

// Stops the run with a message: libFuzzer saves the input that did it.
inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The temporary directory, removed when the run ends normally.
class FuzzDrive {
 public:
  FuzzDrive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlap-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "cannot make the temporary directory");
    path_ = pattern;
    setenv("DOS_DRIVE_C", path_.c_str(), 1);
    Check(chdir(path_.c_str()) == 0, "cannot change to the temporary directory");
  }
  ~FuzzDrive() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzDrive(const FuzzDrive&) = delete;
  FuzzDrive& operator=(const FuzzDrive&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Throws away what it is given: standard output of readers that report to the local screen
// before the door output is installed.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The machine of the whole run: the drive, the test platform installed, standard output
// thrown away until a target installs the door output.
struct Machine {
  Machine() : old_buffer(std::cout.rdbuf(&null_buffer)) { platform::Install(&platform); }
  ~Machine() { std::cout.rdbuf(old_buffer); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  FuzzDrive drive;
  testing_platform::TestPlatform platform;
  NullBuffer null_buffer;
  std::streambuf* old_buffer;
};

// Set up at the first call.
inline Machine& TheMachine() {
  static Machine machine;
  return machine;
}

inline testing_platform::TestPlatform& Platform() {
  return TheMachine().platform;
}

// A fresh program for the next input: door state reset (by reset_state: the kit's, or a door
// program's own reset such as the poll's ResetPollState), the scripted keyboard and caller
// emptied, the clock at a fixed moment, the start directory C:\.
inline testing_platform::TestPlatform& FreshProgram(void (*reset_state)() = ResetDoorState) {
  testing_platform::TestPlatform& platform = Platform();
  reset_state();
  platform.caller() = testing_platform::ScriptedFossil{};
  platform.keys().keys.clear();
  platform.on_idle = nullptr;
  platform.idle_passes = 0;
  platform.terminated = false;
  platform.exit_code = -1;
  platform.virtual_clock().Set(2026, 12, 22, 12, 34, 56);
  StartDir = "C:\\";
  return platform;
}

inline std::string HostFile(std::string_view name) {
  return TheMachine().drive.path() + "/" + std::string(name);
}

inline void WriteHostFile(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = HostFile(name);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "cannot write a fuzz input file");
}

inline void WriteHostFile(std::string_view name, const std::uint8_t* data, std::size_t size) {
  WriteHostFile(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

inline std::string ReadHostFile(std::string_view name) {
  std::ifstream in(HostFile(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool HostFileThere(std::string_view name) {
  std::error_code ignored;
  return std::filesystem::exists(HostFile(name), ignored);
}

inline void RemoveHostFile(std::string_view name) {
  std::error_code ignored;
  std::filesystem::remove(HostFile(name), ignored);
}

// Open file descriptors of the process: a reader that leaves a file open shows up here.
inline int OpenDescriptors() {
  int count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

// Closes every file the door holds open through a DOS handle, as the end of the process
// would: a reader that ended the program with a runtime error leaves its file open.
inline void CloseDoorFiles() {
  std::vector<int> open;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    open.push_back(std::atoi(it->path().filename().c_str()));
  }
  // Descriptors that are no DOS handle (the listing's own among them) are left alone.
  for (int fd : open) dos::Close(fd);
}

// Runs body; returns -1 when it returned, else the exit code the program ended with.
template <typename Body>
int RunUntilEnd(Body&& body) {
  try {
    body();
  } catch (const testing_platform::ProgramEnded& end) {
    return end.exit_code;
  }
  return -1;
}

// Takes the fuzz input apart: settings from the front, the rest as a file.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next byte; 0 once the input is used up.
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() {
    std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // Up to count bytes.
  std::string_view Take(std::size_t count) {
    std::size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string_view piece(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return piece;
  }
  std::string_view Rest() { return Take(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The kit's display-code actions, except that a command code (Ctrl-X) runs no program: the
// local screen is kept, cleared and put back around nothing. Fuzz input must not run commands.
inline DisplayCodeActions ActionsRunningNoProgram() {
  DisplayCodeActions actions = KitDisplayCodeActions();
  actions.run_command = [](const ShortText& command) {
    RunCommandKeepingScreen(command, [](const ShortText&) {});
  };
  return actions;
}

// Display files shown by display codes still to go in this input.
inline int& ShowsLeft() {
  static int left = 0;
  return left;
}

// ActionsRunningNoProgram installed, where a display code shows a file only `shows` times per
// input: a file that shows itself several times over would nest to the depth limit on every
// show, which multiplies without end.
inline void InstallActionsShowingFilesAtMost(int shows) {
  DisplayCodeActions actions = ActionsRunningNoProgram();
  actions.show_file = [](const ShortText& name) {
    if (ShowsLeft() <= 0) return;
    --ShowsLeft();
    ShowDisplayCodeFile(name);
  };
  InstallDisplayCodeActions(actions);
  ShowsLeft() = shows;
}

// The lines of a DOS text file as the door reads them: CR LF, a lone CR or a lone LF ends a
// line, a Ctrl-Z ends the file, each line is kept up to max_length bytes and the rest of it
// skipped. Independent of the door's reader, to check the readers built on it.
inline std::vector<std::string> DosTextLines(std::string_view bytes, std::size_t max_length) {
  constexpr char kCtrlZ = 26;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != kCtrlZ) {
    std::string line;
    while (at < bytes.size() && bytes[at] != kCtrlZ) {
      char c = bytes[at++];
      if (c == '\n') break;
      if (c == '\r') {
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        break;
      }
      if (line.size() < max_length) line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace fuzz_support
