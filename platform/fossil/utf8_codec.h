// The UTF-8 side of a FOSSIL port whose caller's terminal speaks UTF-8 (vorlap --charset
// utf8): the door sends code page 437 and reads code page 437 keys; the caller sees and types
// UTF-8. The translation sits at the line, below every output path of the door.
//
// Out: Cp437ToUtf8 (base/cp437.h): bytes below 80h (ASCII, and the control codes of the
// terminal forms: ESC, CR, LF, BS, BEL) pass as they are; 80h to FFh go out as the UTF-8 form
// of the glyph code page 437 draws for them (C4h, the single horizontal line, as E2 94 80).
// AVATAR carries attribute and count bytes of any value, so a UTF-8 caller is an ANSI or
// plain one.
//
// In: the caller's bytes through a Utf8Decoder (base/cp437.h). An ASCII character is its own
// key; a longer one becomes the code page 437 byte of its glyph when code page 437 has one in
// its upper half (80h-FFh). Broken forms, characters code page 437 lacks and the glyphs of the
// control range (the smiley, the house of 7Fh) are no keys.
#pragma once

#include <cstdint>

#include "base/cp437.h"

namespace platform {

class Utf8KeyDecoder {
 public:
  // Takes one byte from the caller: the code page 437 key it completes, or -1.
  int Take(std::uint8_t byte) {
    const int code = decoder_.Take(byte);
    if (code < 0x80) return code;  // ASCII, or no character yet
    const int key = UnicodeToCp437(static_cast<char32_t>(code));
    return key >= 0x80 ? key : -1;
  }

 private:
  Utf8Decoder decoder_;
};

}  // namespace platform
