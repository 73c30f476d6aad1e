#include "platform/bios/bios.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "door/testing/door_fixture.h"
#include "platform/bios/crt.h"

namespace {

class BiosTest : public DoorFixture {};

TEST_F(BiosTest, TickCountFollowsTheTimeOfDay) {
  struct Case {
    int hour, minute, second, hundredths;
    std::uint32_t ticks;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{0, 0, 1, 0, 18}, Case{0, 1, 0, 0, 1092},
                        Case{12, 0, 0, 0, 786520}, Case{23, 59, 59, 99, 1573039}}) {
    platform_.virtual_clock().Set(2026, 1, 2, c.hour, c.minute, c.second, c.hundredths);
    EXPECT_EQ(bios::TickCount(), c.ticks) << c.hour << ":" << c.minute << ":" << c.second;
  }
  EXPECT_EQ(bios::TicksAt(86'399'999), bios::kTicksPerDay - 1);
  // The count starts again at midnight.
  platform_.virtual_clock().AdvanceMilliseconds(10);
  EXPECT_EQ(bios::TickCount(), 0u);
}

TEST_F(BiosTest, MillisecondsUntilTicksEndsAtTheTickOrAtMidnight) {
  struct Case {
    std::uint32_t ms_of_day, ticks, wait;
  };
  for (const Case& c : {
           Case{0, 1, 55},              // tick 1 begins at 55 ms
           Case{0, 0, 55},              // 0 counts as one
           Case{54, 1, 1},              // the last millisecond of tick 0
           Case{55, 1, 55},             // tick 2 begins at 110 ms
           Case{0, 1092, 59'979},       // a minute of ticks
           Case{60'000, 18, 968},       // a second on from tick 1092
           Case{86'399'900, 1, 43},     // to the day's last tick, 1573039
           Case{86'399'943, 1, 57},     // which lasts until midnight
           Case{86'399'943, 1000, 57},  // midnight ends the count
           Case{86'399'999, 1, 1},      // its last millisecond
       }) {
    EXPECT_EQ(bios::MillisecondsUntilTicks(c.ms_of_day, c.ticks), c.wait)
        << c.ms_of_day << " ms, " << c.ticks << " ticks";
    // What the wait reaches is the tick asked for (or midnight), and a millisecond less is not.
    const std::uint32_t at = c.ms_of_day + c.wait;
    const std::uint32_t ticks = std::max(c.ticks, 1u);
    if (at < 86'400'000) {
      EXPECT_EQ(bios::TicksAt(at), bios::TicksAt(c.ms_of_day) + ticks);
      EXPECT_LT(bios::TicksAt(at - 1), bios::TicksAt(c.ms_of_day) + ticks);
    }
  }
}

TEST_F(BiosTest, FreshScreenIsBlankInAttributeSeven) {
  bios::VideoMemory()[0] = 'x';
  bios::VideoMemory()[3999] = 0x4F;
  bios::Reset();
  for (std::size_t i = 0; i < bios::kVideoBytes; i += 2) {
    ASSERT_EQ(bios::VideoMemory()[i], ' ');
    ASSERT_EQ(bios::VideoMemory()[i + 1], 7);
  }
  EXPECT_FALSE(bios::ScreenChanged());
  EXPECT_EQ(bios::VideoMode(), 3);
}

TEST_F(BiosTest, RenderIfDueWaitsAFewTensOfMilliseconds) {
  auto& clock = platform_.virtual_clock();
  auto& terminal = platform_.keys();
  terminal.present = true;
  clock.Set(2026, 1, 2, 23, 59, 59, 98);
  crt::Write('a');
  bios::RenderScreen();
  EXPECT_EQ(terminal.renders, 1);

  crt::Write('b');
  clock.AdvanceMilliseconds(29);
  bios::RenderScreenIfDue();
  EXPECT_EQ(terminal.renders, 1);
  clock.AdvanceMilliseconds(1);  // across midnight
  bios::RenderScreenIfDue();
  EXPECT_EQ(terminal.renders, 2);
  // Nothing changed: no render however late.
  clock.AdvanceMilliseconds(1000);
  bios::RenderScreenIfDue();
  EXPECT_EQ(terminal.renders, 2);
  // No view of the screen: nothing until the idle pass's render.
  terminal.present = false;
  crt::Write('c');
  clock.AdvanceMilliseconds(1000);
  bios::RenderScreenIfDue();
  EXPECT_EQ(terminal.renders, 2);
  bios::RenderScreen();
  EXPECT_EQ(terminal.renders, 3);
}

TEST_F(BiosTest, ReadKeyWaitsThroughTheIdleWait) {
  platform_.keys().present = true;
  platform_.on_idle = [this] {
    if (platform_.idle_passes == 3) platform_.keys().PushExtended(59);
  };
  EXPECT_FALSE(bios::KeyPressed());
  EXPECT_FALSE(bios::KeyReadReady());
  EXPECT_EQ(bios::ReadKey(), 0);
  EXPECT_EQ(bios::ReadKey(), 59);
  EXPECT_EQ(platform_.idle_passes, 3);
}

TEST_F(BiosTest, ReadKeyWithNoViewLeftAnswersEscape) {
  // The terminal goes away while the read waits: no key can come any more.
  platform_.keys().present = true;
  platform_.on_idle = [this] {
    if (platform_.idle_passes == 2) platform_.keys().present = false;
  };
  EXPECT_EQ(bios::ReadKey(), 27);
  EXPECT_EQ(platform_.idle_passes, 2);
  EXPECT_TRUE(bios::KeyReadReady());
  EXPECT_EQ(bios::ReadKey(), 27);
  EXPECT_EQ(platform_.idle_passes, 2);
  // Keys typed before it went are still read first.
  platform_.keys().Push("a");
  EXPECT_EQ(bios::ReadKey(), 'a');
  EXPECT_EQ(bios::ReadKey(), 27);
}

}  // namespace
