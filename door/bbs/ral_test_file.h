// Test support: compiled language files (.RAL) and Language.Ra records built from readable
// entries, for the tests of the language texts and of everything that reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/bbs/language.h"

namespace ral_test {

// One text of a .RAL file: its colour attribute (0 = none) and its stored bytes, filler
// included.
struct Text {
  std::uint8_t colour = 0;
  std::string bytes;
};

// The stored position whose entry position is `position` (the smallest such word).
inline std::uint16_t StoredPosition(std::uint32_t position) {
  for (std::uint32_t stored = position; stored <= 0xFFFF; ++stored) {
    if (ral::EntryPosition(static_cast<std::uint16_t>(stored)) == position) {
      return static_cast<std::uint16_t>(stored);
    }
  }
  return 0;
}

inline void AppendWord(std::string& out, std::uint16_t word) {
  out += static_cast<char>(word & 0xFF);
  out += static_cast<char>(word >> 8);
}

// A .RAL file holding texts[k - 1] as text k, entries in number order.
inline std::string FileBytes(const std::vector<Text>& texts) {
  std::string table;
  std::string entries;
  AppendWord(table, static_cast<std::uint16_t>(texts.size()));
  std::uint32_t position = 2 + 2 * static_cast<std::uint32_t>(texts.size());
  for (const Text& text : texts) {
    AppendWord(table, StoredPosition(position + static_cast<std::uint32_t>(entries.size())));
    entries += static_cast<char>(text.colour);
    entries += text.bytes;
  }
  return table + entries;
}

// A .RAL file of `count` texts, all empty, except those given as (number, text).
inline std::string SparseFileBytes(std::size_t count,
                                   const std::vector<std::pair<std::size_t, Text>>& given) {
  std::vector<Text> texts(count);
  for (const auto& [number, text] : given) texts.at(number - 1) = text;
  return FileBytes(texts);
}

inline void PutText(std::string& record, TextField field, const std::string& text) {
  const std::size_t capacity = field.capacity;
  record[field.offset] = static_cast<char>(text.size());
  record.replace(field.offset + 1, text.size() < capacity ? text.size() : capacity, text, 0,
                 capacity);
}

// One 466-byte Language.Ra record.
inline std::string LanguageRecordBytes(const std::string& name, const std::string& ral_file,
                                       const std::string& display_path = "") {
  std::string record(languagera::kSize, '\0');
  PutText(record, languagera::kName, name);
  PutText(record, languagera::kRalFile, ral_file);
  PutText(record, languagera::kDisplayPath, display_path);
  return record;
}

}  // namespace ral_test
