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
// ShowTextFile (door/display/text_file_display.h: file name, stop keys, option byte; answers a
// character); WriteLog (door/records/activity_log.h, a text of up to 255 characters);
// WriteNodeActivity (its text cut to 70 characters), RemoveNodeActivity, WritePageState and
// SysopAvailable (door/bbs/node_presence.h); FlagSetText and ToggleUserFlags
// (door/bbs/user_flags.h); FormatDate (only the first 8 characters of the date count) and
// GetLanguageText (door/bbs/language.h); ApplyLimits (door/records/bbs_config.h); DoorDelay
// (door/records/run_state.h).
#pragma once

#include "door/records/run_state.h"

// The kit's unit start-up; the program's main calls it once, after the multitasker
// detection and before the file helpers' start-up. Registers DoorShutdown as the exit
// routine and the handlers that turn host events, fatal signals and exhausted memory into
// ends of the program; makes the local console standard output; takes ProgramDir and
// StartDir; then runs each module's start function (node 1 and COM port 0, the display codes'
// file and command actions, no external program running, the status line's redraw after a
// restored screen, the sysop key table filled with the kit's keys and handlers enabled).
void StartKitModules();

// The hooks through which a floor of the kit calls the one above it, installed by the unit
// start-up and by every reset of the door state, so that they are in place in every test
// case as in the program: the key input that output serves the call through
// (door/output/both_screens.h DoorDeviceKeys) and the log's date in the caller's language
// (door/records/activity_log.h). (The display codes' actions, the third such hook, come with
// their own reset.)
void InstallFloorHooks();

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

// Back to a fresh program: no host event seen, no handlers registered with the platform or
// the C++ runtime. (The run state has its own reset, ResetRunState.)
void ResetDoorRun();
