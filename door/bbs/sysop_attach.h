// Sysops attached from elsewhere: every running door can be attached by the sysop from any
// terminal (vorlap --attach N), which then shows the node's local screen, status rows
// included, and whose keys are local keys (F1 to F10, the Alt keys, typing). The host takes
// the views on a socket under the program's home directory (run\node<N>.sock; see
// platform/bios/attach_socket.h); the door program names that directory, the node is the
// drop files'.
//
// The node list of "vorlap --attach" shows the caller's name (EXITINFO.BBS offset 241) and
// what the caller is doing: the node's activity text (WriteNodeActivity), and until the door
// program writes one the kit's own (kDoorNodeActivity).
//
// When the socket cannot be had (a home directory that cannot be written, another door
// running on the same node) the log says why and the door goes on without attached views.
#pragma once

#include "base/short_text.h"

// The log line's start when no sysop can attach; the host's reason follows.
constexpr std::string_view kLogNoSysopAttach = "No sysop attach: ";

// Opens the node to attached sysops, with the socket under home_dir (a DOS directory).
// Door programs call it once the door run is open; before that it does nothing.
void OpenSysopAttach(const ShortText& home_dir);

// What the node list shows the caller doing: the text as the node activity module writes it
// (already cut to its 70 characters).
void DescribeNodeActivity(const ShortText& activity);
