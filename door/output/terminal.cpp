#include "door/output/terminal.h"

#include <algorithm>
#include <string_view>

#include "base/runtime.h"
#include "door/output/both_screens.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// TerminalState{}. The names below are its fields.
struct TerminalState {
  bool showing_node_message = false;
};
TerminalState state;

constexpr char kEsc = 27;
constexpr std::uint8_t kIntensity = 0x08;
constexpr std::uint8_t kBlink = 0x80;
constexpr std::uint8_t kForeground = 0x07;
constexpr std::uint8_t kBackground = 0x70;
constexpr std::uint8_t kClearScreenAttr = 3;  // cyan on black

// The AVATAR commands that the screen operations send (Ctrl-V and the command byte).
constexpr std::string_view kAvatarSetAttribute = "\x16\x01";
constexpr std::string_view kAvatarBlinkOn = "\x16\x02";
constexpr std::string_view kAvatarUp = "\x16\x03";
constexpr std::string_view kAvatarDown = "\x16\x04";
constexpr std::string_view kAvatarLeft = "\x16\x05";
constexpr std::string_view kAvatarRight = "\x16\x06";
constexpr std::string_view kAvatarClearToEndOfLine = "\x16\x07";
constexpr std::string_view kAvatarCursorTo = "\x16\x08";
// Attribute 3, then Ctrl-L: the AVATAR clear screen.
constexpr std::string_view kAvatarClearScreen = "\x16\x01\x03\x0C";
// A form feed: the plain-text clear screen, no attribute code.
constexpr std::string_view kPlainClearScreen = "\x0C";
constexpr std::string_view kAnsiClearScreen =
    "\x1B[0;36m"
    "\x1B[2J"
    "\x1B[H";
constexpr std::string_view kAnsiClearToEndOfLine = "\x1B[K";
constexpr std::uint8_t kAvatarRepeat = 25;  // Ctrl-Y c n
// Written at the start of a new row, they make a terminal wrap that holds its cursor in the
// last column, and leave every terminal at that row's start (the blank stays on both screens).
constexpr std::string_view kSettleWrap = " \b";

void ClearLocalTextArea() {
  crt::SetTextAttr(LocalAttr);
  crt::ClrScr();
}

// The send rule of the colour setters: only while the run is open, to a caller whose
// terminal takes colours.
void SendColourToColourCaller() {
  if (DoorOpen && (UseAnsi || UseAvatar)) SendColour();
}

ShortText AvatarColourSequence(std::uint8_t from, std::uint8_t to) {
  ShortText seq;
  if ((from & ~kBlink) == (to & ~kBlink) && (to & kBlink)) {
    seq += kAvatarBlinkOn;
    return seq;
  }
  seq += kAvatarSetAttribute;
  seq += static_cast<std::uint8_t>(to & ~kBlink);
  if (to & kBlink) seq += kAvatarBlinkOn;
  return seq;
}

ShortText AnsiColourSequence(std::uint8_t from, std::uint8_t to) {
  const std::uint8_t fg = ColourOrder[to & kForeground];
  const std::uint8_t bg = ColourOrder[(to & kBackground) >> 4];
  const std::uint8_t changed = from ^ to;
  bool fg_changed = (changed & kForeground) != 0;
  bool bg_changed = (changed & kBackground) != 0;
  bool bold_changed = (changed & kIntensity) != 0;
  bool blink_changed = (changed & kBlink) != 0;
  ShortText list;
  // Intensity and blink can only be switched off by a reset, which also resets the colours.
  if ((bold_changed && !(to & kIntensity)) || (blink_changed && !(to & kBlink))) {
    list += "0;";
    fg_changed = fg != 7;
    bg_changed = bg != 0;
    bold_changed = (to & kIntensity) != 0;
    blink_changed = (to & kBlink) != 0;
  }
  if (bold_changed && (to & kIntensity)) list += "1;";
  if (blink_changed && (to & kBlink)) list += "5;";
  if (fg_changed) {
    list += '3';
    list += static_cast<char>('0' + fg);
    list += ';';
  }
  if (bg_changed) {
    list += '4';
    list += static_cast<char>('0' + bg);
    list += ';';
  }
  list.Cut(list.size() - 1);  // the final ";"
  ShortText seq;
  seq += kEsc;
  seq += '[';
  seq += list;
  seq += 'm';
  return seq;
}

ShortText AvatarCursorTo(int x, int y) {
  ShortText seq;
  seq += kAvatarCursorTo;
  seq += static_cast<std::uint8_t>(y);
  seq += static_cast<std::uint8_t>(x);
  return seq;
}

ShortText AvatarMove(int from_x, int from_y, int x, int y) {
  ShortText seq;
  if (x == from_x && y == from_y + 1) {
    seq += kAvatarDown;
  } else if (x == from_x && y == from_y - 1) {
    seq += kAvatarUp;
  } else if (y == from_y && x == from_x + 1) {
    seq += kAvatarRight;
  } else if (y == from_y && x == from_x - 1) {
    seq += kAvatarLeft;
  } else {
    seq = AvatarCursorTo(x, y);
  }
  return seq;
}

ShortText AnsiSequence(const ShortText& body) {
  ShortText seq;
  seq += kEsc;
  seq += '[';
  seq += body;
  return seq;
}

// The candidate moves in their order of preference; the shortest wins, the earliest of
// equally short ones. Without relative moves: the absolute candidates only.
ShortText ShortestAnsiMove(int from_x, int from_y, int x, int y, bool relative = true) {
  const ShortText row = NumberText(y);
  const ShortText column = NumberText(x);
  ShortText best = AnsiSequence(row + ";" + column + "H");
  auto consider = [&best](const ShortText& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };
  if (x == 1) consider(AnsiSequence(row + "H"));
  if (y == 1) consider(AnsiSequence(";" + column + "H"));
  if (x == 1 && y == 1) consider(AnsiSequence("H"));
  if (!relative) return best;
  if (x == from_x) {
    consider(y < from_y ? AnsiSequence(NumberText(from_y - y) + "A")
                        : AnsiSequence(NumberText(y - from_y) + "B"));
  }
  if (y == from_y) {
    consider(x < from_x ? AnsiSequence(NumberText(from_x - x) + "D")
                        : AnsiSequence(NumberText(x - from_x) + "C"));
  }
  return best;
}

// Writes a cursor move for a plain-text caller; false when it left the local cursor where
// it was (output stopped, or the window's edge reached), so the caller's loop must end.
bool WritePlainMove(std::string_view text) {
  const int column = crt::CursorColumn();
  const int row = crt::CursorRow();
  DoorWrite(text);
  return crt::CursorColumn() != column || crt::CursorRow() != row;
}

// Line ends down to the row, then spaces or backspaces to the column: never up.
void PlainTextMove(int x, int y) {
  while (crt::WhereY() < y && WritePlainMove("\r\n")) {
  }
  while (crt::WhereX() < x && WritePlainMove(" ")) {
  }
  while (crt::WhereX() > x && WritePlainMove("\b")) {
  }
}

// The node message file is being shown: a clear screen inside the message (a display code
// of its own) clears the screen without showing the message again, over and over.
bool& showing_node_message = state.showing_node_message;

// NODE<n>.RA in the node-files directory: a message for whoever is on the node, shown once
// at the next clear screen. Each Ctrl-A in it waits for Enter.
void ShowNodeMessageFile() {
  if (showing_node_message || ConfigRecord.Byte(config::kMultiLine) == 0) return;
  struct Showing {
    Showing() { showing_node_message = true; }
    ~Showing() { showing_node_message = false; }
  } showing;
  const ShortText node_dir = ConfigRecord.Text(config::kNodeFilesPath);
  ShortText name = node_dir.empty() ? BbsSystemDir : DirWithBackslash(node_dir);
  name += "NODE";
  name += NumberText(NodeNumber);
  name += ".RA";
  dos::TextFile file;
  if (file.OpenRead(name) != dos::kOk) return;
  while (!file.Eof()) {
    ShortText line;
    CheckFileOperation(file.ReadLine(&line));
    std::size_t from = 0;
    for (std::size_t wait = line.Find(1); wait != ShortText::npos; wait = line.Find(1, from)) {
      DoorWrite(line.view().substr(from, wait - from));
      InstalledDoorDeviceKeys().read_allowed_key("\r");
      from = wait + 1;
    }
    DoorWrite(line.view().substr(from));
    DoorWrite("\r\n");
  }
  CheckFileOperation(file.Close());
  // Shown once: the clear screen runs again only once the file is gone, so a file that
  // cannot be deleted is not shown over and over.
  if (dos::Delete(name) == dos::kOk) DoorClrScr();
}

}  // namespace

bool StatusLineShown() {
  return ExitInfoRecord.Byte(exitinfo::kStatusPage) < kStatusOff;
}

int TextAreaBottom() {
  return StatusLineShown() ? kTextRowsWithStatusLine : bios::kScreenRows;
}

void SendColour() {
  const std::uint8_t wanted = LocalAttr;
  if (RemoteAttr == wanted) return;
  if (UseAvatar) {
    EndAvatarInsertMode();
    SendRemoteText(AvatarColourSequence(RemoteAttr, wanted));
  } else if (UseAnsi) {
    SendRemoteText(AnsiColourSequence(RemoteAttr, wanted));
  }
  // A plain-text caller's screen keeps whatever it had.
  if (UseAnsi || UseAvatar) RemoteAttr = wanted;
}

void DoorTextColor(std::uint8_t colour) {
  LocalAttr = static_cast<std::uint8_t>((LocalAttr & kBackground) | (colour & 0x0F) |
                                        (colour >= 16 ? kBlink : 0));
  SendColourToColourCaller();
}

void DoorTextBackground(std::uint8_t colour) {
  LocalAttr = static_cast<std::uint8_t>((LocalAttr & ~kBackground) | ((colour % 8) << 4));
  SendColourToColourCaller();
}

void DoorLowVideo() {
  LocalAttr = static_cast<std::uint8_t>(LocalAttr & ~kIntensity);
  SendColourToColourCaller();
}

void DoorHighVideo() {
  LocalAttr = static_cast<std::uint8_t>(LocalAttr | kIntensity);
  SendColourToColourCaller();
}

void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
  if (!DoorOpen) {
    crt::GotoXY(column, row);
    return;
  }
  const int x = std::min<int>(column, bios::kScreenColumns);
  const int y = std::min<int>(row, TextAreaBottom());
  const int from_x = crt::WhereX();
  const int from_y = crt::WhereY();
  if (x == from_x && y == from_y) return;
  crt::Wrap wrap = TakeLastColumnWrap();
  const bool plain = !UseAvatar && !UseAnsi;
  if (wrap == crt::Wrap::kScrolled || (wrap == crt::Wrap::kWrapped && plain && y > from_y)) {
    // A line end would leave a late-wrapping terminal one row above the local cursor.
    DoorWrite(kSettleWrap);
    wrap = crt::Wrap::kNone;
  }
  const bool absolute = wrap == crt::Wrap::kWrapped;
  if (UseAvatar) {
    EndAvatarInsertMode();
    SendRemoteText(absolute ? AvatarCursorTo(x, y) : AvatarMove(from_x, from_y, x, y));
    crt::GotoXY(x, y);
  } else if (UseAnsi) {
    SendRemoteText(ShortestAnsiMove(from_x, from_y, x, y, !absolute));
    crt::GotoXY(x, y);
  } else {
    PlainTextMove(x, y);
  }
}

void DoorClrScr() {
  if (!DoorOpen) {
    ClearLocalTextArea();
    return;
  }
  DoorWrite(":\b \b");
  ClearBothScreens();
  ShowNodeMessageFile();
}

void ClearBothScreens() {
  SetBothAttributes(kClearScreenAttr);
  ClearLocalTextArea();
  ForgetLastColumnWrap();
  if (UseAvatar) {
    EndAvatarInsertMode();
    SendRemoteText(kAvatarClearScreen);
  } else if (UseAnsi) {
    SendRemoteText(kAnsiClearScreen);
  } else {
    SendRemoteText(kPlainClearScreen);
  }
}

void DoorClrEol() {
  // A late-wrapping terminal first goes to the local cursor (a plain-text caller's first
  // blank wraps it anyway).
  const crt::Wrap wrap =
      DoorOpen && (UseAvatar || UseAnsi) ? TakeLastColumnWrap() : crt::Wrap::kNone;
  if (wrap == crt::Wrap::kScrolled) DoorWrite(kSettleWrap);
  crt::SetTextAttr(LocalAttr);
  crt::ClrEol();
  if (!DoorOpen) return;
  const int x = crt::WhereX(), y = crt::WhereY();
  if (UseAvatar) {
    EndAvatarInsertMode();
    if (wrap == crt::Wrap::kWrapped) SendRemoteText(AvatarCursorTo(x, y));
    SendRemoteText(kAvatarClearToEndOfLine);
  } else if (UseAnsi) {
    if (wrap == crt::Wrap::kWrapped) SendRemoteText(ShortestAnsiMove(x, y, x, y, false));
    SendRemoteText(kAnsiClearToEndOfLine);
  } else {
    while (crt::WhereX() < bios::kScreenColumns && WritePlainMove(" ")) {
    }
  }
}

void DoorRepeatChar(std::uint8_t character, std::uint8_t count) {
  if (UseAvatar && count >= 3) {
    const char seq[3] = {static_cast<char>(kAvatarRepeat), static_cast<char>(character),
                         static_cast<char>(count)};
    DoorWrite(std::string_view(seq, 3));
    return;
  }
  if (count > 0) DoorWrite(CharString(character, count));
}

void WriteScreenText(int column, int row, const ShortText& text) {
  // Rows 23 and 24 are the status line; anything else outside the screen is a program fault.
  if (row < 0 || row >= bios::kScreenRows || column < 0) runtime::RunError(255);
  int length = static_cast<int>(text.size());
  if (length > bios::kScreenColumns - column) length = bios::kScreenColumns - column;
  if (length <= 0) return;
  std::uint8_t* cell = VideoScreen() + row * bios::kScreenRowBytes + column * 2;
  for (int i = 0; i < length; ++i) {
    *cell++ = text[static_cast<std::size_t>(i)];
    *cell++ = LocalAttr;
  }
  bios::MarkScreenChanged();
}

void ResetTerminal() {
  state = TerminalState{};
}
