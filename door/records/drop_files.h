// Which drop file the BBS left for the caller, and reading the ones that are not
// RemoteAccess's.
//
// FindDropFile looks, in this order, and takes the first it finds:
//   1. the file the command line names (SetDropFilePath), its kind by its name: EXITINFO.BBS
//      (RemoteAccess, with a Config.RA), DOOR32.SYS, DOOR.SYS, DORINFOn.DEF (n = 1 to 9, the
//      node); a name of no such kind is reported and ends the door;
//   2. EXITINFO.BBS where RemoteAccess keeps it (ExitInfoPath: the start directory, on a
//      single-line system the system directory), when a Config.RA was read;
//   3. DOOR32.SYS, 4. DOOR.SYS in the start directory;
//   5. without a Config.RA: DORINFO1.DEF, else the DORINFOn.DEF of the lowest n, in the start
//      directory (beside a Config.RA, DorInfo1.Def is RemoteAccess's own);
//   6. a Config.RA alone: RemoteAccess as always (its missing EXITINFO.BBS then says so).
// Names are found without regard to case (door32.sys as BBSes on Linux write it), and only
// plain files count. RemoteAccess's path is the one it always was; the others read their file
// once at start (ReadCallerRecord) into the caller record (door/records/drop_file_readers.h) and
// never write it.
//
// Reading: a drop file that does not open says so as EXITINFO.BBS does ("\xFE Error opening
// DOOR32.SYS! (READ)") and ends the door with exit code 0. Every damaged line it holds is one
// line on the local screen ("\xFE " and the problem) and in the log; a file that does not say
// where the caller is ends the door after them. A remote call with no line to reach the
// caller on (door/records/drop_file_readers.h: no fall back to a serial device or the console)
// gives the local terminal back (it may be the caller's own), is one line on standard error
// ("vorlap: " and why) and in the log, and ends the door before anything is read from the
// caller or the keyboard. What the reader
// notes (a DOOR32.SYS local call on a live socket, minutes left above a day) goes to the log
// once. A read error after the open is a runtime error. At most 100 lines are read, each up
// to 255 characters.
#pragma once

#include <string_view>

#include "base/short_text.h"

// The drop file the command line names, a host path ("" for none).
void SetDropFilePath(std::string_view host_path);

// Finds the caller's drop file as above and notes its kind (door/records/drop_file_kind.h);
// config_read: a Config.RA has been read (ReadBbsConfig). False when there is none, or the
// file named is an EXITINFO.BBS without a Config.RA. A named file is also ExitInfoPath.
bool FindDropFile(bool config_read);

// The caller record of this run: EXITINFO.BBS, DorInfo1.Def and UserOn.BBS for a RemoteAccess
// caller (door/records/exit_info.h); the drop file found for any other.
void ReadCallerRecord();

// Back to a fresh program: no file named, none found (the kind is drop_file_kind's).
void ResetDropFiles();
