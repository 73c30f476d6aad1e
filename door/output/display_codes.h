// The display-code interpreter: the stage of the output chain between the AVATAR filter and
// the two screens. Texts carry two families of codes:
//   - the kit's backquote codes (ColourCode): a backquote, a letter, arguments of digits,
//     "+", "-" and ",", and a colon: "`A14:" attribute 14, "`G1,1:" cursor home, "`E:" clear
//     to the end of the line, "`X+5:" five columns right, "``" one backquote;
//   - the BBS's control codes: Ctrl-F or Ctrl-K and one character standing for a value of
//     the caller or the system (name, minutes left, today's date ...) or an action (hang up,
//     colour, language text, show a file), and the single bytes Ctrl-A (wait for Enter),
//     Ctrl-G (bell at the caller), Ctrl-W (one second's pause), Ctrl-X command | (run it) and
//     Ctrl-Z (nothing).
//
// The interpreter is a parser: it reads no file, waits for nothing and draws nothing. Every
// effect of a code goes through the DisplayCodeActions installed, at the moment the code is
// complete, so the effect lands at its place in the text. The door's reset and the kit's
// unit start-up install the kit's actions (door/wiring/display_code_actions.h); tests install
// their own to record what each code asks for. Every code may be split over any number of
// writes: the state carries over.
//
// Two independent machines, one state each (a backquote always goes to the first, also
// inside a control-code collector; while a backquote code is open every byte goes to it):
//
//   Backquote codes      byte (upper-cased)                    answer, next state
//   kNone                `                                     -, kLetter
//   kLetter              A-H L S X Y                           -, kArguments
//                        `                                     "`", kNone
//                        any other                             "`" b, kNone
//   kArguments           + , - 0-9                             -, kArguments
//                        :                                     carry the code out, -, kNone
//                        any other                             the code and b, kNone
//   A code holds at most 10 characters (backquote first); once it is full, the letters,
//   digits, signs, commas and backquotes that follow are dropped until the colon.
//
//   Control codes        byte                                  action, next state
//   kText                Ctrl-A  1                             wait_for_enter
//                        Ctrl-F  6                             -, kAfterCtrlF
//                        Ctrl-G  7                             ring_caller_bell
//                        Ctrl-K  11                            -, kAfterCtrlK
//                        Ctrl-W  23                            pause
//                        Ctrl-X  24                            kCommand if command_code_allowed
//                        Ctrl-Z  26                            nothing
//                        any other                             answered as itself
//   kAfterCtrlF          c (a-z upper-cased)                   ctrl_f_value(c), kText
//   kAfterCtrlK          X (upper-cased)                       hang_up, kText
//                        [                                     -, kHexAttribute
//                        \                                     clear_to_end_of_line, kText
//                        ]                                     -, kTextNumber
//                        !                                     -, kFileName
//                        any other c                           ctrl_k_value(c), kText
//   kFileName            |                                     show_file(name), kText
//                        any other                             collected (up to 80)
//   kCommand             |                                     run_command(command), kText
//                        any other                             collected (up to 80)
//   kHexAttribute        the second hex digit (upper-cased)    set_attribute, kText
//   kTextNumber          the third digit (upper-cased)         language_text(number), kText
//
// Choices where the door's rules leave the outcome open: the codes D and G without a comma in
// their arguments are malformed and do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

// One number of a backquote code's arguments; a relative one ("+5", "-1", "+0") counts from
// the cursor.
struct CodeArgument {
  std::int32_t value = 0;
  bool relative = false;
  bool operator==(const CodeArgument&) const = default;
};

// The effects of the codes, one entry per kind. An entry left as it is does nothing (a value
// is then empty).
struct DisplayCodeActions {
  // ---- Backquote codes; numbers are used as bytes (their low 8 bits) ----
  // `A: the attribute, taken only for an ANSI or AVATAR caller; the caller's colour follows.
  void (*colour_code)(std::uint8_t attribute) = [](std::uint8_t) {};
  void (*text_background)(std::uint8_t colour) = [](std::uint8_t) {};  // `B
  // `D: the character count times.
  void (*repeat_char)(std::uint8_t character, std::uint8_t count) = [](std::uint8_t, std::uint8_t) {
  };
  void (*clear_to_end_of_line)() = [] {};                         // `E, Ctrl-K backslash
  void (*text_color)(std::uint8_t colour) = [](std::uint8_t) {};  // `F
  // `G column,row; `X column (the row +0); `Y row (the column +0).
  void (*move_cursor)(CodeArgument column, CodeArgument row) = [](CodeArgument, CodeArgument) {};
  void (*high_video)() = [] {};    // `H
  void (*low_video)() = [] {};     // `L
  void (*clear_screen)() = [] {};  // `S
  // ---- Control codes ----
  void (*wait_for_enter)() = [] {};    // Ctrl-A, on either keyboard
  void (*ring_caller_bell)() = [] {};  // Ctrl-G: at the caller only
  void (*pause)() = [] {};             // Ctrl-W: one second
  // Ctrl-X: whether the BBS lets display texts run commands.
  bool (*command_code_allowed)() = [] { return false; };
  void (*run_command)(const ShortText& command) = [](const ShortText&) {};  // Ctrl-X command |
  void (*hang_up)() = [] {};                                                // Ctrl-K X
  // Ctrl-K [ and two hex digits: the attribute, for every caller; the caller's colour follows.
  void (*set_attribute)(std::uint8_t attribute) = [](std::uint8_t) {};
  // Ctrl-K ] and three digits: the language text of that number.
  ShortText (*language_text)(std::uint16_t number) = [](std::uint16_t) { return ShortText(); };
  void (*show_file)(const ShortText& name) = [](const ShortText&) {};  // Ctrl-K ! name |
  // Ctrl-K and a value code (upper-cased); Ctrl-F and a value code (a-z upper-cased).
  ShortText (*ctrl_k_value)(std::uint8_t code) = [](std::uint8_t) { return ShortText(); };
  ShortText (*ctrl_f_value)(std::uint8_t code) = [](std::uint8_t) { return ShortText(); };
};

// The characters that follow the backquote in a code, compared upper-cased: the code letters
// A to H, L, S, X, Y and the argument characters "+", ",", "-" and the digits (the closing
// colon not among them). The door device measures a centred line with the same test.
bool IsColourCodeChar(std::uint8_t upper);

// The text to show in place of byte b: empty while a code is being collected or when a code
// yields nothing, else b itself, a plain-text rendering of a malformed backquote code or the
// value of a control code. Actions happen before it returns.
ShortText InterpretDisplayChar(std::uint8_t b);

// The bytes that mean something outside every code: the backquote and Ctrl-A, F, G, K, W, X
// and Z.
inline constexpr std::uint8_t kDisplayCodeBytes[] = {'`', 1, 6, 7, 11, 23, 24, 26};
// True outside every code, prefix and collector, where every other byte comes back from
// InterpretDisplayChar unchanged with nothing else done: the output chain passes a run of
// such bytes on whole.
bool DisplayCodesInPlainText();

// The actions the codes carry out from now on.
void InstallDisplayCodeActions(const DisplayCodeActions& actions);

// ---- A code left unfinished when the kit writes a message of its own ----

// Everything a code not yet complete has taken so far: a backquote code and its characters,
// a Ctrl-F or Ctrl-K prefix, a file name, command, hex attribute or text number collected.
struct PendingDisplayCode {
  enum class Backquote : std::uint8_t {
    kNone,       // no code open
    kLetter,     // the backquote taken; the code letter is next
    kArguments,  // the letter taken; arguments up to the colon
  };
  enum class Control : std::uint8_t {
    kText,          // no prefix, no collector
    kAfterCtrlF,    // the next byte names a caller value
    kAfterCtrlK,    // the next byte names a system value or action
    kFileName,      // Ctrl-K ! name |
    kCommand,       // Ctrl-X command |
    kHexAttribute,  // Ctrl-K [ and two hex digits
    kTextNumber,    // Ctrl-K ] and three digits
  };
  static constexpr std::size_t kCodeLimit = 10;       // backquote first
  static constexpr std::size_t kCollectorLimit = 80;  // a file name or command

  Backquote backquote = Backquote::kNone;
  BasicShortText<kCodeLimit> code;  // the backquote code so far, backquote first
  Control control = Control::kText;
  BasicShortText<kCollectorLimit> collected;  // what the control-code collector has taken
};

// Closes the code being collected without showing or doing anything of it, and answers what
// it had taken: the interpreter is back in plain text. The kit's own messages (warnings, the
// sysop keys' output, displays) start so, wherever the door program's text stopped (the poll
// leaves its answer prompt's colour code open on purpose), and ReopenDisplayCode gives the
// text its code back afterwards.
PendingDisplayCode ClosePendingDisplayCode();
// Puts a code closed by ClosePendingDisplayCode back: the text's next bytes go on with it.
void ReopenDisplayCode(const PendingDisplayCode& code);

// Back to a fresh program: no code, prefix or collector pending, and the actions given
// installed (the door's reset gives the kit's).
void ResetDisplayCodes(const DisplayCodeActions& actions);
