// User flags: the 32 on/off flags of a RemoteAccess user in four sets A to D of eight
// (EXITINFO.BBS offsets 677 to 680, exitinfo::kFlags). Within a set's byte, flag k (1 to 8)
// is bit k - 1, so A3 is the value 4 in the set-A byte and D8 the value 128 in the set-D byte.
//
// A flag list is any text: after upper-casing, every letter A to D immediately followed by a
// digit 1 to 8 names one flag; everything else is ignored. So A3B4, A3,B4 and "A3 B4" all
// name A3 and B4, while "A 3", E3, A9 and 3A name nothing and AB3 names B3.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/short_text.h"

constexpr std::size_t kFlagSets = 4;  // A, B, C, D
constexpr std::size_t kFlagsPerSet = 8;

// The four flag bytes A to D, in the layout of the caller record.
using FlagMask = std::array<std::uint8_t, kFlagSets>;

// The flags that the list names, as a mask of four bytes.
FlagMask ParseFlagList(const ShortText& list);

// Inverts every flag that the list names (a flag named twice is inverted once). The poll
// passes the caller record's four flag bytes; the change reaches the BBS when EXITINFO.BBS
// is written back at the end of the door.
void ToggleUserFlags(std::span<std::uint8_t, kFlagSets> flags, const ShortText& list);

// One set as 8 characters, flag 1 first: "X" for a flag that is on, "-" for one that is off
// (5 gives "X-X-----").
ShortText FlagSetText(std::uint8_t set);
