// Which drop file the BBS handed the caller over in. A RemoteAccess BBS leaves EXITINFO.BBS,
// whose caller record is the BBS's own user record: what the door changes in it (the user
// flags, minutes, security) goes back into the BBS's user file when the door ends. The other
// formats (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF alone) only tell the door who calls; nothing is
// written back, so a door that must remember something about a caller keeps it itself.
//
// The drop-file reader sets the kind when it reads a format other than EXITINFO.BBS; until
// then, and after ResetDropFileKind, it is kRemoteAccess. In every format the caller record's
// user record number (EXITINFO.BBS offset 1299) and name (offset 241) are filled from the
// drop file.
#pragma once

enum class DropFileKind {
  kRemoteAccess,  // EXITINFO.BBS with Config.RA: the caller record is the BBS's user record
  kDoor32,        // DOOR32.SYS
  kDoorSys,       // DOOR.SYS
  kDorInfo,       // DORINFO1.DEF (or DORINFOn.DEF) alone
};

// The kind of the drop file this run was started with.
DropFileKind CallerDropFile();
void SetCallerDropFile(DropFileKind kind);

// Back to a fresh program: kRemoteAccess.
void ResetDropFileKind();
