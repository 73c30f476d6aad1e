/*
 * Checks the two directions of the UTF-8 line against each other: Encoded gives the bytes
 * Cp437ToUtf8 sends for one code page 437 byte, and Keys runs received bytes through a
 * Utf8KeyDecoder. The tests pin a few sent forms, then send all 256 values out and back, then feed
 * in malformed or unmappable input.
 */
#include "platform/fossil/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"

namespace {

using platform::Utf8KeyDecoder;

std::string Encoded(std::uint8_t byte) {
  // Three bytes are enough: the code page 437 glyphs all lie below U+10000.
  std::uint8_t out[3];
  std::size_t count = Cp437ToUtf8(byte, out);
  // The explicit count keeps byte 00h, which would otherwise end the string at once.
  return std::string(reinterpret_cast<const char*>(out), count);
}

// The keys the bytes give, each key as one byte.
std::string Keys(const std::string& bytes) {
  // A new decoder for each call, so a sequence left unfinished by one input cannot affect the
  // next.
  Utf8KeyDecoder decoder;
  std::string keys;
  for (char c : bytes) {
    int key = decoder.Take(static_cast<std::uint8_t>(c));
    // Key 0 is a real key (NUL); only a negative result means none.
    if (key >= 0) keys += static_cast<char>(key);
  }
  return keys;
}

TEST(Utf8Codec, ControlsAndAsciiPassAndTheUpperHalfGoesOutAsItsGlyph) {
  EXPECT_EQ(Encoded(0x1B), "\x1B");
  EXPECT_EQ(Encoded('A'), "A");
  EXPECT_EQ(Encoded(0x7F), "\x7F");
  EXPECT_EQ(Encoded(0xC4), "\xE2\x94\x80");  // the single horizontal line
  EXPECT_EQ(Encoded(0x81), "\xC3\xBC");      // u with diaeresis
  EXPECT_EQ(Encoded(0xFF), "\xC2\xA0");      // no-break space
}

TEST(Utf8Codec, EveryByteComesBackAsTheKeyItWasSentAs) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(Keys(Encoded(b)), std::string(1, static_cast<char>(b))) << byte;
    // Byte by byte within a stream of other keys too.
    // Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict, GCC bug 105329)
    // in "x" + std::string.
    std::string sent = "x", want = "x";
    sent += Encoded(b);
    // The y shows that the decoder is ready for a new character straight after b.
    sent += 'y';
    want += static_cast<char>(b);
    want += 'y';
    EXPECT_EQ(Keys(sent), want);
  }
}

TEST(Utf8Codec, BrokenOrForeignCharactersAreNoKeys) {
  struct Case {
    std::string bytes;
    std::string keys;
    const char* why;
  };
  // The literals are split because a hex escape would take the following a as another digit.
  const Case cases[] = {
      {"\x80"
       "a",
       "a", "a stray continuation byte"},
      {"\xC0\x81"
       "a",
       "a", "an overlong lead byte (C0h, C1h)"},
      {"\xE0\x81\x81"
       "a",
       "a", "an overlong three-byte form"},
      {"\xC3"
       "a",
       "a", "a character cut short by the next key"},
      {"\xE2\x94"
       "\xC3\xBC",
       "\x81", "a cut character, then a whole one"},
      {"\xED\xA0\x80"
       "a",
       "a", "a surrogate"},
      {"\xE2\x82\xAC"
       "a",
       "a", "the euro sign: no code page 437 glyph"},
      {"\xE2\x98\xBA"
       "a",
       "a", "the smiley: a glyph of the control range, not a key"},
      {"\xE2\x8C\x82"
       "a",
       "a", "the house: the glyph of 7Fh, not DEL"},
      {"\xF0\x9F\x98\x80"
       "a",
       "a", "a four-byte character"},
      {"\xF5\x80"
       "a",
       "a", "a lead byte beyond the last character"},
      {"\xFF"
       "a",
       "a", "a byte that UTF-8 never has"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << c.why;
}

}  // namespace
