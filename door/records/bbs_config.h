// The RemoteAccess configuration: finding the BBS, the Config.RA and Modem.RA images, the BBS
// system directory, and LIMITS.RA applied on a security change.
//
// Both images are read once at start and only read afterwards; a file shorter than its image
// leaves the rest as StartDoor prepared it (zeros and the defaults of
// PrepareConfigDefaults). Each file is looked for in the start directory first, then in the
// system directory. Only the first 6331 (Config.RA) and 1159 (Modem.RA) bytes of a longer
// file are read; the files themselves are never written.
//
// A BBS without RemoteAccess configuration (a caller with DOOR32.SYS, DOOR.SYS or DORINFOn.DEF
// and no Config.RA to be found) runs on built-in defaults instead (UseBuiltInConfiguration):
// the log is BuiltInLogFile in the full line form, the texts are the kit's English defaults,
// the sysop can be paged all day. Node files (UserOn.BBS, UserDoes.<node>, PageStat.RA,
// NODE<node>.RA) are kept only when the variable RA names a RemoteAccess system directory;
// the paging state then lives in memory for the run. When a Config.RA is there, such a
// caller runs on it as a RemoteAccess caller would.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"
#include "door/records/records.h"

extern ConfigImage& ConfigRecord;
extern ModemImage& ModemRecord;
// The RemoteAccess system directory with a trailing backslash, or empty.
extern ShortText& BbsSystemDir;

// Which BBS the door found: DetectBbs sets RemoteAccess when it finds a Config.RA, built-in
// defaults for another BBS's drop file without one, and ReadBbsConfig sets it back to none
// for a configuration older than RemoteAccess 2.00.
enum class BbsState : std::uint8_t { kNone, kRemoteAccess, kBuiltInDefaults };
extern BbsState& DetectedBbs;
// Config.RA was opened and read (chooses between DetectBbs's two messages).
extern bool& ConfigWasRead;

// Finds the BBS: a directory entry Config.RA in the current directory, else in the directory
// named by the variable RA, and the caller's drop file (door/records/drop_files.h); then reads the
// configuration, or takes the built-in one. When there is neither a drop file nor a
// Config.RA, or the configuration is too old, writes " \xFE No BBS system detected, halting !"
// or " \xFE Incompatible Remote Access version" on the local screen and ends the program with
// exit code 0.
void DetectBbs();

// The log file of a BBS without RemoteAccess configuration; the door program names it (the
// poll: VORLAP.LOG in its home directory). Empty: ProgramDir + "TOLV.LOG".
extern ShortText& BuiltInLogFile;
// The default log's name in ProgramDir.
constexpr std::string_view kDefaultLogName = "TOLV.LOG";

// The configuration of a BBS without RemoteAccess configuration, as described above.
void UseBuiltInConfiguration();

// The shared node files are kept: always but on built-in defaults, and there when the
// variable RA names a system directory.
bool NodeFilesKept();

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

// Back to a fresh program: images zeroed, BbsSystemDir empty, flags cleared, state none, no
// built-in log file named.
void ResetBbsConfig();
