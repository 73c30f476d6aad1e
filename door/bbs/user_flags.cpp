#include "door/bbs/user_flags.h"

namespace {

// The set index of a flag letter, lower case counting as upper case; -1 for any other byte.
// No other character upper-cases to A..D in code page 437, so this is the whole upper-casing
// that a flag list needs.
int FlagSetOf(std::uint8_t c) {
  if (c >= 'a' && c <= 'd') return c - 'a';
  if (c >= 'A' && c <= 'D') return c - 'A';
  return -1;
}

}  // namespace

// The scan moves on one character at a time, and blanks (which are neither letters nor
// digits) can never join a letter to a digit, so a letter and the digit right behind it name
// a flag wherever they stand in the text.
FlagMask ParseFlagList(const ShortText& list) {
  FlagMask mask{};
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    int set = FlagSetOf(list[i]);
    std::uint8_t digit = list[i + 1];
    if (set >= 0 && digit >= '1' && digit <= '8') {
      mask[static_cast<std::size_t>(set)] |= static_cast<std::uint8_t>(1u << (digit - '1'));
    }
  }
  return mask;
}

void ToggleUserFlags(std::span<std::uint8_t, kFlagSets> flags, const ShortText& list) {
  FlagMask mask = ParseFlagList(list);
  for (std::size_t set = 0; set < kFlagSets; ++set) flags[set] ^= mask[set];
}

ShortText FlagSetText(std::uint8_t set) {
  ShortText text;
  for (std::size_t flag = 0; flag < kFlagsPerSet; ++flag) {
    text += ((set >> flag) & 1) ? 'X' : '-';
  }
  return text;
}
