#include "door/run/door_run.h"

bool DoorOpen = false;
bool LocalMode = false;
