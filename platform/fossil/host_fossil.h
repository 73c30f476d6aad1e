// The host FOSSIL driver: interrupt 14h answered on the real Linux machine.
//
// The line behind FOSSIL port n (DX; 0 = COM1) is, strongest first: for COM1 the caller on
// standard input and output (HostLineOptions::com1 "stdio", or FOSSIL_COM1=stdio) or the
// line the command line names (com1); FOSSIL_COM<n+1>; the line the drop file names
// (NameLine); /dev/ttyS<n>. The forms:
//   a path        a tty (serial port, USB serial adapter, pty), opened O_NOCTTY: raw mode
//                 for the door's run with speed, data format and flow control left as the
//                 BBS set them, the previous settings restored by 05h; carrier is DCD where
//                 the device has modem lines (a pty: until the other side closes).
//   telnet:FD     an inherited, connected stream socket spoken to with the telnet protocol
//                 (platform/fossil/telnet_codec.h); carrier is the connection. A descriptor
//                 that is not one (not open, -1, a file, a socket without a peer) opens no
//                 line. A telnet: line the drop file names (DOOR32.SYS's socket) is the BBS's
//                 telnet, which the BBS has negotiated already: no option is offered or
//                 answered on it, IAC is still escaped out and taken in.
//   raw:FD        an inherited descriptor, bytes as they are; carrier is the connection (a
//                 tty descriptor is treated like a tty path, but stays open after 05h).
//   stdio         the caller on standard input and output (COM1 only), bytes as they are:
//                 read from the driver's copy of descriptor 0, written to its copy of 1
//                 (HostLineOptions). A tty there is put in raw mode without echo for the
//                 door's run and given back its settings by 05h. Carrier ends at end of
//                 input, a broken pipe, a hung-up tty, or StandardIoHungUp (the host's
//                 SIGHUP, when the BBS keeps the terminal open after the hang-up).
//   connect:HOST:PORT  a TCP connection the driver makes itself at the first 04h (waiting up
//                 to 10 seconds), bytes as they are; then kept like an inherited socket.
//   connect:unix:PATH  the same to the Unix stream socket at PATH.
// An inherited descriptor that becomes the line (telnet:FD, raw:FD) is kept open across exec
// for the programs the door starts; the host marked every other one close-on-exec at start.
// A line that does not exist or cannot be opened makes 04h leave AX as it was, so the door
// shows its own message; LineProblem says why, for the sysop.
//
// With HostLineOptions::utf8 the caller's terminal speaks UTF-8: every character the door
// sends goes out in its UTF-8 form (platform/fossil/utf8_codec.h), below the telnet framing,
// and the caller's UTF-8 arrives as code page 437 keys. The transmit buffer holds what goes
// to the host, so it holds fewer of the door's characters when they are longer; a character
// is purged whole or sent whole.
//
// Results of the functions the door uses:
//   01h transmit with wait: puts AL in the driver's 8 KiB transmit buffer, waiting (in
//       poll(), never spinning) while the buffer is full and the carrier is present; gives
//       up, dropping AL, when the carrier goes or the host has taken nothing for a minute.
//       AX = line status. (The door asks for room first, 03h bit 13, and waits in its own
//       idle pass, where the call is watched; so it never waits here.)
//   02h receive: AX = the next received byte (AH = 0). Never waits: with nothing received
//       AX = 8000h (AH bit 7, "timed out", as the BIOS serial service has it; AL = 0).
//   03h status: AX bit 7 carrier, bit 8 data waiting, bit 13 room in the transmit buffer,
//       bit 14 transmit buffer empty and nothing left in the host's output queue: a tty's
//       queue (TIOCOUTQ), a socket's bytes not yet sent (SIOCOUTQNSD; what the caller has not
//       acknowledged yet has gone; a Unix socket keeps no such count, there it is what the
//       peer has not read, SIOCOUTQ). A pty has no visible output queue: there it means the
//       driver's buffer is empty. AL bit 3 always set.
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
//   19h write block: CX characters at ES:DI (FossilRegisters::es_di) into the transmit
//       buffer, as many as 01h would take one after the other without waiting (each while
//       the buffer holds fewer than 8 KiB); a full buffer is first offered to the host,
//       without waiting. AX = the number taken; 0 without carrier.
// Functions on a port that is not initialised answer AX = 0008h (no carrier) for 01h and
// 03h and 8000h for 02h, and do nothing else.
//
// Output and input move between the driver's buffers and the host without blocking, in
// pieces: 01h, 19h and 03h hand the transmit buffer to the host (and read what arrived)
// only once 4 KiB not yet offered to the host are queued or 3 ms have passed since the last
// exchange, so a screen sent in runs or a character at a time leaves in a few writes, each
// as large as the host takes. A block of 4 KiB or more with nothing queued goes to the host
// straight from the door's memory. While output streams, input is read at most once in 3 ms
// or with every fourth full piece. The clock is read at most once per call, and not at all
// for a full piece, for a little more while the host has not taken the last exchange's
// offer, for three of four status calls with nothing new to send, or for a status call while
// keys wait; a pump's exchange is timed by the next reading. While output handed to the host
// is still in its queue, SentRecheckMicroseconds has the idle wait look again within a
// millisecond (a back-off from 100 us; at the wait's own pace once the queue stands still).
// Pump(), which the host's idle wait calls before and after it blocks
// in poll() on PollDescriptor() (asking for POLLOUT while output is queued, and once more
// after the pump that handed the last of it over, so that a wait for sent output wakes at
// once), moves everything at once, as do the waits inside the driver (01h on a full buffer,
// 05h), 02h with nothing received, 06h and 1Ah. So whatever the door sent is with the host
// before the door waits for anything, and "transmit buffer empty" (03h bit 14) stays clear
// while a byte is still queued. The host's queue is asked only after output was handed
// over, until it is found empty. PollDescriptor answers -1 once the connection is gone (a
// hung up descriptor would wake poll() at once forever) and while 16 KiB of received bytes
// wait for the door (the tick ends that wait instead).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

// How the vorlap program's command line names the caller's line.
struct HostLineOptions {
  // COM1's line from the command line, winning over FOSSIL_COM1 and the drop file: "stdio",
  // "connect:HOST:PORT"; "" for none.
  std::string com1;
  // The caller's terminal speaks UTF-8.
  bool utf8 = false;
  // The caller's standard input and output when COM1 is stdio: the host platform's own
  // copies of descriptors 0 and 1 (-1: not open).
  int standard_input = -1;
  int standard_output = -1;
};

// The caller is on standard input and output: com1 is "stdio", or it is empty and
// FOSSIL_COM1 is "stdio".
bool CallerOnStandardIoRequested(const HostLineOptions& options);

class HostFossilDriver : public FossilDriver {
 public:
  // The caller on standard input and output has hung up (SIGHUP while the terminal stays
  // open): the carrier is gone for good, also for a port opened later.
  virtual void StandardIoHungUp() = 0;
};

std::unique_ptr<HostFossilDriver> MakeHostFossilDriver();
// The same driver on another millisecond clock (tests hold it still or step it); the
// plain form reads CLOCK_MONOTONIC_COARSE.
std::unique_ptr<HostFossilDriver> MakeHostFossilDriver(std::function<std::int64_t()> milliseconds);
std::unique_ptr<HostFossilDriver> MakeHostFossilDriver(
    HostLineOptions options, std::function<std::int64_t()> milliseconds = nullptr);

}  // namespace platform
