#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(Cp437, Utf8FormsOfBytesAndOfScreenTexts) {
  // A byte below 80h stays itself; a glyph above takes two or three bytes.
  const struct {
    std::uint8_t byte;
    std::string utf8;
  } cases[] = {{'A', "A"}, {0x07, "\x07"}, {0x9B, "\u00A2"}, {0xC4, "\u2500"}, {0xFF, "\u00A0"}};
  for (const auto& c : cases) {
    std::uint8_t out[3];
    const std::size_t size = Cp437ToUtf8(c.byte, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size), c.utf8) << int{c.byte};
  }
  // A screen text shows the control range as the PC draws it.
  EXPECT_EQ(Cp437GlyphsToUtf8(std::string_view("\x01 Jan\xC4\x00", 7)), "\u263A Jan\u2500 ");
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
