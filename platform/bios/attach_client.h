// The sysop's side of an attach: "vorlap --attach N" and "vorlap --attach".
//
// AttachToNode makes the terminal where it is typed a view of node N's door (the door's
// attach socket under the home directory, attach_socket.h): the door's 80 x 25 local
// screen, status rows included, drawn as the local console draws it (the same ncurses
// renderer, code page 437 as Unicode, PC colours), and the sysop's keys sent to the door as
// local keys, decoded as the local console decodes them (F1 to F10, the Alt keys, typing).
// The first sysop to attach types; a later one watches (a key then only rings the bell) until
// the typing one goes. Ctrl-] detaches and leaves the door running; so does closing the
// terminal (or SIGTERM). When the door ends, the view ends with it.
//
// Both look for the doors under the home directory given (the door's own home lookup) when
// doors have run there (it has a run directory); otherwise under the home of every running
// door of this Unix user (attach_socket.h, RunningDoorHomes), so a door whose home the
// sysop's shell does not know is still found. When none is, the message names every run
// directory looked in.
//
// ListNodes prints one line for each running node: the node, the caller, what the caller is
// doing, how many sysops are attached, and the home when it is not the one given.
//
// The view's first frame, and every change of role, shows a note on the screen's top row
// (until the next key): Ctrl-] detaches, and whether this sysop types or watches. Alt-J and
// Alt-F1..Alt-F10 run a program on the node's own terminal, which a view cannot show: they
// are not sent, and a note says they need the sysop's own terminal (the door and the
// caller see nothing of them). Text from the socket is shown as code page 437 glyphs only,
// never as control characters.
//
// Both write their messages to standard error and answer the program's exit code: 0 when
// the view ended as asked or the list was printed, 1 when the node could not be reached or
// refused (no door there, another Unix user's node, no terminal to show it on).
#pragma once

#include <string>

namespace platform {

// The key that detaches: Ctrl-] (29).
constexpr unsigned char kDetachKey = 29;

class HostTerminal;

// open_terminal: a terminal already open to show the view on (tests); nullptr for the
// sysop's terminal (HostTerminal::OpenDefault).
int AttachToNode(const std::string& home, int node, HostTerminal* open_terminal = nullptr);
int ListNodes(const std::string& home);

// A connected socket to node's door, looked for as above; -1 with the message (every run
// directory looked in) when none answers.
int ConnectToNodeOfThisUser(const std::string& home, int node, std::string* reason);

}  // namespace platform
