// Test support for the input poll and the call watch: a door run that is open for a remote
// caller on the scripted FOSSIL port (carrier on, plain terminal), DoorOutput installed so
// what the door writes reaches the caller's transcript, the status line off, 60 minutes
// left, the log in C:\TOLV.LOG, the first tick reading taken and the default handlers
// installed, as door start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"

class InputFixture : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    OpenRun();
  }
  // Another case in the same test: a fresh program with the run open again.
  void Restart() {
    DoorRemove();
    ResetDoorState();
    platform_.caller() = testing_platform::ScriptedFossil{};
    platform_.keys().keys.clear();
    platform_.on_idle = nullptr;
    std::filesystem::remove(HostFile("TOLV.LOG"));
    OpenRun();
  }
  void OpenRun() {
    platform_.virtual_clock().Set(2026, 12, 22, 12, 0, 0);
    ConfigRecord.SetText(config::kLogFileName, "C:\\TOLV.LOG");
    ConfigRecord.SetByte(config::kStatusForeground, 15);
    ConfigRecord.SetByte(config::kStatusBackground, 1);
    CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 60);
    SetStatusPage(kStatusOff);
    DoorOpen = true;
    LocalMode = false;
    FossilPort = 0;
    UseAnsi = false;
    UseAvatar = false;
    DoorInstall();
    CallWatch();
    InstallDefaultHandlers();
    start_ticks_ = bios::TickCount();
  }
  void TearDown() override {
    platform_.on_idle = nullptr;
    DoorRemove();
    DoorFixture::TearDown();
  }

  std::uint16_t MinutesLeft() const { return ExitInfoRecord.Word(exitinfo::kTimeLimit); }
  std::int16_t MinutesUsed() const { return ExitInfoRecord.SignedWord(exitinfo::kElapsed); }
  // BIOS ticks since the set-up's tick reading.
  std::uint32_t TicksSinceStart() const { return bios::TickCount() - start_ticks_; }
  std::string Log() const { return ReadFile("TOLV.LOG"); }
  std::string& Sent() { return platform_.caller().sent; }

  // The characters of a status row (0-based 23 or 24) from a column on.
  static std::string ScreenText(int column, int row, std::size_t count) {
    std::string text;
    const std::uint8_t* cell = bios::VideoMemory() + row * 160 + column * 2;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(cell[i * 2]);
    return text;
  }
  static std::uint8_t ScreenAttr(int column, int row) {
    return bios::VideoMemory()[row * 160 + column * 2 + 1];
  }

  std::uint32_t start_ticks_ = 0;
};
