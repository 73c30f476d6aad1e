/*
 * Turns each incoming byte into the text to show in its place, and calls an installed action when
 * a code is complete. InterpretDisplayChar hands the byte to one of two state machines,
 * BackquoteByte or ControlByte, which share one file-level state, so a code may arrive in pieces
 * over several calls. Both return to their idle state before acting, because an action may feed
 * more bytes through here. ClosePendingDisplayCode and ReopenDisplayCode bracket output that must
 * not fall into a half-read code.
 */
#include "door/output/display_codes.h"

#include <cstdint>

#include "util/text.h"

namespace {

constexpr std::uint8_t kBackquote = '`';
constexpr std::uint8_t kCodeEnd = ':';
constexpr std::uint8_t kCollectorEnd = '|';

// The single control bytes.
constexpr std::uint8_t kCtrlA = 1;   // wait for Enter
constexpr std::uint8_t kCtrlF = 6;   // a caller value follows
constexpr std::uint8_t kCtrlG = 7;   // bell at the caller
constexpr std::uint8_t kCtrlK = 11;  // a system value or action follows
constexpr std::uint8_t kCtrlW = 23;  // one second's pause
constexpr std::uint8_t kCtrlX = 24;  // command | follows
constexpr std::uint8_t kCtrlZ = 26;  // nothing

// A backquote code of at most 10 characters, backquote first; a file name or command of 80
// characters, two hex digits, three digits.
constexpr std::size_t kCodeLimit = PendingDisplayCode::kCodeLimit;
constexpr std::size_t kHexDigits = 2;
constexpr std::size_t kTextNumberDigits = 3;

using Backquote = PendingDisplayCode::Backquote;
using Control = PendingDisplayCode::Control;
using DisplayCodeState = PendingDisplayCode;

// One state serves the whole program, so bytes from every writer continue whatever code is open.
DisplayCodeState state;
DisplayCodeActions actions;

bool IsCodeLetter(std::uint8_t upper) {
  return (upper >= 'A' && upper <= 'H') || upper == 'L' || upper == 'S' || upper == 'X' ||
         upper == 'Y';
}
bool IsArgumentChar(std::uint8_t c) {
  return c == '+' || c == ',' || c == '-' || (c >= '0' && c <= '9');
}

// ---- Backquote codes ----

CodeArgument ParseArgument(const ShortText& text) {
  // The sign alone makes a number relative: "+0" means the cursor's own place, while "0" is an
  // absolute 0.
  return {TextValue(text), !text.empty() && (text[0] == '+' || text[0] == '-')};
}

// The two numbers of D and G, split at the first comma; false without a comma.
bool ParseArgumentPair(const ShortText& text, CodeArgument* first, CodeArgument* second) {
  // Only the first comma splits; a later one stays in the second argument's text. Neither output
  // is written when there is no comma.
  const std::size_t comma = text.Find(',');
  if (comma == ShortText::npos) return false;
  *first = ParseArgument(text.Sub(0, comma));
  *second = ParseArgument(text.Sub(comma + 1));
  return true;
}

// Keeps the low 8 bits, so 271 becomes 15 and -1 becomes 255.
std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// A complete code: its letter (upper-cased) and the arguments after it.
void CarryOutCode(std::uint8_t letter, const ShortText& arguments) {
  constexpr CodeArgument kWhereItIs{0, true};  // +0: the cursor's own column or row
  const CodeArgument number = ParseArgument(arguments);
  CodeArgument first, second;
  // BackquoteByte lets only the letters of IsCodeLetter through, and each has a case here; a
  // letter added there needs its case too.
  switch (letter) {
    case 'A':
      actions.colour_code(LowByte(number.value));
      break;
    case 'B':
      actions.text_background(LowByte(number.value));
      break;
    case 'C':
      break;  // centring: the door device has done it before the text was shown
    case 'D':
      if (ParseArgumentPair(arguments, &first, &second)) {
        actions.repeat_char(LowByte(first.value), LowByte(second.value));
      }
      break;
    case 'E':
      actions.clear_to_end_of_line();
      break;
    case 'F':
      actions.text_color(LowByte(number.value));
      break;
    case 'G':
      if (ParseArgumentPair(arguments, &first, &second)) actions.move_cursor(first, second);
      break;
    case 'H':
      actions.high_video();
      break;
    case 'L':
      actions.low_video();
      break;
    case 'S':
      actions.clear_screen();
      break;
    case 'X':
      actions.move_cursor(number, kWhereItIs);
      break;
    case 'Y':
      actions.move_cursor(kWhereItIs, number);
      break;
    default:
      break;
  }
}

// Leaves the control machine alone, so a collector that was open around the backquote code goes on
// collecting afterwards.
void CloseCode() {
  state.code.clear();
  state.backquote = Backquote::kNone;
}

// The open code is shown as typed, followed by the byte that ended it.
ShortText EndCodeAsText(std::uint8_t after) {
  // The copy goes into a ShortText because state.code may already hold its 10 characters, and the
  // ending byte must still be shown after them. It has to be taken before CloseCode empties the
  // code.
  ShortText text(state.code);
  text += after;
  CloseCode();
  return text;
}

ShortText BackquoteByte(std::uint8_t b) {
  const std::uint8_t upper = UpCase437(b);
  switch (state.backquote) {
    case Backquote::kNone:  // b is the backquote
      state.code = ShortText::Char(b);
      state.backquote = Backquote::kLetter;
      return {};
    case Backquote::kLetter:
      if (IsCodeLetter(upper)) {
        state.code += b;
        state.backquote = Backquote::kArguments;
        return {};
      }
      if (b == kBackquote) {  // two backquotes show one
        CloseCode();
        return ShortText::Char(kBackquote);
      }
      return EndCodeAsText(b);
    case Backquote::kArguments:
      if (b == kCodeEnd) {
        // Letter and arguments are copied out first, since CloseCode clears them, and the code is
        // closed before its action so that anything the action writes starts outside it.
        const std::uint8_t letter = UpCase437(state.code[1]);
        const ShortText arguments = state.code.Sub(2);
        CloseCode();
        CarryOutCode(letter, arguments);
        return {};
      }
      // Letters and backquotes are tolerated only once the code is full. "`A1234567890:" keeps
      // "`A12345678", whose number 12345678 has the low byte 78; "`A1B" is not full, so there the
      // B ends the code as text.
      if (IsArgumentChar(b) ||
          (state.code.size() == kCodeLimit && (IsColourCodeChar(upper) || b == kBackquote))) {
        state.code += b;  // a full code drops it
        return {};
      }
      return EndCodeAsText(b);
  }
  return {};
}

// ---- Control codes ----

void StartCollector(Control collector) {
  state.collected.clear();
  state.control = collector;
}

// The collector is closed before its action, since a shown file's or a command's own output
// passes this interpreter again.
ShortText TakeCollected() {
  const ShortText collected(state.collected);
  state.collected.clear();
  state.control = Control::kText;
  return collected;
}

ShortText SingleControlByte(std::uint8_t b) {
  switch (b) {
    case kCtrlA:
      actions.wait_for_enter();
      return {};
    case kCtrlF:
      state.control = Control::kAfterCtrlF;
      return {};
    case kCtrlG:
      actions.ring_caller_bell();
      return {};
    case kCtrlK:
      state.control = Control::kAfterCtrlK;
      return {};
    case kCtrlW:
      actions.pause();
      return {};
    case kCtrlX:
      // When commands are not allowed only the Ctrl-X itself disappears: no collector opens, and
      // the command's characters and its bar show as ordinary text.
      if (actions.command_code_allowed()) StartCollector(Control::kCommand);
      return {};
    case kCtrlZ:
      return {};
    default:
      return ShortText::Char(b);
  }
}

ShortText CtrlKCode(std::uint8_t code) {
  // Must come before the switch, as StartCollector sets the next state itself and would otherwise
  // be overwritten.
  state.control = Control::kText;
  switch (code) {
    case 'X':
      actions.hang_up();
      return {};
    case '[':
      StartCollector(Control::kHexAttribute);
      return {};
    case '\\':
      actions.clear_to_end_of_line();
      return {};
    case ']':
      StartCollector(Control::kTextNumber);
      return {};
    case '!':
      StartCollector(Control::kFileName);
      return {};
    default:
      return actions.ctrl_k_value(code);  // empty outside the table: the pair vanishes
  }
}

// Changes a to z only, unlike UpCase437: byte 84h stays as it is after Ctrl-F but becomes 8Eh
// after Ctrl-K.
std::uint8_t UpperAsciiLetter(std::uint8_t b) {
  return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

ShortText ControlByte(std::uint8_t b) {
  switch (state.control) {
    case Control::kText:
      return SingleControlByte(b);
    case Control::kAfterCtrlF:
      // Back to plain text before the value is asked for, so the prefix covers exactly one byte.
      state.control = Control::kText;
      return actions.ctrl_f_value(UpperAsciiLetter(b));
    case Control::kAfterCtrlK:
      return CtrlKCode(UpCase437(b));
    case Control::kFileName:
      if (b == kCollectorEnd) {
        // A bar straight after the prefix gives an empty name; characters past the collector's 80
        // are dropped while it still waits for the bar.
        actions.show_file(TakeCollected());
      } else {
        state.collected += b;
      }
      return {};
    case Control::kCommand:
      if (b == kCollectorEnd) {
        actions.run_command(TakeCollected());
      } else {
        state.collected += b;
      }
      return {};
    case Control::kHexAttribute:
      state.collected += UpCase437(b);
      // Counts bytes, not valid digits: "1g" also completes the code, and gives attribute 1.
      if (state.collected.size() == kHexDigits) actions.set_attribute(HexValue(TakeCollected()));
      return {};
    case Control::kTextNumber:
      state.collected += UpCase437(b);
      // The third byte closes the collector whatever it is, and the language text is returned in
      // its place.
      if (state.collected.size() < kTextNumberDigits) return {};
      return actions.language_text(static_cast<std::uint16_t>(TextValue(TakeCollected())));
  }
  return {};
}

// Ties the header's byte list to the constants used here; callers pass runs without these bytes on
// whole, so a code byte that differed would be shown instead of interpreted.
static_assert(kDisplayCodeBytes[0] == kBackquote && kDisplayCodeBytes[1] == kCtrlA &&
              kDisplayCodeBytes[2] == kCtrlF && kDisplayCodeBytes[3] == kCtrlG &&
              kDisplayCodeBytes[4] == kCtrlK && kDisplayCodeBytes[5] == kCtrlW &&
              kDisplayCodeBytes[6] == kCtrlX && kDisplayCodeBytes[7] == kCtrlZ);

}  // namespace

bool IsColourCodeChar(std::uint8_t upper) {
  return IsArgumentChar(upper) || IsCodeLetter(upper);
}

bool DisplayCodesInPlainText() {
  // Both machines must be idle, since a backquote code can be open inside a collector.
  return state.control == Control::kText && state.backquote == Backquote::kNone;
}

ShortText InterpretDisplayChar(std::uint8_t b) {
  // The backquote machine goes first even inside a file name: in "C:\TXT\`F14:NEWS" the colour is
  // set and the name collected is "C:\TXT\NEWS". Text from a malformed code is returned for
  // showing and does not join the name.
  if (b == kBackquote || state.backquote != Backquote::kNone) return BackquoteByte(b);
  return ControlByte(b);
}

void InstallDisplayCodeActions(const DisplayCodeActions& installed) {
  // The pending state is kept, so a code already begun finishes with the new actions.
  actions = installed;
}

PendingDisplayCode ClosePendingDisplayCode() {
  const PendingDisplayCode pending = state;
  state = DisplayCodeState{};
  return pending;
}

void ReopenDisplayCode(const PendingDisplayCode& code) {
  // Replaces the whole state, so anything left open since the close is discarded.
  state = code;
}

void ResetDisplayCodes(const DisplayCodeActions& installed) {
  state = DisplayCodeState{};
  actions = installed;
}
