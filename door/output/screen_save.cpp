/*
 * Copies text cells straight out of screen memory into a byte block and later writes them back.
 * SaveScreen cuts the rectangle to the screen before it sizes the block, then fills the header and
 * the rows. RestoreScreen takes position and sizes from that header alone, so its writes stay on
 * the screen because of the earlier cut.
 */
#include "door/output/screen_save.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/runtime.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "util/multitasker.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// ScreenSaveState{}. The names below are its fields.
struct ScreenSaveState {
  StatusRedrawAction RedrawStatusPage = nullptr;
};
ScreenSaveState state;

}  // namespace

// Bound to the field itself, so once ResetScreenSave has assigned over state this name reads
// nullptr.
StatusRedrawAction& RedrawStatusPage = state.RedrawStatusPage;

namespace {

using saved_screen::kAttribute;
using saved_screen::kCursorColumn;
using saved_screen::kCursorRow;
using saved_screen::kHeight;
using saved_screen::kLeft;
using saved_screen::kStatusPage;
using saved_screen::kTop;
using saved_screen::kWidth;

constexpr int kOutOfMemory = 203;
// width + height of the whole 80 x 25 screen: the status line is redrawn after its restore.
constexpr int kWholeScreen = bios::kScreenColumns + bios::kScreenRows;

// Column and row count from 1: with 160 bytes a row, column 5 of row 3 is at 2 * 160 + 4 * 2 =
// 328.
std::uint8_t* CellAt(int column, int row) {
  return VideoScreen() + (row - 1) * bios::kScreenRowBytes + (column - 1) * 2;
}

}  // namespace

SavedScreen SaveScreen(std::uint8_t left, std::uint8_t top, std::uint8_t width,
                       std::uint8_t height) {
  left = std::max<std::uint8_t>(left, 1);
  top = std::max<std::uint8_t>(top, 1);
  left = std::min<std::uint8_t>(left, bios::kScreenColumns);
  top = std::min<std::uint8_t>(top, bios::kScreenRows);
  // Relies on left being in range by now: left 70 with width 30 gives 80 - 70 + 1 = 11 columns,
  // while a left of 82 would give -1, which wraps to 255.
  width = std::min<std::uint8_t>(width, bios::kScreenColumns - left + 1);
  height = std::min<std::uint8_t>(height, bios::kScreenRows - top + 1);
  SavedScreen screen;
  try {
    screen.block_.resize(kSavedScreenHeader + std::size_t{width} * height * 2);
  } catch (const std::bad_alloc&) {
    runtime::RunError(kOutOfMemory);
  }
  std::uint8_t* block = screen.block_.data();
  block[kLeft] = left;
  block[kTop] = top;
  block[kCursorColumn] = static_cast<std::uint8_t>(crt::WhereX());
  block[kCursorRow] = static_cast<std::uint8_t>(crt::WhereY());
  block[kWidth] = width;
  block[kHeight] = height;
  block[kAttribute] = RemoteAttr;
  block[kStatusPage] = ExitInfoRecord.Byte(exitinfo::kStatusPage);
  std::uint8_t* cells = block + kSavedScreenHeader;
  for (int i = 0; i < height; ++i) {
    std::memcpy(cells, CellAt(left, top + i), std::size_t{width} * 2);
    cells += std::size_t{width} * 2;
  }
  return screen;
}

// The header is read without a size check, so the block must come from SaveScreen and not have
// been moved from.
void RestoreScreen(SavedScreen screen) {
  const std::uint8_t* block = screen.block_.data();
  crt::GotoXY(block[kCursorColumn], block[kCursorRow]);
  SetBothAttributes(block[kAttribute]);
  const int width = block[kWidth];
  const int height = block[kHeight];
  const std::uint8_t* cells = block + kSavedScreenHeader;
  for (int i = 0; i < height; ++i) {
    std::memcpy(CellAt(block[kLeft], block[kTop] + i), cells, static_cast<std::size_t>(width) * 2);
    cells += static_cast<std::size_t>(width) * 2;
  }
  bios::MarkScreenChanged();
  // Sizes never pass 80 and 25, so the sum is 105 only when both are full; 79 + 25 is 104 and
  // redraws nothing.
  if (width + height == kWholeScreen && RedrawStatusPage != nullptr) {
    RedrawStatusPage(block[kStatusPage]);
  }
}

void InstallStatusRedraw(StatusRedrawAction redraw) {
  RedrawStatusPage = redraw;
}

void ResetScreenSave() {
  state = ScreenSaveState{};
}
