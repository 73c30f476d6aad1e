// The RemoteAccess configuration: Config.RA and Modem.RA images, the BBS system directory,
// and LIMITS.RA applied on a security change.
#pragma once

#include "door/run/records.h"
#include "util/short_text.h"

extern ConfigImage ConfigRecord;
extern ModemImage ModemRecord;
// The RemoteAccess system directory with a trailing backslash, or empty.
extern ShortText BbsSystemDir;
