#include "door/serial/fossil_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "base/runtime.h"
#include "door/input/input_test_fixture.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"

namespace {

class FossilLinkTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    LocalMode = false;
    CallerRecordForTests().SetWord(exitinfo::kBaudRate, 9600);
    CallerRecordForTests().SetText(exitinfo::kName, "Jan Klaassen");
    ComPortNumber = 2;
  }
  void TearDown() override {
    LocalMode = false;
    DoorFixture::TearDown();
  }

  testing_platform::ScriptedFossil& driver() { return platform_.caller(); }

  // Every operation of the link once, as a door run would use them.
  void UseEveryOperation() {
    OpenSerial();
    TransmitChar('x');
    LineStatus();
    CharWaiting();
    CarrierPresent();
    ReceiveChar();
    WaitSent();
    PurgeOutput();
    SetDtr(false);
    CloseSerial();
  }
};

TEST_F(FossilLinkTest, LocalModeMakesNoDriverCall) {
  LocalMode = true;
  ModemRecord.SetByte(modem::kBreakOnPurge, 1);
  driver().Send("a");
  UseEveryOperation();
  EXPECT_TRUE(driver().calls.empty());
  EXPECT_EQ(FossilPort, kNoPort);
  EXPECT_FALSE(CarrierPresent());
  EXPECT_EQ(ReceiveChar(), 0);
  EXPECT_EQ(platform_.delayed_ms, 0u);
}

TEST_F(FossilLinkTest, EmptyCallerNameOpensNoPortAndAnswersAsWithoutOne) {
  CallerRecordForTests().SetText(exitinfo::kName, "");
  driver().Send("a");
  UseEveryOperation();
  EXPECT_TRUE(driver().calls.empty());
  EXPECT_EQ(FossilPort, kNoPort);
  EXPECT_FALSE(CarrierPresent());
  EXPECT_FALSE(CharWaiting());
  EXPECT_EQ(LineStatus(), 0);
}

TEST_F(FossilLinkTest, ComPortNumberGivesTheDriverPort) {
  struct Case {
    std::uint8_t com;
    std::uint16_t port;
  };
  // COM0 (no DorInfo1.Def) wraps round in 16 bits and is not the no-port value.
  for (Case c : {Case{1, 0}, Case{4, 3}, Case{0, 65535}}) {
    SCOPED_TRACE(c.com);
    driver().calls.clear();
    ComPortNumber = c.com;
    OpenSerial();
    EXPECT_EQ(FossilPort, c.port);
    ASSERT_EQ(driver().calls.size(), 1u);
    EXPECT_EQ(driver().calls[0].function, 0x04);
    EXPECT_EQ(driver().calls[0].bx, 0);
    EXPECT_EQ(driver().calls[0].dx, c.port);
  }
}

TEST_F(FossilLinkTest, RefusedInitialisationShowsTheMessageAndEndsWithExitCodeZero) {
  driver().refuse_init = true;
  std::ostringstream shown;
  std::streambuf* old = std::cout.rdbuf(shown.rdbuf());
  int code = RunUntilEnd([] { OpenSerial(); });
  std::cout.rdbuf(old);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(shown.str(), "Unable to initialize fossil driver!!\r\n\a\a\a");
}

TEST_F(FossilLinkTest, OperationsPassTheirRegisters) {
  ComPortNumber = 3;
  OpenSerial();
  driver().Send("k");
  TransmitChar(0xFE);
  EXPECT_TRUE(CharWaiting());
  EXPECT_EQ(ReceiveChar(), 'k');
  EXPECT_FALSE(CharWaiting());
  EXPECT_TRUE(CarrierPresent());
  SetDtr(true);
  SetDtr(false);
  EXPECT_FALSE(CarrierPresent());
  CloseSerial();
  EXPECT_EQ(driver().sent, "\xFE");

  struct Expected {
    std::uint8_t function;
    std::uint8_t al;
  };
  const Expected expected[] = {{0x04, 0}, {0x01, 0xFE}, {0x03, 0}, {0x02, 0}, {0x03, 0},
                               {0x03, 0}, {0x06, 1},    {0x06, 0}, {0x03, 0}, {0x05, 0}};
  ASSERT_EQ(driver().calls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(driver().calls[i].function, expected[i].function);
    if (expected[i].function != 0x04) {
      EXPECT_EQ(driver().calls[i].ax & 0xFF, expected[i].al);
    }
    EXPECT_EQ(driver().calls[i].dx, 2);
  }
}

TEST_F(FossilLinkTest, WaitSentReturnsAtOnceWhenTheCarrierIsGone) {
  OpenSerial();
  driver().carrier = false;
  driver().transmit_backlog = 100;
  WaitSent();
  EXPECT_EQ(platform_.idle_passes, 0);
  EXPECT_EQ(driver().transmit_backlog, 99);  // one status call
}

TEST_F(FossilLinkTest, WaitSentWaitsForAMovingLineAndGivesUpOnAStuckOne) {
  struct Case {
    const char* what;
    std::uint16_t speed;
    int backlog;
    int backlog_left;  // after WaitSent
    int idle_passes;
  };
  // The scripted driver sends one byte per status call, one status call per tick: about
  // 180 bits a second. At a connect speed of 300 the wait allows 16 KiB at 200 bits a
  // second, so 8000 bytes get through; at 9600 a line that never empties is given up
  // after 30 seconds (546 ticks).
  const Case cases[] = {
      {"slow line empties", 300, 8000, 0, 8000},
      {"stuck line", 9600, 1'000'000, 1'000'000 - 547, 546},
      {"stuck line, no speed", 0, 1'000'000, 1'000'000 - 547, 546},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FossilPort = kNoPort;
    CallerRecordForTests().SetWord(exitinfo::kBaudRate, c.speed);
    OpenSerial();
    platform_.idle_passes = 0;
    driver().transmit_backlog = c.backlog;
    WaitSent();
    EXPECT_EQ(driver().transmit_backlog, c.backlog_left);
    EXPECT_EQ(platform_.idle_passes, c.idle_passes);
  }
}

TEST_F(FossilLinkTest, WaitSentCountsRoomComingBackAsProgress) {
  OpenSerial();
  driver().transmit_backlog = 1'000'000;
  driver().transmit_full = true;
  // The buffer frees up after 400 ticks: the 546-tick limit starts again from there.
  platform_.on_idle = [this] {
    if (platform_.idle_passes == 400) driver().transmit_full = false;
  };
  WaitSent();
  EXPECT_EQ(platform_.idle_passes, 400 + 546);
}

TEST_F(FossilLinkTest, PurgeOutputSendsABreakOnlyWhenModemRaAsks) {
  for (std::uint8_t flag : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(flag));
    ModemRecord.SetByte(modem::kBreakOnPurge, flag);
    OpenSerial();
    driver().calls.clear();
    platform_.delayed_ms = 0;
    PurgeOutput();
    std::vector<std::pair<int, int>> calls;  // function, AL
    for (const auto& call : driver().calls) calls.emplace_back(call.function, call.ax & 0xFF);
    if (flag == 0) {
      EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0x09, 0}}));
      EXPECT_EQ(platform_.delayed_ms, 0u);
    } else {
      EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0x09, 0}, {0x1A, 1}, {0x1A, 0}}));
      EXPECT_EQ(platform_.delayed_ms, 500u);
      EXPECT_EQ(driver().breaks, 1);
      EXPECT_FALSE(driver().break_on);
    }
  }
}

// A caller who stays connected but takes nothing: the driver's transmit buffer stays full.
class TransmitRoomTest : public InputFixture {
 protected:
  void Stall() {
    platform_.caller().transmit_backlog = 1'000'000;
    platform_.caller().transmit_full = true;
  }
  // Runs act at the idle pass n of the wait.
  void AtPass(int n, std::function<void()> act) {
    const int at = platform_.idle_passes + n;
    platform_.on_idle = [this, at, act] {
      if (platform_.idle_passes == at) act();
    };
  }
};

TEST_F(TransmitRoomTest, FullTransmitBufferIsWaitedOutWithTheCallWatched) {
  static int sysop_key_runs = 0;
  using Platform = testing_platform::TestPlatform;
  struct Case {
    const char* what;
    std::function<void()> before;         // before the wait begins
    int pass;                             // at this pass of the wait (0: none) ...
    std::function<void(Platform&)> then;  // ... this happens
    int exit_code;                        // -1: the character is sent and the door goes on
    std::uint32_t ticks;
    const char* log_end;
    bool dtr_lowered;
    std::uint16_t minutes_left = 59;  // the watch charged the minute of the wait
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"the caller takes nothing for a minute", nothing, 0, nullptr, 0, kStalledCallerTicks,
       " Carrier lost.\r\n", true},
      {"the caller takes a byte after 59 seconds", nothing, 1074,
       [](Platform& p) { p.caller().transmit_full = false; }, -1, 1074, "", false, 60},
      {"the caller hangs up", nothing, 40, [](Platform& p) { p.caller().carrier = false; }, 0, 40,
       " Carrier lost.\r\n", false, 60},
      // The time-limit text waits for room too, until the caller has taken nothing for a
      // minute.
      {"the caller's time runs out",
       [] {
         CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 1);
         UsedTicks = kTicksPerMinute - 10;
       },
       0, nullptr, 0, kStalledCallerTicks, " Carrier lost.\r\n", true, 0},
      {"a sysop key runs its handler in the wait",
       [] { SetSysopKey(sysop_key::kAltN, [] { ++sysop_key_runs; }); }, 30,
       [](Platform& p) { p.keys().PushExtended(sysop_key::kAltN); }, 0, kStalledCallerTicks,
       " Carrier lost.\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    sysop_key_runs = 0;
    Stall();
    c.before();
    if (c.pass > 0) AtPass(c.pass, [this, &c] { c.then(platform_); });
    const std::uint32_t start = TicksSinceStart();
    EXPECT_EQ(RunUntilEnd([] { SendRemote('x'); }), c.exit_code);
    EXPECT_EQ(TicksSinceStart() - start, c.ticks);
    EXPECT_EQ(Sent().find('x') != std::string::npos, c.exit_code == -1);
    const std::string log = Log(), log_end = c.log_end;
    EXPECT_TRUE(log_end.empty() ? log.empty() : log.ends_with(log_end)) << log;
    EXPECT_EQ(!platform_.caller().dtr, c.dtr_lowered);
    EXPECT_EQ(sysop_key_runs, c.pass == 30 ? 1 : 0);
    EXPECT_EQ(MinutesLeft(), c.minutes_left);
  }
}

// SIGTERM while a stalled caller holds the output: the log says what ended the door, and the
// line is given up at the end without a "Carrier lost." that did not happen.
TEST_F(TransmitRoomTest, SigtermWhileTheCallerStallsIsLoggedAsTheSignal) {
  StartKitModules();
  runtime::SetExitRoutine([] {
    SendRemote('y');
    WaitSent();
  });
  Stall();
  AtPass(30, [] { platform::DeliverHostEvent(platform::HostEvent::kTerminateRequested); });
  EXPECT_EQ(RunUntilEnd([] { SendRemote('x'); }), 0);
  EXPECT_TRUE(EndRequestedByHost());
  EXPECT_TRUE(Log().ends_with(" Ended by SIGTERM.\r\n")) << Log();
  EXPECT_EQ(Log().find("Carrier lost."), std::string::npos) << Log();
  EXPECT_FALSE(platform_.caller().dtr);
  runtime::SetExitRoutine(nullptr);
}

TEST_F(TransmitRoomTest, CallerFoundGoneGetsNothingMoreAndTheEndWaitsForNothing) {
  // The program ends while the caller takes nothing: the exit routine's output waits no
  // poll and only 5 seconds since the caller stopped, then gives the line up; WaitSent after
  // it returns at once.
  static bool polled = false;
  polled = false;
  runtime::SetExitRoutine([] {
    SendRemote('y');
    WaitSent();
  });
  SetSysopKey(sysop_key::kAltN, [] { polled = true; });
  platform_.keys().PushExtended(sysop_key::kAltN);
  Stall();
  AtPass(30, [] { runtime::Halt(0); });  // as SIGTERM would
  const std::uint32_t start = TicksSinceStart();
  EXPECT_EQ(RunUntilEnd([] { SendRemote('x'); }), 0);
  EXPECT_EQ(TicksSinceStart() - start, 91u);
  EXPECT_TRUE(polled) << "the wait before the end polled the input";
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(Log().ends_with(" Carrier lost.\r\n")) << Log();
  EXPECT_FALSE(platform_.caller().dtr);
  runtime::SetExitRoutine(nullptr);
  // Output after that is dropped at once.
  platform_.caller().carrier = true;
  const int passes = platform_.idle_passes;
  SendRemote('z');
  WaitSent();
  EXPECT_EQ(platform_.idle_passes, passes);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
