#include "door/input/call_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime.h"
#include "door/input/input_test_fixture.h"
#include "door/input/keyboard.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "util/text.h"

namespace {

class CallWatchTest : public InputFixture {
 protected:
  // The minutes field of status page 1 (bottom row, column 22, 10 characters).
  static std::string TimeField() { return ScreenText(22, 24, 10); }
};

TEST_F(CallWatchTest, LastThreeMinutesAreAnnouncedAndTheDoorEndsAtZero) {
  static std::vector<std::pair<int, std::uint32_t>> charged;
  static std::uint32_t start;
  charged.clear();
  start = start_ticks_;
  MinuteHandler = [](std::uint16_t minutes_left) {
    charged.emplace_back(minutes_left, bios::TickCount() - start);
    DefaultMinuteHandler(minutes_left);
  };
  InactivityHandler = nullptr;  // the sysop's keyboard is not what this is about
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 3);
  CallerRecordForTests().SetSignedWord(exitinfo::kElapsed, 10);
  SetStatusPage(1);

  // One minute: the warning with 2, and page 1 shows the new time in its field.
  platform_.virtual_clock().AdvanceTicks(kTicksPerMinute);
  KeyAvailable();
  EXPECT_EQ(Sent(), "WARNING -- Time remaining: 2 minutes!\a\r\n");
  EXPECT_EQ(TimeField(), "2 mins    ");
  EXPECT_EQ(ScreenAttr(22, 24), StatusAttr());

  EXPECT_EQ(RunUntilEnd([] { WaitKey(); }), 0);
  const std::vector<std::pair<int, std::uint32_t>> expected = {{2, 1092}, {1, 2184}, {0, 3276}};
  EXPECT_EQ(charged, expected);
  EXPECT_EQ(Sent(),
            "WARNING -- Time remaining: 2 minutes!\a\r\n"
            "WARNING -- Time remaining: 1 minutes!\a\r\n"
            "Sorry, daily time limit exceeded -- call back tomorrow.\r\n");
  EXPECT_EQ(MinutesLeft(), 0);
  EXPECT_EQ(MinutesUsed(), 13);
  EXPECT_EQ(Log(), "") << "the time limit is not logged";
}

TEST_F(CallWatchTest, MinutesLeftWrappingAboveTheLimitEndTheDoor) {
  // A sysop who gave time beyond 65535 minutes: the count wraps and the door ends.
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 0);
  platform_.virtual_clock().AdvanceTicks(kTicksPerMinute);
  EXPECT_EQ(RunUntilEnd(CallWatch), 0);
  EXPECT_EQ(MinutesLeft(), 65535);
  EXPECT_EQ(Sent(), "");
}

TEST_F(CallWatchTest, CarrierLossEndsTheDoorOutsideLocalModeOnly) {
  platform_.caller().carrier = false;
  LocalMode = true;
  CallWatch();  // the carrier is never tested on a local call
  LocalMode = false;
  EXPECT_EQ(RunUntilEnd(CallWatch), 0);
  EXPECT_EQ(Log().substr(Log().find("RA01 ")), "RA01 Carrier lost.\r\n");
  EXPECT_EQ(Sent(), "") << "nothing is written to a caller who is gone";
}

TEST_F(CallWatchTest, PassingMidnightIsNotChargedAndRedrawsTheClock) {
  SetStatusPage(4);
  platform_.virtual_clock().Set(2026, 12, 22, 23, 59, 30);
  LastTickReading = 0;  // a first reading just before midnight
  CallWatch();          // the clock drawn at 23:59
  EXPECT_EQ(ScreenText(67, 23, 12), "[Time:23:59]");
  UsedTicks = 0;
  platform_.virtual_clock().AdvanceMilliseconds(60'000);  // 00:00:30 the next day
  CallWatch();
  EXPECT_EQ(UsedTicks, 0) << "the interval over midnight is not charged";
  EXPECT_EQ(ScreenText(67, 23, 12), "[Time:00:00]");
  platform_.virtual_clock().AdvanceTicks(5);
  CallWatch();
  EXPECT_EQ(UsedTicks, 5);
  EXPECT_EQ(InactivityTicks, 5);
}

TEST_F(CallWatchTest, StatusRefreshTouchesOnlyTheFieldsThatChanged) {
  // Page 1: the wants-chat mark appears in its own colours.
  SetStatusPage(1);
  CallerRecordForTests().SetByte(exitinfo::kWantsChat, 1);
  CallWatch();
  EXPECT_EQ(ScreenText(56, 24, 12), "[WANTS CHAT]");
  EXPECT_EQ(ScreenAttr(56, 24), WantsChatAttr());
  EXPECT_EQ(TimeField(), "60 mins   ");

  // Page 4: the clock only once it is more than a minute old. (No minute is charged here,
  // which would redraw the whole page.)
  SetStatusPage(4);
  ExternalProgramRunning = true;
  CallWatch();
  WriteScreenText(67, 23, "x");
  platform_.virtual_clock().AdvanceTicks(kTicksPerMinute);
  CallWatch();
  EXPECT_EQ(ScreenText(67, 23, 1), "x");
  platform_.virtual_clock().AdvanceTicks(1);
  CallWatch();
  EXPECT_EQ(ScreenText(67, 23, 12), "[Time:12:01]");
  ExternalProgramRunning = false;

  // Page 2: a change of the minutes leaves the status line alone.
  SetStatusPage(2);
  WriteScreenText(22, 24, "x");
  AdjustTime(5);
  EXPECT_EQ(ScreenText(22, 24, 1), "x");
  // A minute charged redraws the whole page that is showing.
  platform_.virtual_clock().AdvanceTicks(kTicksPerMinute);
  CallWatch();
  EXPECT_NE(ScreenText(22, 24, 1), "x");
  EXPECT_EQ(StatusPage(), 2);
}

TEST_F(CallWatchTest, AdjustTimeMovesMinutesOneAtATimeWithoutEndingTheDoor) {
  SetStatusPage(1);
  CallerRecordForTests().SetSignedWord(exitinfo::kElapsed, 20);
  AdjustTime(2);
  EXPECT_EQ(MinutesLeft(), 62);
  EXPECT_EQ(MinutesUsed(), 18);
  EXPECT_EQ(TimeField(), "62 mins   ");
  // All the time taken, as the lock-out key does: 0 left, and the door goes on.
  AdjustTime(-62);
  EXPECT_EQ(MinutesLeft(), 0);
  EXPECT_EQ(MinutesUsed(), 80);
  EXPECT_EQ(TimeField(), "0 mins    ");
  EXPECT_EQ(Sent(), "") << "minutes given or taken are not announced";
}

TEST_F(CallWatchTest, ExternalProgramTimeIsNotChargedWithTheClosingReading) {
  const std::uint16_t used_before = UsedTicks;
  BeginExternalProgramTime();
  EXPECT_TRUE(ExternalProgramRunning);
  platform_.virtual_clock().AdvanceTicks(10 * kTicksPerMinute);  // the sysop's shell
  EndExternalProgramTime();
  EXPECT_FALSE(ExternalProgramRunning);
  EXPECT_EQ(InactivityTicks, 0);
  KeyAvailable();
  EXPECT_EQ(UsedTicks, used_before);
  EXPECT_EQ(MinutesLeft(), 60);
  // The keyboard's count starts again from the program's end (ten minutes counted would
  // have passed the warning and the disconnection by).
  EXPECT_EQ(InactivityTicks, 0);
  EXPECT_EQ(InactivityMark, 0);
}

TEST_F(CallWatchTest, WatchDoesNotEndTheProgramAgainFromInsideTheExitRoutine) {
  // An exit routine that polls the input, with the caller gone: the routine runs to its end.
  static bool routine_finished;
  routine_finished = false;
  runtime::SetExitRoutine([] {
    KeyAvailable();
    routine_finished = true;
  });
  platform_.caller().carrier = false;
  EXPECT_EQ(RunUntilEnd(CallWatch), 0);
  EXPECT_TRUE(routine_finished);
  EXPECT_EQ(Log().find("Carrier lost."), Log().rfind("Carrier lost.")) << "logged once";
}

// A wait that lets the host sleep to the watch's next moment (the test platform's deadline
// mode) charges, warns, redraws and ends on the very ticks a wait woken every tick does.
TEST_F(CallWatchTest, SleepingToTheNextMomentChangesNothingButTheWakeUps) {
  struct Case {
    const char* what;
    int hour, minute, second;
    std::uint8_t page;
    std::uint16_t minutes_left;
    bool inactivity_ends;  // the default handler, or one that only notes the minutes
    void (*wait)();
    std::uint32_t key_after = 0;  // a local key this many ticks after the start (0: none)
  };
  const Case cases[] = {
      {"the time limit, the clock page", 12, 0, 0, 4, 3, false, [] { WaitKey(); }},
      {"inactivity ends the call, page 1", 12, 0, 0, 1, 60, true, [] { WaitKey(); }},
      {"across midnight, the clock page", 23, 58, 10, 4, 3, false, [] { WaitKey(); }},
      {"a key at a moment of its own", 12, 0, 0, 1, 60, true, [] { WaitKey(); }, 1500},
      {"a long DoorDelay", 12, 0, 0, 4, 60, false, [] { DoorDelay(65'000); }},
  };
  // What happened, each at its tick after the start (counted on across midnight).
  static std::vector<std::string> trace;
  static std::function<std::string()> now;
  static bool inactivity_ends;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> traces[2];
    int passes[2] = {0, 0};
    for (bool deadline : {false, true}) {
      Restart();
      // A first reading at the case's time of day, nothing used or idle before it.
      platform_.virtual_clock().Set(2026, 12, 22, c.hour, c.minute, c.second);
      LastTickReading = 0;
      UsedTicks = 0;
      RestartInactivity();
      CallWatch();
      platform_.deadline_mode = deadline;
      platform_.idle_passes = 0;
      const std::uint64_t start = platform_.virtual_clock().Moment();
      now = [this, start] { return std::to_string(platform_.virtual_clock().Moment() - start); };
      trace.clear();
      SetStatusPage(c.page);
      CallerRecordForTests().SetWord(exitinfo::kTimeLimit, c.minutes_left);
      inactivity_ends = c.inactivity_ends;
      MinuteHandler = [](std::uint16_t left) {
        trace.push_back("minute, " + std::to_string(left) + " left, at " + now());
        DefaultMinuteHandler(left);
      };
      InactivityHandler = [](std::uint16_t minutes) {
        trace.push_back("idle " + std::to_string(minutes) + " at " + now());
        return inactivity_ends && DefaultInactivityHandler(minutes);
      };
      if (c.key_after != 0) {
        platform_.At(start + c.key_after, [this] { platform_.keys().Push("k"); });
      }
      // The status rows as each pass left them: a change seen at an idle pass was made by the
      // pass before it, which ran at the tick the idle pass before that one ended on.
      std::string rows = ScreenText(0, 23, 80) + ScreenText(0, 24, 80);
      std::string pass_at = "0";
      platform_.on_idle = [&rows, &pass_at] {
        const std::string shown = ScreenText(0, 23, 80) + ScreenText(0, 24, 80);
        if (shown != rows) trace.push_back("status " + shown + " at " + pass_at);
        rows = shown;
        pass_at = now();
      };
      const int code = RunUntilEnd(c.wait);
      trace.push_back("end " + std::to_string(code) + " at " + now() + ", sent " + Sent());
      platform_.on_idle = nullptr;
      traces[deadline] = trace;
      passes[deadline] = platform_.idle_passes;
    }
    EXPECT_EQ(traces[true], traces[false]);
    EXPECT_GT(traces[false].size(), 2u);
    // Far fewer wake-ups: a few for each event, not one a tick.
    EXPECT_LT(passes[true] * 20, passes[false]) << passes[true] << " against " << passes[false];
  }
}

}  // namespace
