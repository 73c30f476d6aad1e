// The frame of one door run: the kit's unit start-up, StartDoor, which opens the run for the
// caller the BBS handed over, and the exit routine DoorShutdown, which every end of the
// program passes exactly once and which hands the caller back to the BBS.
//
// Every end passes DoorShutdown: the normal end (runtime::Halt), an end ordered from deep
// inside the kit (carrier lost, time used up, a sysop key, a fatal file error; also Halt), and
// a runtime error (runtime::RunError): an I/O error after a successful open with its DOS
// error number, out of memory (203), a fatal signal (216 for a protection fault, 200 for a
// division fault). The host's requests to end are served the same way: SIGTERM ends through
// the exit routine with exit code 0; SIGHUP (the sysop's terminal has gone) ends a local call
// likewise, while a remote call carries on without the local screen. A request that arrives
// while the exit routine already runs is not acted on, so it cannot cut the caller record's
// write-back short.
//
// The kit's entry points for a door program are the owning modules' operations themselves:
// ShowTextFile (door/bbs/text_file_display.h: file name, stop keys, option byte; answers a
// character); WriteLog (door/run/activity_log.h, a text of up to 255 characters);
// WriteNodeActivity (its text cut to 70 characters), RemoveNodeActivity, WritePageState and
// SysopAvailable (door/bbs/node_presence.h); FlagSetText and ToggleUserFlags
// (door/bbs/user_flags.h); FormatDate (only the first 8 characters of the date count) and
// GetLanguageText (door/bbs/language.h); ApplyLimits (door/run/bbs_config.h); DoorDelay
// (below).
#pragma once

#include <cstdint>
#include <string_view>

#include "util/short_text.h"

// The door run is open (set by StartDoor once the BBS is detected).
extern bool DoorOpen;
// No caller line: the caller record's connection speed is 0.
extern bool LocalMode;

// The program file's directory, up to and including its last backslash.
extern ShortText ProgramDir;
// The drive and directory current at program start, as DOS reports it (no trailing
// backslash except for a root; at most 80 characters), for changing back to it at the end.
extern ShortText StartDirAsReported;
// The same with a trailing backslash (at most 80 characters): the first place where BBS
// files are looked for. Empty when the start directory lies on no drive.
extern ShortText StartDir;

// Language texts 72 and 73, each between two CR LF: what the sysop's DOS shell key shows
// before and after the shell.
extern ShortText DosShellStartText;
extern ShortText DosShellEndText;

// The activity text of the node while the door program has written none of its own.
constexpr std::string_view kDoorNodeActivity = "Using a door created with TOLV v3.00";
constexpr std::size_t kStartDirLimit = 80;

// The kit's unit start-up; the program's main calls it once, after the multitasker
// detection and before the file helpers' start-up. Registers DoorShutdown as the exit
// routine and the handlers that turn host events, fatal signals and exhausted memory into
// ends of the program; makes the local console standard output; takes ProgramDir and
// StartDir; then runs each module's start function (node 1 and COM port 0, the display codes'
// file and command actions, no external program running, the status line's redraw after a
// restored screen, the sysop key table filled with the kit's keys and handlers enabled).
void StartKitUnits();

// Opens the door run, or ends the program (no BBS, EXITINFO.BBS missing, serial driver
// refused). Called once by the door program after its argument checks; a later call while
// the run is open does nothing. From its return on, standard output and input are
// DoorOutput and reach both screens.
void StartDoor();

// The exit routine. While the run is open: status line off with its page kept for the BBS,
// a runtime error logged, output drained, the serial port released, the language file
// closed, EXITINFO.BBS written back, the local console put back, the node's activity file
// removed. Always: the speaker silenced and the start directory made current again. Runs
// from runtime::Halt only.
void DoorShutdown();

// The program is ending because the host asked it to (SIGTERM); the log says so.
bool EndRequestedByHost();

// The call that keeps the door alive during DoorDelay (the input module's KeyAvailable, whose
// answer is not used), and what tells how many ticks from now the next poll can change
// anything (the input module's TicksUntilPollDue). The input module installs them at door
// start-up; none is installed at first or after ResetDoorRun.
using DoorDelayPoll = bool (*)();
using DoorDelayPollDue = std::uint32_t (*)();
// Installs the poll (nullptr for none) and when it is due (nullptr: every tick), and returns
// the poll it replaces.
DoorDelayPoll SetDoorDelayPoll(DoorDelayPoll poll, DoorDelayPollDue due = nullptr);

// Waits milliseconds. Before the door run is open (DoorOpen not set) this is a plain delay.
// Afterwards it waits (ms + 27) div 55 BIOS ticks (the nearest whole tick), running the poll
// and an idle pass (util/multitasker.h) on every pass; a wait across midnight, where the tick
// count starts again from 0, still ends once the time has passed. The idle pass lets the host
// sleep to the delay's end or the poll's next due tick, whichever comes first; the ticks
// are counted from the clock, so the delay ends at the same tick as with a pass every tick.
void DoorDelay(std::uint16_t milliseconds);

// Back to a fresh program: run not open, directories empty, shell texts empty, no host
// event seen, no handlers registered with the platform or the C++ runtime, no DoorDelay
// poll.
void ResetDoorRun();
