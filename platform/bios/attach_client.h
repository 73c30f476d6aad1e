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
// ListNodes prints one line for each node whose door runs under the home directory: the
// node, the caller, what the caller is doing, and how many sysops are attached.
//
// Both write their messages to standard error and answer the program's exit code: 0 when
// the view ended as asked or the list was printed, 1 when the node could not be reached or
// refused (no door there, another Unix user's node, no terminal to show it on).
#pragma once

#include <string>

namespace platform {

// The key that detaches: Ctrl-] (29).
constexpr unsigned char kDetachKey = 29;

int AttachToNode(const std::string& home, int node);
int ListNodes(const std::string& home);

}  // namespace platform
