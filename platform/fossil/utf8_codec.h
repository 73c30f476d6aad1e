// The UTF-8 side of a FOSSIL port whose caller's terminal speaks UTF-8 (vorlap --charset
// utf8): the door sends code page 437 and reads code page 437 keys; the caller sees and types
// UTF-8. The translation sits at the line, below every output path of the door.
//
// Out: bytes below 80h (ASCII, and the control codes of the terminal forms: ESC, CR, LF,
// BS, BEL, the AVATAR codes) pass as they are; 80h to FFh go out as the UTF-8 form of the
// glyph code page 437 draws for them (C4h, the single horizontal line, as E2 94 80). AVATAR
// carries attribute and count bytes of any value, so a UTF-8 caller is an ANSI or plain one.
//
// In, one byte at a time:
//   start         00h-7Fh: the key itself
//                 C2h-DFh / E0h-EFh / F0h-F4h: the lead byte of a 2-, 3- or 4-byte character
//                 80h-C1h, F5h-FFh: no key (a stray continuation, an overlong or too high lead)
//   continuation  80h-BFh: one more of the character's bits; the last one completes it
//                 anything else: the character so far is dropped, and the byte starts afresh
// A completed character becomes the code page 437 byte of its glyph when code page 437 has
// one in its upper half (80h-FFh); otherwise (overlong forms, surrogates, characters code page
// 437 lacks, glyphs of the control range) it is no key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The UTF-8 form of a code page 437 byte, into out; the count of bytes (1 to 3).
std::size_t EncodeCp437AsUtf8(std::uint8_t byte, std::uint8_t out[3]);

class Utf8KeyDecoder {
 public:
  // Takes one byte from the caller: the code page 437 key it completes, or -1.
  int Take(std::uint8_t byte);

 private:
  enum class State { kStart, kContinuation };
  int Start(std::uint8_t byte);

  State state_ = State::kStart;
  char32_t code_ = 0;
  int left_ = 0;           // continuation bytes still to come
  char32_t smallest_ = 0;  // the smallest code this length may carry (shorter is overlong)
};

}  // namespace platform
