// One entry point that puts every piece of door-wide state (runtime, BIOS screen, DOS
// searches, the caller record, configuration images, queues, counters, hooks) back to that
// of a fresh program. Test fixtures call it before every case; each module keeps its own
// state and offers its own Reset, which this calls. A door program built on the kit keeps
// its own state and its own reset, which calls this one first.
#pragma once

void ResetDoorState();
