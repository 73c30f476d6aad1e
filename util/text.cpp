#include "util/text.h"

#include "platform/dos/dos.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends value as two decimal digits with a leading zero.
void AppendTwoDigits(ShortText& text, unsigned value) {
  // The remainder keeps the tens to one digit, so 7 gives "07" and 123 would give "23".
  text += static_cast<std::uint8_t>('0' + value / 10 % 10);
  text += static_cast<std::uint8_t>('0' + value % 10);
}

// The value of a hexadecimal digit, or -1 (upper-case A..F and lower-case a..f).
int HexDigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ShortText NumberText(std::int32_t number) {
  ShortText digits;
  while (number > 0) {
    // Digits come out lowest first, so each goes in front: 305 inserts 5, then 0, then 3. Zero and
    // negative numbers skip the loop and leave the text empty for the check below.
    digits.Insert(0, static_cast<std::uint8_t>('0' + number % 10));
    number /= 10;
  }
  if (digits.empty()) digits = "0";
  return digits;
}

ShortText CharString(std::uint8_t character, std::uint8_t count) {
  return ShortText::Repeat(character, count);
}

ShortText PadLeft(const ShortText& text, std::uint8_t width, std::uint8_t fill) {
  if (text.size() >= width) return text;
  // The early return above guarantees that this subtraction cannot wrap below zero.
  ShortText padded = ShortText::Repeat(fill, width - text.size());
  padded += text;
  return padded;
}

ShortText PadRight(const ShortText& text, std::uint8_t width, std::uint8_t fill) {
  if (text.size() >= width) return text;
  ShortText padded = text;
  padded += ShortText::Repeat(fill, width - text.size());
  return padded;
}

ShortText PadLeft(const ShortText& text, std::uint8_t width) {
  return PadLeft(text, width, ' ');
}
ShortText PadRight(const ShortText& text, std::uint8_t width) {
  return PadRight(text, width, ' ');
}

ShortText DateText() {
  // One reading supplies month, day and year, so a call around midnight cannot mix two dates.
  platform::LocalDateTime now = dos::Now();
  ShortText date;
  AppendTwoDigits(date, now.month);
  date += '-';
  AppendTwoDigits(date, now.day);
  date += '-';
  AppendTwoDigits(date, now.year % 100u);
  return date;
}

ShortText TimeText(bool with_seconds, bool with_hundredths) {
  platform::LocalDateTime now = dos::Now();
  ShortText time;
  AppendTwoDigits(time, now.hour);
  time += ':';
  AppendTwoDigits(time, now.minute);
  if (with_seconds) {
    time += ':';
    AppendTwoDigits(time, now.second);
  }
  if (with_hundredths) {
    time += '.';
    AppendTwoDigits(time, now.hundredths);
  }
  return time;
}

std::uint8_t LastChar(const ShortText& text) {
  return text.back();
}

bool IsBlank(std::uint8_t character) {
  return character == 0 || character == 9 || character == 32 || character == 255;
}

// GCC 12 with _FORTIFY_SOURCE at -O3, inlining TrimLeft into Trim, sees the copy of the rest
// reach past the text (-Warray-bounds); Sub copies at most size() - start bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
ShortText TrimLeft(const ShortText& text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.Sub(start);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

ShortText TrimRight(const ShortText& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.Sub(0, end);
}

ShortText Trim(const ShortText& text) {
  return TrimLeft(TrimRight(text));
}

ShortText DirWithBackslash(const ShortText& text) {
  // Trimming comes first so that a blank after the final backslash does not cause a second one to
  // be added.
  ShortText dir = Trim(text);
  std::uint8_t last = LastChar(dir);
  // A bare "C:" stays as it is because in DOS "C:\" would mean the root instead of the drive's
  // current directory.
  if (!dir.empty() && last != '\\' && last != ':') dir += '\\';
  return dir;
}

std::uint8_t UpCase437(std::uint8_t character) {
  if (character >= 'a' && character <= 'z') return static_cast<std::uint8_t>(character - 32);
  // The accented capitals lie at no fixed distance from their small letters (129 to 154, but 130
  // to 144), so each pair is listed.
  switch (character) {
    case 129:
      return 154;  // u with diaeresis
    case 130:
      return 144;  // e with acute
    case 132:
      return 142;  // a with diaeresis
    case 134:
      return 143;  // a with ring
    case 135:
      return 128;  // c with cedilla
    case 145:
      return 146;  // ae ligature
    case 148:
      return 153;  // o with diaeresis
    case 164:
      return 165;  // n with tilde
    default:
      return character;
  }
}

ShortText UpperText(const ShortText& text) {
  ShortText upper = text;
  for (std::size_t i = 0; i < upper.size(); ++i) upper[i] = UpCase437(upper[i]);
  return upper;
}

std::int32_t TextValue(const ShortText& text) {
  ShortText number = Trim(text);
  std::size_t at = 0;
  while (at < number.size() && number[at] == ' ') ++at;
  bool negative = false;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
    negative = number[at] == '-';
    ++at;
  }
  unsigned base = 10;
  // The sign has to come before the dollar: "-$10" gives -16, while "$-10" fails at the minus,
  // which is no digit.
  if (at < number.size() && number[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == number.size()) return 0;  // no digits
  // The magnitude may reach 2^31 for the most negative number; anything beyond is no number.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  // The limit is checked after each digit, so before a step the value is at most 2^31 and one more
  // digit, even in base 16, stays far within 64 bits. Texts of any length are therefore refused
  // before an overflow.
  std::uint64_t magnitude = 0;
  for (; at < number.size(); ++at) {
    int digit = HexDigitValue(number[at]);
    // HexDigitValue accepts letters whatever the base, so the comparison with base is what refuses
    // "12abc": a is 10, too large for a decimal digit.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return 0;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > kLimit) return 0;
  }
  // Negated in 64 bits because a magnitude of 2^31 does not fit a positive 32-bit number, though
  // its negative does.
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  if (magnitude == kLimit) return 0;
  return static_cast<std::int32_t>(magnitude);
}

ShortText HexByte(std::uint8_t value) {
  ShortText hex;
  hex += static_cast<std::uint8_t>(kHexDigits[value >> 4]);
  hex += static_cast<std::uint8_t>(kHexDigits[value & 15]);
  return hex;
}

std::uint8_t HexValue(const ShortText& text) {
  ShortText upper = UpperText(text);
  std::uint8_t value = 0;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    std::uint8_t c = upper[i];
    // Only 0..9 and A..F count; the upper-casing has already turned a..f into A..F.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) continue;
    // The cast drops the higher bits at each step: "123" goes 1, 18, then 291, which is kept as
    // 35.
    value = static_cast<std::uint8_t>(value * 16 + HexDigitValue(c));
  }
  return value;
}
