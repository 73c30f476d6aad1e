// The host platform: the real Linux machine behind the platform seam (ncurses terminal,
// FOSSIL ports from FOSSIL_COM<n>, DESQview absent, poll()-based idle wait, process exit).
// The local screen's views are the terminal and the sysops attached over the door's attach
// socket (platform/bios/sysop_views.h); the idle wait serves that socket too, and every end
// of the program removes it.
//
// Signals: SIGPIPE is ignored. SIGTERM and SIGINT ask the program to end, SIGHUP says the
// sysop's terminal has gone (the terminal is then no longer used); the handlers only note
// the signal, and the idle wait and Delay pass it on with platform::DeliverHostEvent as soon
// as their wait returns. A hang-up seen on the terminal's descriptor counts as SIGHUP.
// SIGSEGV, SIGBUS, SIGILL and SIGFPE give the terminal back and call the handler set with
// platform::SetFatalErrorHandler (216, or 200 for SIGFPE, and the faulting address); without
// one, or when it returns, the process dies of the signal.
#pragma once

#include <memory>

#include "platform/fossil/host_fossil.h"
#include "platform/platform.h"

namespace platform {

// Creates the host platform and installs it, for the rest of the process. argv0 is the
// program's own path; line what the command line says of the caller's line. With the caller
// on standard input and output (CallerOnStandardIoRequested) there is no local terminal,
// descriptors 0 and 1 become /dev/null and the FOSSIL driver keeps copies of them as COM1,
// and SIGHUP is the caller's hang-up.
void InstallHostPlatform(const char* argv0, HostLineOptions line = {});

// The host platform with a chosen terminal, for tests and measured runs: ncurses on the tty
// open at tty_fd (terminfo name term_type, nullptr for $TERM), or no terminal when tty_fd
// is -1. Installs the signal handlers; destroying it puts the previous ones back. The
// caller installs it with platform::Install.
std::unique_ptr<Platform> MakeHostPlatform(int tty_fd, const char* term_type = nullptr);

}  // namespace platform
