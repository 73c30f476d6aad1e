// Code page 437, the PC's character set: the glyph of every byte as Unicode, and the byte
// that shows a Unicode character. The local screen's cells and every text of the door are
// in this code page; the host's terminal and its plain output speak Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every byte's glyph as the PC's character generator draws it, the control range included
// (byte 0 is a blank, 255 a no-break space).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte showing a Unicode character; -1 when there is none. Characters
// below 128 are themselves; the beta also gives the German sharp s (E1h) the PC shares it with.
int UnicodeToCp437(char32_t code);

// ---- UTF-8, the form of Unicode on the host's lines and terminals ----

// The UTF-8 form of a byte: below 80h the byte itself (ASCII and the control codes stay
// what they are), from 80h the glyph code page 437 draws for it. Writes 1 to 3 bytes to out
// and gives their count.
std::size_t Cp437ToUtf8(std::uint8_t byte, std::uint8_t out[3]);
// The UTF-8 form of a character below U+10000, as every glyph of the code page is: writes
// 1 to 3 bytes to out and gives their count. The one UTF-8 encoder of the program.
std::size_t UnicodeToUtf8(char32_t code, std::uint8_t out[3]);
// Every byte's glyph, the control range too, as UTF-8: a screen text as the sysop's
// terminal shows it.
std::string Cp437GlyphsToUtf8(std::string_view cp437);

// Reads UTF-8 one byte at a time, as a small machine:
//   start         00h-7Fh: a character of its own
//                 C2h-DFh / E0h-EFh / F0h-F4h: the lead of a 2-, 3- or 4-byte character
//                 80h-C1h, F5h-FFh: broken (a stray continuation, an overlong or too high lead)
//   continuation  80h-BFh: more of the character's bits; the last one completes it (broken
//                 when the result is overlong, a surrogate or beyond U+10FFFF)
//                 any other byte: the character so far is broken, and the byte starts afresh
class Utf8Decoder {
 public:
  static constexpr int kNoCharacter = -1;
  // The code of the character the byte completes, or kNoCharacter.
  int Take(std::uint8_t byte);
  // How many broken forms have been met, and whether a character is still under way.
  int broken() const { return broken_; }
  bool pending() const { return state_ == State::kContinuation; }

 private:
  enum class State { kStart, kContinuation };
  int Start(std::uint8_t byte);

  State state_ = State::kStart;
  char32_t code_ = 0;
  int left_ = 0;           // continuation bytes still to come
  char32_t smallest_ = 0;  // the smallest code this length may carry (shorter is overlong)
  int broken_ = 0;
};

// The text as code page 437 when it is whole UTF-8 with at least one character beyond ASCII,
// every one of which code page 437 has; otherwise false (the text is taken as code page 437
// already).
bool Utf8TextToCp437(std::string_view text, std::string* cp437);
