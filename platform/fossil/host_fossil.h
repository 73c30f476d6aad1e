// The host FOSSIL driver: interrupt 14h answered on the real Linux machine.
//
// The line behind FOSSIL port n (DX; 0 = COM1) is named by FOSSIL_COM<n+1>:
//   a path        a tty (serial port, USB serial adapter, pty), opened O_NOCTTY: raw mode
//                 for the door's run with speed, data format and flow control left as the
//                 BBS set them, the previous settings restored by 05h; carrier is DCD where
//                 the device has modem lines (a pty: until the other side closes).
//   telnet:FD     an inherited, connected TCP socket spoken to with the telnet protocol
//                 (platform/fossil/telnet_codec.h); carrier is the connection.
//   raw:FD        an inherited descriptor, bytes as they are; carrier is the connection (a
//                 tty descriptor is treated like a tty path, but stays open after 05h).
//   unset/empty   /dev/ttyS<n>.
// A line that does not exist or cannot be opened (or an FD that is not open) makes 04h
// leave AX as it was, so the door shows its own message.
//
// Results of the functions the door uses:
//   01h transmit with wait: puts AL in the driver's 8 KiB transmit buffer, waiting (in
//       poll(), never spinning) while the buffer is full and the carrier is present; gives
//       up, dropping AL, when the carrier goes. AX = line status.
//   02h receive: AX = the next received byte (AH = 0). Never waits: with nothing received
//       AX = 8000h (AH bit 7, "timed out", as the BIOS serial service has it; AL = 0).
//   03h status: AX bit 7 carrier, bit 8 data waiting, bit 13 room in the transmit buffer,
//       bit 14 transmit buffer and the host's output queue (TIOCOUTQ / SIOCOUTQ) both empty
//       (a pty has no visible output queue: there it means the driver's buffer is empty);
//       AL bit 3 always set.
//   04h initialise: AX = 1954h, BX = 051Bh (revision 5, highest function 1Bh).
//   05h deinitialise: what is still in the transmit buffer is sent first (given up after 5
//       seconds without progress or when the carrier goes); a tty's settings are restored
//       and a tty opened by path is closed. Inherited descriptors stay open.
//   06h DTR: AL = 0 lowers DTR (TIOCMBIC) where the line has modem lines; any other line
//       is hung up for good: a socket is shut down, a descriptor without modem lines let
//       go of. AL = 1 raises DTR where there is one.
//   09h purge output: the door's characters not yet sent are discarded, from the driver's
//       buffer and from a tty's kernel queue (tcflush TCOFLUSH); telnet protocol bytes stay.
//   1Ah break: AL = 1 starts, AL = 0 ends a real break on a tty (TIOCSBRK / TIOCCBRK);
//       on telnet the start sends IAC BRK.
// Functions on a port that is not initialised answer AX = 0008h (no carrier) for 01h and
// 03h and 8000h for 02h, and do nothing else.
//
// Output and input move between the driver's buffers and the host without blocking, in
// pieces: 01h, 02h and 03h hand the transmit buffer to the host (and read what arrived)
// only once 512 bytes are queued or 3 ms have passed since the last exchange, so a screen
// sent a character at a time leaves in a few writes, not one per character. Pump(), which
// the host's idle wait calls after it blocks in poll() on PollDescriptor() (asking for
// POLLOUT while output is queued), moves everything at once, as do the waits inside the
// driver (01h on a full buffer, 05h), 02h with nothing received, 06h and 1Ah. So whatever
// the door sent is with the host before the door waits for anything, and "transmit buffer
// empty" (03h bit 14) stays clear while a byte is still queued. PollDescriptor answers -1
// once the connection is gone (a hung up descriptor would wake poll() at once forever) and
// while 16 KiB of received bytes wait for the door (the tick ends that wait instead).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace platform {

std::unique_ptr<FossilDriver> MakeHostFossilDriver();
// The same driver on another millisecond clock (tests hold it still or step it); the
// plain form reads CLOCK_MONOTONIC_COARSE.
std::unique_ptr<FossilDriver> MakeHostFossilDriver(std::function<std::int64_t()> milliseconds);

}  // namespace platform
