#include "door/input/keyboard.h"

#include "door/run/door_run.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "util/multitasker.h"

ShortText LocalKeyQueue;
ShortText RemoteKeyQueue;
bool LastKeyWasLocal = false;

namespace {

// The byte just handed out from RemoteKeyQueue was the 0 of an extended key with its scan
// code still queued: the next byte comes from RemoteKeyQueue too, even if local keys wait.
bool remote_pair = false;

// Removes and returns the first byte of a queue. REQUIRES: !queue.empty().
std::uint8_t TakeFirst(ShortText& queue) {
  std::uint8_t key = queue[0];
  queue.Erase(0, 1);
  return key;
}

// Local side of one poll: at most one key from the BIOS keyboard.
void PollLocalKeyboard() {
  if (!bios::KeyPressed() || LocalKeyQueue.size() >= kKeyQueueLimit) return;
  std::uint8_t key = bios::ReadKey();
  if (key != 0) {
    LocalKeyQueue += key;
    return;
  }
  // An extended key. The input work adds here: F1..F10 to the status line, sysop handlers.
  std::uint8_t scan_code = bios::ReadKey();
  LocalKeyQueue += std::uint8_t{0};
  LocalKeyQueue += scan_code;
}

// Remote side of one poll: at most one byte from the caller.
void PollCaller() {
  if (LocalMode || !CharWaiting() || RemoteKeyQueue.size() >= kKeyQueueLimit) return;
  // The input work adds the remote decoding table here; bytes are queued as they come.
  RemoteKeyQueue += ReceiveChar();
}

}  // namespace

bool KeyAvailable() {
  if (!DoorOpen) return bios::KeyPressed();
  PollLocalKeyboard();
  PollCaller();
  return !LocalKeyQueue.empty() || !RemoteKeyQueue.empty();
}

std::uint8_t WaitKey() {
  if (!DoorOpen) return bios::ReadKey();
  while (!KeyAvailable()) GiveTimeSlice();
  if (!(remote_pair && !RemoteKeyQueue.empty()) && !LocalKeyQueue.empty()) {
    LastKeyWasLocal = true;
    return TakeFirst(LocalKeyQueue);
  }
  remote_pair = false;
  bool pair_follows = RemoteKeyQueue.size() > 1;
  std::uint8_t key = TakeFirst(RemoteKeyQueue);
  if (key == 0 && pair_follows) remote_pair = true;
  LastKeyWasLocal = false;
  return key;
}

std::uint8_t ReadAllowedKey(const ShortText& allowed) {
  for (;;) {
    std::uint8_t key = WaitKey();
    if (key == 0) WaitKey();  // the scan code of an extended key goes with it
    if (allowed.Contains(key)) return key;
  }
}

void FlushInput() {
  while (KeyAvailable()) WaitKey();
}

void ResetKeyboard() {
  LocalKeyQueue.clear();
  RemoteKeyQueue.clear();
  LastKeyWasLocal = false;
  remote_pair = false;
}
