/*
 * Table-driven checks of the flag list parser, the in-place toggle and the eight-character
 * display, all on plain byte values with no caller record behind them. Masks list the sets A to D
 * in order, so {0, 0, 0, 128} is D8 alone.
 */
#include "door/bbs/user_flags.h"

#include <gtest/gtest.h>

namespace {

struct ListCase {
  const char* list;
  // An empty {} in a row zeroes all four bytes: the list names no flag.
  FlagMask mask;
};

TEST(UserFlags, ParseFlagListNamesLetterDigitPairsOnly) {
  const ListCase cases[] = {
      {"A3", {4, 0, 0, 0}},
      {"a3", {4, 0, 0, 0}},
      {"D8", {0, 0, 0, 128}},
      {"B1", {0, 1, 0, 0}},
      {"A3B4", {4, 8, 0, 0}},
      {"A3,B4", {4, 8, 0, 0}},
      {"A3 B4", {4, 8, 0, 0}},
      {"  c5\t", {0, 0, 16, 0}},
      {"A3A3", {4, 0, 0, 0}},
      {"AB3", {0, 4, 0, 0}},
      {"A1A2A3A4A5A6A7A8", {255, 0, 0, 0}},
      {"E3", {}},
      {"A9", {}},
      {"A0", {}},
      {"A 3", {}},
      {"3A", {}},
      {"A", {}},
      {"", {}},
      {"\x84"
       "3",
       {}},  // a with diaeresis upper-cases to 142, not a flag letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFlagList(c.list), c.mask) << "list \"" << c.list << "\"";
  }
}

TEST(UserFlags, ParseFlagListKeepsPairsAroundZeroBytes) {
  // The explicit length carries the text past the zero byte, where a C string would end.
  ShortText list = ShortText::FromBytes(reinterpret_cast<const std::uint8_t*>("A3\0B4"), 5);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(ParseFlagList(list), (FlagMask{4, 8, 0, 0}));
  // Two literals, because "\03" would be read as one octal escape and leave no digit 3.
  ShortText split = ShortText::FromBytes(reinterpret_cast<const std::uint8_t*>("A\0"
                                                                               "3"),
                                         3);
  EXPECT_EQ(ParseFlagList(split), FlagMask{});
}

TEST(UserFlags, ToggleInvertsNamedFlagsOnce) {
  struct Case {
    FlagMask before;
    const char* list;
    FlagMask after;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, "A3", {4, 0, 0, 0}},
      {{4, 0, 0, 0}, "A3", {0, 0, 0, 0}},
      {{0xFF, 0, 0, 0}, "a3", {0xFB, 0, 0, 0}},
      {{1, 2, 3, 4}, "E3A9A0", {1, 2, 3, 4}},
      {{1, 2, 3, 4}, "", {1, 2, 3, 4}},
      {{0, 0, 0, 0}, "A3A3", {4, 0, 0, 0}},
      {{0x81, 0, 0, 0x80}, "A1 D8 C2", {0x80, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    // Toggling works in place, so each const row is copied first; 0xFF with a3 gives 0xFF ^ 4 =
    // 0xFB.
    FlagMask flags = c.before;
    ToggleUserFlags(flags, c.list);
    EXPECT_EQ(flags, c.after) << "list \"" << c.list << "\"";
  }
}

TEST(UserFlags, FlagSetTextListsFlagOneFirst) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "--------"}, {5, "X-X-----"}, {255, "XXXXXXXX"}, {128, "-------X"}, {1, "X-------"},
  };
  // Streamed as int, since a uint8_t would print as a character.
  for (const auto& [set, text] : cases) EXPECT_EQ(FlagSetText(set), text) << int(set);
}

}  // namespace
