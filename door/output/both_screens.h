// Both screens at the bottom of the output floor: what every stage of the output chain and
// every screen operation writes through, and what the two screens are known to hold.
//   - the caller's share: SendRemote and SendRemoteText, the bytes as they are to the driver;
//   - the local share: LocalConsoleWrite, the bytes as they are to the local console in
//     LocalAttr, and what its last write left at the window's right edge;
//   - the attributes of both screens (LocalAttr, RemoteAttr) and AVATAR insert mode;
//   - standard output (DoorWrite): the top of the whole chain, reached through std::cout,
//     whose buffer DoorInstall (door_device.h) makes DoorOutput while the run is open;
//   - the key input's operations (DoorDeviceKeys), which the wiring installs at start.
//
// The modules of the floor use each other one way, from the bottom (cmake/check_layers.cmake
// holds the order):
//   plain_run, display_codes    (stand alone)
//   both_screens                this file
//   local_ansi                  the last stage: the caller's bytes shown on the local screen
//   terminal                    the screen operations in the caller's form
//   screen_save, avatar_filter  stand on the screen operations
//   status_line                 stands on the screen save
//   door_device                 DoorOutput, the chain's driver, on top of every stage
// A stage reaches the top only through standard output (the AVATAR pattern repeat, the
// plain-text cursor moves), the floors above only through hooks installed at start (the
// display codes' actions, the key operations below).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/short_text.h"
#include "platform/bios/crt.h"

// ---- The attributes ----

// The local screen's current attribute, and the one wanted at the caller.
extern std::uint8_t& LocalAttr;
// What the caller's screen is known to have.
extern std::uint8_t& RemoteAttr;
// The caller's terminal form, UseAnsi and UseAvatar, belongs to the caller record
// (door/records/exit_info.h).

// LocalAttr := attr: the colour of the local screen's next characters and the one wanted at
// the caller (SendColour brings the caller's screen to it).
void SetLocalAttr(std::uint8_t attr);
// LocalAttr and RemoteAttr := attr: both screens have the attribute, because the caller's
// terminal carries out the same sequence (an AVATAR or ANSI colour passed on, an AVATAR clear)
// or the door has just put both in that state (start-up, a restored screen).
void SetBothAttributes(std::uint8_t attr);

// LocalAttr set for the scope's life and put back at its end: the status line and the sysop's
// prompts write their rows in their own colours and leave the door's colour as it was.
class LocalAttrScope {
 public:
  explicit LocalAttrScope(std::uint8_t attr) : kept_(LocalAttr) { SetLocalAttr(attr); }
  ~LocalAttrScope() { SetLocalAttr(kept_); }
  LocalAttrScope(const LocalAttrScope&) = delete;
  LocalAttrScope& operator=(const LocalAttrScope&) = delete;

 private:
  std::uint8_t kept_;
};

// Entry n is the ANSI colour digit of PC colour n; the table is its own inverse.
constexpr std::array<std::uint8_t, 8> ColourOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// While on, each shown byte other than 7, 8, 9, 10, 13 and ESC first moves the rest of the
// cursor's line one cell right (LocalAnsiPut). Off at start; turned on by the AVATAR filter
// (Ctrl-V Ctrl-I), off by every other AVATAR command but the repeats and by the screen
// operations when they send AVATAR sequences.
extern bool& AvatarInsertMode;

// Insert mode off: the screen operations call it when they send the caller an AVATAR
// sequence, which ends insert mode at the caller's terminal too.
void EndAvatarInsertMode();

// ---- Standard output ----

// Writes the text to standard output as one write call (processed in pieces of at most 128
// bytes by DoorOutput). "Written to standard output" in the kit means this: the bytes pass
// the whole output chain and reach both screens.
void DoorWrite(std::string_view text);
template <std::size_t N>
void DoorWrite(const BasicShortText<N>& text) {
  DoorWrite(text.view());
}
void DoorWriteChar(std::uint8_t byte);

// ---- The local share ----

// Writes to the local screen only, at the local cursor, in LocalAttr (the LocalConsole output
// as the output chain and the screen operations use it; never copied to the host's output).
void LocalConsoleWrite(std::uint8_t byte);
void LocalConsoleWrite(std::string_view text);

// What the local console's last write left at the window's right edge (crt::Wrap): after a
// character in the last column the local cursor has gone on to the next row, while a terminal
// that wraps late still holds its cursor in column 80 (terminal.h says how the screen
// operations then move). A bell keeps it; any other byte written ends it.
// Take answers it and ends it, for a sequence that moves the caller's cursor; Forget ends it
// when a sequence passed on as it stands (an ANSI or AVATAR sequence of a text) has moved or
// changed the caller's screen.
crt::Wrap TakeLastColumnWrap();
void ForgetLastColumnWrap();

// ---- The caller's share ----

// Sends one character to the caller: dropped without carrier, in local mode and with no port.
// While the driver's transmit buffer is full it waits for room as every idle pass waits,
// the call watched (WaitTransmitRoom, door/serial/fossil_link.h): a caller who takes nothing
// for a minute is gone.
void SendRemote(std::uint8_t character);
// SendRemote for each byte of the text, in order: handed to the driver in runs as large as
// it takes at once, a full buffer waited out as SendRemote waits.
void SendRemoteText(std::string_view text);
template <std::size_t N>
void SendRemoteText(const BasicShortText<N>& text) {
  SendRemoteText(text.view());
}
// One part of the text to the caller: as much as the driver takes at once (all of it when it
// is dropped: no carrier, local mode, no port, the caller gone); when its transmit buffer is
// full, one character waited out by SendRemote. Answers the length of the part (at least 1),
// so that the output chain can show just that part locally before the next wait.
// REQUIRES: count > 0.
std::size_t SendRemotePart(const std::uint8_t* bytes, std::size_t count);

// ---- The key input on the floor above ----

// What the output needs of the key input on the floor above it (door/input/keyboard.h), as
// a hook that the wiring installs at start (door/wiring/door_run.h), the way the display
// codes get their actions. Output runs serve_call between its pieces, while it waits for
// room at the caller and when it looks for stop keys.
struct DoorDeviceKeys {
  // Serves the call (the call watch, the sysop keys, the inactivity timeout) and answers
  // whether a key waits; may end the program (carrier lost, time up, a sysop key).
  bool (*serve_call)() = nullptr;
  // The next key of either keyboard, waited for while the call is served.
  std::uint8_t (*wait_key)() = nullptr;
  // Puts a key back at the front of the queue it came from.
  void (*put_back_key)(std::uint8_t key) = nullptr;
  // Waits for one of the allowed keys and answers it.
  std::uint8_t (*read_allowed_key)(const ShortText& allowed) = nullptr;
};
// Installs the key input's operations; every one must be set before output runs.
void InstallDoorDeviceKeys(const DoorDeviceKeys& keys);
// The installed key operations (the device's stop keys and line reads, the node messages of
// the screen operations).
const DoorDeviceKeys& InstalledDoorDeviceKeys();

// Back to a fresh program: attributes 7, insert mode off, no last-column wrap. (The installed
// key operations are no state of a run: the wiring installs them again.)
void ResetBothScreens();
