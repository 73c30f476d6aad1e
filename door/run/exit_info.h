// EXITINFO.BBS and the drop files: the caller record the BBS hands over and takes back,
// the COM port from DorInfo1.Def and the node number from UserOn.BBS.
#pragma once

#include <cstdint>

#include "door/run/records.h"

// The only copy of the caller's data inside the door (EXITINFO.BBS image).
extern ExitInfoImage ExitInfoRecord;
// The node's line number from UserOn.BBS; 1 when not found.
extern std::uint8_t NodeNumber;
// The COM port number from DorInfo1.Def (COM2 gives 2); 0 when none was read.
extern std::uint8_t ComPortNumber;
