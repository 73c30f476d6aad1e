/*
 * Checks the byte formats that a door and an attached view exchange: frames, payload fields,
 * screen updates and key strings. Frames built by AppendFrame go back through a FrameReader byte
 * by byte, and cells given to ScreenUpdate come out again through ApplyScreenUpdate. The screen
 * test keeps one ShownScreen for each end, and both have to follow the updates in the same order.
 * Damaged input is written out by hand and must be refused.
 */
#include "platform/bios/attach_protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace attach {
namespace {

// The reader keeps a half-read frame between calls, so a second call with the same reader goes on
// where the first one's bytes stopped.
std::vector<Frame> ReadAll(FrameReader& reader, std::string_view bytes) {
  std::vector<Frame> frames;
  for (char byte : bytes) {
    if (reader.Put(static_cast<std::uint8_t>(byte))) frames.push_back(reader.frame());
  }
  return frames;
}

std::array<std::uint8_t, kCellBytes> BlankCells() {
  std::array<std::uint8_t, kCellBytes> cells{};
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 7;
  }
  return cells;
}

// Two bytes a cell, row after row: with 80 columns, column 79 of row 24 is cell 24 * 80 + 79 =
// 1999, its character at byte 3998.
void Put(std::array<std::uint8_t, kCellBytes>& cells, int column, int row, char ch,
         std::uint8_t attribute) {
  const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
  cells[at] = static_cast<std::uint8_t>(ch);
  cells[at + 1] = attribute;
}

TEST(AttachFrames, FramesReadBackWholeHoweverTheBytesAreSplit) {
  std::string bytes;
  AppendFrame(&bytes, kind::kBell, "");
  AppendFrame(&bytes, kind::kKeys, std::string("a\0;", 3));
  std::string long_payload(1000, 'x');
  AppendFrame(&bytes, kind::kRefused, long_payload);
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    FrameReader reader;
    std::vector<Frame> frames = ReadAll(reader, std::string_view(bytes).substr(0, split));
    std::vector<Frame> rest = ReadAll(reader, std::string_view(bytes).substr(split));
    frames.insert(frames.end(), rest.begin(), rest.end());
    ASSERT_EQ(frames.size(), 3u) << "split at " << split;
    EXPECT_EQ(frames[0].kind, kind::kBell);
    EXPECT_EQ(frames[0].payload, "");
    EXPECT_EQ(frames[1].payload, std::string("a\0;", 3));
    EXPECT_EQ(frames[2].payload, long_payload);
  }
}

TEST(AttachFrames, ALengthPastTheLargestPayloadBreaksTheReaderForGood) {
  FrameReader reader;
  // The length follows the kind, low byte first: 0x01 + 0x21 * 256 = 8449.
  const std::string too_long = {static_cast<char>(kind::kScreen), '\x01', '\x21'};  // 8449
  EXPECT_TRUE(ReadAll(reader, too_long).empty());
  EXPECT_TRUE(reader.broken());
  // Even a well-formed frame is ignored now: after a length that cannot be right, nothing tells
  // where the next frame begins.
  std::string good;
  AppendFrame(&good, kind::kBell, "");
  EXPECT_TRUE(ReadAll(reader, good).empty());
}

TEST(AttachFrames, PayloadFieldsReadInOrderAndFailPastTheEnd) {
  std::string payload;
  payload.push_back(2);
  AppendText(&payload, "Caller 2");
  AppendText(&payload, std::string(300, 'y'));  // kept to 255
  PayloadReader reader(payload);
  std::uint8_t node = 0;
  std::string caller, activity;
  ASSERT_TRUE(reader.Byte(&node) && reader.Text(&caller) && reader.Text(&activity));
  EXPECT_EQ(node, 2);
  EXPECT_EQ(caller, "Caller 2");
  EXPECT_EQ(activity, std::string(255, 'y'));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Byte(&node));
  EXPECT_FALSE(reader.ok());

  // The length byte says 5 but 3 bytes follow. The literal is in two pieces because the hex escape
  // would otherwise take a, b and c as further digits.
  const std::string cut_short =
      "\x05"
      "abc";
  PayloadReader short_text(cut_short);
  EXPECT_FALSE(short_text.Text(&caller));
}

TEST(AttachScreen, TheFirstUpdateHoldsEveryCellAndLaterOnesWhatChanged) {
  auto cells = BlankCells();
  Put(cells, 0, 0, 'V', 0x1F);
  ShownScreen door_side;
  ShownScreen view;
  const std::string first = ScreenUpdate(&door_side, cells.data(), 3, 4);
  // The cursor, then 25 runs of a whole row each.
  EXPECT_EQ(first.size(), 2 + 25 * (3 + 160));
  ASSERT_TRUE(ApplyScreenUpdate(first, &view));
  EXPECT_EQ(view.cells, cells);
  EXPECT_EQ(view.cursor_column, 3);
  EXPECT_EQ(view.cursor_row, 4);

  EXPECT_EQ(ScreenUpdate(&door_side, cells.data(), 3, 4), "") << "nothing changed";

  // Two cells apart by one unchanged cell go as one run; a cell further away in a run of
  // its own; the cursor moves.
  Put(cells, 10, 5, 'a', 14);
  Put(cells, 12, 5, 'b', 14);
  Put(cells, 79, 24, 'z', 0x70);
  const std::string update = ScreenUpdate(&door_side, cells.data(), 79, 24);
  // One run over columns 10 to 12 costs 3 + 6 = 9 bytes, where two runs of one cell would cost 10.
  // The whole update is 2 + 9 + 5 = 16.
  EXPECT_EQ(update.size(), 2 + (3 + 3 * 2) + (3 + 2));
  ASSERT_TRUE(ApplyScreenUpdate(update, &view));
  EXPECT_EQ(view.cells, cells);
  EXPECT_EQ(view.cursor_column, 79);

  // Only the cursor: a payload of the cursor alone. Outside the screen: no cursor.
  EXPECT_EQ(ScreenUpdate(&door_side, cells.data(), 0, 0).size(), 2u);
  ASSERT_TRUE(ApplyScreenUpdate(ScreenUpdate(&door_side, cells.data(), 80, 0), &view));
  EXPECT_EQ(view.cursor_column, -1);
}

TEST(AttachScreen, ARunOffTheScreenOrCutShortIsRefused) {
  // Two cursor bytes, then for each run its row, first column, cell count and cells. Row 25 is one
  // past the last; two cells from column 79 would reach column 80; two cells need four bytes and
  // cut_short has three.
  const std::string off_row = {0, 0, 25, 0, 1, 'x', 7};
  const std::string off_column = {0, 0, 0, 79, 2, 'x', 7, 'y', 7};
  const std::string cut_short = {0, 0, 0, 0, 2, 'x', 7, 'y'};
  const std::string no_cursor = {0};
  for (const std::string& payload : {off_row, off_column, cut_short, no_cursor}) {
    ShownScreen view;
    EXPECT_FALSE(ApplyScreenUpdate(payload, &view));
  }
}

TEST(AttachKeys, KeysAreWholeWhenEveryZeroHasItsScanCode) {
  EXPECT_TRUE(WholeKeys("abc"));
  EXPECT_TRUE(WholeKeys(std::string("\0;x\0\0", 5)));  // F1, x, and a scan code of 0
  EXPECT_FALSE(WholeKeys(std::string("a\0", 2)));
  EXPECT_TRUE(WholeKeys(""));
}

}  // namespace
}  // namespace attach
