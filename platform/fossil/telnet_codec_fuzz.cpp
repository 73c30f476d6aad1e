// Fuzz target for the telnet codec: any bytes from the client, split into two reads at a
// place the input chooses. The codec must never crash, never hand the door more key bytes
// than it was given, and give the same keys however the bytes are split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fossil/telnet_codec.h"

namespace {

std::string Keys(const std::uint8_t* data, std::size_t size, std::size_t cut) {
  platform::TelnetCodec codec([](const std::uint8_t*, std::size_t, platform::OutputPiece) {});
  codec.Start();
  std::string keys;
  codec.Receive(data, cut, &keys);
  codec.Receive(data + cut, size - cut, &keys);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0] % size;
  std::string whole = Keys(data + 1, size - 1, 0);
  std::string split = Keys(data + 1, size - 1, cut < size - 1 ? cut : 0);
  if (whole.size() > size - 1 || whole != split) std::abort();
  return 0;
}
