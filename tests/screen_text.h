// The one reader of screen text in the tests: what a screen shows, as rows of text.
//
// Two sources give rows:
// - the bytes a caller's terminal received, in the caller's form (ANSI, AVATAR or plain
//   text), played on a terminal of 80 x 25 as a BBS caller's terminal plays them (ANSI.SYS
//   rules: a character written in the last column moves the cursor to the next row at once,
//   "ESC [ 2 J" clears and homes, a form feed clears and homes in every form). Only the
//   characters are kept, as code page 437 bytes; the colours are left to the independent
//   check of tests/pyte_screens.h;
// - text printed line by line, such as tmux's capture-pane or a program's standard output:
//   one row a line, a carriage return before the line feed dropped.
// Rows never end in blanks; the screen is as many rows high as it was made.
#pragma once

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
  // The rows as "|row" lines, for test messages.
  std::string Dump() const;

 private:
  Screen(std::vector<std::string> rows, std::pair<int, int> cursor);

  std::vector<std::string> rows_;
  std::pair<int, int> cursor_{0, 0};
};

}  // namespace screen_text
