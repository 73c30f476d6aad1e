// Running another program in the middle of a call: the sysop's DOS shell, a sysop command
// of Config.RA and a command named in a display code (Ctrl-X command |) all come here.
//
// The command is the program's file name, a blank and its parameters, with the BBS's
// switches (an asterisk and a letter, either case) anywhere in it:
//   *B speed (EXITINFO.BBS offset 0, 0 on a local call)   *C COMSPEC
//   *F first name, *L last name (offset 241; the whole name when it has no blank)
//   *G 1 for an ANSI caller, else 0    *N node number    *P COM port of DorInfo1.Def
//   *R user record number (offset 1299, signed)          *T minutes left (offset 1293)
//   *H nothing; the serial port stays open while the program runs
//   *# nothing; afterwards the caller's wants-chat flag (offset 1317) is cleared
//   *U nothing; the next characters up to a blank, at most 8, are taken out of the command
//      and shown as the node's status description in UserOn.BBS, with status 255, while
//      the program runs
//   *! *0 *1 *A *D *M nothing
// An asterisk before any other character, or at the end, stays as it is. Each replacement
// is cut to 40 characters and the command to 255; the walk goes on after an inserted text,
// so a switch inside a replacement (a name holding "*C") is never expanded.
//
// Around the program: the caller record goes back to EXITINFO.BBS before it and is read
// again after it (the program's changes, such as the caller's time, are taken over); the
// status line is hidden and then redrawn; the program runs in StartDir and the directory
// current before comes back; UserOn.BBS carries the node status; the serial port is closed
// for the program (unless *H) and opened again in every case; the inactivity count starts
// again; the time the program ran is not charged to the caller (a tick reading is taken
// just before ExternalProgramRunning is lowered).
//
// On this host there is no shell in between: the name (up to the first blank, leading blanks
// removed) is the program file, resolved like any DOS name, and the rest after that blank is
// split on blanks into the program's arguments (dos::Exec). A caller's name or other data put
// in by a switch can therefore never start a program or a second command; at most a name
// holding blanks gives the program more arguments, as the DOS command tail would. The local
// terminal is handed to the program for its run. DOS's memory shrink and regrow around the
// program and the hand-back of interrupt vectors have nothing to do on this host.
//
// A program that cannot be started (missing, not executable) is not reported: the door
// carries on. Its exit code is not looked at. A failure to change to StartDir or back ends
// the program with a runtime error (the DOS error number).
#pragma once

#include <cstdint>

#include "base/short_text.h"

// Longest text one switch puts into the command.
constexpr std::size_t kSwitchTextLimit = 40;
// Longest node status description taken by *U.
constexpr std::size_t kStatusTextLimit = 8;
// UserOn.BBS node status shown while a *U program runs.
constexpr std::uint8_t kExternalProgramStatus = 255;

// The command with its switches expanded, and what the switches asked for.
struct ExpandedCommand {
  ShortText command;
  bool keep_port_open = false;    // *H
  bool clear_wants_chat = false;  // *#
  bool show_node_status = false;  // *U
  BasicShortText<kStatusTextLimit> node_status_text;
};
ExpandedCommand ExpandSwitches(const ShortText& command);

// Expands the switches and runs the command as described above. Whether the program ran,
// and its exit code, are not reported.
void RunExternal(const ShortText& command);

// The sysop's DOS shell: "*C", or "*C*M" when Config.RA offset 3026 is set. The DOS shell
// key's handler calls RunDosShell between its screen save and restore.
ShortText DosShellCommand();
void RunDosShell();
