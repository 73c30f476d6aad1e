/*
 * Defines the door run's shared globals, which begin closed and empty.
 */
#include "door/run/door_run.h"

bool DoorOpen = false;
bool LocalMode = false;
ShortText ProgramDir;
ShortText StartDirAsReported;
ShortText StartDir;
