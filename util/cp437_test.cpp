#include "util/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, TableBothWays) {
  EXPECT_EQ(Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  EXPECT_EQ(Cp437ToUnicode(0x03), U'\u2665');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  // 20h shows a blank too, and a blank comes back as 20h, so 00h would fail the round trip that
  // the loop below makes from 80h up.
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  // Every glyph of 80h..FFh is distinct and comes back to its byte.
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))), b);
  }
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
