/*
 * Turns bytes, printed lines or video memory into rows of text that tests can search and compare.
 * A caller's bytes go one at a time through CallerTerminal, a state machine whose state, pending
 * parameters and cursor carry over from byte to byte, so a code may be cut at any point in the
 * stream. Text, InSequence, Code and Parameter decide what a byte means, then change the grid
 * through Put, LineFeed and the erasing helpers. The finished grid and the rows from the other
 * sources meet in Screen's constructor, which strips trailing blanks, and the searches and
 * BeforeCursor count on that.
 */
#include "tests/screen_text.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "platform/bios/bios.h"

namespace screen_text {
namespace {

constexpr int kColumns = Screen::kColumns;
constexpr int kRows = Screen::kRows;

constexpr std::uint8_t kBackspace = 0x08, kTab = 0x09, kLineFeed = 0x0A, kFormFeed = 0x0C;
constexpr std::uint8_t kReturn = 0x0D, kAvatarCode = 0x16, kAvatarRepeat = 0x19, kEsc = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;

// Where the terminal is in the byte stream.
enum class State {
  kText,
  kEscape,       // after ESC (ANSI)
  kSequence,     // after ESC [ (ANSI): parameters up to the final byte
  kCode,         // after Ctrl-V (AVATAR): the code
  kParameters,   // the code's parameter bytes (AVATAR)
  kRepeatChar,   // after Ctrl-Y (AVATAR): the character
  kRepeatCount,  // ... and how often
};

// A caller's terminal of 80 x 25: characters only, one function per state.
class CallerTerminal {
 public:
  // The grid stays 25 rows of 80 bytes, with x_ in 0..79 and y_ in 0..24 after each byte. Row()
  // and Put index without a check, so every change of the cursor or of a row must keep to this.
  explicit CallerTerminal(Form form) : form_(form), cells_(kRows, std::string(kColumns, ' ')) {}

  void Take(std::uint8_t b) {
    switch (state_) {
      case State::kText:
        Text(b);
        break;
      case State::kEscape:
        // The one byte after ESC is used up whatever it is, so ESC 7 does not print a 7.
        state_ = b == '[' ? State::kSequence : State::kText;  // other escapes do nothing here
        parameters_.clear();
        private_ = false;
        break;
      case State::kSequence:
        InSequence(b);
        break;
      case State::kCode:
        Code(b);
        break;
      case State::kParameters:
        Parameter(b);
        break;
      case State::kRepeatChar:
        repeat_char_ = b;
        state_ = State::kRepeatCount;
        break;
      case State::kRepeatCount:
        // A count of 0 prints nothing. Put wraps and scrolls, so a long run may cross rows.
        for (int i = 0; i < b; ++i) Put(repeat_char_);
        state_ = State::kText;
        break;
    }
  }

  std::vector<std::string> cells() const { return cells_; }
  std::pair<int, int> cursor() const { return {x_, y_}; }

 private:
  void Text(std::uint8_t b) {
    if (form_ == Form::kAnsi && b == kEsc) {
      state_ = State::kEscape;
      return;
    }
    // In the other forms the two AVATAR codes fall through to the switch below and, being under
    // 0x20, show nothing.
    if (form_ == Form::kAvatar && b == kAvatarCode) {
      state_ = State::kCode;
      return;
    }
    if (form_ == Form::kAvatar && b == kAvatarRepeat) {
      state_ = State::kRepeatChar;
      return;
    }
    switch (b) {
      case kReturn:
        x_ = 0;
        break;
      case kLineFeed:
        LineFeed();
        break;
      case kBackspace:
        x_ = std::max(0, x_ - 1);
        break;
      case kTab:
        // Stops stand at every eighth column: from 5 to 8, from 8 to 16. From 72 on the sum gives
        // 80, which is held at 79, so a tab never wraps.
        x_ = std::min(kColumns - 1, (x_ / 8 + 1) * 8);
        break;
      case kFormFeed:
        ClearScreen();
        break;
      default:
        // The other control characters show nothing.
        if (b >= 0x20 && b != kDelete) Put(b);
        break;
    }
  }

  // ---- ANSI: ESC [ parameters final ----

  void InSequence(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      if (parameters_.empty()) parameters_.push_back(0);
      // The cap keeps a long run of digits from overflowing the int; 9999 is still far past any
      // edge of the screen.
      parameters_.back() = std::min(parameters_.back() * 10 + (b - '0'), 9999);
    } else if (b == ';') {
      // An empty first parameter counts as 0: ";5" gives {0, 5}, so "ESC [ ; 5 H" goes to row 1,
      // column 5.
      if (parameters_.empty()) parameters_.push_back(0);
      parameters_.push_back(0);
    } else if (b >= 0x3C && b <= 0x3F) {
      private_ = true;  // "ESC [ ?" and the like: a terminal mode, nothing shown
    } else if (b >= 0x40 && b <= 0x7E) {
      state_ = State::kText;
      if (!private_) Final(b);
    } else if (b < 0x20) {
      // The state is set before Text runs, because the byte may be an ESC that starts a new
      // sequence; set afterwards, it would undo that.
      state_ = State::kText;  // a control character breaks the sequence off
      Text(b);
    }
  }

  // Parameter i, with 0 or a missing one read as fallback.
  int At(std::size_t i, int fallback) const {
    return i < parameters_.size() && parameters_[i] != 0 ? parameters_[i] : fallback;
  }

  void Final(std::uint8_t b) {
    // A count of 0 or none means 1 here; the erasing codes read the parameter again with 0 as its
    // default.
    const int n = At(0, 1);
    switch (b) {
      case 'A':
        y_ = std::max(0, y_ - n);
        break;
      case 'B':
        y_ = std::min(kRows - 1, y_ + n);
        break;
      case 'C':
        x_ = std::min(kColumns - 1, x_ + n);
        break;
      case 'D':
        x_ = std::max(0, x_ - n);
        break;
      case 'E':
      case 'F':
        y_ = std::clamp(b == 'E' ? y_ + n : y_ - n, 0, kRows - 1);
        x_ = 0;
        break;
      case 'G':
        // n is at least 1, so only the right edge needs a limit.
        x_ = std::min(kColumns, n) - 1;
        break;
      case 'd':
        y_ = std::min(kRows, n) - 1;
        break;
      case 'H':
      case 'f':
        // The row comes first in the sequence: "ESC [ 5 ; 10 H" calls GoTo(10, 5), which sets x_
        // to 9 and y_ to 4.
        GoTo(At(1, 1), n);
        break;
      case 'J':
        EraseInScreen(At(0, 0));
        break;
      case 'K':
        EraseInRow(At(0, 0));
        break;
      case 'L':
      case 'M':
        // Each pass adds one row and drops one, so the grid stays 25 high; rows above the cursor
        // do not move.
        for (int i = 0; i < n; ++i) {
          if (b == 'L') {
            cells_.insert(cells_.begin() + y_, std::string(kColumns, ' '));
            cells_.pop_back();
          } else {
            cells_.erase(cells_.begin() + y_);
            cells_.push_back(std::string(kColumns, ' '));
          }
        }
        break;
      case '@':
        // Characters pushed past the right edge are cut off by the resize, not wrapped to the next
        // row.
        Row().insert(static_cast<std::size_t>(x_), std::min(n, kColumns - x_), ' ');
        Row().resize(kColumns);
        break;
      case 'P':
        // erase stops at the end of the row by itself, and the resize fills the gap at the right
        // with blanks.
        Row().erase(static_cast<std::size_t>(x_), static_cast<std::size_t>(n));
        Row().resize(kColumns, ' ');
        break;
      case 'X':
        // replace limits how much it removes but not how much it puts in, so the fill needs its
        // own limit or the row would grow past 80.
        Row().replace(static_cast<std::size_t>(x_), static_cast<std::size_t>(n),
                      static_cast<std::size_t>(std::min(n, kColumns - x_)), ' ');
        break;
      case 's':
        saved_ = {x_, y_};
        break;
      case 'u':
        std::tie(x_, y_) = saved_;
        break;
      default:
        break;  // colours ('m') and the rest change no character
    }
  }

  void EraseInScreen(int how) {
    if (how == 2) {
      ClearScreen();
      return;
    }
    // Whole rows below (0) or above (1) the cursor go here, and EraseInRow does the cursor's own
    // row. The cursor stays put, unlike with 2.
    for (int row = 0; row < kRows; ++row) {
      if ((how == 0 && row > y_) || (how == 1 && row < y_)) {
        cells_[static_cast<std::size_t>(row)].assign(kColumns, ' ');
      }
    }
    EraseInRow(how);
  }

  void EraseInRow(int how) {
    const std::size_t x = static_cast<std::size_t>(x_);
    if (how == 0) Row().replace(x, std::string::npos, kColumns - x, ' ');
    // The cursor's own cell is erased too: with x at 4, columns 0 to 4 become blank.
    if (how == 1) Row().replace(0, x + 1, x + 1, ' ');
    if (how == 2) Row().assign(kColumns, ' ');
  }

  // ---- AVATAR: Ctrl-V code parameters, Ctrl-Y character count ----

  void Code(std::uint8_t code) {
    code_ = code;
    parameters_.clear();
    // Codes without parameters return from the switch and leave the terminal in text; those that
    // break out of it go on to kParameters.
    state_ = State::kText;
    switch (code) {
      case 0x01:  // colour
        needed_ = 1;
        break;
      case 0x03:
        y_ = std::max(0, y_ - 1);
        return;
      case 0x04:
        y_ = std::min(kRows - 1, y_ + 1);
        return;
      case 0x05:
        x_ = std::max(0, x_ - 1);
        return;
      case 0x06:
        x_ = std::min(kColumns - 1, x_ + 1);
        return;
      case 0x07:
        EraseInRow(0);
        return;
      case 0x08:  // row, column
        needed_ = 2;
        break;
      // The AVATAR/0+ codes only text files carry are skipped with their parameters:
      case 0x0A:  // scroll an area up or down: lines and its corners
      case 0x0B:
        needed_ = 5;
        break;
      case 0x0C:  // clear an area: attribute, lines, columns
        needed_ = 3;
        break;
      case 0x0D:  // fill an area: attribute, character, lines, columns
        needed_ = 4;
        break;
      case 0x19:  // repeat a pattern: its length, the pattern, the count
        needed_ = 1;
        break;
      default:  // blink, insert mode, delete character and unknown codes: nothing shown
        return;
    }
    state_ = State::kParameters;
  }

  void Parameter(std::uint8_t b) {
    parameters_.push_back(b);
    // The first byte of a repeated pattern is its length, so only now is the total known: the
    // length byte, the pattern and the count. Length 2 makes 4 bytes.
    if (code_ == 0x19 && parameters_.size() == 1) needed_ = 2 + static_cast<std::size_t>(b);
    if (parameters_.size() < needed_) return;
    state_ = State::kText;
    // On the wire the row comes before the column, while GoTo takes the column first.
    if (code_ == 0x08) GoTo(parameters_[1], parameters_[0]);
    if (code_ == 0x19) {
      for (int i = 0; i < parameters_.back(); ++i) {
        // Skips the length in front and the count at the end: {2, 'a', 'b', 3} prints "ababab". A
        // length of 0 leaves nothing to print.
        for (std::size_t at = 1; at + 1 < parameters_.size(); ++at) {
          Put(static_cast<std::uint8_t>(parameters_[at]));
        }
      }
    }
  }

  // ---- The screen ----

  std::string& Row() { return cells_[static_cast<std::size_t>(y_)]; }

  // 1-based column and row, kept on the screen.
  void GoTo(int column, int row) {
    // AVATAR bytes may be anything from 0 to 255; 0 is taken as 1 and values past the edge as the
    // edge.
    x_ = std::clamp(column, 1, kColumns) - 1;
    y_ = std::clamp(row, 1, kRows) - 1;
  }

  void Put(std::uint8_t b) {
    Row()[static_cast<std::size_t>(x_)] = static_cast<char>(b);
    // The wrap comes at once, so x_ never rests at 80. A character in the last cell of the bottom
    // row scrolls the screen.
    if (++x_ == kColumns) {
      x_ = 0;
      LineFeed();
    }
  }

  void LineFeed() {
    if (y_ < kRows - 1) {
      ++y_;
      return;
    }
    // On the bottom row the text moves up instead of the cursor, and the top row is lost. The
    // column is kept in both cases.
    cells_.erase(cells_.begin());
    cells_.push_back(std::string(kColumns, ' '));
  }

  void ClearScreen() {
    for (auto& row : cells_) row.assign(kColumns, ' ');
    x_ = y_ = 0;
  }

  Form form_;
  std::vector<std::string> cells_;
  int x_ = 0;
  int y_ = 0;
  // Starts at the home position, so a restore without an earlier save goes there.
  std::pair<int, int> saved_{0, 0};
  State state_ = State::kText;
  std::vector<int> parameters_;  // ANSI numbers, or AVATAR parameter bytes
  // Cleared at each ESC, so the mark holds for one sequence only.
  bool private_ = false;
  std::uint8_t code_ = 0;
  // How many parameter bytes the current AVATAR code waits for; Parameter raises it once a
  // pattern's length is known.
  std::size_t needed_ = 0;
  std::uint8_t repeat_char_ = ' ';
};

std::string WithoutTrailingBlanks(std::string row) {
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace

Screen::Screen(std::vector<std::string> rows, std::pair<int, int> cursor)
    : rows_(std::move(rows)), cursor_(cursor) {
  for (auto& row : rows_) row = WithoutTrailingBlanks(row);
}

Screen Screen::OfCaller(std::string_view bytes, Form form) {
  CallerTerminal terminal(form);
  // char may be signed; the cast keeps bytes from 0x80 up positive, so they count as characters
  // and not as controls.
  for (char c : bytes) terminal.Take(static_cast<std::uint8_t>(c));
  return Screen(terminal.cells(), terminal.cursor());
}

Screen Screen::OfLines(std::string_view text, int rows) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a line feed ends at the end of the text. One that has it adds no empty
    // row: "a\nb\n" gives two rows.
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  if (rows > 0) lines.resize(static_cast<std::size_t>(rows));
  return Screen(std::move(lines), {0, 0});
}

Screen Screen::OfCells(const std::uint8_t* cells, int rows) {
  std::vector<std::string> lines(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      // Two bytes a cell, so row 1 starts at byte 160. The caller must supply rows * 160 bytes.
      lines[static_cast<std::size_t>(row)] +=
          static_cast<char>(cells[(row * kColumns + column) * 2]);
    }
  }
  return Screen(std::move(lines), {0, 0});
}

Screen Screen::OfLocalScreen() {
  return OfCells(bios::VideoMemory(), bios::kScreenRows);
}

int Screen::RowOf(std::string_view text) const {
  for (int row = 0; row < size(); ++row) {
    // Looks within single rows; text that wraps over an edge is found through Joined instead.
    if ((*this)[row].find(text) != std::string::npos) return row;
  }
  return -1;
}

bool Screen::HasRows(const std::vector<std::string>& rows) const {
  const auto found = std::search(rows_.begin(), rows_.end(), rows.begin(), rows.end());
  // An empty list would match at the very start, so it is refused. Rows passed in must have no
  // trailing blanks, since the stored ones have none.
  return !rows.empty() && found != rows_.end();
}

std::string Screen::BeforeCursor() const {
  const auto [x, y] = cursor_;
  if (y >= size()) return std::string(static_cast<std::size_t>(x), ' ');
  std::string row = (*this)[y];
  // Puts back the blanks stripped from the row: "Name: " with the cursor at 6 is stored as "Name:"
  // and grows to 6 again.
  row.resize(std::max(row.size(), static_cast<std::size_t>(x)), ' ');
  return row.substr(0, static_cast<std::size_t>(x));
}

std::string Screen::Joined() const {
  std::string text;
  for (const auto& row : rows_) text += row;
  return text;
}

std::string Screen::Text() const {
  std::string text;
  for (const auto& row : rows_) text += row + "\n";
  return text;
}

std::string Screen::Dump() const {
  std::string text;
  // The bar makes leading blanks and empty rows visible.
  for (const auto& row : rows_) text += "|" + row + "\n";
  return text;
}

}  // namespace screen_text
