#include "util/multitasker.h"

#include <gtest/gtest.h>

#include "door/run/door_run.h"
#include "door/testing/door_fixture.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

int poll_calls = 0;
bool CountingPoll() {
  ++poll_calls;
  return false;
}

class Multitasker : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    poll_calls = 0;
    previous_poll_ = SetDoorDelayPoll(CountingPoll);
  }
  void TearDown() override {
    SetDoorDelayPoll(previous_poll_);
    DoorOpen = false;
    DoorFixture::TearDown();
  }

 private:
  DoorDelayPoll previous_poll_ = nullptr;
};

TEST_F(Multitasker, WithoutDesqviewTheColourSegmentAndNoTimeSlices) {
  crt::SetDirectVideo(true);
  DetectMultitasker();
  EXPECT_FALSE(crt::DirectVideo());
  EXPECT_FALSE(DesqviewPresent());
  EXPECT_EQ(VideoSegment(), bios::kColourSegment);
  EXPECT_EQ(VideoScreen(), bios::VideoMemory());
  DoorOpen = true;
  DoorDelay(1000);
  EXPECT_EQ(platform_.dv().time_slices, 0);
  // The host still gets to block on every pass.
  EXPECT_EQ(platform_.idle_passes, 18);
}

TEST_F(Multitasker, UnderDesqviewTheWindowBufferAndATimeSliceEveryPass) {
  platform_.dv().present = true;
  DetectMultitasker();
  EXPECT_TRUE(DesqviewPresent());
  EXPECT_EQ(VideoScreen(), platform_.dv().window.data());
  DoorOpen = true;
  DoorDelay(1000);
  EXPECT_EQ(platform_.dv().time_slices, 18);
  EXPECT_EQ(poll_calls, 18);

  ResetMultitasker();
  EXPECT_FALSE(DesqviewPresent());
  EXPECT_EQ(VideoScreen(), bios::VideoMemory());
}

TEST_F(Multitasker, DoorDelayWaitsTheNearestWholeTickAndPollsEveryPass) {
  DetectMultitasker();
  DoorOpen = true;
  struct Case {
    std::uint16_t ms;
    std::uint32_t ticks;
  };
  for (Case c :
       std::initializer_list<Case>{{0, 0}, {27, 0}, {28, 1}, {82, 1}, {83, 2}, {1000, 18}}) {
    poll_calls = 0;
    platform_.virtual_clock().Set(2026, 12, 22, 12, 0, 0, 50);
    std::uint32_t before = bios::TickCount();
    DoorDelay(c.ms);
    EXPECT_EQ(bios::TickCount() - before, c.ticks) << c.ms << " ms";
    EXPECT_EQ(poll_calls, static_cast<int>(c.ticks)) << c.ms << " ms";
  }
}

TEST_F(Multitasker, DoorDelayAcrossMidnightEndsOnTime) {
  DetectMultitasker();
  DoorOpen = true;
  platform_.virtual_clock().Set(2026, 12, 31, 23, 59, 59, 50);
  std::uint32_t before = bios::TickCount();
  // Compared with a target of before + 18 the count, back at 0, would never get there.
  EXPECT_EQ(RunUntilEnd([] { DoorDelay(1000); }), -1);
  EXPECT_EQ(bios::TickCount(), before + 18 - bios::kTicksPerDay);
}

TEST_F(Multitasker, BeforeTheDoorIsOpenDoorDelayIsAPlainDelay) {
  DetectMultitasker();
  DoorDelay(300);
  EXPECT_EQ(platform_.delayed_ms, 300u);
  EXPECT_EQ(platform_.idle_passes, 0);
  EXPECT_EQ(poll_calls, 0);
}

}  // namespace
