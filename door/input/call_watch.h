// The call watch: the door's watch on the caller's line and the caller's time. There is no
// timer interrupt of the door's own; the watch runs at every poll of the input
// (KeyAvailable, door/input/keyboard.h), and the door polls the input in every wait and
// after every piece of output, so it runs many times a second while the door waits.
//
// One pass (CallWatch):
//   - reads the BIOS tick count and adds the ticks since the previous reading to the
//     caller's used ticks and to the keyboard's inactivity count (UpdateTicks);
//   - outside local mode ends the door when the carrier is gone: "Carrier lost." in the log,
//     nothing written to the caller, exit code 0 through the exit routine. A caller who has
//     vanished (DCD dropped, the other side of a pty or socket closed) is carrier loss too;
//     the FOSSIL driver reports it as no carrier, so the first pass after it ends the door;
//   - charges each whole minute (1092 ticks) to the caller record (EXITINFO.BBS offset 1293
//     minutes left down, offset 721 minutes used up), calls MinuteHandler, redraws the status
//     page that is showing, and ends the door when the minutes left reach 0 or wrap above
//     60000;
//   - keeps status page 1's minutes and [WANTS CHAT] mark and page 4's clock current,
//     rewriting only that field.
//
// Midnight: the BIOS count starts again from 0; the one reading interval that spans it is
// not charged. A gap of more than 65535 ticks between two readings counts modulo 65536.
//
// The caller's minutes (EXITINFO.BBS offsets 1293 and 721) are the watch's: the sysop's keys
// and a new security level change them through the verbs below.
//
// The sysop's chat: while SysopChatRunning is raised (BeginSysopChatTime to EndSysopChatTime)
// no ticks are charged to the caller and none count as keyboard inactivity; the chat's key
// waits go on running the watch, so carrier loss still ends the door there.
//
// External programs: while ExternalProgramRunning is raised no ticks are charged to the
// caller. Nothing polls the input while the program runs, so the runner brackets the
// program with BeginExternalProgramTime and EndExternalProgramTime, which takes the closing
// reading before it lowers the flag: the time spent in the sysop's program is then neither
// charged to the caller nor counted as keyboard inactivity.
#pragma once

#include <cstdint>

// One minute of BIOS timer ticks (about 18.2 a second).
constexpr std::uint16_t kTicksPerMinute = 1092;
// The door ends when the minutes left reach 0 or wrap to more than this.
constexpr std::uint16_t kMostMinutesLeft = 60000;

// The BIOS tick count at the previous UpdateTicks; 0: no reading yet.
extern std::int32_t& LastTickReading;
// Ticks not yet charged to the caller as a whole minute.
extern std::uint16_t& UsedTicks;
// Raised for as long as an external program runs (BeginExternalProgramTime to
// EndExternalProgramTime).
extern bool& ExternalProgramRunning;

// Raised for as long as the sysop chats with the caller (BeginSysopChatTime to
// EndSysopChatTime).
extern bool& SysopChatRunning;

// Called with the caller's minutes left after each minute charged. nullptr: none.
using MinuteHook = void (*)(std::uint16_t minutes_left);
extern MinuteHook& MinuteHandler;

// The door's own MinuteHandler: with 1 to 3 minutes left writes language text 65 ("WARNING
// -- Time remaining:"), the minutes, text 40 ("minutes"), "!", a bell and a line end; at 0
// writes text 64 ("Sorry, daily time limit exceeded -- call back tomorrow.") and a line end
// and waits until the caller has been sent everything. Other counts: nothing.
void DefaultMinuteHandler(std::uint16_t minutes_left);

// Reads the BIOS tick count and adds the ticks since the previous reading to the inactivity
// count and (unless an external program runs) to UsedTicks. The first reading, and the one
// that sees the count smaller than before (midnight), only take the reading.
void UpdateTicks();

// One pass of the watch, as above. May end the program.
void CallWatch();

// The BIOS ticks from now (at least 1) until the next tick at which a pass of the watch can
// change anything when nothing else happens meanwhile (no key, no change on the line, no
// sysop key): at once while the carrier is gone, the next minute charged, page 4's clock due, page
// 1's field out of date (at once), and around midnight the day's last tick and the ticks after it
// whose readings count nothing (the BIOS count starts again at 0). Ticks are counted from the
// clock, so a wait that runs the watch only at these ticks charges exactly what a pass every tick
// would. At most one minute of ticks.
std::uint32_t TicksUntilWatchDue();
// The BIOS ticks from now (at least 1) until a reading adds this many ticks to what the last
// reading counted: when a count the watch feeds (the keyboard's inactivity) reaches a mark.
std::uint32_t TicksUntilCounted(std::uint16_t ticks);

// Gives the caller that many minutes (negative: takes them), one at a time, each step
// followed by a pass of the watch. Minutes left and used move in opposite directions.
void AdjustTime(std::int16_t minutes);

// The sysop's take-a-minute key: exactly one minute is charged now, a part of a minute
// already counted dropped (the used ticks become one minute), by one pass of the watch with
// its warnings and, at 0 minutes left, the end of the door.
void ChargeMinuteNow();

// Lock-out: the caller's whole time is taken (minutes left 0, minutes used grown by as much),
// one minute at a time as AdjustTime does, with no part of a minute charged on top: the
// ticks not yet charged are dropped first, since a minute charged with no time left would
// wrap the minutes left to 65535 and hand the locked-out caller back to the BBS with time.
void TakeAllMinutes();

// The external-program runner, around the program. Begin raises ExternalProgramRunning.
// End, once the program has returned, takes a tick reading without charging the caller,
// starts the keyboard's inactivity count again from 0 and lowers the flag unless a program
// begun before is still running, so the program's run costs the caller nothing.
void BeginExternalProgramTime();
void EndExternalProgramTime();

// Around the sysop's chat. Begin takes a reading (the time before the chat is charged as
// usual) and raises SysopChatRunning; End takes the closing reading without charging it,
// starts the keyboard's inactivity count again from 0 and lowers the flag.
void BeginSysopChatTime();
void EndSysopChatTime();

// BIOS ticks since a key was last waiting; the call watch adds to it (CountInactiveTicks), a
// poll that finds a key waiting and the end of an external program's time set it (and the
// mark) to 0 (RestartInactivity).
extern std::uint16_t& InactivityTicks;
// InactivityTicks at the last inactivity check that fired.
extern std::uint16_t& InactivityMark;

// The ticks of each reading are added to the inactivity count (wrapping at 16 bits); after
// an external program or a chat, and whenever the keyboard finds a key waiting, the count
// starts again from 0, mark included.
void CountInactiveTicks(std::uint16_t ticks);
void RestartInactivity();

// The kit's unit start-up: no external program running.
void StartCallWatch();

// Back to a fresh program: no reading, nothing used, no program running, no chat, no minute
// handler, nothing shown on the status line yet.
void ResetCallWatch();
