// The vorlap program's command line. A BBS starts the door with the user flag as its one
// argument ("vorlap A3"); every argument that does not begin with "--" belongs to the door
// and is handed to it in its order. The sysop's options begin with "--":
//
//   --attach N    this terminal becomes a view of the door running on node N (1 to 255):
//                 its local screen and keyboard, until Ctrl-] (the door goes on)
//   --attach      the nodes whose door runs, with the caller and what they are doing
//
// An option the program does not know, a wrong value, or a door argument beside an option
// that runs no door is a usage error: the program says what is wrong and ends with exit
// code 2, without touching any BBS file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine {
  enum class Action {
    kRunDoor,     // the door, with door_arguments
    kAttach,      // --attach N
    kListNodes,   // --attach alone
    kUsageError,  // error says what is wrong
  };
  Action action = Action::kRunDoor;
  std::uint8_t node = 0;  // kAttach: the node
  std::string error;      // kUsageError: the message, without the program's name
  // kRunDoor: the program's name (argv[0]) and the door's own arguments, as main hands them
  // to the door.
  std::vector<const char*> door_arguments;
};

// Reads argv[0 .. argc-1]; the pointers in door_arguments are argv's.
CommandLine ReadCommandLine(int argc, const char* const* argv);
