// The door kit operations that the poll calls and that the kit does not offer yet, behind
// one small seam: each is wired to the kit in one line once the kit has it.
#pragma once

namespace poll_door {

// The kit's unit start-up (exit routine registered, ProgramDir and StartDir taken, sysop key
// table filled, the local console as standard output).
void StartKit();

// StartDoor: opens the door run, or ends the program.
void OpenDoorRun();

}  // namespace poll_door
