// The frame of one door run: the kit's unit start-up, StartDoor and the exit routine
// DoorShutdown, and the door-wide flags of the run.
#pragma once

// The door run is open (set by StartDoor once the BBS is detected).
extern bool DoorOpen;
// No caller line: the caller record's connection speed is 0.
extern bool LocalMode;
