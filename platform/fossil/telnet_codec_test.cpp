#include "platform/fossil/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

// A codec with its output collected: the bytes for the client and what each byte is.
struct CodecRig {
  CodecRig()
      : codec([this](const std::uint8_t* bytes, std::size_t size, OutputPiece piece) {
          wire.append(reinterpret_cast<const char*>(bytes), size);
          pieces.insert(pieces.end(), size, piece);
        }) {}
  std::string Feed(const std::string& bytes) {
    std::string keys;
    codec.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &keys);
    return keys;
  }
  std::string wire;
  std::vector<OutputPiece> pieces;
  TelnetCodec codec;
};

// The client's answers to the door's offers.
const std::string kClientAgrees =
    "\xFF\xFD\x00"s
    "\xFF\xFB\x00"s
    "\xFF\xFD\x01"s
    "\xFF\xFD\x03"s
    "\xFF\xFB\x03"s;

TEST(TelnetCodecTest, StartOffersBinaryEchoAndSuppressGoAhead) {
  CodecRig rig;
  rig.codec.Start();
  EXPECT_EQ(rig.wire,
            "\xFF\xFB\x00"s
            "\xFF\xFD\x00"s
            "\xFF\xFB\x01"s
            "\xFF\xFB\x03"s
            "\xFF\xFD\x03"s);
  rig.wire.clear();
  EXPECT_EQ(rig.Feed(kClientAgrees), "");
  EXPECT_EQ(rig.wire, "");  // agreement needs no answer
}

TEST(TelnetCodecTest, OnlyTheCallersCharactersBecomeKeys) {
  std::string storm;
  for (int option = 0; option < 256; ++option) {
    for (char verb : {'\xFB', '\xFC', '\xFD', '\xFE'}) {
      storm += "\xFF"s + verb + static_cast<char>(option);
    }
  }
  struct Case {
    const char* what;
    std::string from_client;
    std::string keys;
  };
  const Case cases[] = {
      {"plain text", "hello", "hello"},
      {"escaped 0xFF",
       "a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},
      {"CR NUL and CR LF are one CR", "x\r\0y\r\nz\r\r\0w"s, "x\ry\rz\r\rw"},
      {"LF and NUL alone stay", "\n\0a"s, "\n\0a"s},
      {"refused option", "\xFF\xFB\x18k", "k"},
      {"option storm", storm + "k", "k"},
      {"two-byte commands", "\xFF\xF1\xFF\xF6\xFF\xF3\xFF\xF4k", "k"},
      {"subnegotiation",
       "\xFF\xFA\x18\x00"
       "ab\xFF\xFF"
       "c\xFF\xF0k"s,
       "k"},
      {"subnegotiation beyond libtelnet's buffer",
       "\xFF\xFA\x18"s + std::string(20000, 'Z') + "\xFF\xF0k", "k"},
      {"stray IAC inside a subnegotiation", "\xFF\xFA\x18\xFFq\xFF\xF0s", "s"},
      {"empty subnegotiation", "\xFF\xFA\x18\xFF\xF0k", "k"},
      {"IAC as the option of a subnegotiation", "\xFF\xFA\xFF\xF0k\xFF\xF0m", "m"},
      {"compression start is not honoured", "\xFF\xFA\x56\xFF\xF0xyz", "xyz"},
      {"stray SE", "\xFF\xF0k", "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CodecRig rig;
      EXPECT_EQ(rig.Feed(c.from_client), c.keys);
    }
    // Cut into two reads at every place: a lone IAC at the end of a read, a CR before its
    // NUL, a subnegotiation across reads all give the same keys.
    if (c.from_client.size() > 100) continue;
    for (std::size_t cut = 1; cut < c.from_client.size(); ++cut) {
      CodecRig rig;
      std::string keys = rig.Feed(c.from_client.substr(0, cut));
      keys += rig.Feed(c.from_client.substr(cut));
      EXPECT_EQ(keys, c.keys) << "cut at " << cut;
    }
  }
}

TEST(TelnetCodecTest, RefusesWhatTheDoorDoesNotOffer) {
  CodecRig rig;
  rig.Feed(
      "\xFF\xFB\x18"s
      "\xFF\xFD\x1F"s
      "\xFF\xFB\x01"s);  // WILL TTYPE, DO NAWS, WILL ECHO
  EXPECT_EQ(rig.wire,
            "\xFF\xFE\x18"s
            "\xFF\xFC\x1F"s
            "\xFF\xFE\x01"s);
  for (OutputPiece piece : rig.pieces) EXPECT_EQ(piece, OutputPiece::kControl);
}

TEST(TelnetCodecTest, SentCharactersAreEscapedAndMarked) {
  // A run of characters: each byte a character, each 0xFF doubled with its second byte the
  // character's tail, wherever it stands in the run.
  using enum OutputPiece;
  CodecRig rig;
  const std::string run =
      "\xFF"
      "ab\xFF\xFF"
      "c\xFF";
  rig.codec.SendData(reinterpret_cast<const std::uint8_t*>(run.data()), run.size());
  rig.codec.SendData(reinterpret_cast<const std::uint8_t*>("d"), 1);
  rig.codec.SendBreak();
  EXPECT_EQ(rig.wire,
            "\xFF\xFF"
            "ab\xFF\xFF\xFF\xFF"
            "c\xFF\xFF"
            "d\xFF\xF3");
  EXPECT_EQ(rig.pieces, (std::vector<OutputPiece>{kData, kDataTail, kData, kData, kData, kDataTail,
                                                  kData, kDataTail, kData, kData, kDataTail, kData,
                                                  kControl, kControl}));
}

}  // namespace
}  // namespace platform
