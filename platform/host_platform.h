// The host platform: the real Linux machine behind the platform seam (ncurses terminal,
// FOSSIL ports from FOSSIL_COM<n>, DESQview absent, poll()-based idle wait, process exit).
// The local screen's views are the terminal and the sysops attached over the door's attach
// socket (platform/bios/sysop_views.h); the idle wait serves that socket too, and every end
// of the program removes it.
//
// Signals: every signal whose default action would end the process is taken, so that no
// signal ends the door without its exit routine (and the caller record's write-back):
//   - SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
//     SIGIO (SIGPOLL), SIGSTKFLT, SIGPWR and the real-time signals ask the program to end;
//   - SIGHUP says the sysop's terminal has gone (the terminal is then no longer used);
//   - SIGABRT, SIGTRAP and SIGSYS ask the program to end when another process sends them;
//     raised by the program itself (abort, a breakpoint, a refused system call) they are a
//     fault as below;
//   - SIGPIPE and SIGXFSZ are ignored: the write to a closed line or past the file size
//     limit fails with its error (EPIPE, EFBIG), which the caller of the write handles;
//   - SIGSEGV, SIGBUS, SIGILL and SIGFPE are faults: they give the terminal back and call the
//     handler set with platform::SetFatalErrorHandler (216, or 200 for SIGFPE, and the
//     faulting address); without one, or when it returns, the process dies of the signal.
// The requests are only noted by the handlers; the idle wait and Delay pass them on with
// platform::DeliverHostEvent as soon as their wait returns. A hang-up seen on the terminal's
// descriptor counts as SIGHUP. SIGKILL and SIGSTOP cannot be taken; the signals whose
// default is to stop, continue or do nothing keep their defaults.
#pragma once

#include <memory>

#include "platform/fossil/host_fossil.h"
#include "platform/platform.h"

namespace platform {

// Creates the host platform and installs it, for the rest of the process. argv0 is the
// program's own path; line what the command line says of the caller's line. With the caller
// on standard input and output (CallerOnStandardIoRequested) there is no local terminal,
// descriptors 0 and 1 become /dev/null and the FOSSIL driver keeps copies of them as COM1,
// and SIGHUP is the caller's hang-up. Every inherited descriptor above 2 is first marked
// close-on-exec (platform/inherited_descriptors.h). Standard error stays the BBS's: the process
// end writes what the door has to tell the sysop (runtime::SayAtEnd) there, after the terminal
// is given back; when standard error is the caller's line itself (one pseudo-terminal as
// descriptors 0, 1 and 2), to the system log instead ("vorlap", journalctl -t vorlap), never
// to the caller. The same holds for a remote call the door finds no line for
// (Platform::CallerMayBeOnTerminal), when standard error is a terminal or a socket that is
// standard input or output too: the caller may be there unannounced.
void InstallHostPlatform(const char* argv0, HostLineOptions line = {});

// The host platform with a chosen terminal, for tests and measured runs: ncurses on the tty
// open at tty_fd (terminfo name term_type, nullptr for $TERM), or no terminal when tty_fd
// is -1. Installs the signal handlers; destroying it puts the previous ones back. The
// caller installs it with platform::Install.
std::unique_ptr<Platform> MakeHostPlatform(int tty_fd, const char* term_type = nullptr);

}  // namespace platform
