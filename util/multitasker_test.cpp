/*
 * Checks where the text screen lies and what an idle pass gives up, with and without DESQview,
 * using the fixture platform's counters of time slices and idle passes.
 */
#include "util/multitasker.h"

#include <gtest/gtest.h>

#include "door/testing/door_fixture.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

class Multitasker : public DoorFixture {};

TEST_F(Multitasker, WithoutDesqviewTheColourSegmentAndNoTimeSlices) {
  crt::SetDirectVideo(true);
  DetectMultitasker();
  EXPECT_FALSE(crt::DirectVideo());
  EXPECT_FALSE(DesqviewPresent());
  EXPECT_EQ(VideoSegment(), bios::kColourSegment);
  EXPECT_EQ(VideoScreen(), bios::VideoMemory());
  for (int pass = 0; pass < 3; ++pass) GiveTimeSlice();
  EXPECT_EQ(platform_.dv().time_slices, 0);
  // The host still gets to block on every pass.
  EXPECT_EQ(platform_.idle_passes, 3);
}

TEST_F(Multitasker, UnderDesqviewTheWindowBufferAndATimeSliceEveryPass) {
  // Has to come before DetectMultitasker, which asks once and keeps the answer for all later
  // calls.
  platform_.dv().present = true;
  DetectMultitasker();
  EXPECT_TRUE(DesqviewPresent());
  EXPECT_EQ(VideoScreen(), platform_.dv().window.data());
  for (int pass = 0; pass < 3; ++pass) GiveTimeSlice();
  EXPECT_EQ(platform_.dv().time_slices, 3);
  EXPECT_EQ(platform_.idle_passes, 3);

  // The platform still reports DESQview here; the reset clears only the stored result, and
  // VideoScreen falls back to the BIOS memory.
  ResetMultitasker();
  EXPECT_FALSE(DesqviewPresent());
  EXPECT_EQ(VideoScreen(), bios::VideoMemory());
}

}  // namespace
