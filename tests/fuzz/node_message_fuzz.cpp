// Fuzz target for the node message file NODE<n>.RA: any bytes as the message another node
// left for this one, shown at the next clear screen to a remote caller (plain, ANSI or
// AVATAR). The message's lines may hold display codes of every kind, a clear screen among
// them, and Ctrl-A waits for Enter, which the caller gives. The message must be shown once:
// afterwards the file is gone (unless it is read-only, then it stays and is not shown again
// in the same clear screen), no display is in progress, no file is open, and the program has
// ended only by a hang-up code (carrier lost) or at the end of the caller's time.
//
// Input: a byte of bits (0-1 caller: 1 ANSI, 2 AVATAR, else plain; 2 the file read-only;
// 3 the file in the system directory, with no node-files directory in Config.RA), the node
// number (byte), then the file.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/display/text_file_display.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = fuzz_support;

namespace {

// A message may name a display file, itself among them: a few shows per input.
constexpr int kShowsPerInput = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_platform::TestPlatform& platform = fs::FreshProgram();
  testing_platform::ScriptedFossil& caller = platform.caller();
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const std::uint8_t node = input.Byte();
  const std::string file(input.Rest());
  const int kind = bits & 3;
  const bool read_only = (bits & 4) != 0;
  const bool in_system_dir = (bits & 8) != 0;

  const std::string dir = in_system_dir ? "RA" : "NODES";
  const std::string name = dir + "/NODE" + std::to_string(node) + ".RA";
  std::error_code ignored;
  for (const char* d : {"RA", "NODES"}) {
    std::filesystem::remove_all(fs::HostFile(d), ignored);
    std::filesystem::create_directories(fs::HostFile(d), ignored);
  }
  fs::WriteHostFile(name, file);
  if (read_only) chmod(fs::HostFile(name).c_str(), 0444);
  fs::RemoveHostFile("TOLV.LOG");

  // A remote call on a multi-line system as door start-up leaves it. A message can pause for
  // hours (an AVATAR repeat of pause codes); the caller's ten minutes then end the call.
  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  ConfigRecord.SetByte(config::kMultiLine, 1);
  ConfigRecord.SetText(config::kNodeFilesPath, in_system_dir ? "" : "C:\\NODES");
  BbsSystemDir = "C:\\RA\\";
  NodeNumber = node;
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 10);
  CallerRecordForTests().SetWord(exitinfo::kScreenLength, 24);
  SetStatusPage(kStatusOff);
  ProgramDir = "C:\\PROG\\";
  UseAnsi = kind == 1;
  UseAvatar = kind == 2;
  DoorOpen = true;
  LocalMode = false;
  FossilPort = 0;
  const int descriptors = fs::OpenDescriptors();
  DoorInstall();
  fs::InstallActionsShowingFilesAtMost(kShowsPerInput);
  // Every wait gets Enter; a wait that never ends shows as exit code 250.
  platform.idle_limit = 200000;
  platform.on_idle = [&] {
    if (caller.incoming.empty()) caller.Send("\r");
  };

  const int ended = fs::RunUntilEnd([&] {
    CallWatch();
    InstallDefaultHandlers();
    DoorClrScr();
  });
  platform.on_idle = nullptr;
  DoorRemove();

  if (ended != -1) {
    const bool hung_up = !caller.dtr;
    const bool time_up = ExitInfoRecord.Word(exitinfo::kTimeLimit) == 0;
    fs::Check(ended == 0 && (hung_up || time_up),
              "the message ended other than by a hang-up code or the caller's time");
    fs::CloseDoorFiles();
  } else {
    fs::Check(fs::HostFileThere(name) == read_only, "the message was not shown once");
  }
  if (read_only) {
    chmod(fs::HostFile(name).c_str(), 0644);
    fs::Check(fs::ReadHostFile(name) == file, "a read-only message changed");
  }
  fs::Check(!TextFileDisplayInProgress() && DisplayPagingMode() == 0, "a display left in progress");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
