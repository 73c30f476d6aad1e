// The sysop's function keys: what the Alt keys, the cursor keys and the Alt-F keys do while
// a caller is in the door. Each handler fills one slot of the SysopKeyTable
// (door/input/sysop_key_table.h); the input poll (KeyAvailable) runs it the moment the sysop
// presses the key, from inside whatever the door is doing, with HandlersEnabled cleared and
// the stop keys emptied. None of these keys reaches the door's program as input.
//
//   Alt-Q      quit to the BBS (exit code 0, the caller record goes back)
//   Alt-O      paging options: H paging hours, O off, N on (PageStat.RA), ESC leaves it
//   Alt-S      change security: digits, backspace, Enter applies LIMITS.RA, ESC leaves it
//   Alt-G      a burst of 51 noise bytes to both screens
//   Alt-C      chat with the caller (door/console/sysop_chat.h)
//   Alt-H      hang up: lowers DTR (the call watch then ends the door on "Carrier lost.");
//              in local mode it ends the door at once
//   Alt-J      DOS shell: the command interpreter ("*C", or "*C*M" by Config.RA offset 3026)
//   Alt-L      lock out: security 0, the "LockOut" screen (or language text 37), the log
//              line, all time taken, DTR dropped, end
//   Alt-N      sysop next: toggles EXITINFO.BBS offset 1972, status page 1 redrawn
//   Up / Down  add or take a minute; taking the last one ends the door with language text 64
//   Alt-F1..10 the Config.RA sysop commands (offset 1552, 61 bytes apart): empty or "?..."
//              does nothing, "#name" shows display file name with more prompts, anything else
//              is run as a program after language text 473; either starts on a clear screen
//              (from the top left) and the door's screen comes back as it was afterwards, on
//              the local screen and on the caller's
//
// The paging and security prompts write on the two status rows (23 and 24, 0-based) and read
// the local keyboard directly, not through the input poll (ReadLocalKeyDirect,
// door/input/keyboard.h): their keys never reach the door's queues, but while they wait the
// call is watched as in every wait, so the caller's hang-up, the end of the caller's time,
// inactivity, SIGTERM and Alt-Q end the door in the middle of a prompt too, and a sysop's
// terminal that goes away answers ESC, which cancels the prompt. A minute charged meanwhile
// redraws the status line over the prompt, which shows again at the next key (security) or
// stays hidden until the choice (paging). An extended key reads there as a 0 (ignored) and
// then its scan code as a character, so Up (72, "H") chooses paging hours and Alt-N (49,
// "1") types the digit 1. When no status page is showing after the prompt, the two rows get
// back what they held before it, so the door's own text there is not left overwritten.
//
// Lock out takes the caller's whole time with no part of a minute charged on top: the ticks
// not yet charged are dropped first, since a minute charged with no time left would wrap
// the minutes left to 65535 and hand the locked-out caller back to the BBS with time.
#pragma once

#include <cstdint>

#include "door/input/sysop_key_table.h"

// The Config.RA sysop commands, Alt-F1 to Alt-F10.
constexpr std::uint8_t kSysopCommands = 10;

// ---- The handlers ----
void QuitToBbs();        // Alt-Q
void PagingOptions();    // Alt-O
void ChangeSecurity();   // Alt-S
void NoiseBurst();       // Alt-G
void HangUp();           // Alt-H
void DosShell();         // Alt-J
void LockOut();          // Alt-L
void ToggleSysopNext();  // Alt-N
void AddMinute();        // Up
void TakeMinute();       // Down
// Sysop command n (1 to 10; another n does nothing): Alt-Fn.
void RunSysopCommand(std::uint8_t n);

// One byte of the noise burst, drawn from 0 to 254 with a bias towards control characters
// and blanks; never 1, 6, 11, 12, 17, 19, 22, 23, 25, 26 or the backquote, which would start
// a code in the output chain or at the caller, and never 24, with which the display codes
// would run a command made of the noise that follows.
std::uint8_t NoiseByte();

// The kit's unit start-up, after it has emptied the table: fills the kit's slots of the
// SysopKeyTable with the handlers above; handlers may start.
void StartSysopKeys();

// Back to a fresh program: handlers enabled, the noise source at its start.
void ResetSysopKeys();
