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
// Codes act through the screen operations of terminal.h the moment they are complete, so
// their effect lands at their place in the text. Every code may be split over any number of
// writes: the collectors carry over.
//
// Two independent machines: the backquote code being collected (PendingCode, backquote
// first) and the control-code state, which is plain text, a Ctrl-F or Ctrl-K prefix, or one
// of the four collectors (file name, command, hex attribute, text number). A backquote always
// goes to the backquote machine first, also inside a collector.
//
// Choices where the door's rules leave the outcome open: the codes D and G without a comma in
// their arguments are malformed and do nothing.
#pragma once

#include <cstdint>

#include "util/short_text.h"

// Collector capacities: a file name or command of 80 characters, two hex digits, three digits.
constexpr std::size_t kPendingNameSize = 80;
constexpr std::size_t kPendingCodeSize = 10;

// The text to show in place of byte b: empty while a code is being collected or when a code
// yields nothing, else b itself, a plain-text rendering of a malformed backquote code or the
// value of a control code. Actions happen before it returns.
ShortText InterpretDisplayChar(std::uint8_t b);

// True when byte b would come back unchanged with nothing else done: the output chain's
// shortest path for plain text.
bool DisplayCodePassesThrough(std::uint8_t b);

// The actions that other modules carry out, wired in by them (default: do nothing).
// Ctrl-K ! name |: show the display file (ShowTextFile with stop keys "sS" and paging on, or
// inside a text file being shown with no stop keys and that display's paging).
using ShowFileCodeAction = void (*)(const ShortText& name);
extern ShowFileCodeAction ShowFileCode;
// Ctrl-X command |: run the command (RunExternal). The interpreter saves the whole local
// screen, clears it, calls this and restores the screen around it.
using RunCommandCodeAction = void (*)(const ShortText& command);
extern RunCommandCodeAction RunCommandCode;

// Back to a fresh program: no code, prefix or collector pending. The two actions are wiring,
// not door state, and stay.
void ResetDisplayCodes();
