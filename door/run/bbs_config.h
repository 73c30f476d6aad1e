// The RemoteAccess configuration: finding the BBS, the Config.RA and Modem.RA images, the BBS
// system directory, and LIMITS.RA applied on a security change.
//
// Both images are read once at start and only read afterwards; a file shorter than its image
// leaves the rest as StartDoor prepared it (zeros and the defaults of
// PrepareConfigDefaults). Each file is looked for in the start directory first, then in the
// system directory. Only the first 6331 (Config.RA) and 1159 (Modem.RA) bytes of a longer
// file are read; the files themselves are never written.
#pragma once

#include <cstdint>

#include "door/run/records.h"
#include "util/short_text.h"

extern ConfigImage ConfigRecord;
extern ModemImage ModemRecord;
// The RemoteAccess system directory with a trailing backslash, or empty.
extern ShortText BbsSystemDir;

// Which BBS the door found: DetectBbs sets RemoteAccess when it finds a Config.RA, and
// ReadBbsConfig sets it back to none for a configuration older than RemoteAccess 2.00.
enum class BbsState : std::uint8_t { kNone, kRemoteAccess };
extern BbsState DetectedBbs;
// Config.RA was opened and read (chooses between DetectBbs's two messages).
extern bool ConfigWasRead;

// Finds the BBS: a directory entry Config.RA in the current directory, else in the directory
// named by the variable RA, then reads the configuration. When none is found or the
// configuration is too old, writes " \xFE No BBS system detected, halting !" or
// " \xFE Incompatible Remote Access version" on the local screen and ends the program with
// exit code 0.
void DetectBbs();

// Door start-up, before DetectBbs: Config.RA not read yet, both images zeros and the
// defaults of PrepareConfigDefaults in place.
void PrepareBbsConfig();

// The defaults that a short Config.RA leaves in place: the log file ProgramDir + "TOLV.LOG"
// and colour 7 for the status-line background and the chat-request mark's foreground.
// StartDoor calls it after zeroing the images and before DetectBbs.
void PrepareConfigDefaults();

// Sets BbsSystemDir, fills the two images, moves ExitInfoPath to the system directory on a
// single-line system, sets ConfigWasRead and sets DetectedBbs back to none for an old
// version. Messages for a Config.RA or Modem.RA that does not open go to standard output.
void ReadBbsConfig();

// Applies the LIMITS.RA entry for a new security level to the caller record: the entry with
// the highest level not above `level` gives the minutes left and the download limit for the
// caller's speed. The security level is set even when LIMITS.RA is missing. A partial
// entry at the end of LIMITS.RA is ignored.
void ApplyLimits(std::uint16_t level);

// Back to a fresh program: images zeroed, BbsSystemDir empty, flags cleared, state none.
void ResetBbsConfig();
