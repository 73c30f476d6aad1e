/*
 * Checks the text helpers against tables of inputs and expected results, and runs the blank test
 * and the upper-casing over all 256 byte values. A failed expectation does not stop a loop, so the
 * input printed with it tells which row or byte was wrong. The date and time test needs the
 * fixture's virtual clock; the others call the helpers directly.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

#include "door/testing/door_fixture.h"

namespace {

TEST(NumberText, DigitsWithoutSignOrLeadingZeros) {
  struct Case {
    std::int32_t number;
    const char* text;
  };
  // The list type is spelled out because a range-for cannot deduce one from nested braces.
  for (Case c : std::initializer_list<Case>{{0, "0"},
                                            {-5, "0"},
                                            {std::numeric_limits<std::int32_t>::min(), "0"},
                                            {7, "7"},
                                            {100, "100"},
                                            {2147483647, "2147483647"}}) {
    EXPECT_EQ(NumberText(c.number), c.text) << c.number;
  }
}

TEST(TextValue, ReadsWholeNumbersAsTheRuntimeDoes) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // The rows near 2147483648 sit on both sides of the 32-bit limits, where only the negative form
  // of that magnitude is a number.
  for (Case c : std::initializer_list<Case>{
           {" -7 ", -7},
           {"$1F", 31},
           {"$ff", 255},
           {"-$10", -16},
           {"+12", 12},
           {"\t5\xFF", 5},  // blanks of every kind are trimmed first
           {"2147483647", 2147483647},
           {"-2147483648", std::numeric_limits<std::int32_t>::min()},
           {"$7FFFFFFF", 2147483647},
           // No number: wrong form, nothing after the sign, or out of 32-bit range.
           {"12abc", 0},
           {"", 0},
           {"+", 0},
           {"-", 0},
           {"$", 0},
           {"- 5", 0},
           {"12 3", 0},
           {"0x10", 0},
           {"12.5", 0},
           {"2147483648", 0},
           {"-2147483649", 0},
           {"$80000000", 0},
           {"99999999999999999999999", 0},
       }) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(TextValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(Pad, FillsUpToTheWidthAndLeavesLongerTextsAlone) {
  EXPECT_EQ(PadLeft("7", 2, '0'), "07");
  EXPECT_EQ(PadLeft("123", 2, '0'), "123");
  EXPECT_EQ(PadLeft("ab", 4), "  ab");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadRight("ab", 2, '.'), "ab");
  // 255 is the largest width the parameter can hold and also fills a ShortText completely.
  EXPECT_EQ(PadLeft("", 255, 'x').size(), 255u);
  EXPECT_EQ(CharString('-', 3), "---");
  EXPECT_EQ(CharString('-', 0), "");
}

TEST(Trim, RemovesTheFourBlanks) {
  // The length is passed explicitly because the first byte is zero, which would end an ordinary C
  // string at once.
  const ShortText all_blanks(std::string_view("\0\t \xFF", 4));
  // The counter is an int since an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    bool blank = c == 0 || c == 9 || c == 32 || c == 255;
    EXPECT_EQ(IsBlank(static_cast<std::uint8_t>(c)), blank) << c;
  }
  EXPECT_EQ(Trim(all_blanks), "");
  EXPECT_EQ(Trim("Yes\xFF"), "Yes");
  EXPECT_EQ(Trim(" \ta b\t "), "a b");
  EXPECT_EQ(TrimLeft(" \ta b\t "), "a b\t ");
  EXPECT_EQ(TrimRight(" \ta b\t "), " \ta b");
  EXPECT_EQ(LastChar(""), 0);
  EXPECT_EQ(LastChar("ab"), 'b');
}

TEST(DirWithBackslash, AddsOneUnlessEmptyOrEndingInBackslashOrColon) {
  EXPECT_EQ(DirWithBackslash("C:"), "C:");
  EXPECT_EQ(DirWithBackslash("C:\\RA"), "C:\\RA\\");
  EXPECT_EQ(DirWithBackslash("C:\\RA\\"), "C:\\RA\\");
  EXPECT_EQ(DirWithBackslash(" C:\\RA "), "C:\\RA\\");
  EXPECT_EQ(DirWithBackslash(""), "");
  // Blanks alone are trimmed to the empty text before the backslash is considered, so the result
  // is not the root directory.
  EXPECT_EQ(DirWithBackslash("   "), "");
}

TEST(UpCase437, UpperCasesLettersThatHaveACapitalInTheCodePage) {
  // This table repeats the pairs apart from the switch in UpCase437, so a pair changed on one side
  // only shows up as a failure.
  const std::map<int, int> accented = {{129, 154}, {130, 144}, {132, 142}, {134, 143},
                                       {135, 128}, {145, 146}, {148, 153}, {164, 165}};
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 32;
    if (auto it = accented.find(c); it != accented.end()) expected = it->second;
    EXPECT_EQ(UpCase437(static_cast<std::uint8_t>(c)), expected) << c;
  }
  // 131 (a with circumflex) has no capital in the code page.
  EXPECT_EQ(UpperText("j\x81r\x83m"), "J\x9AR\x83M");
}

TEST(Hex, DigitsAndValues) {
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexByte(0x1F), "1F");
  EXPECT_EQ(HexByte(255), "FF");
  struct Case {
    const char* text;
    int value;
  };
  for (Case c : std::initializer_list<Case>{
           {"1f", 31}, {"G1F", 31}, {"123", 35}, {"ff", 255}, {"", 0}, {"xyz", 0}}) {
    // For "123" the full value is 291, and 291 - 256 leaves the expected 35.
    EXPECT_EQ(HexValue(c.text), c.value) << c.text;
  }
}

class DateTimeText : public DoorFixture {};

TEST_F(DateTimeText, TwoDigitFieldsFromTheDosClock) {
  // The arguments run from year down to hundredths. One-digit values make each field but the year
  // show its leading zero.
  platform_.virtual_clock().Set(2026, 3, 4, 9, 5, 7, 4);
  EXPECT_EQ(DateText(), "03-04-26");
  EXPECT_EQ(TimeText(false, false), "09:05");
  EXPECT_EQ(TimeText(true, false), "09:05:07");
  EXPECT_EQ(TimeText(true, true), "09:05:07.04");
  // Without seconds the hundredths follow the minutes directly.
  EXPECT_EQ(TimeText(false, true), "09:05.04");
  // The year 2000 checks that a remainder of zero still gives two digits.
  platform_.virtual_clock().Set(2000, 12, 31, 23, 59, 59, 99);
  EXPECT_EQ(DateText(), "12-31-00");
  EXPECT_EQ(TimeText(true, true), "23:59:59.99");
}

}  // namespace
