#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, TableBothWays) {
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  EXPECT_EQ(Cp437ToUnicode(0x03), U'\u2665');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  // Every glyph of 80h..FFh is distinct and comes back to its byte.
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

TEST(Cp437, Utf8TextIsTakenOnlyWhenItIsWholeAndCodePage437HasEveryCharacter) {
  struct Case {
    std::string text;
    bool taken;
    std::string cp437;
    const char* why;
  };
  const Case cases[] = {
      {"J\xC3\xBCrgen", true, "J\x81rgen", "u with diaeresis in UTF-8"},
      {"Jurgen", false, "", "ASCII alone: nothing to take"},
      {"J\x81rgen", false, "", "already code page 437 (81h is no UTF-8 lead)"},
      {"\xC9\xCD\xBB", false, "", "code page 437 box corners, not UTF-8"},
      {"caf\xC3", false, "", "cut short"},
      {"\xE2\x82\xAC 5", false, "", "the euro sign: code page 437 lacks it"},
      {"\xE2\x94\x80\xC2\xA0", true, "\xC4\xFF", "a line and a no-break space"},
  };
  for (const Case& c : cases) {
    std::string cp437;
    EXPECT_EQ(Utf8TextToCp437(c.text, &cp437), c.taken) << c.why;
    if (c.taken) {
      EXPECT_EQ(cp437, c.cp437) << c.why;
    }
  }
}

}  // namespace
