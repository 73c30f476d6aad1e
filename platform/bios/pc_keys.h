// The PC keyboard's scan codes: the code the BIOS delivers after a zero byte for a key that
// has no character (function keys, cursor keys, Alt combinations). The one table of them:
// the host's terminal turns its keys into these codes (platform/bios/terminal_host.cpp), the
// kit's keyboard and the sysop's key table read them (door/input/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc_key {

constexpr std::uint8_t kShiftTab = 15;

// Alt and a letter: the code of the letter's key, Alt-A to Alt-Z.
constexpr std::array<std::uint8_t, 26> kAltLetter = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};
constexpr std::uint8_t AltLetter(char upper) {
  return kAltLetter[static_cast<std::size_t>(upper - 'A')];
}

// F1 to F10 and their Shift, Ctrl and Alt forms: ten codes in a row each.
constexpr std::uint8_t kF1 = 59;
constexpr std::uint8_t kF7 = 65;
constexpr std::uint8_t kF8 = 66;
constexpr std::uint8_t kF9 = 67;
constexpr std::uint8_t kF10 = 68;
constexpr std::uint8_t kShiftF1 = 84;
constexpr std::uint8_t kCtrlF1 = 94;
constexpr std::uint8_t kAltF1 = 104;
constexpr std::uint8_t kAltF10 = 113;
// F11 and F12 come later, two codes each form.
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kShiftF11 = 135;
constexpr std::uint8_t kCtrlF11 = 137;
constexpr std::uint8_t kAltF11 = 139;

// The cursor block and the keypad.
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kCentre = 76;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kCtrlLeft = 115;
constexpr std::uint8_t kCtrlRight = 116;

// Alt and the top row: Alt-1 to Alt-9, then Alt-0, Alt-minus, Alt-equals.
constexpr std::uint8_t kAlt1 = 120;
constexpr std::uint8_t kAlt0 = 129;
constexpr std::uint8_t kAltMinus = 130;
constexpr std::uint8_t kAltEquals = 131;

}  // namespace pc_key
