// EXITINFO.BBS and the drop files: the caller record the BBS hands over and takes back,
// the COM port from DorInfo1.Def and the node number from UserOn.BBS.
//
// EXITINFO.BBS is read at start into ExitInfoRecord (the caller record,
// door/records/caller_record.h, which alone changes it) and written back at the end and
// around every external program. A shorter file leaves the rest of the image as it was.
//
// UserOn.BBS is shared by every node. The door keeps the caller's record as it found it at
// start and writes only that record back; when the caller was not found there, nothing is
// written (any record number would belong to another node's caller).
//
// Failing to open EXITINFO.BBS ends the program with its message (exit code 0); a read or
// write error after a file opened is a runtime error with the DOS error number.
//
// A caller who comes with another BBS's drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF alone;
// door/records/drop_files.h) is taken into the same record by TakeDropFileCaller. The door's
// copy is then the only one: nothing is written back into the BBS's drop file, and after an
// external program the record stays as the door has it. The caller on standard input and
// output is on COM1, whatever the drop file names.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "door/records/caller_record.h"
#include "door/records/drop_file_readers.h"
#include "door/records/records.h"

// The node's line number from UserOn.BBS; 1 when not found.
extern std::uint8_t& NodeNumber;
// The COM port number from DorInfo1.Def (COM2 gives 2) or the drop file; 0 when none was read.
extern std::uint8_t& ComPortNumber;
// The line the drop file names for that port (DOOR32.SYS's socket: "telnet:5"), for the
// FOSSIL driver; empty when the file names none.
extern ShortText& DropFileLine;
// Full path of EXITINFO.BBS: the start directory's, or on a single-line system the system
// directory's (SetExitInfoDirectory, from StartDoor and ReadBbsConfig).
extern ShortText& ExitInfoPath;
// The caller record was read successfully; WriteExitInfo writes only then.
extern bool& ExitInfoWasRead;
// The caller's UserOn.BBS record as found at start (the external-program runner changes its
// status fields before each WriteUserOn), and its record number counted from 0, or -1 when
// the caller was not found.
extern UserOnRecord& UserOnCopy;
extern std::int32_t& UserOnRecordNumber;

// The kit's unit start-up: node 1, COM port 0 until the drop files say otherwise.
void StartExitInfo();
// Door start-up, before the BBS is detected: the caller record of this run is not read yet,
// its image is all zeros, and it is looked for in the directory (ending in a backslash).
void PrepareExitInfo(const ShortText& directory);
// ExitInfoPath := the directory's EXITINFO.BBS, expanded to a full path.
void SetExitInfoDirectory(const ShortText& directory);
// ExitInfoPath := the path, expanded (an EXITINFO.BBS the command line names).
void SetExitInfoPath(const ShortText& path);

// Reads ExitInfoPath into ExitInfoRecord, or ends the program. A time limit of 0 is read as
// 1 minute; UseAnsi and UseAvatar follow the caller's terminal bits. With another BBS's drop
// file it keeps the record as it is.
void ReadExitInfo();
// Writes ExitInfoRecord (stamped with the time of writing) to ExitInfoPath, or ends the
// program. Ends the program at once, writing nothing, when the record was never read. With
// another BBS's drop file it writes nothing.
void WriteExitInfo();
// Takes the COM port from DorInfo1.Def and finds the caller's node in UserOn.BBS.
void ReadDropFiles();
// The caller from another BBS's drop file: the record read, the port, its line and the node;
// the caller's terminal form taken; the record counts as read.
void TakeDropFileCaller(const ExitInfoImage& record, const DropFileCall& call);
// Writes the kept UserOn.BBS record back with the caller's current name, handle and
// location. Silent when the file does not open or the caller was not found at start.
void WriteUserOn();
// The node status of the kept UserOn.BBS record (offset 101) and its description (offset
// 103, cut to 10 characters), for the next WriteUserOn: what other nodes see this one doing.
void SetNodeStatus(std::uint8_t status);
void SetNodeStatusText(std::string_view description);

// Back to a fresh program: nothing read, node 1, COM port 0, no line, no path. (The record
// itself: ResetCallerRecord.)
void ResetExitInfo();
