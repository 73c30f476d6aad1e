// The host FOSSIL driver's transmit buffer: bytes in the order they go to the host, each
// marked with what it is, so that purging output drops the door's characters and keeps a
// telnet connection's protocol bytes whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class OutputPiece : std::uint8_t {
  kControl,   // telnet negotiation and commands: always sent
  kData,      // the first byte of one character the door sent
  kDataTail,  // the rest of that character's bytes (the second IAC of an escaped 0xFF)
};

class TransmitQueue {
 public:
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  // The bytes still to send, size() of them.
  const std::uint8_t* front() const { return bytes_.data() + head_; }

  void Append(const std::uint8_t* bytes, std::size_t count, OutputPiece piece) {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    pieces_.insert(pieces_.end(), count, piece);
  }
  // The host took count bytes from the front.
  void Consume(std::size_t count) {
    head_ += count;
    if (head_ >= bytes_.size()) {
      Clear();
    } else if (head_ >= kCompactAfter) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  // Drops the door's characters not yet sent. Protocol bytes stay, and so does the rest of
  // a character whose first byte has already gone.
  void PurgeData() {
    std::vector<std::uint8_t> kept_bytes;
    std::vector<OutputPiece> kept_pieces;
    std::size_t i = head_;
    for (; i < bytes_.size() && pieces_[i] == OutputPiece::kDataTail; ++i) {
      kept_bytes.push_back(bytes_[i]);
      kept_pieces.push_back(pieces_[i]);
    }
    for (; i < bytes_.size(); ++i) {
      if (pieces_[i] != OutputPiece::kControl) continue;
      kept_bytes.push_back(bytes_[i]);
      kept_pieces.push_back(pieces_[i]);
    }
    bytes_ = std::move(kept_bytes);
    pieces_ = std::move(kept_pieces);
    head_ = 0;
  }
  void Clear() {
    bytes_.clear();
    pieces_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::size_t kCompactAfter = 8192;
  std::vector<std::uint8_t> bytes_;
  std::vector<OutputPiece> pieces_;
  std::size_t head_ = 0;
};

}  // namespace platform
