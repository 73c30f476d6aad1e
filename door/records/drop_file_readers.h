// The caller record from the drop files of BBSes other than RemoteAccess: DOOR32.SYS,
// DOOR.SYS (the 52-line form and the shorter ones that stop early) and DORINFOn.DEF. Each
// reader takes the file's lines and fills the caller record (ExitInfoRecord's layout) that
// the whole kit reads, so the status pages, the time watch, the display codes and the log
// work on it as on a RemoteAccess caller.
//
// Lines read (1-based), and the offset in the caller record that each fills:
//
//   DOOR32.SYS                              DOOR.SYS
//   1  comm type: 0 local, 1 serial,        1  port COMn:, COM0: local     (the call)
//      2 telnet                 (the call)  2  baud rate                      0
//   2  comm or socket handle    (the call)  4  node number                 (node)
//   3  baud rate                      0     10 user full name               241
//   5  user record number          1299     11 calling from                 277
//   6  real name                    241     12 home phone                   644
//   7  handle (alias)               507     13 work/data phone              628
//   8  security level               691     15 security level               691
//   9  minutes left                1293     16 times on                     697
//   10 emulation: 0 ASCII, 1 ANSI,          17 last date called             666
//      2 AVATAR, 3 RIP, 4 max   675, 676,   19 minutes remaining           1293
//                                  2276     20 graphics: GR, NG, 7E, RIP    675, 2276
//   11 node number               (node)     21 page length                  723
//                                           25 expiration date             1146
//   DORINFOn.DEF                            26 user record number          1299
//   4  port COMn, COM0 local    (the call)  28 total uploads                701
//   5  "38400 BAUD,N,8,1"             0     29 total downloads              705
//   7  first name                   241     31 daily download K limit      1305
//   8  last name                    241     32 birth date                  1137
//   9  location                     277     36 alias                        507
//   10 graphics: 0 ASCII, 1 ANSI,           38 error-free connection       1971
//      2 AVATAR                675, 676     45 time of last call            660
//   11 security level               691     48 total K uploaded             709
//   12 minutes left                1293     49 total K downloaded           713
//                                           50 user comment                 543
//                                           52 messages left                689
// ANSI is attribute bit 3 of 675; AVATAR bit 1 of 676, with ANSI too (the display files'
// .ANS variant before the plain one); RIP byte 2276, with ANSI.
//
// What the formats lack takes what a sysop expects (FillDropFileDefaults): clear screens
// and ANSI on, 60 minutes left, a screen of 24 lines, status page 1, language 1, date format
// 4 (DD-Mmm-YY, which every caller reads alike), security 0 (not given), record number 0
// (DORINFO has none), the handle the same as the name where the format has no alias, every
// other field 0 or empty. A minutes-left of 0 counts as 1, as in EXITINFO.BBS; one above 1440
// (more than a day: a BBS that writes seconds) counts as 1440, noted once in the log.
//
// The call: the comm type or port decides a local call (speed 0) or a remote one, and where
// the remote caller is (SettleCall); the links the host names beside the file (CallerLinks)
// come first. A remote call's speed is the file's, at most 65535 (the field's 16 bits), and
// 38400 when the file gives 0 or none (a telnet connection has no speed of its own).
//   1. The command line names the line (--stdio, --connect): a remote call on COM1, that
//      line, whatever the file says (comm type 0, COM0:, handle -1, a port line the reader
//      cannot read, another port).
//   2. The file says remote on COMn (DOOR32.SYS type 1: COM<handle>; DOOR.SYS and DORINFO
//      their port): a remote call on COMn when FOSSIL_COMn names its line. DOOR32.SYS type 2
//      is COM1 with the line "telnet:<handle>" (the inherited socket; FOSSIL_COM1 wins over
//      it). Without either, the call has no line: today's BBSes hand a door no serial port
//      of their own, so there is no fall back to /dev/ttyS<n-1> or the local console; the
//      door says so and ends (no_line). A real serial port is named as FOSSIL_COM1=/dev/ttyS0.
//   3. The file says local (DOOR32.SYS type 0, COM0:) or gives no port the reader can read:
//      FOSSIL_COM1 named makes it a remote call on COM1. Else a DOOR32.SYS type 0 whose
//      handle is an open, connected stream socket (a BBS that writes 0 for every call) is a
//      remote call on that socket, "telnet:<handle>", noted once in the log. Else a local call,
//      or, for a port that cannot be read, a file that does not say where the caller is.
// Node: DOOR32.SYS line 11, DOOR.SYS line 4, DORINFOn.DEF's n; 1 when not given. A record
// number above 65535 is kept as 65535.
//
// Texts are code page 437; a text that is whole UTF-8 with characters beyond ASCII (a Linux
// BBS writing names so) is taken from UTF-8 when code page 437 has every character. Texts
// longer than their field are cut. Dates may be written MM/DD/YY, MM-DD-YY or with a
// four-digit year, and are kept as MM-DD-YY.
//
// Damage: a line that is there but cannot be read (a number that is no number, a graphics
// mode that is no mode, a date that is no date) keeps the default and is reported as one line
// ("DOOR.SYS line 19 (minutes left) unreadable: \"abc\""). A missing or empty line is no
// damage: shorter forms simply stop. Only a file that does not say where the caller is (its
// comm type or port line missing or unreadable, without a line the host names) is unusable:
// caller_found is false then, and the door ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/short_text.h"
#include "door/records/records.h"

// What a drop file says of the call beyond the caller record.
struct DropFileCall {
  std::uint8_t com_port = 0;  // the COM port number, 0 for none
  ShortText line;             // the line the file names for that port ("telnet:5"), or empty
  std::uint8_t node = 1;
};

struct DropFileReading {
  DropFileCall call;
  // One line each, for the local screen and the log.
  std::vector<ShortText> problems;
  // One line each, for the log only: what the door made of the call or of a value that
  // cannot be meant.
  std::vector<ShortText> notes;
  // The file says where the caller is.
  bool caller_found = true;
  // A remote call with no line to reach the caller on: what the sysop must name, for
  // standard error and the log; empty when there is a line.
  ShortText no_line;
};

// What the host names of the caller's line beside the drop file (the FOSSIL driver's view).
struct CallerLinks {
  // The command line names COM1's line (--stdio, --connect; FOSSIL_COM1=stdio too).
  bool command_line = false;
  // FOSSIL_COM<n> names a line for COM n (1 to 255). Empty: none does.
  std::function<bool(std::uint8_t com_port)> named;
  // The descriptor is an open, connected stream socket. Empty: none is.
  std::function<bool(std::int64_t descriptor)> connected_socket;
};

// The defaults above, into a zeroed record.
void FillDropFileDefaults(ExitInfoImage* record);

DropFileReading ReadDoor32Sys(const std::vector<ShortText>& lines, const CallerLinks& links,
                              ExitInfoImage* record);
DropFileReading ReadDoorSys(const std::vector<ShortText>& lines, const CallerLinks& links,
                            ExitInfoImage* record);
// node: the n of DORINFOn.DEF.
DropFileReading ReadDorInfo(const std::vector<ShortText>& lines, std::uint8_t node,
                            const CallerLinks& links, ExitInfoImage* record);
