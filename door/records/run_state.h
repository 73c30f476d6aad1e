// The state of the door run that every floor of the kit reads: whether the run is open,
// whether the call is local, the program's and the start directories, the DOS shell key's
// texts, and DoorDelay, the door's own wait. StartDoor (door/wiring/door_run.h) sets it; the
// modules above read it from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"

// The door run is open (set by StartDoor once the BBS is detected).
extern bool& DoorOpen;
// No caller line: the caller record's connection speed is 0.
extern bool& LocalMode;

// The program file's directory, up to and including its last backslash.
extern ShortText& ProgramDir;
// The drive and directory current at program start, as DOS reports it (no trailing
// backslash except for a root; at most 80 characters), for changing back to it at the end.
extern ShortText& StartDirAsReported;
// The same with a trailing backslash (at most 80 characters): the first place where BBS
// files are looked for. Empty when the start directory lies on no drive.
extern ShortText& StartDir;

// Language texts 72 and 73, each between two CR LF: what the sysop's DOS shell key shows
// before and after the shell.
extern ShortText& DosShellStartText;
extern ShortText& DosShellEndText;

// The activity text of the node while the door program has written none of its own.
constexpr std::string_view kDoorNodeActivity = "Using a door created with TOLV v3.00";
constexpr std::size_t kStartDirLimit = 80;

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

// The host asked the program to end (SIGTERM), and it is ending on that: the log has said so
// (the wiring's host event handler notes it), so the line's end need not say more.
void NoteEndRequestedByHost();
bool EndRequestedByHost();

// Back to a fresh program: run not open, directories empty, shell texts empty, no DoorDelay
// poll, no end requested.
void ResetRunState();
