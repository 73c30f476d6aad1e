/*
 * Translates code page 437 bytes to UTF-8 statelessly, and UTF-8 back to keys one byte per call:
 * Start sets the length and lower bound that Take checks once the last byte is in.
 */
#include "platform/fossil/utf8_codec.h"

#include "util/cp437.h"

namespace platform {

std::size_t EncodeCp437AsUtf8(std::uint8_t byte, std::uint8_t out[3]) {
  if (byte < 0x80) {
    out[0] = byte;
    return 1;
  }
  // Every code page 437 glyph lies below U+10000: two or three bytes.
  const char32_t code = Cp437ToUnicode(byte);
  // For example 82h is U+00E9 and goes out as C3 A9.
  if (code < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
  out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  return 3;
}

int Utf8KeyDecoder::Take(std::uint8_t byte) {
  switch (state_) {
    case State::kStart:
      return Start(byte);
    case State::kContinuation:
      // The unfinished character is dropped but this byte is not: E2 followed by 'a' still gives
      // 'a'.
      if ((byte & 0xC0) != 0x80) {
        state_ = State::kStart;
        return Start(byte);
      }
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--left_ > 0) return -1;
      state_ = State::kStart;
      // Overlong forms fail here: E0 80 80 decodes to 0, below 800h.
      if (code_ < smallest_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) {
        return -1;
      }
      {
        const int key = UnicodeToCp437(code_);
        return key >= 0x80 ? key : -1;
      }
  }
  return -1;
}

int Utf8KeyDecoder::Start(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  // C0 and C1 could only begin overlong forms, so they are refused like stray continuation bytes.
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F;
    left_ = 1;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F;
    left_ = 2;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    left_ = 3;
    smallest_ = 0x10000;
  } else {
    return -1;
  }
  state_ = State::kContinuation;
  return -1;
}

}  // namespace platform
