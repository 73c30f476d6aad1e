#include "platform/fossil/transmit_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

std::string Contents(const TransmitQueue& queue) {
  return std::string(reinterpret_cast<const char*>(queue.front()), queue.size());
}

void Append(TransmitQueue& queue, const std::string& bytes, OutputPiece piece) {
  queue.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), piece);
}

TEST(TransmitQueueTest, PurgeKeepsProtocolBytesAndTheRestOfACharacterHalfSent) {
  struct Case {
    std::size_t already_sent;
    std::string left_after_purge;
  };
  // "ab", IAC WILL BINARY, an escaped 0xFF, "c"
  const Case cases[] = {
      {0, "\xFF\xFB\x00"s},  // the text goes, the negotiation stays
      {3, "\xFB\x00"s},      // the rest of a negotiation that has started
      {5, ""},               // the negotiation has gone
      {6, "\xFF"},           // the second IAC of a 0xFF whose first IAC has gone
      {7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.already_sent);
    TransmitQueue queue;
    Append(queue, "ab", OutputPiece::kData);
    Append(queue, "\xFF\xFB\x00"s, OutputPiece::kControl);
    Append(queue, "\xFF", OutputPiece::kData);
    Append(queue, "\xFF", OutputPiece::kDataTail);
    Append(queue, "c", OutputPiece::kData);
    queue.Consume(c.already_sent);
    queue.PurgeData();
    EXPECT_EQ(Contents(queue), c.left_after_purge);
  }
}

TEST(TransmitQueueTest, KeepsOrderWhileTheHostTakesPieces) {
  TransmitQueue queue;
  std::string expected;
  for (int i = 0; i < 30000; ++i) expected += static_cast<char>(i * 7);
  Append(queue, expected.substr(0, 20000), OutputPiece::kData);
  std::string taken;
  for (std::size_t chunk : {3000u, 5000u, 9000u}) {
    taken.append(reinterpret_cast<const char*>(queue.front()), chunk);
    queue.Consume(chunk);
  }
  Append(queue, expected.substr(20000), OutputPiece::kData);
  taken += Contents(queue);
  EXPECT_EQ(taken, expected);
}

}  // namespace
}  // namespace platform
