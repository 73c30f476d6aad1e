#include "poll/door_calls.h"

namespace poll_door {

// Not offered by the kit yet: until then these do nothing.
void StartKit() {}
void OpenDoorRun() {}
void ShowStatusPage(std::uint8_t) {}

}  // namespace poll_door
