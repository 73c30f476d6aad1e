/*
 * Checks that a saved rectangle comes back cell for cell and that nothing outside it is touched.
 * Each test starts from a screen filled with a known pattern, saves, changes the screen or the
 * cursor and attributes, restores and compares. A counting redraw hook, set before each test,
 * shows whether the restore asked for the status line.
 */
#include "door/output/screen_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output/output_test_fixture.h"

namespace {

// At file level because the hook is a plain function pointer, so the lambda that counts cannot
// capture. SetUp clears only the count; redraw_argument means something only after a redraw.
int redraws = 0;
std::uint8_t redraw_argument = 0;

class ScreenSaveTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    redraws = 0;
    RedrawStatusPage = [](std::uint8_t n) {
      ++redraws;
      redraw_argument = n;
    };
    // Every cell different: character by column, attribute by row.
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        std::uint8_t* cell = bios::VideoMemory() + (r - 1) * 160 + (c - 1) * 2;
        // Characters run from 33 to 112 and attributes from 1 to 25, so a row or column copied to
        // the wrong place shows up.
        cell[0] = static_cast<std::uint8_t>(' ' + c);
        cell[1] = static_cast<std::uint8_t>(r);
      }
    }
  }

  static std::string Cells() {
    return std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes);
  }
  // AAh is 170, above every character and attribute of the pattern, so a cell that was not
  // restored cannot pass for one that was.
  static void Scribble() {
    for (std::size_t i = 0; i < bios::kVideoBytes; ++i) bios::VideoMemory()[i] = 0xAA;
  }
};

TEST_F(ScreenSaveTest, WholeScreenComesBackWithCursorAttributeAndStatusPage) {
  const std::string before = Cells();
  crt::GotoXY(12, 7);
  RemoteAttr = 0x1E;
  // Differs from RemoteAttr on purpose: the block must hold 1Eh, and both attributes must come
  // back as 1Eh, not 4Fh.
  LocalAttr = 0x4F;
  CallerRecordForTests().SetByte(exitinfo::kStatusPage, 3);
  SavedScreen saved = SaveScreen(1, 1, 80, 25);
  const std::vector<std::uint8_t>& block = saved.block();
  ASSERT_EQ(block.size(), 4008u);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8),
            (std::vector<std::uint8_t>{1, 1, 12, 7, 80, 25, 0x1E, 3}));
  EXPECT_EQ(std::string(block.begin() + 8, block.end()), before);
  // The other program changes everything.
  Scribble();
  crt::GotoXY(1, 1);
  LocalAttr = RemoteAttr = 0x70;
  // With the live page changed, the 3 the hook receives can only come from the block.
  CallerRecordForTests().SetByte(exitinfo::kStatusPage, kStatusOff);
  RestoreScreen(std::move(saved));
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(CursorX(), 12);
  EXPECT_EQ(CursorY(), 7);
  EXPECT_EQ(LocalAttr, 0x1E);
  EXPECT_EQ(RemoteAttr, 0x1E);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(redraw_argument, 3);
  EXPECT_EQ(Sent(), "");
}

TEST_F(ScreenSaveTest, SmallerRectangleIsRestoredInPlaceWithoutTheStatusLine) {
  const std::string before = Cells();
  SavedScreen saved = SaveScreen(5, 3, 10, 4);
  ASSERT_EQ(saved.block().size(), 8u + 10 * 4 * 2);
  // Row 3 of the rectangle is screen row 5, columns 5 to 14.
  EXPECT_EQ(saved.block()[8 + 2 * 20], ' ' + 5);
  // A row of 10 cells takes 20 bytes, so the third starts at 8 + 40 = 48 and its first attribute
  // is byte 49.
  EXPECT_EQ(saved.block()[8 + 2 * 20 + 1], 5);
  Scribble();
  RestoreScreen(std::move(saved));
  const std::string after = Cells();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const std::size_t at = (r - 1) * 160 + (c - 1) * 2;
      const bool inside = c >= 5 && c <= 14 && r >= 3 && r <= 6;
      // Cells outside the rectangle must still hold the scribble, which proves the restore wrote
      // nowhere else.
      EXPECT_EQ(after.substr(at, 2), inside ? before.substr(at, 2) : "\xAA\xAA") << c << "," << r;
    }
  }
  EXPECT_EQ(redraws, 0);
}

TEST_F(ScreenSaveTest, EmptyRectangleKeepsOnlyTheHeader) {
  crt::GotoXY(30, 20);
  RemoteAttr = 0x17;
  SavedScreen saved = SaveScreen(1, 1, 0, 0);
  EXPECT_EQ(saved.block().size(), 8u);
  crt::GotoXY(1, 1);
  LocalAttr = RemoteAttr = 7;
  // Taken after the save and compared after the restore: with no rows to copy, only the cursor and
  // the attributes may change.
  const std::string before = Cells();
  RestoreScreen(std::move(saved));
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(CursorX(), 30);
  EXPECT_EQ(CursorY(), 20);
  EXPECT_EQ(LocalAttr, 0x17);
  EXPECT_EQ(redraws, 0);
}

TEST_F(ScreenSaveTest, RectangleReachingPastTheScreenIsCutToIt) {
  SavedScreen saved = SaveScreen(70, 20, 30, 30);
  EXPECT_EQ(saved.block()[4], 11);  // columns 70 to 80
  EXPECT_EQ(saved.block()[5], 6);   // rows 20 to 25
  EXPECT_EQ(saved.block().size(), 8u + 11 * 6 * 2);
  // The origin becomes 1, 1 first, and then 255 by 255 is cut to 80 by 25, which makes 8 + 4000
  // bytes.
  SavedScreen corner = SaveScreen(0, 0, 255, 255);
  EXPECT_EQ(corner.block()[0], 1);
  EXPECT_EQ(corner.block().size(), 4008u);
  Scribble();
  RestoreScreen(std::move(saved));
  RestoreScreen(std::move(corner));  // several saves may be outstanding at once
  EXPECT_EQ(CharAt(80, 25), ' ' + 80);
}

}  // namespace
