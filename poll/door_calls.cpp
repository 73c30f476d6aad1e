#include "poll/door_calls.h"

#include "door/output/door_device.h"

namespace poll_door {

// Of the unit start-up, the kit offers the local console so far.
void StartKit() {
  InstallLocalConsole();
}

// Not offered by the kit yet: until then the run is not opened.
void OpenDoorRun() {}

}  // namespace poll_door
