// The door's calls of the FOSSIL serial driver (interrupt 14h): open and close the caller's
// port, send and receive one character, line status, carrier, waiting for output to leave,
// purging output (with a break when Modem.RA asks) and DTR.
//
// In local mode, or with no port (FossilPort 255), no driver call is made and every
// operation answers zero or false, so the rest of the door calls them without testing for
// local mode itself.
#pragma once

#include <cstdint>

// The port number as the driver counts ports (0 = COM1); kNoPort when none is open.
extern std::uint16_t FossilPort;
constexpr std::uint16_t kNoPort = 255;

// Line status bits (function 03h) that the door uses.
constexpr std::uint16_t kCarrierDetect = 0x0080;
constexpr std::uint16_t kDataWaiting = 0x0100;
constexpr std::uint16_t kTransmitEmpty = 0x4000;

// Opens the caller's port COM<ComPortNumber> unless in local mode or when the caller record
// has no caller name, on the line the drop file names (DropFileLine) unless another is given.
// A driver that refuses ends the program with exit code 0 after "Unable to initialize fossil
// driver!!" and three bells on standard output; when the driver says why, that reason comes
// first, as a line of its own and in the log.
void OpenSerial();
void CloseSerial();
// Sends one character, waiting while the driver's transmit buffer is full. The only
// caller (the door device) sends only with carrier, outside local mode and with a port.
void TransmitChar(std::uint8_t character);
// The next character from the caller; 0 with no port. Ask CharWaiting first.
std::uint8_t ReceiveChar();
std::uint16_t LineStatus();
bool CharWaiting();
bool CarrierPresent();
// Waits until everything sent has left the driver and the host, or the carrier is gone.
// The wait blocks in the platform's idle wait between status calls, and gives up when the
// line shows no progress for as long as 16 KiB take at the caller's connect speed
// (EXITINFO.BBS offset 0, 10 bits a character) and half as long again, at least 30
// seconds; progress is the driver's "room in the transmit buffer" bit coming back, which
// starts the time again. So a moving line is waited for, and output stuck behind flow
// control does not hold the door for ever.
void WaitSent();
// Discards output not yet sent; with the Modem.RA break flag (offset 10) also sends a
// 250 ms break followed by a 250 ms pause.
void PurgeOutput();
// Raises or lowers DTR; lowering it makes the modem hang up.
void SetDtr(bool on);

// Back to the state of a fresh program: no port.
void ResetFossilLink();
