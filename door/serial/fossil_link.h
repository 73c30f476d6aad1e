// The door's calls of the FOSSIL serial driver (interrupt 14h): open and close the caller's
// port, send and receive one character, line status, carrier, waiting for output to leave,
// purging output (with a break when Modem.RA asks) and DTR.
//
// In local mode, or with no port (FossilPort 255), no driver call is made and every
// operation answers zero or false, so the rest of the door calls them without testing for
// local mode itself.
#pragma once

#include <cstddef>
#include <cstdint>

// The port number as the driver counts ports (0 = COM1); kNoPort when none is open.
extern std::uint16_t& FossilPort;
constexpr std::uint16_t kNoPort = 255;

// Line status bits (function 03h) that the door uses.
constexpr std::uint16_t kCarrierDetect = 0x0080;
constexpr std::uint16_t kDataWaiting = 0x0100;
constexpr std::uint16_t kTransmitRoom = 0x2000;
constexpr std::uint16_t kTransmitEmpty = 0x4000;

// A caller who has taken no byte for this long while output waits for room in the driver's
// transmit buffer is gone: one minute of BIOS ticks.
constexpr std::uint32_t kStalledCallerTicks = 1092;

// Opens the caller's port COM<ComPortNumber> unless in local mode or when the caller record
// has no caller name, on the line the drop file names (DropFileLine) unless another is given.
// A driver that refuses ends the program with exit code 0 after "Unable to initialize fossil
// driver!!" and three bells on standard output; when the driver says why, that reason comes
// first, as a line of its own and in the log.
void OpenSerial();
void CloseSerial();
// Sends one character (function 01h, transmit with wait). The only caller (the door device)
// sends only with carrier, outside local mode and with a port, and only once
// WaitTransmitRoom has found room, so the driver does not wait.
void TransmitChar(std::uint8_t character);
// Hands a run of characters to the driver (function 19h, write block: CX = count, ES:DI =
// the characters) and answers how many are done with: as many as fit in its transmit buffer,
// none without carrier (the driver never waits for room here); all of them, dropped, with no
// port or once the caller is gone (WaitTransmitRoom). The door device sends its runs so and
// waits for room as for one character (WaitTransmitRoom, TransmitChar) when none are taken.
std::size_t TransmitBlock(const std::uint8_t* characters, std::size_t count);
// The next character from the caller; 0 with no port. Ask CharWaiting first.
std::uint8_t ReceiveChar();
std::uint16_t LineStatus();
bool CharWaiting();
bool CarrierPresent();
// Waits for room in the driver's transmit buffer (line status bit 13) before a character is
// handed to TransmitChar, so that function 01h never waits inside the driver. The wait is an
// idle pass like every other: each pass runs the poll (the input module's KeyAvailable: the
// call watch, the sysop keys, inactivity; not once the exit routine runs) and blocks in the
// platform's idle wait, where the local screen is redrawn and the host's requests to end are
// served. True once there is room; false when the character is to be dropped: no port, the
// carrier gone, or the caller gone. A caller who takes no byte for kStalledCallerTicks (the
// time runs on from one wait into the next until room is found) is gone: "Carrier lost." is
// logged, DTR is lowered so the line is let go, and the program ends (exit code 0, through
// the exit routine). Inside the exit routine the caller is given 5 seconds in all and the
// wait then only gives up. From then on every character is dropped at once and WaitSent
// returns at once.
using TransmitWaitPoll = bool (*)();
bool WaitTransmitRoom(TransmitWaitPoll poll);
// Waits until everything sent has left the driver and the host, or the carrier is gone.
// The wait blocks in the platform's idle wait between status calls, and gives up when the
// line shows no progress for as long as 16 KiB take at the caller's connect speed
// (EXITINFO.BBS offset 0, 10 bits a character) and half as long again, at least 30
// seconds; progress is the driver's "room in the transmit buffer" bit coming back, which
// starts the time again. So a moving line is waited for, and output stuck behind flow
// control does not hold the door for ever. While the buffer is full it keeps the stall
// clock of WaitTransmitRoom: a caller who takes nothing for its bound is gone there too.
void WaitSent();
// Discards output not yet sent; with the Modem.RA break flag (offset 10) also sends a
// 250 ms break followed by a 250 ms pause.
void PurgeOutput();
// Raises or lowers DTR; lowering it makes the modem hang up.
void SetDtr(bool on);

// Back to the state of a fresh program: no port, no caller found gone.
void ResetFossilLink();
