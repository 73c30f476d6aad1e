// The local ANSI interpreter: the last stage of the output chain. Every byte that goes to the
// caller is shown on the local screen through it; the ANSI sequences among those bytes (ESC,
// "[", up to 100 parameters of 0 to 255, a final byte) are carried out on the local screen.
// It writes through the local share of both_screens.h and uses no other stage.
//
//   ESC            a sequence begins (also inside one)
//   "["            parameters and their count cleared
//   digits, ";"    the current parameter grows; ";" moves on to the next one
//   H f            cursor to (2nd, 1st), 0 counting as 1
//   A B C D        cursor up / down / right / left (default 1)
//                  (every move stops at the text area's edges, as a terminal's cursor does)
//   s u            save / restore the cursor
//   J K            clear the text area (parameter 2 only) / clear to the end of the line
//   L M            insert / delete lines (default 1)
//   m              the SGR parameters applied to LocalAttr; RemoteAttr follows
//   any other      no action; the sequence ends
// A parameter that would pass 255 counts as 255 and the sequence goes on to its final byte, as
// the caller's terminal takes it (255 is past every edge of the screen and more lines than it
// has, and no colour or clear has a number above 47), so both screens swallow the same
// sequence. Parameters
// beyond the 100th are dropped and the sequence still completes with the first 100. Only "["
// clears the parameters, so a final byte right after ESC acts on what the last sequence left.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAnsiParameterLimit = 100;

void LocalAnsiPut(std::uint8_t b);
// LocalAnsiPut for each of the bytes in order; the text between sequences goes to the local
// console as a run.
void LocalAnsiPutRun(const std::uint8_t* bytes, std::size_t size);

// True when the interpreter is between sequences (b would simply be shown).
bool LocalAnsiInText();

// Back to a fresh program: not in a sequence, parameters, count and saved cursor zero.
void ResetLocalAnsi();
