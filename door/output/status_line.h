// The sysop's status line: the two bottom rows of the local screen (rows 24 and 25, 0-based
// 23 and 24), showing one of nine pages of facts about the caller and the call, or nothing.
// The rows are written straight into the video memory (WriteScreenText) and never sent to the
// caller. While a page shows, the door's text window is rows 1 to 23; with the line off it is
// the whole screen.
//
// The page shown is the caller record's status byte (EXITINFO.BBS offset 2263): 1 to 9 are
// pages, 10 is no status line, so the sysop finds the BBS's page in the door and the BBS gets
// back the page last chosen here. Whatever other value the BBS passed stays until the first
// page switch.
//
// Pages:
//   1 the call: name, location, speed, [EMSI], [PAGE ON/OFF], [Line:n]; security, minutes
//     left (at column 22, which the call watch rewrites in place), [SN], [RIP] or [ANSI]
//     and [AVT], [F9]=Help, and the blinking [WANTS CHAT] mark at column 56
//   2 phones, last and first call, times called, age and birth date
//   3 uploads, downloads and the four flag sets
//   4 last caller, total system calls, [Time:HH:MM] at column 67 (kept current by the call
//     watch), the next event and the caller's comment
//   5 messages posted, highest message read, the language name (ending at column 64), group,
//     netmail credit and handle
//   6 the status pages by function key: which F-key shows what (the sysop's summary of this
//     line; page 9 lists the Alt keys)
//   7 the caller's EMSI software (its last word, normally the version, on the second row) and
//     EMSI requests at the right edge, or "No EMSI session"
//   8 two blank rows in the status colour
//   9 the sysop's keys
// Every row is cut at 80 characters; a long field pushes those behind it to the right or off
// the row. A birth date that is not a valid MM-DD-YY date gives age 0, as does a birth year
// not below this year's last two digits.
#pragma once

#include <cstdint>

#include "door/records/exit_info.h"  // kStatusOff: the caller record's page byte with no page

// F1 to F10 pass the page + 10 (11 to 20): draw that page even when it is showing.
constexpr std::uint8_t kStatusForced = 10;

// The caller record's status page (EXITINFO.BBS offset 2263).
std::uint8_t StatusPage();
void SetStatusPage(std::uint8_t page);

// Attribute of the status rows: Config.RA status foreground (offset 1524) + 16 x background
// (offset 1525).
std::uint8_t StatusAttr();
// Attribute of the wants-chat mark: Config.RA foreground (offset 1528) + 16 x background
// (offset 1529) + 128 (blinking).
std::uint8_t WantsChatAttr();

// Shows page n. 1 to 10 select that page unless it is already showing (10 switches the status
// line off and gives the whole screen back to the door); 11 to 20 select page n - 10 and draw
// it even when it is showing; 0 and values above 20 do nothing. The door's cursor stays where
// it was, moved up to row 23 when the new window is rows 1 to 23; LocalAttr is kept.
void ShowStatusPage(std::uint8_t n);
// Draws the page that the caller record names again, even when it is showing (ShowStatusPage
// with StatusPage + 10): after a minute charged, a sysop prompt, a program, at start-up.
void RedrawStatusLine();

// The kit's unit start-up: a restored screen (after the DOS shell or a program) gets its
// status line back, the saved page drawn even when it is showing
// (door/output/screen_save.h RedrawStatusPage).
void StartStatusLine();

// Back to a fresh program. The status line keeps no state of its own (the page lives in the
// caller record, the colours in the Config.RA image); the redraw it installs at start is
// cleared by the screen save's reset.
void ResetStatusLine();
