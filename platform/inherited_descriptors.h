// The descriptors a BBS leaves open when it starts the door: its listening socket, the
// caller's socket, its node lock files. At start every descriptor above 2 is marked
// close-on-exec, so that no program the door starts (the sysop's shell, the BBS's sysop
// commands) gets any of them; none is closed, read or changed otherwise, so the BBS's own
// hold on them stays as it was. The caller's line, once the FOSSIL driver takes it
// (telnet:FD, raw:FD, a DOOR32.SYS handle), is kept open across exec again, as the BBS
// handed it over.
//
// The mark is the descriptor's own flag (FD_CLOEXEC), not the open file's: the BBS, which
// shares the open files, is not touched by it.
#pragma once

namespace platform {

// Marks every open descriptor above 2 close-on-exec. Called once, first thing at start.
void MarkInheritedDescriptorsCloseOnExec();

// The descriptor stays open across exec (the caller's line).
void KeepAcrossExec(int fd);

}  // namespace platform
