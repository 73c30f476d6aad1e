#include "door/output/avatar_filter.h"

#include <algorithm>

#include "door/output/both_screens.h"
#include "door/output/terminal.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// AvatarFilterState{}. The names below are its fields.
struct AvatarFilterState {
  BasicShortText<kAvatarBufferSize> buffer;
  bool repeating_pattern = false;
};
AvatarFilterState state;

// The bytes that open a sequence.
constexpr std::uint8_t kCtrlL = 12;  // clear screen
constexpr std::uint8_t kCtrlV = 22;  // a command follows
constexpr std::uint8_t kCtrlY = 25;  // repeat a character
constexpr std::uint8_t kEsc = 27;

// The command byte after Ctrl-V.
enum Command : std::uint8_t {
  kSetAttribute = 1,      // a
  kBlinkOn = 2,           //
  kCursorUp = 3,          //
  kCursorDown = 4,        //
  kCursorLeft = 5,        //
  kCursorRight = 6,       //
  kClearToEndOfLine = 7,  //
  kCursorTo = 8,          // row, column
  kInsertModeOn = 9,      //
  kScrollAreaUp = 10,     // n, top, left, bottom, right
  kScrollAreaDown = 11,   // n, top, left, bottom, right
  kClearArea = 12,        // a, rows, columns
  kFillArea = 13,         // a, c, rows, columns
  kDeleteChar = 14,       //
  kRepeatPattern = 25,    // k, k pattern bytes, n
};

// The bytes of a sequence not yet complete; empty in plain text.
BasicShortText<kAvatarBufferSize>& buffer = state.buffer;

static_assert(kAvatarOpeners[0] == kCtrlL && kAvatarOpeners[1] == kCtrlV &&
              kAvatarOpeners[2] == kCtrlY);

bool OpensSequence(std::uint8_t b) {
  return b == kCtrlL || b == kCtrlV || b == kCtrlY;
}

// What the buffer holds, judged by its first byte (Ctrl-L, Ctrl-Y) or its second (Ctrl-V).
enum class Completion { kIncomplete, kComplete, kNotACommand, kTooLong };

// The length of a whole sequence, from the table; 0 while it is not known yet.
std::size_t SequenceLength() {
  switch (buffer[0]) {
    case kCtrlL:
      return 1;
    case kCtrlY:
      return 3;
    default:
      break;
  }
  if (buffer.size() < 2) return 0;
  switch (buffer[1]) {
    case kSetAttribute:
      return 3;
    case kBlinkOn:
    case kCursorUp:
    case kCursorDown:
    case kCursorLeft:
    case kCursorRight:
    case kClearToEndOfLine:
    case kInsertModeOn:
    case kDeleteChar:
      return 2;
    case kCursorTo:
      return 4;
    case kScrollAreaUp:
    case kScrollAreaDown:
      return 7;
    case kClearArea:
      return 5;
    case kFillArea:
      return 6;
    case kRepeatPattern:
      return buffer.size() < 3 ? 0 : std::size_t{buffer[2]} + 4;
    default:
      return 0;
  }
}

Completion Judge() {
  if (buffer[0] == kCtrlV && buffer.size() == 2 &&
      !((buffer[1] >= kSetAttribute && buffer[1] <= kDeleteChar) || buffer[1] == kRepeatPattern)) {
    return Completion::kNotACommand;
  }
  const std::size_t length = SequenceLength();
  if (length > kAvatarBufferSize) return Completion::kTooLong;
  return length != 0 && buffer.size() == length ? Completion::kComplete : Completion::kIncomplete;
}

int CursorColumn() {
  return crt::CursorColumn() + 1;
}
int CursorRow() {
  return crt::CursorRow() + 1;
}

// The local cursor moved by one step; a step out of the text area is ignored by the console.
void StepCursor(int dx, int dy) {
  crt::GotoXY(crt::WhereX() + dx, crt::WhereY() + dy);
}

// Scrolls the area up or down n lines inside a window of its own (n = 0 clears it); the
// door's window and cursor are put back afterwards.
void ScrollArea(bool up, std::uint8_t lines, int top, int left, int bottom, int right) {
  auto corner = [](int value, int limit) { return std::min(std::max(value, 1), limit); };
  top = corner(top, TextAreaBottom());
  bottom = corner(bottom, TextAreaBottom());
  left = corner(left, bios::kScreenColumns);
  right = corner(right, bios::kScreenColumns);
  if (left > right || top > bottom) return;
  const int window_left = crt::WindowLeft(), window_top = crt::WindowTop();
  const int window_right = crt::WindowRight(), window_bottom = crt::WindowBottom();
  const int column = CursorColumn(), row = CursorRow();
  crt::SetTextAttr(LocalAttr);
  crt::Window(left, top, right, bottom);
  if (lines == 0) {
    crt::ClrScr();
  } else if (up) {
    crt::GotoXY(1, bottom - top + 1);
    for (int i = 0; i < lines; ++i) LocalConsoleWrite("\r\n");
  } else {
    crt::GotoXY(1, 1);
    for (int i = 0; i < lines; ++i) crt::InsLine();
  }
  crt::Window(window_left, window_top, window_right, window_bottom);
  crt::GotoXY(column - window_left + 1, row - window_top + 1);
}

// Fills the block of rows x columns whose top left corner is the cursor, straight in screen
// memory, cut to the text area; the cursor stays.
void FillArea(std::uint8_t attribute, std::uint8_t character, int rows, int columns) {
  SetBothAttributes(attribute);
  const int column = CursorColumn();
  const int row = CursorRow();
  if (column + columns > bios::kScreenColumns + 1) columns = bios::kScreenColumns - column;
  const int bottom = TextAreaBottom();
  if (row + rows > bottom + 1) rows = bottom - row;
  if (rows <= 0 || columns <= 0) return;
  std::uint8_t* screen = VideoScreen();
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* cell = screen + (row - 1 + r) * bios::kScreenRowBytes + (column - 1) * 2;
    for (int c = 0; c < columns; ++c) {
      *cell++ = character;
      *cell++ = attribute;
    }
  }
  bios::MarkScreenChanged();
}

// The cells right of the cursor move one to the left; column 80 becomes a blank.
void DeleteChar() {
  std::uint8_t* line = VideoScreen() + crt::CursorRow() * bios::kScreenRowBytes;
  const int from = crt::CursorColumn();
  std::copy(line + (from + 1) * 2, line + bios::kScreenRowBytes, line + from * 2);
  line[bios::kScreenRowBytes - 2] = ' ';
  line[bios::kScreenRowBytes - 1] = RemoteAttr;
  bios::MarkScreenChanged();
}

// True while a pattern is being repeated through the chain.
bool& repeating_pattern = state.repeating_pattern;

// The k pattern bytes, n times through the whole output chain as ordinary text. A pattern
// repeat met while a pattern is being repeated is dropped: the repeated bytes can spell a new
// repeat of themselves, which would nest without end (a display file could crash the door),
// and even a bounded nesting multiplies to billions of bytes. For the same reason a sequence
// that the repeated bytes leave open ends with them: completed by the next byte of text, it
// could be a repeat of the same bytes again, leaving the same sequence open, and so on for
// every byte written after it.
void RepeatPattern(const BasicShortText<kAvatarBufferSize>& seq) {
  if (repeating_pattern) return;
  const std::size_t length = seq[2];
  const std::string_view pattern = seq.view().substr(3, length);
  const std::uint8_t times = seq[3 + length];
  repeating_pattern = true;
  struct Done {
    ~Done() {
      repeating_pattern = false;
      buffer.clear();
    }
  } done;
  for (int i = 0; i < times; ++i) DoorWrite(pattern);
}

// Bytes that a caller without AVATAR must not get as a character: the two screens would show
// them differently (ESC starts a sequence at the caller, the others are AVATAR codes).
bool ShowsDifferentlyWithoutAvatar(std::uint8_t c) {
  return c == kEsc || c == kCtrlL || c == kCtrlV || c == kCtrlY;
}

// Ctrl-Y c n: c n times on the local screen; the AVATAR caller gets the three bytes, any
// other caller the characters.
void RepeatChar(std::uint8_t character, std::uint8_t count) {
  if (!UseAvatar && ShowsDifferentlyWithoutAvatar(character)) return;
  for (int i = 0; i < count; ++i) LocalConsoleWrite(character);
  if (UseAvatar) {
    const char seq[3] = {static_cast<char>(kCtrlY), static_cast<char>(character),
                         static_cast<char>(count)};
    SendRemoteText(std::string_view(seq, 3));
  } else if (count > 0) {
    SendRemoteText(CharString(character, count));
  }
}

// A cursor command of a text for a caller without AVATAR: where the AVATAR caller's cursor
// would go (a place outside the text area leaves it where it is), reached the caller's way.
void MoveCursorTo(int column, int row) {
  if (column < 1 || column > bios::kScreenColumns || row < 1 || row > TextAreaBottom()) return;
  DoorGotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

// A Ctrl-V command of a text for an ANSI or plain-text caller: colours, moves and the clear to
// the end of the line as the caller's form has them; what it cannot show is dropped.
void TranslateCommand(const BasicShortText<kAvatarBufferSize>& seq) {
  switch (seq[1]) {
    case kSetAttribute:
      SetLocalAttr(seq[2] & 0x7F);
      SendColour();
      break;
    case kBlinkOn:
      SetLocalAttr(LocalAttr | 0x80);
      SendColour();
      break;
    case kCursorUp:
      MoveCursorTo(crt::WhereX(), crt::WhereY() - 1);
      break;
    case kCursorDown:
      MoveCursorTo(crt::WhereX(), crt::WhereY() + 1);
      break;
    case kCursorLeft:
      MoveCursorTo(crt::WhereX() - 1, crt::WhereY());
      break;
    case kCursorRight:
      MoveCursorTo(crt::WhereX() + 1, crt::WhereY());
      break;
    case kClearToEndOfLine:
      DoorClrEol();
      break;
    case kCursorTo:
      MoveCursorTo(seq[3], seq[2]);
      break;
    default:
      break;  // insert mode, scroll, clear and fill area, delete character
  }
}

// Carries out a complete Ctrl-V command for an AVATAR caller on the local screen and passes it
// on as it stands.
void CarryOutForAvatarCaller(const BasicShortText<kAvatarBufferSize>& seq) {
  AvatarInsertMode = false;
  switch (seq[1]) {
    case kSetAttribute:
      SetBothAttributes(seq[2] & 0x7F);
      break;
    case kBlinkOn:
      SetBothAttributes(LocalAttr | 0x80);
      break;
    case kCursorUp:
      StepCursor(0, -1);
      break;
    case kCursorDown:
      StepCursor(0, 1);
      break;
    case kCursorLeft:
      StepCursor(-1, 0);
      break;
    case kCursorRight:
      StepCursor(1, 0);
      break;
    case kClearToEndOfLine:
      crt::SetTextAttr(LocalAttr);
      crt::ClrEol();
      break;
    case kCursorTo:
      crt::GotoXY(seq[3], seq[2]);
      break;
    case kInsertModeOn:
      AvatarInsertMode = true;
      break;
    case kScrollAreaUp:
    case kScrollAreaDown:
      ScrollArea(seq[1] == kScrollAreaUp, seq[2], seq[3], seq[4], seq[5], seq[6]);
      break;
    case kClearArea:
      FillArea(seq[2] & 0x7F, ' ', seq[3], seq[4]);
      break;
    case kFillArea:
      FillArea(seq[2], seq[3], seq[4], seq[5]);
      break;
    case kDeleteChar:
      DeleteChar();
      break;
    default:
      break;
  }
  // The caller's terminal carries the command out from where its cursor stands.
  if (seq[1] != kSetAttribute && seq[1] != kBlinkOn) ForgetLastColumnWrap();
  SendRemoteText(seq);
}

// Carries out a complete sequence on the local screen and passes it to the caller in the
// caller's form.
// REQUIRES: the buffer has already been emptied (a pattern repeat writes through the chain).
void CarryOut(const BasicShortText<kAvatarBufferSize>& seq) {
  if (seq[0] == kCtrlY) {
    RepeatChar(seq[1], seq[2]);
  } else if (seq[0] == kCtrlL) {
    ClearBothScreens();
  } else if (seq[1] == kRepeatPattern) {
    RepeatPattern(seq);  // nothing of the sequence itself goes to the caller
  } else if (UseAvatar) {
    CarryOutForAvatarCaller(seq);
  } else {
    TranslateCommand(seq);
  }
}

// A Ctrl-V and a byte outside the table: ordinary text, but for a caller without AVATAR the
// Ctrl-V (and a second Ctrl-V) is left out.
BasicShortText<2> NotACommandAsText() {
  if (UseAvatar) return BasicShortText<2>(buffer);
  if (buffer[1] == kCtrlV) return {};
  return BasicShortText<2>::Char(buffer[1]);
}

}  // namespace

bool AvatarInPlainText() {
  return buffer.empty();
}

BasicShortText<2> AvatarFilter(std::uint8_t b) {
  if (buffer.empty() && !OpensSequence(b)) return BasicShortText<2>::Char(b);
  buffer += b;
  switch (Judge()) {
    case Completion::kIncomplete:
      return {};
    case Completion::kComplete: {
      const BasicShortText<kAvatarBufferSize> seq = buffer;
      buffer.clear();
      CarryOut(seq);
      return {};
    }
    case Completion::kNotACommand: {
      const BasicShortText<2> text = NotACommandAsText();
      buffer.clear();
      return text;
    }
    case Completion::kTooLong:
      // A pattern that cannot be held: the sequence is dropped, and what follows is text.
      buffer.clear();
      return {};
  }
  return {};
}

PendingAvatarSequence ClosePendingAvatarSequence() {
  PendingAvatarSequence pending{buffer, repeating_pattern};
  buffer.clear();
  repeating_pattern = false;
  return pending;
}

void ReopenAvatarSequence(const PendingAvatarSequence& sequence) {
  buffer = sequence.bytes;
  repeating_pattern = sequence.repeating_pattern;
}

void ResetAvatarFilter() {
  state = AvatarFilterState{};
}
