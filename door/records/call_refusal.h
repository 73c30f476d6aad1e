// The one way the door says that it cannot serve a call (no home, a question file that cannot
// be read, a drop file that cannot be read, no line to the caller, a vote that cannot be
// stored), so that the sysop never meets a door that "flashes and returns":
//
//   - one line "vorlap: " + the reason on standard error, where a BBS keeps what a door says
//     and where a sysop who runs the door in a terminal sees it. It is written as the program
//     ends, once the local screen has given the terminal back, so it stays on the screen
//     (runtime::SayAtEnd); when standard error is the caller's own line, the host writes it
//     to the system log instead (platform/host_platform.h);
//   - the same reason as one line of the log (known once StartDoor has looked for the BBS);
//   - CallerRefusalText as one line to the caller, when the door run is open, so that the
//     caller never looks at a blank screen, with a moment to read it before the BBS takes over.
//
// The exit code stays 0: the BBS goes on with the caller. The reason names the file or
// directory in the host's terms and the system's reason ("cannot read
// /srv/vorlap/VRAAG.DAT: No such file or directory").
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"
#include "platform/dos/dos.h"

// The line the caller gets; the door program sets its own (the poll: "The poll is not
// available right now.", or VORLAP.STR line 9). Empty: no line.
extern ShortText& CallerRefusalText;

// Says the reason as above and ends the program with exit code 0.
[[noreturn]] void RefuseCall(std::string_view reason);

// Says the reason on standard error only: before the log has its name (no BBS detected).
void SayOnStandardError(std::string_view reason);

// Says the reason on standard error and in the log, without the caller's line and without
// ending the program: for a failure after which the door goes on or tells the caller in its
// own words (a vote that was not stored).
void ReportFailure(std::string_view reason);

// "cannot read the drop file /srv/bbs/node1/DOOR32.SYS: No such file or directory (error 2)".
std::string CannotReadDropFile(const std::string& host_path, dos::Error error);

// Back to a fresh program: no caller line.
void ResetCallRefusal();
