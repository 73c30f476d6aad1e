// The sysop's key table: one handler slot for each extended key code of the local keyboard
// (the scan code that the PC keyboard delivers after a zero byte, 0 to 150). The input poll
// runs the handler of an extended local key whose slot is filled; a key with an empty slot
// reaches the door's reader as an ordinary extended key.
//
// The kit's unit start-up empties every slot and then fills the kit's own keys (Alt-Q, Alt-O,
// Alt-S, Alt-G, Alt-C, Alt-H, Alt-J, Alt-L, Alt-N, Up, Down, Alt-F1 to Alt-F10) with the sysop
// console's handlers (door/console/sysop_keys.h StartSysopKeys); a door program may
// fill further slots after that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bios/pc_keys.h"

// A sysop key handler: no arguments, no result. It may write to standard output, wait for
// keys and end the program.
using SysopKey = void (*)();

constexpr std::size_t kSysopKeySlots = 151;

// Extended key codes of the kit's sysop keys.
namespace sysop_key {
constexpr std::uint8_t kAltQ = pc_key::AltLetter('Q');  // quit to the BBS
constexpr std::uint8_t kAltO = pc_key::AltLetter('O');  // paging options
constexpr std::uint8_t kAltS = pc_key::AltLetter('S');  // change security
constexpr std::uint8_t kAltG = pc_key::AltLetter('G');  // noise burst
constexpr std::uint8_t kAltC = pc_key::AltLetter('C');  // chat with the caller
constexpr std::uint8_t kAltH = pc_key::AltLetter('H');  // hang up
constexpr std::uint8_t kAltJ = pc_key::AltLetter('J');  // DOS shell
constexpr std::uint8_t kAltL = pc_key::AltLetter('L');  // lock out
constexpr std::uint8_t kAltN = pc_key::AltLetter('N');  // sysop next
constexpr std::uint8_t kUp = pc_key::kUp;               // add a minute
constexpr std::uint8_t kDown = pc_key::kDown;           // take a minute
constexpr std::uint8_t kAltF1 = pc_key::kAltF1;         // sysop command 1; Alt-F2 .. Alt-F10 follow
constexpr std::uint8_t kAltF10 = pc_key::kAltF10;
}  // namespace sysop_key

// Sysop key handlers may start: set at start, cleared while a handler runs
// (RunSysopKeyHandler), so that handlers never nest (a sysop key pressed inside one reaches
// the reader as an ordinary extended key).
extern bool& HandlersEnabled;

// Runs a handler as the input poll does when the sysop presses its key: HandlersEnabled
// cleared and the stop keys emptied for the handler's run, both put back after it.
void RunSysopKeyHandler(SysopKey handler);

// Slot n holds the handler of extended key n, or nullptr.
extern std::array<SysopKey, kSysopKeySlots>& SysopKeyTable;

// The handler of an extended key; nullptr for an empty slot and for a code above 150.
SysopKey SysopKeyFor(std::uint8_t scan_code);
// Fills (or, with nullptr, empties) the slot of an extended key; a code above 150 has no slot
// and is ignored.
void SetSysopKey(std::uint8_t scan_code, SysopKey handler);

// Empties every slot.
void ClearSysopKeyTable();

// Back to a fresh program: every slot empty, handlers enabled.
void ResetSysopKeyTable();
