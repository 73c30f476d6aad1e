// The telnet side of a FOSSIL port that is a TCP connection (FOSSIL_COM<n>=telnet:FD).
//
// The door acts as the telnet server: at the start it offers WILL BINARY, DO BINARY,
// WILL ECHO, WILL SGA and DO SGA; every other option the client asks for is refused. On a
// connection whose telnet is the BBS's (a DOOR32.SYS socket the BBS has negotiated already)
// the codec negotiates nothing: it offers no option and answers none, and only escapes IAC
// and takes the protocol out of the caller's bytes. The
// protocol itself (option negotiation, IAC escaping, subnegotiation) is libtelnet's; this
// codec only decides which bytes reach the door as the caller's keys:
// - a 0xFF key arrives as the escaped IAC IAC and is handed on as one 0xFF;
// - option negotiation, commands and subnegotiations (also broken ones: an unterminated
//   subnegotiation longer than libtelnet's buffer, a stray IAC inside one) never become
//   keys, checked byte by byte against a shadow of the protocol's framing;
// - a CR followed by NUL or LF arrives as one CR (the Enter key of a telnet client);
// - a compression start (MCCP) from the client is never honoured: the door offers no
//   compression, so such a subnegotiation is treated as one for an unknown option.
// Nothing here touches a descriptor: bytes for the client go to the sink given at
// construction, in the order the protocol needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/fossil/transmit_queue.h"

struct telnet_t;
union telnet_event_t;

namespace platform {

class TelnetCodec {
 public:
  using Sink = std::function<void(const std::uint8_t* bytes, std::size_t size, OutputPiece piece)>;

  // negotiates: false for the BBS's telnet (see above).
  explicit TelnetCodec(Sink to_client, bool negotiates = true);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Offers the server's options (once, when the port is first opened).
  void Start();
  // Takes bytes from the client; the caller's key bytes are appended to keys (never more
  // than size bytes).
  void Receive(const std::uint8_t* bytes, std::size_t size, std::string* keys);
  // Characters of the door's output, one byte each, IAC-escaped: handed on in one piece
  // when no 0xFF is among them; each escaped 0xFF is its character and a tail.
  void SendData(const std::uint8_t* bytes, std::size_t size);
  // One character of the door's output in several bytes (its UTF-8 form), IAC-escaped: the
  // first byte is the character's, the rest its tail (purged with it or sent with it).
  void SendCharacter(const std::uint8_t* bytes, std::size_t size);
  // The telnet form of a line break (IAC BRK).
  void SendBreak();

 private:
  // Where the byte stream stands in the protocol's framing, as far as deciding which
  // bytes are data goes.
  enum class Frame {
    kData,               // plain data
    kCommand,            // after IAC
    kOption,             // after IAC WILL / WONT / DO / DONT: the option byte
    kSubOption,          // after IAC SB: the option byte
    kSubnegotiation,     // inside IAC SB ... IAC SE
    kSubnegotiationIac,  // an IAC inside a subnegotiation
  };
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* user_data);
  // Moves the shadow framing over one byte; returns the byte to hand to libtelnet and sets
  // *is_data when the byte is one of the caller's characters.
  std::uint8_t Advance(std::uint8_t byte, bool* is_data);
  void TakeKey(std::uint8_t byte);

  Sink to_client_;
  const bool negotiates_;
  bool sending_command_ = false;  // a command of the door's own (a break), not negotiation
  telnet_t* telnet_ = nullptr;
  Frame frame_ = Frame::kData;
  bool byte_is_data_ = false;  // the byte being handed to libtelnet is a caller's character
  bool after_cr_ = false;      // the last key was CR: a NUL or LF right after it is dropped
  // What the door's output being handed to libtelnet is: none (protocol bytes), characters
  // of one byte each, or one character of several bytes (whose first byte is still to come).
  enum class Sending { kProtocol, kSingleBytes, kCharacter };
  Sending sending_ = Sending::kProtocol;
  bool data_started_ = false;
  std::string* keys_ = nullptr;
};

}  // namespace platform
