// The door text device: DoorOutput stands in for the program's standard output and standard
// input while the door run is open, so an ordinary `std::cout << text` reaches the local
// screen and the caller at once, and an ordinary line read takes a line typed on either
// keyboard. LocalConsole is the plain local screen that the standard streams are before the
// door run opens and after it closes.
//
// The output chain, one stage per file:
//   std::cout -> DoorOutput's 128-byte buffer -> WriteDoorBuffer, the stop keys looked at
//   before each run or byte:
//     plain text (bytes no stage acts on, plain_run.h) in runs -> the caller (the driver's
//     write block) and LocalAnsiPutRun (local_ansi.h, the local screen);
//     every other byte on its own -> AvatarFilter (avatar_filter.h) -> InterpretDisplayChar
//     (display_codes.h) -> the caller and LocalAnsiPutRun.
// This module is the top of the output floor: it drives every stage, and no stage includes
// it (both_screens.h gives the floor's order, and the bottom every stage writes through).
//
// DoorOutput as a C++ stream: one write call (`std::cout << text`, `std::cout.write`) of up
// to 128 bytes is processed as one piece; a longer one in pieces of 128 bytes, whose whole
// pieces go through the chain in blocks of up to 32 KiB straight from the write's bytes, each
// piece's start still looked at for the centring code (the call watch and the render after
// each block, not each piece). DoorInstall
// sets unitbuf on std::cout, so every insertion ends with the transfer of what it wrote. A
// piece's transfer runs WriteDoorBuffer on a private copy of the bytes and empties the buffer
// first, so output written while it runs (by a sysop key handler started from KeyAvailable,
// or by the AVATAR pattern repeat) goes into a fresh buffer and is processed by its own
// transfer. Each transfer then serves the call once (DoorDeviceKeys::serve_call, the input's
// KeyAvailable: the call and time watch and the sysop keys keep running during long output,
// and may end the program) and renders the local screen if that is due.
//
// While DoorOutput is installed, std::cout and std::cin rethrow exceptions from the device
// (badbit in their exception mask): the end of the program on the test platform is an
// exception, and an output stream must not swallow it.
//
// Standard input: each refill of std::cin's buffer reads one line with ReadDoorLine, echoed
// on both screens, ending in CR LF (so std::getline gives the line with a trailing CR).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"
#include "door/output/avatar_filter.h"
// Standard output, the caller's and the local share and the key operations: the device's
// users on the floors above write through these, so they come with this header.
#include "door/output/both_screens.h"
#include "door/output/display_codes.h"

// The device buffer of DoorOutput, in bytes.
constexpr std::size_t kDoorBufferSize = 128;
// A write of more than a piece goes through the chain in blocks of this many bytes (whole
// pieces), each followed by what a piece's transfer does after it.
constexpr std::size_t kDoorBlockSize = 32 * 1024;
// A line read keeps at most this many keys: the buffer also holds the CR LF behind them.
constexpr std::size_t kDoorLineLimit = kDoorBufferSize - 2;

// ---- The standard streams ----

// The kit's unit start-up: makes LocalConsole std::cout's buffer, so the banner and the
// messages written before the door run opens reach the local screen. When the host has no
// local terminal the local screen exists only in memory; LocalConsole then also copies its
// text (code page 437 as UTF-8) to the stream std::cout wrote to before, so a sysop running
// the door without a terminal still reads its messages. After the door run opens, the output
// chain's local half writes the local screen directly and is never copied there.
void InstallLocalConsole();

// Keeps the current standard streams as LocalConsole and installs DoorOutput as std::cout's
// and std::cin's buffers (unitbuf on std::cout). Door start-up calls it once the serial port
// is open and LocalMode is known.
void DoorInstall();
// Puts the LocalConsole streams (buffers, flags, exception masks) back. The exit path calls
// it; without DoorInstall it does nothing.
void DoorRemove();
// True between DoorInstall and DoorRemove.
bool DoorOutputInstalled();

// A scope around the kit's own message: everything the kit writes of its own accord in the middle
// of the door program's output or key wait (the call watch's time warnings and time-up, the
// inactivity warning and disconnect, every sysop key's output, a display file, the lock-out)
// is written inside one. For the scope's life the display codes and the AVATAR filter start
// from plain text: a code or AVATAR sequence that the program's text left unfinished (the
// poll's answer prompt ends in "`A15" on purpose) is set aside without showing anything of it,
// and put back at the scope's end, so the text's next bytes go on with it as if nothing had
// come between. What the message itself leaves unfinished is dropped.
class KitOutputScope {
 public:
  KitOutputScope();
  ~KitOutputScope();
  KitOutputScope(const KitOutputScope&) = delete;
  KitOutputScope& operator=(const KitOutputScope&) = delete;

 private:
  PendingDisplayCode display_code_;
  PendingAvatarSequence avatar_sequence_;
};

// ---- The output and input routines ----

// Processes the bytes waiting in DoorOutput's buffer (the device's transfer calls it): a
// centring code "`C:" at the start of the piece first, then each byte through the chain.
void WriteDoorBuffer();

// Fills DoorOutput's input buffer with one line typed on either keyboard, echoed through
// standard output: keys 32 to 255 are kept (a backquote is echoed doubled so it shows as
// one), backspace takes the last key back, control and extended keys are ignored, CR ends
// the line. Past 126 keys further keys are ignored until CR. The buffer then holds the keys
// followed by CR LF.
void ReadDoorLine();

// ---- Stop keys: long output (text files, lists) cut short by either side ----

// The keys that stop the current output. Empty: none armed. A zero byte in front of the keys:
// a stop key was pressed and output is stopped (every byte written is dropped).
extern ShortText& StopKeys;

enum class StopKeyState { kNone, kArmed, kStopped };
StopKeyState CurrentStopKeyState();

// Arms the stop keys for the output that follows (empty disarms); outside local mode first
// waits until the caller has been sent everything.
void SetStopKeys(const ShortText& keys);
// True when output has been stopped or a stop key is waiting (the key stays waiting, put
// back at the front of the queue it came from). Other waiting keys are dropped.
bool StopKeyPressed();
// Waits for a stop key, returns it and disarms the stop keys; outside local mode the output
// not yet sent to the caller is thrown away.
std::uint8_t WaitStopKey();

// Around a sysop key handler's run: SuspendStopKeys empties the stop keys (nothing waits for
// the caller) and returns them, so the handler's output is never cut short and does not take
// its keys; ResumeStopKeys puts them back as they were.
ShortText SuspendStopKeys();
void ResumeStopKeys(const ShortText& kept);

// Back to a fresh program: DoorOutput removed (the standard streams as they were before the
// first DoorInstall or InstallLocalConsole), empty buffers, no stop keys.
void ResetDoorDevice();
