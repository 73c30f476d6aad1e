#include "door/input/keyboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/console/sysop_keys.h"
#include "door/input/call_watch.h"
#include "door/input/input_test_fixture.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "util/text.h"

namespace {

using namespace std::string_literals;

class KeyboardTest : public InputFixture {
 protected:
  // Polls until the caller's bytes are all taken; what the remote queue then holds.
  std::string DecodeAll() {
    for (int i = 0; i < 1000 && !platform_.caller().incoming.empty(); ++i) KeyAvailable();
    return RemoteKeyQueue.str();
  }
};

TEST_F(KeyboardTest, LocalKeysComeFirstButARemotePairStaysTogether) {
  platform_.caller().Send(std::string("\0H", 2));  // an extended key from the caller
  platform_.caller().Send("r");
  while (RemoteKeyQueue.size() < 3) KeyAvailable();
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_FALSE(LastKeyWasLocal);
  platform_.keys().Push("L");
  EXPECT_EQ(WaitKey(), 'H');  // the scan code follows its 0 even with a local key waiting
  EXPECT_EQ(WaitKey(), 'L');
  EXPECT_TRUE(LastKeyWasLocal);
  EXPECT_EQ(WaitKey(), 'r');
}

TEST_F(KeyboardTest, ReadAllowedKeySwallowsOthersAndExtendedKeysWhole) {
  platform_.keys().Push("y");
  platform_.keys().PushExtended('Y');  // an extended key whose scan code is "Y" itself
  platform_.keys().Push("Y");
  EXPECT_EQ(ReadAllowedKey("YN"), 'Y');
  EXPECT_TRUE(LocalKeyQueue.empty());
  EXPECT_FALSE(platform_.keys().KeyWaiting());
}

TEST_F(KeyboardTest, FullQueueLeavesKeysWithTheDriver) {
  platform_.caller().Send(std::string(260, 'k'));
  for (int i = 0; i < 300; ++i) KeyAvailable();
  EXPECT_EQ(RemoteKeyQueue.size(), kKeyQueueLimit);
  EXPECT_EQ(platform_.caller().incoming.size(), 10u);
  LocalMode = true;  // no caller line: nothing is read from the driver
  WaitKey();
  KeyAvailable();
  EXPECT_EQ(platform_.caller().incoming.size(), 10u);
  FlushInput();
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

TEST_F(KeyboardTest, BeforeTheRunOpensOnlyTheBiosKeyboardIsRead) {
  DoorOpen = false;
  platform_.caller().Send("r");
  EXPECT_FALSE(KeyAvailable());
  platform_.keys().Push("k");
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(WaitKey(), 'k');
  EXPECT_TRUE(RemoteKeyQueue.empty());
}

TEST_F(KeyboardTest, CallerBytesAreDecodedIntoTheKeyForm) {
  const struct {
    std::string bytes;
    std::string queued;
    std::uint64_t waited_ms;  // the escape wait's pauses
  } cases[] = {
      {"\x1B[A", "\0\x48"s, 0},  // Up, as the sysop's cursor key
      {"\x1B[B", "\0\x50"s, 0},
      {"\x1B[C", "\0\x4D"s, 0},
      {"\x1B[D", "\0\x4B"s, 0},
      {"\x1B[H", "\0\x47"s, 0},
      {"\x1B[K", "\0\x4F"s, 0},
      {"\x1B[Z", "\x1B[Z", 0},  // an unknown final byte: the three bytes as they came
      {"\x1B[\0"s, "\x1B[\0"s, 0},
      {"\x1Bx", "\x1Bx", 0},   // ESC and another byte: both as they are
      {"\x1B", "\x1B", 100},   // ESC alone, after about 100 ms
      {"\0;"s, "\0;"s, 0},     // a doorway pair: F1 for the reader
      {"\0"s, "", 0},          // NUL as the last byte: nothing
      {"\x01", "\0\x73"s, 0},  // Ctrl-A: Ctrl-Left
      {"\x03", "\0\x51"s, 0},  // Ctrl-C: PgDn
      {"\x06", "\0\x74"s, 0},  // Ctrl-F: Ctrl-Right
      {"\x07", "\0\x53"s, 0},  // Ctrl-G: Del
      {"\x12", "\0\x49"s, 0},  // Ctrl-R: PgUp
      {"\x16", "\0\x52"s, 0},  // Ctrl-V: Ins
      {"\x7F", "\0\x53"s, 0},  // DEL: Del
      {"\xFF\xFF", "\xFF\xFF", 0},
      {"a\r\x1B\x1B[A", "a\r\x1B\x1B[A", 0},  // a second ESC is the first one's second byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(ShortText(c.bytes)));
    RemoteKeyQueue.clear();
    platform_.delayed_ms = 0;
    platform_.caller().Send(c.bytes);
    EXPECT_EQ(DecodeAll(), c.queued);
    EXPECT_EQ(platform_.delayed_ms, c.waited_ms);
  }
  EXPECT_EQ(StatusPage(), kStatusOff) << "a caller's F1 switches no status page";
}

TEST_F(KeyboardTest, FinalByteOfASequenceIsWaitedForWithTheWatchRunning) {
  platform_.caller().Send("\x1B[");
  int passes = 0;
  platform_.on_idle = [&] {
    if (++passes == 30) platform_.caller().Send("A");
  };
  KeyAvailable();
  EXPECT_EQ(RemoteKeyQueue.str(), "\0\x48"s);
  EXPECT_EQ(passes, 30);  // each try blocked in the platform's idle wait
  EXPECT_EQ(UsedTicks, 30) << "the call watch counted the ticks of the wait";
}

TEST_F(KeyboardTest, OutputDuringTheSequenceWaitLeavesTheSequenceWhole) {
  // The minute charged during the wait is announced; that output polls the input again, and
  // the final byte that has just come must stay with its sequence.
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 3);
  platform_.caller().Send("\x1B[");
  int passes = 0;
  platform_.on_idle = [&] {
    if (++passes == kTicksPerMinute) platform_.caller().Send("A");
  };
  KeyAvailable();
  EXPECT_EQ(RemoteKeyQueue.str(), "\0\x48"s);
  EXPECT_EQ(Sent(), "WARNING -- Time remaining: 2 minutes!\a\r\n");
}

TEST_F(KeyboardTest, SequenceLeftUnfinishedStillEndsAtCarrierLossTimeOutOrInactivity) {
  const struct {
    const char* what;
    std::uint16_t minutes_left;
    bool drop_carrier;
    std::uint32_t ticks;
    const char* log_end;  // how the log ends ("" : no log line)
    const char* sent;
  } cases[] = {
      {"carrier lost", 60, true, 40, " Carrier lost.\r\n", ""},
      {"time used up", 1, false, 1092, "",
       "Sorry, daily time limit exceeded -- call back tomorrow.\r\n"},
      {"nobody types", 60, false, 4372, " Keyboard inactivity timeout. User disconnected.\r\n",
       "You are about to be disconnected for inactivity!\a\r\n"
       "* User Inactivity Timeout, Disconnecting *\a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    CallerRecordForTests().SetWord(exitinfo::kTimeLimit, c.minutes_left);
    platform_.caller().Send("\x1B[");
    int passes = 0;
    platform_.on_idle = [&] {
      if (++passes == 40 && c.drop_carrier) platform_.caller().carrier = false;
    };
    EXPECT_EQ(RunUntilEnd([] { WaitKey(); }), 0);
    EXPECT_EQ(TicksSinceStart(), c.ticks);
    const std::string log = Log();
    const std::string log_end = c.log_end;
    EXPECT_TRUE(log_end.empty() ? log.empty() : log.ends_with(log_end)) << log;
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(KeyboardTest, SysopKeyDuringTheSequenceWaitIsServedAtOnce) {
  static int runs = 0;
  runs = 0;
  SetSysopKey(sysop_key::kAltN, [] { ++runs; });
  platform_.caller().Send("\x1B[");
  int passes = 0;
  platform_.on_idle = [&] {
    if (++passes == 30) platform_.keys().PushExtended(sysop_key::kAltN);
  };
  // The wait ends at the key: the caller's ESC and "[" are queued as they came.
  bool waiting = false;
  EXPECT_EQ(RunUntilEnd([&] { waiting = KeyAvailable(); }), -1);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(passes, 30);
  EXPECT_EQ(RemoteKeyQueue.str(), "\x1B[");
  // The next poll runs the key's handler; a final byte that comes later is a key of its own.
  platform_.caller().Send("A");
  KeyAvailable();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(RemoteKeyQueue.str(), "\x1B[A");
  EXPECT_TRUE(LocalKeyQueue.empty());
}

TEST_F(KeyboardTest, CallerFloodIsTakenWithinTheQueueLimitAndNothingIsLost) {
  std::string flood;
  std::string keys;
  for (int i = 0; i < 300; ++i) {
    flood += "ab\x1B[A\x7F\xFF";
    keys += "ab\0\x48\0\x53\xFF"s;
  }
  platform_.caller().Send(flood);
  for (int i = 0; i < 2000; ++i) KeyAvailable();
  EXPECT_GE(RemoteKeyQueue.size(), kKeyQueueLimit);
  EXPECT_LE(RemoteKeyQueue.size(), kKeyQueueLimit + 2);
  EXPECT_FALSE(platform_.caller().incoming.empty()) << "the rest waits with the driver";

  std::string read;
  while (read.size() < keys.size()) read += static_cast<char>(WaitKey());
  EXPECT_EQ(read, keys);

  // The watch goes on with a full queue: the caller hanging up ends the door.
  platform_.caller().Send(flood);
  for (int i = 0; i < 2000; ++i) KeyAvailable();
  platform_.caller().carrier = false;
  EXPECT_EQ(RunUntilEnd([] { KeyAvailable(); }), 0);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos);
}

TEST_F(KeyboardTest, LocalExtendedKeysSwitchPagesOrReachTheReader) {
  const struct {
    std::uint8_t scan_code;
    std::uint8_t page;  // status page afterwards
    std::string queued;
  } cases[] = {
      {59, 1, ""},                  // F1
      {61, 3, ""},                  // F3
      {65, 7, ""},                  // F7
      {66, 8, ""},                  // F8: no handler, not queued
      {67, 9, ""},                  // F9
      {68, kStatusOff, ""},         // F10: status line off
      {75, kStatusOff, "\0\x4B"s},  // Left without a handler
      {46, kStatusOff, "\0\x2E"s},  // Alt-C
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scan_code));
    LocalKeyQueue.clear();
    SetStatusPage(c.scan_code == 68 ? 1 : kStatusOff);
    platform_.keys().PushExtended(c.scan_code);
    KeyAvailable();
    EXPECT_EQ(LocalKeyQueue.str(), c.queued);
    EXPECT_EQ(StatusPage(), c.page);
  }
  // F3 with page 3 already showing draws it again.
  platform_.keys().PushExtended(61);
  KeyAvailable();
  WriteScreenText(0, 23, "x");
  platform_.keys().PushExtended(61);
  KeyAvailable();
  EXPECT_NE(ScreenText(0, 23, 1), "x");
}

// A sysop key handler that records how it was run and presses further keys.
struct HandlerRun {
  int runs = 0;
  bool enabled_inside = true;
  std::string stop_keys_inside = "?";
};
HandlerRun handler_run;
testing_platform::TestPlatform* handler_platform = nullptr;

void RecordingHandler() {
  ++handler_run.runs;
  handler_run.enabled_inside = HandlersEnabled;
  handler_run.stop_keys_inside = StopKeys.str();
  if (handler_run.runs == 1) {
    // Inside the handler: its own key is queued and F2 still switches pages.
    handler_platform->keys().PushExtended(36);
    KeyAvailable();
    handler_platform->keys().PushExtended(60);
    KeyAvailable();
  }
}

TEST_F(KeyboardTest, SysopKeyHandlersRunOneAtATimeWithTheStopKeysEmpty) {
  handler_run = {};
  handler_platform = &platform_;
  SetSysopKey(36, RecordingHandler);  // Alt-J
  SetSysopKey(61, RecordingHandler);  // F3: page keys never run a handler
  SetSysopKey(66, RecordingHandler);  // F8: runs it, then shows page 8
  StopKeys = "sS";

  platform_.keys().PushExtended(36);
  KeyAvailable();
  EXPECT_EQ(handler_run.runs, 1);
  EXPECT_FALSE(handler_run.enabled_inside);
  EXPECT_EQ(handler_run.stop_keys_inside, "");
  EXPECT_EQ(LocalKeyQueue.str(), "\0\x24"s) << "the key pressed inside reaches the reader";
  EXPECT_EQ(StatusPage(), 2);
  EXPECT_TRUE(HandlersEnabled);
  EXPECT_EQ(StopKeys.str(), "sS");

  LocalKeyQueue.clear();
  platform_.keys().PushExtended(61);
  KeyAvailable();
  EXPECT_EQ(handler_run.runs, 1);
  EXPECT_EQ(StatusPage(), 3);
  platform_.keys().PushExtended(66);
  KeyAvailable();
  EXPECT_EQ(handler_run.runs, 2);
  EXPECT_EQ(StatusPage(), 8);
  EXPECT_TRUE(LocalKeyQueue.empty());
  StopKeys.clear();
}

TEST_F(KeyboardTest, IdleKeyboardIsWarnedAtThreeMinutesAndDisconnectedAtFour) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local mode" : "remote caller");
    Restart();
    LocalMode = local;
    static std::vector<std::pair<int, std::uint32_t>> fired;
    static std::uint32_t start;
    fired.clear();
    start = start_ticks_;
    InactivityHandler = [](std::uint16_t minutes) {
      fired.emplace_back(minutes, bios::TickCount() - start);
      return DefaultInactivityHandler(minutes);
    };

    EXPECT_EQ(RunUntilEnd([] { WaitKey(); }), 0);

    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {1, 1093}, {2, 2186}, {3, 3279}, {4, 4372}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(TicksSinceStart(), 4372u);  // about 240 seconds
    EXPECT_NE(Log().find("Keyboard inactivity timeout. User disconnected.\r\n"), std::string::npos);
    if (!local) {
      EXPECT_EQ(Sent(),
                "You are about to be disconnected for inactivity!\a\r\n"
                "* User Inactivity Timeout, Disconnecting *\a\r\n");
      EXPECT_FALSE(platform_.caller().dtr);
    }
  }
}

TEST_F(KeyboardTest, WaitingKeyRestartsTheIdleCountAndALongGapOnlyMovesTheMark) {
  platform_.virtual_clock().AdvanceTicks(3000);
  platform_.keys().Push("k");
  EXPECT_TRUE(KeyAvailable());  // a key is waiting: no check fires, the count restarts
  EXPECT_EQ(InactivityTicks, 0);
  EXPECT_EQ(WaitKey(), 'k');

  // No poll for five and a half minutes: the first check finds 5 minutes and does nothing.
  platform_.virtual_clock().AdvanceTicks(6000);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(InactivityMark, 6000);
  EXPECT_EQ(Sent(), "");
  platform_.virtual_clock().AdvanceTicks(1093);
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(InactivityMark, 7093);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(MinutesLeft(), 60 - 9);  // 10093 ticks: the call watch charged them all the same
}

TEST_F(KeyboardTest, DoorDelayKeepsServingTheSysopKeys) {
  platform_.keys().PushExtended(61);
  DoorDelay(1000);
  EXPECT_EQ(StatusPage(), 3);
}

}  // namespace
