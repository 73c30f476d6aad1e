// The vorlap program: the door that a RemoteAccess BBS starts as "vorlap <FLAG>".
#include "door/run/door_run.h"
#include "platform/host_platform.h"
#include "poll/poll_program.h"
#include "util/files.h"
#include "util/multitasker.h"

int main(int argc, char** argv) {
  platform::InstallHostPlatform(argv[0]);
  // The unit start-ups, in the order the program's units start: multitasker and video
  // segment, the door kit, the file helpers.
  DetectMultitasker();
  StartKitUnits();
  StartFileHelpers();
  // Ends the program through the runtime's Halt on every way out.
  RunPoll(argc, argv);
}
