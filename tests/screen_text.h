// The one reader of screen text in the tests: what a screen shows, as rows of text.
//
// Three sources give rows:
// - the bytes a caller's terminal received, in the caller's form (ANSI, AVATAR or plain
//   text), played on a terminal of 80 x 25 as a BBS caller's terminal plays them (ANSI.SYS
//   rules: a character written in the last column moves the cursor to the next row at once,
//   "ESC [ 2 J" clears and homes, a form feed clears and homes in every form). Only the
//   characters are kept, as code page 437 bytes; the colours are left to the independent
//   check of tests/pyte_screens.h;
// - text printed line by line, such as tmux's capture-pane or a program's standard output:
//   one row a line, a carriage return before the line feed dropped;
// - screen cells as the PC's video memory holds them (a character and an attribute byte
//   each, 80 a row), such as the door's local screen: the characters only.
// Rows never end in blanks; the screen is as many rows high as it was made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace screen_text {

enum class Form { kAnsi, kAvatar, kPlain };

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // The screen a caller's terminal shows after it received bytes.
  static Screen OfCaller(std::string_view bytes, Form form = Form::kAnsi);
  // The rows of text printed line by line; rows > 0 makes the screen that high (missing rows
  // are empty, rows past it are dropped).
  static Screen OfLines(std::string_view text, int rows = 0);
  // The characters of rows of cells (video memory: character, attribute, 80 cells a row).
  static Screen OfCells(const std::uint8_t* cells, int rows = kRows);
  // The door's local screen: the BIOS video memory.
  static Screen OfLocalScreen();

  int size() const { return static_cast<int>(rows_.size()); }
  const std::string& operator[](int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const std::vector<std::string>& rows() const { return rows_; }
  // 0-based column and row of the cursor (a caller's screen; 0, 0 for lines).
  std::pair<int, int> cursor() const { return cursor_; }

  // The first row holding text, -1 when none does.
  int RowOf(std::string_view text) const;
  bool Has(std::string_view text) const { return RowOf(text) >= 0; }
  // Whether these rows stand one under the other, each row whole.
  bool HasRows(const std::vector<std::string>& rows) const;
  // The cursor's row up to the cursor, blanks included: what a prompt shows before the
  // cursor waits.
  std::string BeforeCursor() const;
  // The rows one after the other, so that a text wrapped at the right edge reads as one.
  std::string Joined() const;
  // The rows one under the other, each ending in a line feed.
  std::string Text() const;
  // The rows as "|row" lines, for test messages.
  std::string Dump() const;

 private:
  Screen(std::vector<std::string> rows, std::pair<int, int> cursor);

  std::vector<std::string> rows_;
  std::pair<int, int> cursor_{0, 0};
};

}  // namespace screen_text
