// Terminal emulation: colours, cursor moves and clears for ANSI and AVATAR callers in their
// shortest form, and the local screen's interpreters.
#pragma once

#include <cstdint>

// The local screen's current attribute, and the one wanted at the caller.
extern std::uint8_t LocalAttr;
// What the caller's screen is known to have.
extern std::uint8_t RemoteAttr;
// The caller's terminal form; AVATAR wins when both are set.
extern bool UseAnsi;
extern bool UseAvatar;
