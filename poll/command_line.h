// The vorlap program's command line. A BBS starts the door with the user flag as its one
// argument ("vorlap A3"); every argument that does not begin with "--" belongs to the door
// and is handed to it in its order. Options begin with "--" and take their value as the
// next argument or after "=" (--dropfile=PATH).
//
// How the BBS hands the door its caller (for a run of the door):
//   --dropfile PATH       the drop file to read, instead of looking in the start directory
//                         (a host path; its name says its kind: EXITINFO.BBS, DOOR32.SYS,
//                         DOOR.SYS, DORINFOn.DEF, in any case)
//   --stdio               the caller is on standard input and output (as FOSSIL_COM1=stdio)
//   --connect HOST:PORT   the door connects to the caller's line itself, a TCP connection
//                         with the bytes as they are (as FOSSIL_COM1=connect:HOST:PORT)
//   --connect unix:PATH   the same to a Unix stream socket (FOSSIL_COM1=connect:unix:PATH)
//   --charset cp437|utf8  what the caller's terminal speaks (any case; utf-8 too); without
//                         the option the variable VORLAP_CHARSET, else cp437
// --stdio and --connect win over FOSSIL_COM1 and over the port the drop file names, and make
// the call a remote one whatever the drop file says.
//
// The door's home, for a run of the door and for the sysop's options that use it:
//   --home DIR    the home directory as a Linux path, as VORLAP=DIR would name it
//
// The sysop's options, each an action that runs no door (one of them at a time):
//   --attach N    this terminal becomes a view of the door running on node N (1 to 255):
//                 its local screen and keyboard, until Ctrl-] (the door goes on)
//   --attach      the nodes whose door runs, with the caller and what they are doing
//   --init DIR    makes DIR a home: the sample VRAAG.DAT and the English VORLAP.STR
//   --results     the question, each answer's count, share and bar, the number of voters;
//                 with --json the same as one JSON object
//   --reset       a new poll: every count 0 (the file before kept as VRAAG.$$$), a new
//                 voter list, under the poll lock
//   --help        what the door is, how a BBS starts it and the environment it reads
//   --version     the program's name and version
// --help and --version are answered on standard output (exit code 0) before anything else
// happens: no terminal taken over, no BBS file read, the door not opened; either wins over
// the door's arguments and the other options.
//
// An option the program does not know, a wrong value, --stdio beside --connect, two of the
// sysop's actions, --json without --results, --home beside --init, or a door argument or
// option beside an option that runs no door is a usage error: the program says what is wrong
// and ends with exit code 2, without touching any BBS file. Reading the command line has no
// effects: main hands the line options to the host platform and the drop file to the door
// kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class CallerCharset { kCp437, kUtf8 };

struct CommandLine {
  enum class Action {
    kRunDoor,     // the door, with door_arguments
    kAttach,      // --attach N
    kListNodes,   // --attach alone
    kInit,        // --init DIR
    kResults,     // --results [--json]
    kReset,       // --reset
    kHelp,        // --help: HelpText()
    kVersion,     // --version: VersionText()
    kUsageError,  // error says what is wrong
  };
  Action action = Action::kRunDoor;
  std::uint8_t node = 0;  // kAttach: the node
  std::string error;      // kUsageError: the message, without the program's name
  std::string home;       // --home: the home directory, "" when not given
  std::string init_dir;   // kInit: the directory to make a home of
  bool json = false;      // kResults: as JSON
  // kRunDoor: the program's name (argv[0]) and the door's own arguments, as main hands them
  // to the door.
  std::vector<const char*> door_arguments;
  // kRunDoor: how the BBS hands the door its caller.
  std::string drop_file;
  bool stdio = false;
  std::string connect;  // HOST:PORT or unix:PATH
  CallerCharset charset = CallerCharset::kCp437;
};

// Reads argv[0 .. argc-1]; the pointers in door_arguments are argv's. charset_variable: the
// value of VORLAP_CHARSET ("" when it is not set).
CommandLine ReadCommandLine(int argc, const char* const* argv,
                            std::string_view charset_variable = "");

// The caller's COM1 line that the options name, in the FOSSIL_COM<n> form: "stdio",
// "connect:HOST:PORT", or "" when they name none.
std::string CallerLineOption(const CommandLine& command_line);

// What --help and --version print.
std::string_view HelpText();
std::string_view VersionText();
