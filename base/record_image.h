// RecordImage: a BBS file record held as its exact bytes. Fields are read and written byte
// by byte at named offsets (little-endian integers, ShortText fields as a length byte and
// their capacity of bytes), never by laying a C++ struct over the bytes, so every byte that
// no one names is carried through unchanged.
//
// A text field whose length byte is larger than its capacity (a damaged file) reads as the
// whole capacity; writing a text cuts it to the capacity and leaves the bytes behind the
// new length as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

// A text field of a record: the offset of its length byte and its capacity; the field takes
// capacity + 1 bytes. Each record's fields are named once, beside its layout.
struct TextField {
  std::size_t offset;
  std::size_t capacity;
  // The field index places on in a table of such fields stride bytes apart (index 0: this).
  constexpr TextField Entry(std::size_t index, std::size_t stride) const {
    return {offset + index * stride, capacity};
  }
};

template <std::size_t Size>
class RecordImage {
 public:
  static constexpr std::size_t kSize = Size;

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return Size; }
  void Clear() { bytes_.fill(0); }

  // REQUIRES for every accessor: offset + width <= Size (offsets are named constants).
  std::uint8_t Byte(std::size_t offset) const { return bytes_[offset]; }
  void SetByte(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }

  std::uint16_t Word(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  void SetWord(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  std::int16_t SignedWord(std::size_t offset) const {
    return static_cast<std::int16_t>(Word(offset));
  }
  void SetSignedWord(std::size_t offset, std::int16_t value) {
    SetWord(offset, static_cast<std::uint16_t>(value));
  }

  std::uint32_t Long(std::size_t offset) const {
    return static_cast<std::uint32_t>(Word(offset)) |
           (static_cast<std::uint32_t>(Word(offset + 2)) << 16);
  }
  void SetLong(std::size_t offset, std::uint32_t value) {
    SetWord(offset, static_cast<std::uint16_t>(value));
    SetWord(offset + 2, static_cast<std::uint16_t>(value >> 16));
  }
  std::int32_t SignedLong(std::size_t offset) const {
    return static_cast<std::int32_t>(Long(offset));
  }

  // REQUIRES: field.offset + 1 + field.capacity <= Size.
  ShortText Text(TextField field) const {
    std::size_t length = bytes_[field.offset];
    if (length > field.capacity) length = field.capacity;
    return ShortText::FromBytes(bytes_.data() + field.offset + 1, length);
  }
  template <std::size_t N>
  void SetText(TextField field, const BasicShortText<N>& text) {
    std::size_t length = text.size() < field.capacity ? text.size() : field.capacity;
    bytes_[field.offset] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) bytes_[field.offset + 1 + i] = text[i];
  }
  void SetText(TextField field, std::string_view text) { SetText(field, ShortText(text)); }

  bool operator==(const RecordImage& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<std::uint8_t, Size> bytes_{};
};
