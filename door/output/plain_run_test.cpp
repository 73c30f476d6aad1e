#include "door/output/plain_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint8_t kSomeStops[] = {'`', 0x00, 0x0C, 0x1A};
constexpr PlainRunStops kStops = MakePlainRunStops(kSomeStops);

std::size_t PlainPart(const std::string& text) {
  return PlainRunLength(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), kStops);
}

// The word-wise search finds each stop wherever it stands in the words and the tail, and
// takes the bytes beside the stops' ranges (controls not in the table, 20h, 5Fh, 61h, the
// upper half, bytes whose subtraction borrows) for plain text.
TEST(PlainRunTest, EndsAtTheFirstStopWhereverItStands) {
  // Words of bytes at or above 20h, then words with controls not in the table.
  const std::string filler = std::string("\x20_a\x80\xFF\x21\x9F\x7F", 8) + "0123456789abcdef" +
                             "\x1F\x0D\x0A\x01\x02xyz" + "ABCDEFGHIJKL";
  EXPECT_EQ(PlainPart(filler), filler.size());
  EXPECT_EQ(PlainPart(""), 0u);
  for (char stop : {'`', '\0', '\x0C', '\x1A'}) {
    for (std::size_t at = 0; at < filler.size(); ++at) {
      std::string text = filler.substr(0, at) + stop + filler.substr(0, 11);
      EXPECT_EQ(PlainPart(text), at) << int(stop) << " at " << at;
      text = filler.substr(0, at) + stop + '`' + stop;  // the first of several
      EXPECT_EQ(PlainPart(text), at) << int(stop) << " at " << at;
    }
  }
}

}  // namespace
