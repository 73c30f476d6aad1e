// The values behind the BBS's Ctrl-F and Ctrl-K display codes: facts of the caller (Ctrl-F:
// name, address, counters, settings) and of the system (Ctrl-K: calls, messages, users,
// time and date, node), as the texts that stand in their place.
//
// Most values are fields of the caller record (EXITINFO.BBS), turned into text by their kind
// (a number, a text, a date in the caller's date format, "ON "/"OFF" of a bit, ...); the
// tables in caller_values.cpp list them code by code. The message counts come from
// MsgInfo.Bbs and the number of users from the size of Users.Bbs, both in the message base
// directory of Config.RA (offset 995); the group names from FGROUPS.RA and MGROUPS.RA, in
// StartDir or else BbsSystemDir. These files are opened read-only with deny-write sharing on
// every use, nothing cached. A file that cannot be opened gives "0" (counts) or an empty text
// (a group name, also for group 0 and a group past the end of the file); a read error after
// the open ends the program with a runtime error.
#pragma once

#include <cstdint>

#include "base/short_text.h"

// The text of Ctrl-F and a code (a to z upper-cased); empty for a code outside the table.
ShortText CtrlFValue(std::uint8_t code);

// The text of Ctrl-K and a code (upper-cased); empty for a code outside the table, which
// includes the Ctrl-K codes that are actions rather than values (X [ \ ] !).
ShortText CtrlKValue(std::uint8_t code);
