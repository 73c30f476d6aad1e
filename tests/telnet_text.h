// The caller's side of a telnet connection in tests and measured runs: the text the door
// sent, with the telnet framing taken off (IAC IAC is one 0xFF, negotiation and
// subnegotiation dropped). Answers no option: the door's offers simply go unanswered.
#pragma once

#include <cstdint>
#include <string>

class TelnetTextReader {
 public:
  // Takes one byte off the wire; a byte of text is appended to text.
  void Take(std::uint8_t byte, std::string* text) {
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kAfterIac;
        } else {
          *text += static_cast<char>(byte);
        }
        break;
      case State::kAfterIac:
        if (byte == kIac) {
          *text += static_cast<char>(byte);
          state_ = State::kData;
        } else if (byte == kSb) {
          state_ = State::kSubnegotiation;
        } else if (byte >= kWill) {  // WILL, WONT, DO, DONT: the option byte follows
          state_ = State::kOption;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) state_ = State::kIacInSubnegotiation;
        break;
      case State::kIacInSubnegotiation:
        state_ = byte == kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }

 private:
  static constexpr std::uint8_t kIac = 255, kWill = 251, kSb = 250, kSe = 240;
  enum class State { kData, kAfterIac, kOption, kSubnegotiation, kIacInSubnegotiation };
  State state_ = State::kData;
};
