#include "platform/fossil/telnet_codec.h"

#include <libtelnet.h>
#include <cstddef>  // libtelnet.h uses size_t without including it
#include <cstring>

namespace platform {
namespace {

constexpr std::uint8_t kIac = TELNET_IAC;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kNul = 0x00;

// The options the door agrees to: it sends binary and echoes, the client may send binary,
// both suppress go-ahead. Everything else is refused.
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// A subnegotiation for this option is inert: libtelnet hands it on as an event that the
// codec ignores. Used in place of a compression start the door never agreed to.
constexpr std::uint8_t kInertOption = TELNET_TELOPT_BINARY;

}  // namespace

TelnetCodec::TelnetCodec(Sink to_client, bool negotiates)
    : to_client_(std::move(to_client)), negotiates_(negotiates) {
  telnet_ = telnet_init(kServerOptions, &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  if (telnet_ == nullptr || !negotiates_) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
}

std::uint8_t TelnetCodec::Advance(std::uint8_t byte, bool* is_data) {
  *is_data = false;
  switch (frame_) {
    case Frame::kData:
      if (byte == kIac) {
        frame_ = Frame::kCommand;
      } else {
        *is_data = true;
      }
      return byte;
    case Frame::kCommand:
      switch (byte) {
        case TELNET_IAC:
          *is_data = true;  // IAC IAC: one 0xFF
          frame_ = Frame::kData;
          break;
        case TELNET_WILL:
        case TELNET_WONT:
        case TELNET_DO:
        case TELNET_DONT:
          frame_ = Frame::kOption;
          break;
        case TELNET_SB:
          frame_ = Frame::kSubOption;
          break;
        default:  // a two-byte command (NOP, AYT, BRK, a stray SE, ...)
          frame_ = Frame::kData;
          break;
      }
      return byte;
    case Frame::kOption:
      frame_ = Frame::kData;
      return byte;
    case Frame::kSubOption:
      frame_ = Frame::kSubnegotiation;
      if (byte == TELNET_TELOPT_COMPRESS2) return kInertOption;
      return byte;
    case Frame::kSubnegotiation:
      if (byte == kIac) frame_ = Frame::kSubnegotiationIac;
      return byte;
    case Frame::kSubnegotiationIac:
      if (byte == TELNET_SE) {
        frame_ = Frame::kData;
      } else if (byte == kIac) {
        frame_ = Frame::kSubnegotiation;  // an escaped 0xFF inside the subnegotiation
      } else {
        // A stray IAC ends the subnegotiation; the byte after it is read as a command,
        // as libtelnet reads it.
        frame_ = Frame::kCommand;
        return Advance(byte, is_data);
      }
      return byte;
  }
  return byte;
}

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t size, std::string* keys) {
  if (telnet_ == nullptr) return;
  keys_ = keys;
  // One byte at a time, so that every data event libtelnet raises belongs to the byte the
  // shadow framing has just judged.
  for (std::size_t i = 0; i < size; ++i) {
    char byte = static_cast<char>(Advance(bytes[i], &byte_is_data_));
    telnet_recv(telnet_, &byte, 1);
  }
  byte_is_data_ = false;
  keys_ = nullptr;
}

void TelnetCodec::TakeKey(std::uint8_t byte) {
  if (after_cr_ && (byte == kNul || byte == kLf)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = byte == kCr;
  keys_->push_back(static_cast<char>(byte));
}

void TelnetCodec::SendData(const std::uint8_t* bytes, std::size_t size) {
  if (telnet_ == nullptr || size == 0) return;
  // Text without an IAC is what libtelnet would hand on unchanged in one piece (the door
  // never compresses its output): it goes on so without being looked at byte by byte again.
  if (std::memchr(bytes, kIac, size) == nullptr) {
    to_client_(bytes, size, OutputPiece::kData);
    return;
  }
  sending_ = Sending::kSingleBytes;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), size);
  sending_ = Sending::kProtocol;
}

void TelnetCodec::SendCharacter(const std::uint8_t* bytes, std::size_t size) {
  if (telnet_ == nullptr) return;
  sending_ = Sending::kCharacter;
  data_started_ = false;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), size);
  sending_ = Sending::kProtocol;
}

void TelnetCodec::SendBreak() {
  if (telnet_ == nullptr) return;
  sending_command_ = true;
  telnet_iac(telnet_, TELNET_BREAK);
  sending_command_ = false;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* user_data) {
  auto* self = static_cast<TelnetCodec*>(user_data);
  switch (event->type) {
    case TELNET_EV_DATA:
      // Data outside the shadow's data bytes is the remainder of a subnegotiation that
      // libtelnet gave up on: never a key.
      if (self->byte_is_data_ && self->keys_ != nullptr) {
        for (std::size_t i = 0; i < event->data.size; ++i) {
          self->TakeKey(static_cast<std::uint8_t>(event->data.buffer[i]));
        }
      }
      break;
    case TELNET_EV_SEND: {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(event->data.buffer);
      std::size_t size = event->data.size;
      if (size == 0) break;
      switch (self->sending_) {
        case Sending::kProtocol:
          // On the BBS's telnet the answers libtelnet would give to the client's options
          // are not the door's to give.
          if (!self->negotiates_ && !self->sending_command_) break;
          self->to_client_(bytes, size, OutputPiece::kControl);
          break;
        case Sending::kSingleBytes:
          // libtelnet hands the text on between the IACs whole, and each 0xFF as the pair
          // IAC IAC: the first the character, the second its tail.
          if (bytes[0] == kIac) {
            self->to_client_(bytes, 1, OutputPiece::kData);
            self->to_client_(bytes + 1, size - 1, OutputPiece::kDataTail);
          } else {
            self->to_client_(bytes, size, OutputPiece::kData);
          }
          break;
        case Sending::kCharacter:
          if (!self->data_started_) {
            self->data_started_ = true;
            self->to_client_(bytes, 1, OutputPiece::kData);
            if (size > 1) self->to_client_(bytes + 1, size - 1, OutputPiece::kDataTail);
          } else {
            self->to_client_(bytes, size, OutputPiece::kDataTail);
          }
          break;
      }
      break;
    }
    default:
      // Negotiation results, commands, subnegotiations, warnings and errors: libtelnet has
      // answered what needs an answer; none of it is the caller's input.
      break;
  }
}

}  // namespace platform
