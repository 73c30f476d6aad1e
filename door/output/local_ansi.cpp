#include "door/output/local_ansi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "door/output/both_screens.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "util/multitasker.h"

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kLargestParameter = 255;

enum class State { kText, kSequence };

struct AnsiState {
  State state = State::kText;
  // Parameters seen so far (0 = none yet). kAnsiParameterLimit + 1 stands for "past the
  // last place": further parameters are dropped.
  int count = 0;
  std::array<std::uint8_t, kAnsiParameterLimit> parameters{};
  // The cursor kept by "s" (column, row; 0 = never saved, which "u" cannot reach).
  int saved_column = 0;
  int saved_row = 0;
};

AnsiState ansi;

// Bits of the attribute byte.
constexpr std::uint8_t kForeground = 0x07;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::uint8_t kBackground = 0x70;
constexpr std::uint8_t kBlink = 0x80;

std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground | (background << 4));
}

// One SGR parameter applied to the attribute; before is RemoteAttr at the sequence's start.
std::uint8_t ApplySgr(std::uint8_t attr, int parameter, std::uint8_t before) {
  switch (parameter) {
    case 0:
      return Attribute(7, 0);
    case 1:
      return attr | kIntensity;
    case 2:
    case 22:
      return attr & ~kIntensity;
    case 4:
      return (attr & kBackground) | 1;
    case 5:
      return attr | kBlink;
    case 7:
      return Attribute(0, 7);
    case 8:
      return Attribute(0, 0);
    case 24:
      return (attr & kBackground) | 7;
    case 25:
      return (attr & kBackground) | (before & (kForeground | kIntensity));
    case 27:
      return Attribute(7, 0);
    default:
      break;
  }
  if (parameter >= 30 && parameter <= 37) {
    return (attr & ~kForeground) | ColourOrder[parameter - 30];
  }
  if (parameter >= 40 && parameter <= 47) {
    return (attr & ~kBackground) | (ColourOrder[parameter - 40] << 4);
  }
  return attr;
}

// Moves the cells from the cursor to column 79 one cell right (column 80 is lost).
void MakeRoom() {
  std::uint8_t* line = VideoScreen() + crt::CursorRow() * bios::kScreenRowBytes;
  const int from = crt::CursorColumn();
  std::copy_backward(line + from * 2, line + bios::kScreenRowBytes - 2,
                     line + bios::kScreenRowBytes);
  bios::MarkScreenChanged();
}

void ShowText(std::uint8_t b) {
  if (AvatarInsertMode && b != 7 && b != 8 && b != 9 && b != 10 && b != 13) MakeRoom();
  LocalConsoleWrite(b);
}

void AddDigit(std::uint8_t digit) {
  if (ansi.count == 0) ansi.count = 1;
  if (ansi.count > kAnsiParameterLimit) return;  // a dropped parameter
  std::uint8_t& parameter = ansi.parameters[ansi.count - 1];
  if (parameter < 25 || (parameter == 25 && digit < 6)) {
    parameter = static_cast<std::uint8_t>(parameter * 10 + digit);
  } else {
    parameter = kLargestParameter;  // the caller's terminal takes the whole number
  }
}

void NextParameter() {
  if (ansi.count == 0) ansi.count = 1;
  if (ansi.count <= kAnsiParameterLimit) ++ansi.count;
}

// The window's width and height: a move stops at its edges, as at the caller's terminal.
int WindowColumns() {
  return crt::WindowRight() - crt::WindowLeft() + 1;
}
int WindowRows() {
  return crt::WindowBottom() - crt::WindowTop() + 1;
}

// The local cursor to (column, row), each kept inside the window.
void MoveInsideWindow(int column, int row) {
  crt::GotoXY(std::clamp(column, 1, WindowColumns()), std::clamp(row, 1, WindowRows()));
}

// A final byte: the sequence's action, then back to text.
void Final(std::uint8_t b) {
  ansi.state = State::kText;
  const int x = crt::WhereX();
  const int y = crt::WhereY();
  // The caller's terminal carries the sequence out from where its cursor stands; a colour
  // change moves nothing.
  if (b != 'm') ForgetLastColumnWrap();
  switch (b) {
    case 'H':
    case 'f':
      MoveInsideWindow(ansi.parameters[1] == 0 ? 1 : ansi.parameters[1],
                       ansi.parameters[0] == 0 ? 1 : ansi.parameters[0]);
      break;
    case 'A':
      if (ansi.count == 0) ansi.parameters[0] = 1;
      MoveInsideWindow(x, y - ansi.parameters[0]);
      break;
    case 'B':
      if (ansi.count == 0) ansi.parameters[0] = 1;
      MoveInsideWindow(x, y + ansi.parameters[0]);
      break;
    case 'C':
      if (ansi.count == 0) ansi.parameters[0] = 1;
      MoveInsideWindow(x + ansi.parameters[0], y);
      break;
    case 'D':
      if (ansi.count == 0) ansi.parameters[0] = 1;
      MoveInsideWindow(x - ansi.parameters[0], y);
      break;
    case 's':
      ansi.saved_column = x;
      ansi.saved_row = y;
      break;
    case 'u':
      crt::GotoXY(ansi.saved_column, ansi.saved_row);
      break;
    case 'J':
      if (ansi.parameters[0] == 2) {
        crt::SetTextAttr(LocalAttr);
        crt::ClrScr();
      }
      break;
    case 'K':
      crt::SetTextAttr(LocalAttr);
      crt::ClrEol();
      break;
    case 'L':
    case 'M':
      if (ansi.count == 0) ansi.parameters[0] = 1;
      crt::SetTextAttr(LocalAttr);
      for (int i = 0; i < ansi.parameters[0]; ++i) {
        if (b == 'L') {
          crt::InsLine();
        } else {
          crt::DelLine();
        }
      }
      break;
    case 'm': {
      if (ansi.count == 0) ansi.count = 1;
      const int applied = std::min(ansi.count, kAnsiParameterLimit);
      std::uint8_t attr = LocalAttr;
      for (int i = 0; i < applied; ++i) attr = ApplySgr(attr, ansi.parameters[i], RemoteAttr);
      SetBothAttributes(attr);  // the caller's terminal gets the same sequence
      break;
    }
    default:
      break;
  }
}

void InSequence(std::uint8_t b) {
  if (b == '[') {
    ansi.count = 0;
    ansi.parameters.fill(0);
  } else if (b >= '0' && b <= '9') {
    AddDigit(static_cast<std::uint8_t>(b - '0'));
  } else if (b == ';') {
    NextParameter();
  } else {
    Final(b);
  }
}

}  // namespace

void LocalAnsiPut(std::uint8_t b) {
  if (b == kEsc) {
    ansi.state = State::kSequence;
    return;
  }
  switch (ansi.state) {
    case State::kText:
      ShowText(b);
      break;
    case State::kSequence:
      InSequence(b);
      break;
  }
}

void LocalAnsiPutRun(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    // Text outside a sequence, up to the next ESC, is shown as it is (insert mode makes room
    // byte by byte).
    if (ansi.state == State::kText && !AvatarInsertMode) {
      const void* esc = std::memchr(bytes, kEsc, size);
      const std::size_t text =
          esc == nullptr ? size
                         : static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - bytes);
      if (text > 0) {
        LocalConsoleWrite(std::string_view(reinterpret_cast<const char*>(bytes), text));
        bytes += text;
        size -= text;
        continue;
      }
    }
    LocalAnsiPut(*bytes++);
    --size;
  }
}

bool LocalAnsiInText() {
  return ansi.state == State::kText;
}

void ResetLocalAnsi() {
  ansi = AnsiState{};
}
