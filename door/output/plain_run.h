// The output chain's search for the end of plain text: the bytes from the first up to the
// first one a stage of the chain acts on. Every byte a stage acts on outside its sequences
// is a control byte (below 20h) or the backquote, so the search skips eight bytes at a time
// that hold neither, and looks at the others one by one in the stage's table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes that end plain text for one stage, by value.
using PlainRunStops = std::array<bool, 256>;

// The table with exactly the bytes of the lists given. Fails to compile (in a constant
// expression) for a byte the word-wise search would miss.
template <std::size_t... N>
consteval PlainRunStops MakePlainRunStops(const std::uint8_t (&... lists)[N]) {
  PlainRunStops table{};
  auto add = [&table](const auto& list) {
    for (std::uint8_t b : list) {
      if (b >= 0x20 && b != '`') throw "a stop the search would miss";
      table[b] = true;
    }
  };
  (add(lists), ...);
  return table;
}

// How many of the bytes, from the first, are not in stops.
inline std::size_t PlainRunLength(const std::uint8_t* bytes, std::size_t size,
                                  const PlainRunStops& stops) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
  std::size_t at = 0;
  while (at + 8 <= size) {
    // Sixteen bytes at a time while none of them is a suspect (the compiler's vector form).
    for (; at + 16 <= size; at += 16) {
      Bytes16 v;
      std::memcpy(&v, bytes + at, sizeof v);
      const auto suspects = (v < 0x20) | (v == '`');
      std::uint64_t halves[2];
      std::memcpy(halves, &suspects, sizeof halves);
      if ((halves[0] | halves[1]) != 0) break;
    }
    if (at + 8 > size) break;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    // Nonzero exactly when a byte is below 20h, or is the backquote (0 after the XOR).
    const std::uint64_t backquotes = word ^ (kOnes * '`');
    const std::uint64_t suspects = ((word - kOnes * 0x20) & ~word & kHighBits) |
                                   ((backquotes - kOnes) & ~backquotes & kHighBits);
    // The suspects in order (a borrow may mark a byte above a real one: the table decides).
    for (std::uint64_t left = suspects; left != 0; left &= left - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(left)) / 8;
      if (stops[bytes[i]]) return i;
    }
    at += 8;
  }
  while (at < size && !stops[bytes[at]]) ++at;
  return at;
}
