#include "platform/bios/crt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/bios/bios.h"

namespace crt {
namespace {

constexpr int kRowBytes = bios::kScreenColumns * 2;

// The window and the cursor in 0-based screen coordinates.
struct Console {
  int left = 0;
  int top = 0;
  int right = bios::kScreenColumns - 1;
  int bottom = bios::kScreenRows - 1;
  int x = 0;
  int y = 0;
  std::uint8_t attr = 7;
  // Crt sets DirectVideo at start; the door's multitasker start-up turns it off.
  bool direct_video = true;
  bool check_snow = false;
};

Console con;

// The cells are stored a few at a time in 64-bit words, the first cell in the low bytes.
static_assert(std::endian::native == std::endian::little);

inline std::uint8_t* Cell(int column, int row) {
  return bios::VideoMemory() + row * kRowBytes + column * 2;
}

// Fills columns left..right of one row with blanks in the text attribute.
void BlankSpan(int row, int from, int to) {
  std::uint8_t* p = Cell(from, row);
  const std::uint8_t attr = con.attr;
  int c = from;
  // Four cells to a 64-bit store (a cell is its character, then its attribute).
  const std::uint64_t blanks = std::uint64_t{0x0001000100010001} * (' ' | attr << 8u);
  for (; c + 3 <= to; c += 4, p += 8) std::memcpy(p, &blanks, sizeof blanks);
  for (; c <= to; ++c) {
    *p++ = ' ';
    *p++ = attr;
  }
}

// Moves the window's rows first..last (inclusive) one row up (delta -1) or down (+1) inside
// the window's columns, then blanks the row that came free.
void ShiftRows(int first, int last, int delta) {
  const std::size_t span = static_cast<std::size_t>(con.right - con.left + 1) * 2;
  if (first <= last && span == static_cast<std::size_t>(kRowBytes)) {
    // A window as wide as the screen: its rows lie one after the other, moved at once.
    std::memmove(Cell(0, first + delta), Cell(0, first),
                 span * static_cast<std::size_t>(last - first + 1));
  } else if (first <= last) {
    if (delta < 0) {
      for (int r = first; r <= last; ++r)
        std::memmove(Cell(con.left, r - 1), Cell(con.left, r), span);
    } else {
      for (int r = last; r >= first; --r)
        std::memmove(Cell(con.left, r + 1), Cell(con.left, r), span);
    }
  }
  BlankSpan(delta < 0 ? last : first, con.left, con.right);
}

void ScrollWindowUp() {
  ShiftRows(con.top + 1, con.bottom, -1);
}

inline void LineFeed() {
  if (con.y < con.bottom) {
    ++con.y;
  } else {
    ScrollWindowUp();
  }
}

// The bytes Put acts on rather than stores: bell, backspace, line feed, carriage return.
constexpr bool IsControl(std::uint8_t byte) {
  constexpr unsigned kControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
  return byte < 14 && ((kControls >> byte) & 1u) != 0;
}

inline Wrap Put(std::uint8_t byte) {
  switch (byte) {
    case 7:
      bios::Bell();
      return Wrap::kNone;
    case 8:
      if (con.x > con.left) --con.x;
      return Wrap::kNone;
    case 10:
      LineFeed();
      return Wrap::kNone;
    case 13:
      con.x = con.left;
      return Wrap::kNone;
    default: {
      std::uint8_t* p = Cell(con.x, con.y);
      p[0] = byte;
      p[1] = con.attr;
      if (con.x < con.right) {
        ++con.x;
        return Wrap::kNone;
      }
      con.x = con.left;
      const Wrap wrap = con.y < con.bottom ? Wrap::kWrapped : Wrap::kScrolled;
      LineFeed();
      return wrap;
    }
  }
}

// The first of the bytes, of the count there, that Put acts on (a control byte), or count.
inline std::size_t FirstControl(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
  std::size_t at = 0;
  while (at + 8 <= count) {
    // Sixteen bytes at a time while none of them is below 0Eh (the compiler's vector form).
    for (; at + 16 <= count; at += 16) {
      Bytes16 v;
      std::memcpy(&v, bytes + at, sizeof v);
      const auto low = v < 0x0E;
      std::uint64_t halves[2];
      std::memcpy(halves, &low, sizeof halves);
      if ((halves[0] | halves[1]) != 0) break;
    }
    if (at + 8 > count) break;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    // The bytes below 0Eh in order (a borrow may mark a byte above a real one).
    for (std::uint64_t left = (word - kOnes * 0x0E) & ~word & kHighBits; left != 0;
         left &= left - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(left)) / 8;
      if (IsControl(bytes[i])) return i;
    }
    at += 8;
  }
  while (at < count && !IsControl(bytes[at])) ++at;
  return at;
}

// At a line feed on the window's last row with the cursor in its first column, in a window as
// wide as the screen: the lines that follow, each of glyphs that fit before the row's last
// column and ended by CR LF, scroll in together (the window moves up once by all of them and
// only the rows still shown are written), as byte by byte they would one row at a time. After
// the last of them the cursor is back in the first column of a blank last row. Answers the
// bytes taken, the line feed included; 0 when no whole line follows it (bytes[0] is the line
// feed).
std::size_t ScrollInLines(const std::uint8_t* bytes, std::size_t size) {
  const int width = con.right - con.left + 1;
  if (con.y != con.bottom || con.x != con.left || width != bios::kScreenColumns) return 0;
  const int height = con.bottom - con.top + 1;
  // The starts and lengths of the last lines, as many as stay shown (height - 1).
  std::array<std::pair<std::size_t, std::size_t>, bios::kScreenRows> shown{};
  std::size_t lines = 0;
  std::size_t at = 1;
  for (;;) {
    const std::size_t limit = std::min(size, at + static_cast<std::size_t>(width - 1));
    const std::size_t end = at + FirstControl(bytes + at, limit - at);
    if (end + 1 >= size || bytes[end] != 13 || bytes[end + 1] != 10) break;
    shown[lines % static_cast<std::size_t>(height)] = {at, end - at};
    ++lines;
    at = end + 2;
  }
  if (lines == 0) return 0;
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t moved = lines + 1;  // the first line feed scrolls too
  if (moved < rows) {
    std::memmove(Cell(0, con.top), Cell(0, con.top + static_cast<int>(moved)),
                 (rows - moved) * static_cast<std::size_t>(kRowBytes));
  }
  // Line n of those taken (0-based) stands lines - n rows above the last row.
  const std::size_t first_shown = lines > rows - 1 ? lines - (rows - 1) : 0;
  for (std::size_t n = first_shown; n < lines; ++n) {
    const int row = con.bottom - static_cast<int>(lines - n);
    BlankSpan(row, con.left, con.right);
    const auto [start, length] = shown[n % rows];
    std::uint8_t* cell = Cell(con.left, row);
    for (std::size_t i = 0; i < length; ++i) {
      cell[2 * i] = bytes[start + i];
      cell[2 * i + 1] = con.attr;
    }
  }
  BlankSpan(con.bottom, con.left, con.right);
  return at;
}

}  // namespace

std::uint8_t TextAttr() {
  return con.attr;
}
void SetTextAttr(std::uint8_t attribute) {
  con.attr = attribute;
}

void Window(int left, int top, int right, int bottom) {
  // Crt ignores a window that does not fit the screen or has its corners swapped.
  if (left < 1 || top < 1 || left > right || top > bottom || right > bios::kScreenColumns ||
      bottom > bios::kScreenRows) {
    return;
  }
  con.left = left - 1;
  con.top = top - 1;
  con.right = right - 1;
  con.bottom = bottom - 1;
  con.x = con.left;
  con.y = con.top;
  bios::MarkScreenChanged();
}

int WindowLeft() {
  return con.left + 1;
}
int WindowTop() {
  return con.top + 1;
}
int WindowRight() {
  return con.right + 1;
}
int WindowBottom() {
  return con.bottom + 1;
}

void GotoXY(int column, int row) {
  int x = con.left + column - 1;
  int y = con.top + row - 1;
  if (column < 1 || row < 1 || x > con.right || y > con.bottom) return;
  con.x = x;
  con.y = y;
  bios::MarkScreenChanged();
}

int WhereX() {
  return con.x - con.left + 1;
}
int WhereY() {
  return con.y - con.top + 1;
}
int CursorColumn() {
  return con.x;
}
int CursorRow() {
  return con.y;
}

void ClrScr() {
  for (int r = con.top; r <= con.bottom; ++r) BlankSpan(r, con.left, con.right);
  con.x = con.left;
  con.y = con.top;
  bios::MarkScreenChanged();
}

void ClrEol() {
  BlankSpan(con.y, con.x, con.right);
  bios::MarkScreenChanged();
}

void InsLine() {
  // The cursor's row and those below move down one; the window's bottom row is lost.
  ShiftRows(con.y, con.bottom - 1, +1);
  bios::MarkScreenChanged();
}

void DelLine() {
  // The rows below the cursor move up one; a blank row comes in at the window's bottom.
  ShiftRows(con.y + 1, con.bottom, -1);
  bios::MarkScreenChanged();
}

Wrap Write(std::uint8_t byte) {
  const Wrap wrap = Put(byte);
  bios::MarkScreenChanged();
  return wrap;
}

Wrap Write(std::string_view text) {
  Wrap last = Wrap::kNone;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    // The glyphs that land before the window's last column are stored at once: none of them
    // moves to another row, so each does what Put would do and answers kNone.
    const std::size_t fit = std::min<std::size_t>(
        con.x < con.right ? static_cast<std::size_t>(con.right - con.x) : 0, text.size() - at);
    std::uint8_t* cell = Cell(con.x, con.y);
    const std::uint8_t attr = con.attr;
    std::size_t glyphs = 0;
    // Eight bytes at a time while none of them is below 0Eh (no control byte among them).
    while (glyphs + 8 <= fit) {
      constexpr std::uint64_t kOnes = 0x0101010101010101;
      constexpr std::uint64_t kHighBits = 0x8080808080808080;
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + at + glyphs, sizeof word);
      if (((word - kOnes * 0x0E) & ~word & kHighBits) != 0) break;
      // Each byte into its cell beside the attribute, four cells to a 64-bit store.
      const std::uint64_t attrs = kOnes * attr & 0xFF00FF00FF00FF00;
      for (int half = 0; half < 2; ++half) {
        std::uint64_t cells = half == 0 ? word & 0xFFFFFFFF : word >> 32;
        cells = (cells | cells << 16) & 0x0000FFFF0000FFFF;
        cells = (cells | cells << 8) & 0x00FF00FF00FF00FF;
        cells |= attrs;
        std::memcpy(cell + 2 * glyphs + 8 * half, &cells, sizeof cells);
      }
      glyphs += 8;
    }
    while (glyphs < fit && !IsControl(bytes[at + glyphs])) {
      cell[2 * glyphs] = bytes[at + glyphs];
      cell[2 * glyphs + 1] = attr;
      ++glyphs;
    }
    if (glyphs > 0) {
      con.x += static_cast<int>(glyphs);
      at += glyphs;
      last = Wrap::kNone;
      continue;
    }
    if (bytes[at] == 10) {
      if (const std::size_t taken = ScrollInLines(bytes + at, text.size() - at); taken > 0) {
        at += taken;
        last = Wrap::kNone;
        continue;
      }
    }
    const std::uint8_t byte = bytes[at++];
    const Wrap wrap = Put(byte);
    if (byte != 7) last = wrap;
  }
  if (!text.empty()) bios::MarkScreenChanged();
  return last;
}

bool DirectVideo() {
  return con.direct_video;
}
void SetDirectVideo(bool on) {
  con.direct_video = on;
}
bool CheckSnow() {
  return con.check_snow;
}
void SetCheckSnow(bool on) {
  con.check_snow = on;
}

void Reset() {
  con = Console{};
}

}  // namespace crt
