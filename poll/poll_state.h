// One entry point that puts the poll door's whole state back to that of a fresh program: the
// door kit's (ResetDoorState) and the poll's own (the question file, the screen texts). The
// kit knows nothing of the poll, so the poll's tests and fuzz targets call this in place of
// ResetDoorState.
#pragma once

void ResetPollState();
