// The frame of one door run: the kit's unit start-up, StartDoor and the exit routine
// DoorShutdown, and the door-wide flags of the run.
#pragma once

#include "util/short_text.h"

// The door run is open (set by StartDoor once the BBS is detected).
extern bool DoorOpen;
// No caller line: the caller record's connection speed is 0.
extern bool LocalMode;

// The program file's directory, up to and including its last backslash.
extern ShortText ProgramDir;
// The drive and directory current at program start, as DOS reports it (no trailing
// backslash except for a root), for changing back to it at the end.
extern ShortText StartDirAsReported;
// The same with a trailing backslash: the first place where BBS files are looked for.
extern ShortText StartDir;
