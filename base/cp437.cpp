/*
 * Converts code page 437 to Unicode and back, and writes and reads UTF-8. One constant table gives
 * a byte's glyph, and the reverse map is built from its upper half plus two entries added by hand.
 * Going out, a byte passes through the table and then the encoder; coming in, text passes through
 * the decoder byte by byte, and each finished character beyond ASCII through the reverse map. A
 * decoder carries state between bytes, so Utf8TextToCp437 makes a new one for each text.
 */
#include "base/cp437.h"

#include <array>
#include <unordered_map>

namespace {

// Code page 437: the glyph of every byte as the PC's character generator draws it.
constexpr std::array<char32_t, 256> kCp437 = {
    // 00h-1Fh: the glyphs the PC shows for control codes written to video memory
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 20h-7Fh: ASCII, and the house at 7Fh
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 80h-FFh
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

const std::unordered_map<char32_t, std::uint8_t>& ReverseCp437() {
  // Built once, on the first call, and not changed afterwards, so the reference handed out stays
  // valid.
  static const auto table = [] {
    std::unordered_map<char32_t, std::uint8_t> m;
    for (int b = 0x80; b < 0x100; ++b) m.emplace(kCp437[b], static_cast<std::uint8_t>(b));
    // One way only: beta goes to E1h, but E1h comes back as U+00DF, the table's entry.
    m.emplace(0x03B2, 0xE1);  // beta, for the German sharp s the PC shares it with
    // The house lies below the loop's range, so it needs its own entry.
    m.emplace(0x2302, 0x7F);
    return m;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kCp437[byte];
}

int UnicodeToCp437(char32_t code) {
  // Control codes pass through as numbers here; the glyphs drawn for 01h-1Fh are not in the map,
  // so U+263A gives -1.
  if (code < 0x80) return static_cast<int>(code);
  const auto& table = ReverseCp437();
  auto it = table.find(code);
  return it == table.end() ? -1 : it->second;
}

std::size_t Cp437ToUtf8(std::uint8_t byte, std::uint8_t out[3]) {
  // 07h stays the bell here, while Cp437GlyphsToUtf8 turns it into the bullet U+2022.
  if (byte < 0x80) {
    out[0] = byte;
    return 1;
  }
  return UnicodeToUtf8(kCp437[byte], out);
}

std::string Cp437GlyphsToUtf8(std::string_view cp437) {
  std::string text;
  for (char byte : cp437) {
    std::uint8_t utf8[3];
    // The cast comes before the indexing because char may be signed: C4h would otherwise be index
    // -60.
    const std::size_t size = UnicodeToUtf8(kCp437[static_cast<std::uint8_t>(byte)], utf8);
    text.append(reinterpret_cast<const char*>(utf8), size);
  }
  return text;
}

std::size_t UnicodeToUtf8(char32_t code, std::uint8_t out[3]) {
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    // U+00FC gives C3h BCh: the top five bits go in the lead, the low six in the continuation.
    out[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  // U+2500 gives E2h 94h 80h.
  out[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
  out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  return 3;
}

int Utf8Decoder::Take(std::uint8_t byte) {
  switch (state_) {
    case State::kStart:
      return Start(byte);
    case State::kContinuation:
      if ((byte & 0xC0) != 0x80) {
        ++broken_;
        state_ = State::kStart;
        // The byte that broke the character is read again as a start, so C3h 41h counts one broken
        // form and still yields 'A'.
        return Start(byte);
      }
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--left_ > 0) return kNoCharacter;
      state_ = State::kStart;
      // E0h 9Fh BFh adds up to 7FFh, below the 800h a three-byte form must reach, so it counts as
      // broken.
      if (code_ < smallest_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) {
        ++broken_;
        return kNoCharacter;
      }
      return static_cast<int>(code_);
  }
  return kNoCharacter;
}

int Utf8Decoder::Start(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  // C0h and C1h are left out because they could only carry codes below 80h.
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F;
    left_ = 1;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F;
    left_ = 2;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    left_ = 3;
    smallest_ = 0x10000;
  } else {
    ++broken_;
    return kNoCharacter;
  }
  state_ = State::kContinuation;
  return kNoCharacter;
}

bool Utf8TextToCp437(std::string_view text, std::string* cp437) {
  Utf8Decoder decoder;
  std::string out;
  bool beyond_ascii = false;
  for (char c : text) {
    const int code = decoder.Take(static_cast<std::uint8_t>(c));
    // This covers unfinished and broken characters alike; the check after the loop tells them
    // apart.
    if (code == Utf8Decoder::kNoCharacter) continue;
    if (code >= 0x80) {
      const int byte = UnicodeToCp437(static_cast<char32_t>(code));
      if (byte < 0) return false;
      beyond_ascii = true;
      out += static_cast<char>(byte);
    } else {
      out += static_cast<char>(code);
    }
  }
  // A text cut short inside its last character breaks nothing, so only pending() catches it. The
  // result is stored after this check, leaving *cp437 untouched on every false return.
  if (!beyond_ascii || decoder.broken() != 0 || decoder.pending()) return false;
  *cp437 = std::move(out);
  return true;
}
