// Terminal emulation: the screen operations that the door and the display codes call — set
// colours, move the cursor, clear the screen or the end of the line, repeat a character. Each
// acts on the local screen and sends the matching sequence to the caller in the caller's form
// (AVATAR, ANSI or plain text), kept as short as the form allows. While DoorOpen is clear they
// act on the local screen only. They stand on both_screens.h (the attributes, the writes to
// each screen), which comes with this header; the AVATAR filter (avatar_filter.h) and the
// output chain's driver (door_device.h) stand on them.
//
// Text attribute (PC form): bits 0-2 foreground, bit 3 intensity, bits 4-6 background, bit 7
// blink; colours 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey.
//
// Text area: columns 1 to 80; rows 1 to 25 while the status line is off, 1 to 23 while a
// status page is shown (rows 24 and 25 then belong to the status line, and the local window
// is rows 1 to 23). A local cursor move outside the text area is ignored; the caller still
// gets the sequence that was built.
//
// Plain-text callers: DoorGotoXY and DoorClrEol move the cursor by writing line ends, spaces
// and backspaces to standard output. Each loop ends as soon as a write leaves the local cursor
// where it was (output stopped by a stop key, a target outside the window), so it never hangs.
// A plain-text caller gets no attribute code: its screen is cleared with a form feed alone.
//
// After a character lands in the last column the local cursor has gone on to the next row (and
// at the text area's bottom the area has scrolled), as a PC and most BBS terminals wrap. A
// terminal that wraps late (VT100, xterm, PuTTY and most modern clients) still holds its cursor
// in column 80 until the next character comes. So the next cursor move or clear to the end of
// the line is sent so that both kinds end at the same place: as an absolute position (ANSI
// ESC[row;colH, AVATAR Ctrl-V Ctrl-H), or, where the local screen has scrolled or a plain-text
// caller must go down, after a blank and a backspace written at the new row's start, which
// make either kind of terminal wrap. Everywhere else the shortest sequences stay.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "door/output/both_screens.h"
#include "door/records/exit_info.h"
#include "platform/bios/bios.h"

// The door's share of the local screen (bios::kScreenColumns x bios::kScreenRows cells):
// while a status page is shown, the status line takes the last two rows (24 and 25) and the
// text area is rows 1 to 23.
constexpr int kStatusLineRows = 2;
constexpr int kTextRowsWithStatusLine = bios::kScreenRows - kStatusLineRows;  // 23
// The status line's two rows, 0-based as video memory and WriteScreenText count them.
constexpr int kStatusFirstRow = kTextRowsWithStatusLine;  // 23
constexpr int kStatusSecondRow = kStatusFirstRow + 1;     // 24

// A status page is shown (StatusPage, EXITINFO.BBS offset 2263, below 10).
bool StatusLineShown();
// The last row of the text area: 23 while the status line is shown, else 25.
int TextAreaBottom();

// Brings the caller's screen to LocalAttr, sending only the parts that changed.
void SendColour();
// Foreground := the low four bits of colour, blink := colour >= 16; background kept.
void DoorTextColor(std::uint8_t colour);
// Background := colour mod 8; the other bits kept.
void DoorTextBackground(std::uint8_t colour);
void DoorLowVideo();
void DoorHighVideo();
// Moves the cursor on both screens (column 1..80, row 1..25, 1..23 with the status line).
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
// Clears both screens (attribute 3), then shows the node's message file NODE<n>.RA once on a
// multi-line system and deletes it.
void DoorClrScr();
// Clears from the cursor to the end of the line on both screens.
void DoorClrEol();
// Clears both screens at once: LocalAttr and RemoteAttr 3, the local text area cleared, the
// caller's screen cleared in the caller's form (ANSI ESC[0;36m ESC[2J ESC[H; AVATAR Ctrl-V
// Ctrl-A 3 Ctrl-L; plain text a form feed). DoorClrScr and the AVATAR Ctrl-L use it.
void ClearBothScreens();
// Shows the character count times on both screens (three bytes to an AVATAR caller).
void DoorRepeatChar(std::uint8_t character, std::uint8_t count);

// Writes the text straight into the local video memory at column 0..79, row 0..24, each
// character with the current local attribute (LocalAttr), in the video segment found at start
// (util/multitasker.h VideoScreen): how the sysop's status line is drawn. The text is cut so
// that it does not pass column 79. Nothing goes to the caller, the cursor stays where it is
// and nothing scrolls. A row above 24 (or a negative row or column) ends the program with
// runtime error 255.
void WriteScreenText(int column, int row, const ShortText& text);

// Back to a fresh program: no node message being shown.
void ResetTerminal();
