#include "door/output/both_screens.h"

#include <iostream>

#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// BothScreensState{}. The names below are its fields.
struct BothScreensState {
  std::uint8_t LocalAttr = 7;
  std::uint8_t RemoteAttr = 7;
  bool AvatarInsertMode = false;
  crt::Wrap last_column_wrap = crt::Wrap::kNone;
};
BothScreensState state;

}  // namespace

std::uint8_t& LocalAttr = state.LocalAttr;
std::uint8_t& RemoteAttr = state.RemoteAttr;
bool& AvatarInsertMode = state.AvatarInsertMode;

namespace {

// What the local console's last write left at the window's right edge.
crt::Wrap& last_column_wrap = state.last_column_wrap;

// The key input above, installed by the wiring.
DoorDeviceKeys door_keys;

// Sends as much of the text as the driver takes at once (19h) and answers how much went: all
// of it when it is dropped (no carrier, local mode, no port, the caller gone), 0 when the
// transmit buffer is full. Without carrier the driver takes nothing, which the line status
// then explains.
std::size_t SendRemoteAsTaken(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t taken = TransmitBlock(bytes, count);
  if (taken == count || (LineStatus() & kCarrierDetect) == 0) return count;
  return taken;
}

}  // namespace

void SetLocalAttr(std::uint8_t attr) {
  LocalAttr = attr;
}

void SetBothAttributes(std::uint8_t attr) {
  LocalAttr = attr;
  RemoteAttr = attr;
}

void EndAvatarInsertMode() {
  AvatarInsertMode = false;
}

void DoorWrite(std::string_view text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void DoorWriteChar(std::uint8_t byte) {
  std::cout.put(static_cast<char>(byte));
}

void LocalConsoleWrite(std::uint8_t byte) {
  constexpr std::uint8_t kBell = 7;
  crt::SetTextAttr(LocalAttr);
  const crt::Wrap wrap = crt::Write(byte);
  if (byte != kBell) last_column_wrap = wrap;
}

void LocalConsoleWrite(std::string_view text) {
  if (text.empty()) return;
  crt::SetTextAttr(LocalAttr);
  const crt::Wrap wrap = crt::Write(text);
  // A bell keeps what the byte before it left.
  if (text.find_last_not_of('\a') != std::string_view::npos) last_column_wrap = wrap;
}

crt::Wrap TakeLastColumnWrap() {
  const crt::Wrap wrap = last_column_wrap;
  last_column_wrap = crt::Wrap::kNone;
  return wrap;
}

void ForgetLastColumnWrap() {
  last_column_wrap = crt::Wrap::kNone;
}

void SendRemote(std::uint8_t character) {
  const std::uint16_t status = LineStatus();
  if ((status & kCarrierDetect) == 0) return;
  if (LocalMode || FossilPort == kNoPort) return;
  // A full transmit buffer is waited out in the door's idle pass, the call watched.
  if ((status & kTransmitRoom) == 0 && !WaitTransmitRoom(door_keys.serve_call)) return;
  TransmitChar(character);
}

std::size_t SendRemotePart(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t taken = SendRemoteAsTaken(bytes, count);
  if (taken > 0) return taken;
  SendRemote(bytes[0]);
  return 1;
}

void SendRemoteText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) at += SendRemotePart(bytes + at, text.size() - at);
}

void InstallDoorDeviceKeys(const DoorDeviceKeys& keys) {
  door_keys = keys;
}

const DoorDeviceKeys& InstalledDoorDeviceKeys() {
  return door_keys;
}

void ResetBothScreens() {
  state = BothScreensState{};
}
