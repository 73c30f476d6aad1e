#include "door/console/caller_redraw.h"

#include <cstdint>
#include <string>

#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kPlainAttribute = 7;
constexpr std::uint8_t kBackground = 0x70;
// Writing column 80 moves many a caller's terminal to the next row, or scrolls it at the
// bottom: no row is redrawn past column 79.
constexpr int kRedrawnColumns = bios::kScreenColumns - 1;

struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
};

class SavedCells {
 public:
  explicit SavedCells(const SavedScreen& screen) : block_(screen.block()) {}
  Cell At(int column, int row) const {  // 1-based
    const std::size_t at =
        kSavedScreenHeader +
        static_cast<std::size_t>((row - 1) * bios::kScreenColumns + column - 1) * 2;
    return {Shown(block_[at]), block_[at + 1]};
  }
  std::uint8_t Header(std::size_t field) const { return block_[field]; }
  bool WholeScreen() const {
    return block_.size() == kSavedScreenHeader + bios::kVideoBytes &&
           Header(saved_screen::kLeft) == 1 && Header(saved_screen::kTop) == 1;
  }

 private:
  // What the caller's terminal is to show for a cell's character.
  static std::uint8_t Shown(std::uint8_t character) {
    return character < kBlank || character == 127 ? kBlank : character;
  }
  const std::vector<std::uint8_t>& block_;
};

bool Visible(const Cell& cell) {
  return cell.character != kBlank || (cell.attribute & kBackground) != 0;
}

// The last column of the row (up to 79) that shows something, 0 when none does.
int LastVisibleColumn(const SavedCells& cells, int row) {
  for (int column = kRedrawnColumns; column >= 1; --column) {
    if (Visible(cells.At(column, row))) return column;
  }
  return 0;
}

void RedrawInColour(const SavedCells& cells, int rows) {
  for (int row = 1; row <= rows; ++row) {
    const int shown = LastVisibleColumn(cells, row);
    DoorGotoXY(1, static_cast<std::uint8_t>(row));
    for (int column = 1; column <= shown; ++column) {
      const Cell cell = cells.At(column, row);
      SetLocalAttr(cell.attribute);
      SendColour();
      SendRemote(cell.character);
    }
    // The local cursor goes where the caller's now is, so the next move is built from there.
    crt::GotoXY(shown + 1, row);
    SetLocalAttr(kPlainAttribute);
    SendColour();
    DoorClrEol();
  }
  DoorGotoXY(cells.Header(saved_screen::kCursorColumn), cells.Header(saved_screen::kCursorRow));
}

void RedrawInPlainText(const SavedCells& cells) {
  const int cursor_row = cells.Header(saved_screen::kCursorRow);
  const int cursor_column = cells.Header(saved_screen::kCursorColumn);
  std::string text = "\r\n";
  for (int row = 1; row <= cursor_row && row <= bios::kScreenRows; ++row) {
    int length = row == cursor_row ? cursor_column - 1 : LastVisibleColumn(cells, row);
    if (length > kRedrawnColumns) length = kRedrawnColumns;
    for (int column = 1; column <= length; ++column) {
      text.push_back(static_cast<char>(cells.At(column, row).character));
    }
    if (row < cursor_row) text += "\r\n";
  }
  SendRemoteText(text);
}

}  // namespace

void RedrawForCaller(const SavedScreen& screen) {
  const SavedCells cells(screen);
  if (!cells.WholeScreen()) return;
  const std::uint8_t page = cells.Header(saved_screen::kStatusPage);
  if (UseAnsi || UseAvatar) {
    // The door's window as it was, so every row of the caller's share can be reached.
    ShowStatusPage(page);
    RedrawInColour(cells, page < kStatusOff ? kTextRowsWithStatusLine : bios::kScreenRows);
    SetLocalAttr(cells.Header(saved_screen::kAttribute));
    SendColour();
  } else {
    RedrawInPlainText(cells);
  }
}
