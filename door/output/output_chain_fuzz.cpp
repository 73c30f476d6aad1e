// Fuzz target for the whole output chain: any bytes written to standard output with the door
// run open, for a plain-text, an ANSI or an AVATAR caller, with or without the status line.
// The chain must never crash or touch memory outside the screen (the sanitizers watch), the
// local cursor and window must stay on the screen, what the caller is sent must stay within a
// bound proportional to the bytes written (no expansion may feed on itself), and after the bytes
// (and enough filler to finish whatever code or sequence they left open) the door must print the
// next text correctly on both screens. The only end allowed is the one after a hang-up code (Ctrl-K
// X): carrier lost.
//
// Input: byte 0 picks the caller (bits 0-1), the status line (bit 2) and how many characters
// the driver takes of a run at once (bits 3-5: 1 to 7, or 0 for all of it); the rest is split
// into write calls, each a length byte followed by up to that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "door/output/avatar_filter.h"
#include "door/output/display_codes.h"
#include "door/output/door_device.h"
#include "door/output/local_ansi.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/testing/test_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

testing_platform::TestPlatform* platform_under_test = nullptr;

void SetUpOnce() {
  static testing_platform::TestPlatform platform;
  static fuzz_support::FuzzDrive drive;  // drive C:, made current
  platform::Install(&platform);
  // Every wait for Enter (Ctrl-A) ends at the next idle pass.
  platform.on_idle = [] { platform_under_test->keys().Push("\r"); };
  platform_under_test = &platform;
}

void Check(bool condition, const char* what, int number = 0) {
  if (!condition) {
    std::fprintf(stderr, "output chain fuzz: %s (%d)\n", what, number);
    std::abort();
  }
}

// The most bytes one byte of text can send the caller: a pattern repeat gives each byte of
// its pattern 255 times, and one byte passes on as at most 255 (a Ctrl-Y's run, a value or
// language text of a code, a `D run, a clear screen's sequences for the bytes of "`S:").
constexpr std::size_t kMostSentPerByte = 255 * 255;

bool ChainInText() {
  return AvatarInPlainText() && DisplayCodesInPlainText() && LocalAnsiInText();
}

void CheckConsole() {
  Check(crt::CursorColumn() >= 0 && crt::CursorColumn() < bios::kScreenColumns,
        "cursor column off the screen");
  Check(crt::CursorRow() >= 0 && crt::CursorRow() < bios::kScreenRows, "cursor row off the screen");
  Check(
      crt::WindowLeft() == 1 && crt::WindowRight() == bios::kScreenColumns && crt::WindowTop() == 1,
      "window changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (platform_under_test == nullptr) SetUpOnce();
  testing_platform::ScriptedFossil& caller = platform_under_test->caller();
  ResetDoorState();
  caller = testing_platform::ScriptedFossil{};
  platform_under_test->keys().keys.clear();
  platform_under_test->idle_passes = 0;  // the guard against a wait that never ends, per input

  const std::uint8_t setup = size > 0 ? data[0] : 0;
  const int kind = setup & 3;  // 1 ANSI, 2 AVATAR, 0 and 3 plain text
  UseAnsi = kind == 1;
  UseAvatar = kind == 2;
  const bool plain = !UseAnsi && !UseAvatar;
  const bool status_line = (setup & 4) != 0;
  caller.block_limit = (setup >> 3) & 7;
  CallerRecordForTests().SetByte(exitinfo::kStatusPage, status_line ? 1 : kStatusOff);
  if (status_line) crt::Window(1, 1, bios::kScreenColumns, kTextRowsWithStatusLine);
  ConfigRecord.SetByte(config::kControlCode24, 1);  // the command code is on
  // The kit's display codes, but a file code shows nothing and a command code runs nothing.
  DisplayCodeActions actions = fuzz_support::ActionsRunningNoProgram();
  actions.show_file = [](const ShortText&) {};
  InstallDisplayCodeActions(actions);
  // Time enough for every pause the bytes may ask for: the watch must not end the call.
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 30000);
  DoorOpen = true;
  LocalMode = false;
  FossilPort = 0;
  DoorInstall();

  try {
    std::size_t at = 1;
    std::size_t sent = 0;
    while (at < size) {
      const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
      std::cout.write(reinterpret_cast<const char*>(data + at + 1),
                      static_cast<std::streamsize>(length));
      at += 1 + length;
      CheckConsole();
      Check(crt::WindowBottom() == (status_line ? kTextRowsWithStatusLine : bios::kScreenRows),
            "window changed");
      sent += caller.sent.size();
      Check(sent <= kMostSentPerByte * at, "the caller was sent more than the bytes can give",
            static_cast<int>(sent / at));
      caller.sent.clear();
      caller.calls.clear();
    }
    // Filler finishes any open sequence, code or collector: 'z' ends backquote codes and ANSI
    // sequences and is no code character; '|' closes a file name or command.
    const std::string filler = std::string(300, 'z') + "|";
    for (int round = 0; round < 20 && !ChainInText(); ++round) DoorWrite(filler);
    Check(ChainInText(), "the chain never came back to plain text");

    caller.carrier = true;  // a hang-up code may have dropped it
    caller.sent.clear();
    DoorClrScr();
    caller.sent.clear();
    DoorWrite("`A14:Hello");
    const std::string expected = UseAnsi     ? "\x1B[1;33mHello"
                                 : UseAvatar ? "\x16\x01\x0EHello"
                                             : "Hello";
    Check(caller.sent == expected, "the next text did not reach the caller as written");
    const std::uint8_t* cells = bios::VideoMemory();
    const std::uint8_t attr = plain ? 3 : 14;
    for (int i = 0; i < 5; ++i) {
      Check(cells[i * 2] == static_cast<std::uint8_t>("Hello"[i]), "the next text not shown");
      Check(cells[i * 2 + 1] == attr, "the next text not in its colour");
    }
    CheckConsole();
  } catch (const testing_platform::ProgramEnded& end) {
    // The hang-up code lowers DTR: the watch then finds the carrier gone and ends the door.
    Check(end.exit_code == 0 && !caller.dtr, "the program ended inside the output chain, exit code",
          end.exit_code);
  }
  DoorRemove();
  return 0;
}
