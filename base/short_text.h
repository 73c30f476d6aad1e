// ShortText: the door's text type. A byte string of 0 to Capacity bytes (at most 255) in
// code page 437, as the BBS stores every text: one length byte, then the bytes. Appending
// past the capacity drops what does not fit, as the BBS's own texts do; nothing here ever
// allocates or throws.
//
// Bytes are bytes: a literal such as "\xFE" is the code-page-437 square (254), never UTF-8.
// Write such literals as separate pieces ("\xFE" " Error") so that a following hex digit is
// not swallowed by the escape.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Capacity>
class BasicShortText {
  static_assert(Capacity >= 1 && Capacity <= 255, "a ShortText holds 1 to 255 bytes");

 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr BasicShortText() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): texts are written as literals everywhere.
  BasicShortText(const char* text) { Assign(std::string_view(text)); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  BasicShortText(std::string_view text) { Assign(text); }
  explicit BasicShortText(const std::string& text) { Assign(std::string_view(text)); }
  template <std::size_t Other>
  // NOLINTNEXTLINE(google-explicit-constructor): a wider text is cut to this capacity.
  BasicShortText(const BasicShortText<Other>& other) {
    Assign(other.view());
  }

  static BasicShortText FromBytes(const std::uint8_t* bytes, std::size_t count) {
    BasicShortText t;
    t.length_ = static_cast<std::uint8_t>(std::min(count, Capacity));
    if (t.length_ > 0) std::memcpy(t.bytes_.data(), bytes, t.length_);
    return t;
  }
  // A text made of one byte repeated.
  static BasicShortText Repeat(std::uint8_t byte, std::size_t count) {
    BasicShortText t;
    t.length_ = static_cast<std::uint8_t>(std::min(count, Capacity));
    std::fill_n(t.bytes_.begin(), t.length_, byte);
    return t;
  }
  static BasicShortText Char(std::uint8_t byte) { return Repeat(byte, 1); }

  std::size_t size() const { return length_; }
  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  static constexpr std::size_t capacity() { return Capacity; }

  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  // REQUIRES: index < size() (an index past the end reads the unused byte of the buffer).
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
  std::uint8_t& operator[](std::size_t index) { return bytes_[index]; }
  std::uint8_t front() const { return length_ ? bytes_[0] : 0; }
  std::uint8_t back() const { return length_ ? bytes_[length_ - 1] : 0; }

  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()), length_);
  }
  std::string str() const { return std::string(view()); }

  void clear() { length_ = 0; }
  // Sets the length; bytes beyond the old length keep whatever the buffer held.
  void SetLength(std::size_t n) { length_ = static_cast<std::uint8_t>(std::min(n, Capacity)); }
  // Cuts the text to at most n bytes.
  void Cut(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }

  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
    if (length_ > 0) std::memcpy(bytes_.data(), text.data(), length_);
  }

  // Appends what fits; the rest is dropped.
  BasicShortText& Append(std::uint8_t byte) {
    if (length_ < Capacity) bytes_[length_++] = byte;
    return *this;
  }
  BasicShortText& Append(std::string_view text) {
    std::size_t n = std::min(text.size(), Capacity - length_);
    if (n > 0) std::memcpy(bytes_.data() + length_, text.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  template <std::size_t Other>
  BasicShortText& Append(const BasicShortText<Other>& other) {
    return Append(other.view());
  }
  BasicShortText& operator+=(std::uint8_t byte) { return Append(byte); }
  BasicShortText& operator+=(char byte) { return Append(static_cast<std::uint8_t>(byte)); }
  BasicShortText& operator+=(std::string_view text) { return Append(text); }
  BasicShortText& operator+=(const char* text) { return Append(std::string_view(text)); }
  template <std::size_t Other>
  BasicShortText& operator+=(const BasicShortText<Other>& other) {
    return Append(other.view());
  }

  // Removes count bytes from pos (fewer at the end of the text).
  void Erase(std::size_t pos, std::size_t count = npos) {
    if (pos >= length_) return;
    count = std::min(count, length_ - pos);
    std::memmove(bytes_.data() + pos, bytes_.data() + pos + count, length_ - pos - count);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }
  // Inserts text at pos (at the end when pos is past it); what passes the capacity is dropped.
  void Insert(std::size_t pos, std::string_view text) {
    pos = std::min<std::size_t>(pos, length_);
    std::size_t n = std::min(text.size(), Capacity - pos);
    std::size_t keep = std::min<std::size_t>(length_ - pos, Capacity - pos - n);
    std::memmove(bytes_.data() + pos + n, bytes_.data() + pos, keep);
    if (n > 0) std::memcpy(bytes_.data() + pos, text.data(), n);
    length_ = static_cast<std::uint8_t>(pos + n + keep);
  }
  void Insert(std::size_t pos, std::uint8_t byte) {
    char c = static_cast<char>(byte);
    Insert(pos, std::string_view(&c, 1));
  }

  BasicShortText Sub(std::size_t pos, std::size_t count = npos) const {
    if (pos >= length_) return {};
    return FromBytes(bytes_.data() + pos, std::min(count, length_ - pos));
  }
  std::size_t Find(std::uint8_t byte, std::size_t from = 0) const {
    for (std::size_t i = from; i < length_; ++i)
      if (bytes_[i] == byte) return i;
    return npos;
  }
  std::size_t Find(std::string_view text, std::size_t from = 0) const {
    std::size_t at = view().find(text, from);
    return at == std::string_view::npos ? npos : at;
  }
  bool Contains(std::uint8_t byte) const { return Find(byte) != npos; }
  bool StartsWith(std::string_view text) const { return view().substr(0, text.size()) == text; }

  template <std::size_t Other>
  bool operator==(const BasicShortText<Other>& other) const {
    return view() == other.view();
  }
  bool operator==(std::string_view text) const { return view() == text; }
  bool operator==(const char* text) const { return view() == std::string_view(text); }

 private:
  std::uint8_t length_ = 0;
  std::array<std::uint8_t, Capacity> bytes_{};
};

using ShortText = BasicShortText<255>;

template <std::size_t A, std::size_t B>
BasicShortText<255> operator+(const BasicShortText<A>& a, const BasicShortText<B>& b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}
template <std::size_t A>
BasicShortText<255> operator+(const BasicShortText<A>& a, std::string_view b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}
template <std::size_t A>
BasicShortText<255> operator+(const BasicShortText<A>& a, const char* b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}
template <std::size_t B>
BasicShortText<255> operator+(std::string_view a, const BasicShortText<B>& b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}
template <std::size_t B>
BasicShortText<255> operator+(const char* a, const BasicShortText<B>& b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}
template <std::size_t A>
BasicShortText<255> operator+(const BasicShortText<A>& a, std::uint8_t b) {
  BasicShortText<255> r(a);
  r += b;
  return r;
}

// For test failure messages and transcripts: the bytes, with non-printable ones as \xNN.
inline std::string Printable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 32 && b < 127) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}
template <std::size_t N>
std::string Printable(const BasicShortText<N>& text) {
  return Printable(text.view());
}
