// Fuzz target for display files: any bytes as a BBS screen shown to a remote caller with the
// door run open, for a plain, ANSI, AVATAR or RIP caller, with or without paging and stop
// keys, found by the search or named exactly. The file may hold display codes of every kind,
// including one that shows a file (itself) again. The caller answers every wait with the key
// the input chooses and Enter, alternately.
//
// The display must never crash or change the file, must answer shown to the end, No or a stop
// key (the file is there), and must leave no display in progress, no stop keys armed and no
// file open. The ends allowed are the one after a hang-up code (carrier lost) and the end of
// the caller's hour: a short file can pause for hours (pause codes in AVATAR pattern repeats,
// shown again and again), each pause a legitimate one.
//
// Input: a byte of bits (0-1 caller: 1 ANSI, 2 AVATAR, else plain; 2 RIP; 3 paging; 4 stop
// keys "sS"; 5 shown by the search for FUZZ rather than as C:\FUZZ.ASC; 6 the command code
// switched on), the caller's screen length (byte, 255 meaning 300), the caller's key (byte:
// Enter, Y, N, = or S), then the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/display/text_file_display.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/display_codes.h"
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

// A file that shows itself several times over would nest to the depth limit on every show,
// which multiplies without end: the fuzz run lets a few shows through per input.
constexpr int kShowsPerInput = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_platform::TestPlatform& platform = fs::FreshProgram();
  testing_platform::ScriptedFossil& caller = platform.caller();
  fs::InputBytes input(data, size);
  const std::uint8_t bits = input.Byte();
  const std::uint8_t screen_byte = input.Byte();
  constexpr std::array<const char*, 5> kKeys = {"\r", "Y", "N", "=", "S"};
  const char* key = kKeys[input.Byte() % kKeys.size()];
  const std::string file(input.Rest());
  fs::WriteHostFile("FUZZ.ASC", file);
  fs::RemoveHostFile("TOLV.LOG");

  const int kind = bits & 3;
  const bool paging = (bits & 8) != 0;
  const ShortText stop_keys = (bits & 16) != 0 ? "sS" : "";
  const ShortText name = (bits & 32) != 0 ? "FUZZ" : "C:\\FUZZ.ASC";
  const std::uint16_t screen_length = screen_byte == 255 ? 300 : screen_byte;

  // A remote call as door start-up leaves it. A file can pause for hours; the caller's hour
  // then ends the call, well within the idle budget.
  ConfigRecord.SetText(config::kLogFileName, ShortText("C:\\TOLV.LOG"));
  ConfigRecord.SetByte(config::kControlCode24, (bits & 64) != 0 ? 1 : 0);
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 60);
  CallerRecordForTests().SetWord(exitinfo::kScreenLength, screen_length);
  CallerRecordForTests().SetByte(exitinfo::kRipGraphics, (bits & 4) != 0 ? 1 : 0);
  SetStatusPage(kStatusOff);
  ProgramDir = "C:\\PROG\\";
  UseAnsi = kind == 1;
  UseAvatar = kind == 2;
  DoorOpen = true;
  LocalMode = false;
  FossilPort = 0;
  const int descriptors = fs::OpenDescriptors();
  DoorInstall();
  // The kit's display codes, but a file shows itself only so often and a command runs nothing.
  fs::InstallActionsShowingFilesAtMost(kShowsPerInput);
  // Each wait gets the chosen key and Enter in turn; a wait that never ends shows as exit 250.
  platform.idle_limit = 200000;
  bool enter_next = false;
  platform.on_idle = [&] {
    if (!caller.incoming.empty()) return;
    caller.Send(enter_next ? "\r" : key);
    enter_next = !enter_next;
  };

  std::uint8_t result = kNoFileFound;
  const int ended = fs::RunUntilEnd([&] {
    CallWatch();
    InstallDefaultHandlers();
    result = ShowTextFile(name, stop_keys, paging ? 1 : 0);
  });
  platform.on_idle = nullptr;
  DoorRemove();

  if (ended != -1) {
    const bool hung_up = !caller.dtr;
    const bool time_up = ExitInfoRecord.Word(exitinfo::kTimeLimit) == 0;
    fs::Check(ended == 0 && (hung_up || time_up),
              "the display ended other than by a hang-up code or the caller's time");
  } else {
    // Once no stop keys are armed (none given, or a stop key already taken), a key the caller
    // typed ahead is the display's answer: the key of this input or Enter.
    const bool typed_ahead = result == static_cast<std::uint8_t>(key[0]) || result == '\r';
    fs::Check(
        result == kShownToEnd || result == kAnsweredNo || stop_keys.Contains(result) || typed_ahead,
        "the display gave an unexpected result");
    fs::Check(result != kAnsweredNo || paging, "No answered without paging");
    fs::Check(CurrentStopKeyState() == StopKeyState::kNone, "stop keys left armed");
  }
  fs::Check(!TextFileDisplayInProgress() && DisplayPagingMode() == 0, "a display left in progress");
  fs::Check(fs::ReadHostFile("FUZZ.ASC") == file, "showing changed the file");
  fs::Check(fs::OpenDescriptors() == descriptors, "a file was left open");
  return 0;
}
