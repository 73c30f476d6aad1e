// The poll's home: the directory of VRAAG.DAT, VORLAP.STR, VORLAP.LOG, the voter file, the
// poll lock and the attach sockets (run/). Found the same way by the door and by
// "vorlap --attach", so that the sysop's view finds the door's sockets:
//
//   1. the directory the command line names (--home DIR, set with SetHomeOption): a Linux
//      path, relative ones taken from the working directory;
//   2. else the variable VORLAP: a Linux path when it starts with "/" (VORLAP=/srv/vorlap),
//      else a DOS path as the door has always taken it (VORLAP=C:\SRV\VORLAP, through the
//      drive mappings);
//   3. else the program's own directory when it holds VRAAG.DAT (the DOS way);
//   4. else /var/lib/vorlap, where the package puts the poll, when it is there;
//   5. else there is no home, and the lookup says where it looked.
//
// --home DIR behaves exactly as VORLAP=DIR given as a Linux path. A home that is named (1, 2)
// and is not there is an error, not a reason to look further: the sysop meant that one.
// Host paths have no length limit: a home whose DOS form is longer than the door keeps it
// gets a drive letter of its own (dos::DosDirectoryOf), so that VORLAP.LOG still fits
// Config.RA's 60-character log field.
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"

// Where the package puts the poll's home.
constexpr std::string_view kPackageHome = "/var/lib/vorlap";

struct PollHome {
  std::string host;     // the home on the host (no trailing "/"); empty when there is none
  ShortText dos;        // its DOS name, ending in a backslash (HomeDir)
  std::string problem;  // why there is no usable home, in the sysop's words
};

// The --home DIR of the command line (empty: none).
void SetHomeOption(std::string_view directory);

// Finds the home as above. With writable (the door), a named home that is not there, or a
// home that this process cannot make files in, is a problem too (the door writes its log,
// votes and sockets there); without (--attach, which says itself what it finds there), a
// named home is taken as it is.
PollHome FindPollHome(bool writable);

// Puts the package's home elsewhere (tests).
void SetPackageHome(std::string_view directory);

// Back to a fresh program: no --home, the package's home in its place.
void ResetPollHome();
