// Text and number helpers: the small conversions on ShortText values that the whole door
// uses. Numbers to text and back, filling to a width, trimming, code page 437 upper-casing,
// the DOS date and time as texts, hexadecimal. Each is a pure function of its arguments (the
// date and time apart) and none of them fails: a result longer than 255 characters is cut at
// the end.
#pragma once

#include <cstdint>

#include "base/short_text.h"

// Decimal digits without sign or leading zeros (at most 10 characters); "0" for 0 and for
// every negative number.
ShortText NumberText(std::int32_t number);

// The character count times.
ShortText CharString(std::uint8_t character, std::uint8_t count);

// The text with fill characters in front (PadLeft) or behind (PadRight) up to width; a text
// at or over the width comes back unchanged. Without a fill character the space is used.
ShortText PadLeft(const ShortText& text, std::uint8_t width, std::uint8_t fill);
ShortText PadRight(const ShortText& text, std::uint8_t width, std::uint8_t fill);
ShortText PadLeft(const ShortText& text, std::uint8_t width);
ShortText PadRight(const ShortText& text, std::uint8_t width);

// Today's date from DOS as MM-DD-YY (8 characters, leading zeros).
ShortText DateText();
// The DOS time as HH:MM, then ":SS" with seconds, then ".hh" with hundredths.
ShortText TimeText(bool with_seconds, bool with_hundredths);

// The last character of the text; 0 for the empty text.
std::uint8_t LastChar(const ShortText& text);

// The blanks: 0, 9 (tab), 32 (space) and 255.
bool IsBlank(std::uint8_t character);
// The text without leading, trailing, or both kinds of blanks.
ShortText TrimLeft(const ShortText& text);
ShortText TrimRight(const ShortText& text);
ShortText Trim(const ShortText& text);

// The trimmed text with a backslash added unless it is empty or ends in a backslash or colon.
ShortText DirWithBackslash(const ShortText& text);

// Code page 437 upper-casing: a..z, and the accented letters that have a capital in the code
// page (129 u-umlaut, 130 e-acute, 132 a-umlaut, 134 a-ring, 135 c-cedilla, 145 ae,
// 148 o-umlaut, 164 n-tilde). Every other character comes back unchanged.
std::uint8_t UpCase437(std::uint8_t character);
// UpCase437 applied to each character.
ShortText UpperText(const ShortText& text);

// The signed 32-bit number the text holds, as the runtime reads a whole number after Trim:
// optional spaces, an optional "+" or "-", then decimal digits or "$" and hexadecimal digits,
// nothing after them. 0 when the text has another form or its value does not fit 32 bits.
std::int32_t TextValue(const ShortText& text);

// Two upper-case hexadecimal digits.
ShortText HexByte(std::uint8_t value);
// The value of the hexadecimal digits in the text, other characters skipped, kept in 8 bits
// (so only the last two digits count): "1f" and "G1F" give 31, "123" gives 35.
std::uint8_t HexValue(const ShortText& text);
