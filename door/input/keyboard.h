// Keyboard and remote input: the sysop's local keyboard and the caller's terminal merged into
// one key input. Every poll (KeyAvailable) takes at most one key from each side into a queue
// of its own; readers then take keys from the queues one byte at a time, local keys first.
//
// Key form: an ordinary key is one byte (its character code); an extended key (function,
// cursor or Alt key) is two bytes, 0 and the PC scan code, from either side.
//
// What this file does today: the queues, the local keyboard through the BIOS, the caller's
// bytes through the FOSSIL link as they arrive, the readers (WaitKey, ReadAllowedKey,
// FlushInput) and the remote pair rule that keeps the two bytes of a caller's extended key
// together.
// TO BE COMPLETED by the input work (until then the poll does none of this):
//   - the call watch at the start of every poll (carrier, minutes, status refresh);
//   - F1 to F10 switching status pages, and the sysop key handlers of the SysopKeyTable run
//     from the poll with HandlersEnabled and the stop keys kept empty around them;
//   - the remote decoding table (ESC sequences, control keys, doorway pairs) — caller bytes
//     are queued undecoded for now;
//   - the inactivity count, its check and the InactivityHandler;
//   - installing KeyAvailable as the DoorDelay poll (util/multitasker.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/short_text.h"

// A key is taken from a side only while its queue holds fewer than this many bytes; a full
// queue leaves keys in the BIOS keyboard buffer or in the driver's receive buffer.
constexpr std::size_t kKeyQueueLimit = 250;

// Keys from the local keyboard, oldest first.
extern ShortText LocalKeyQueue;
// Keys from the caller, oldest first.
extern ShortText RemoteKeyQueue;
// The last key handed out by WaitKey came from LocalKeyQueue (false: from RemoteKeyQueue).
extern bool LastKeyWasLocal;

// One poll of both sides; true when a key is waiting in either queue. Before the door run is
// open (DoorOpen clear) it only asks the BIOS keyboard.
bool KeyAvailable();

// Waits for a key and returns one byte of it: an extended key comes as 0 from one call and
// its scan code from the next. Each empty poll gives up the time slice (no spinning).
std::uint8_t WaitKey();

// Waits for a key whose character is among the allowed keys (exact comparison) and returns
// it, without echo. Other keys are swallowed; an extended key is swallowed whole and counts
// as the character 0.
std::uint8_t ReadAllowedKey(const ShortText& allowed);

// Reads and drops every key that is waiting, on both sides.
void FlushInput();

// Back to a fresh program: empty queues, no remote pair, last key remote.
void ResetKeyboard();
