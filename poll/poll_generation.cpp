/*
 * Turns the text record of written VRAAG.DAT versions into a list and back, and judges a file just
 * read against it. ReadGenerations parses the text, AgeOfView looks a version up in the list,
 * NextGeneration puts a new version at its front, and GenerationsRecord makes text of it again.
 * The functions share no state and touch no file, so reading and storing the record is left to the
 * caller.
 */
#include "poll/poll_generation.h"

#include <algorithm>

namespace {

constexpr std::string_view kLinePrefix = "VRAAG.DAT generation ";
constexpr std::string_view kDigestWord = " digest ";
constexpr std::string_view kFileWord = " file ";

// The width is fixed and the letters are upper case, the only hex letters ParseNumber accepts:
// 0xAB becomes 00000000000000AB.
std::string Hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

bool ParseNumber(std::string_view text, int base, std::uint64_t limit, std::uint64_t* value) {
  // The length bound keeps the sum below from overflowing: 16 hex digits just fill 64 bits and ten
  // decimal ones fit easily, so one check against limit at the end is enough.
  if (text.empty() || text.size() > (base == 16 ? 16u : 10u)) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (result > limit) return false;
  *value = result;
  return true;
}

// "VRAAG.DAT generation N digest HHHHHHHHHHHHHHHH file N"
bool ParseLine(std::string_view line, std::uint32_t* generation, PollVersion* version) {
  if (line.substr(0, kLinePrefix.size()) != kLinePrefix) return false;
  line.remove_prefix(kLinePrefix.size());
  const std::size_t digest_at = line.find(kDigestWord);
  const std::size_t file_at = line.find(kFileWord);
  if (digest_at == std::string_view::npos || file_at == std::string_view::npos ||
      file_at < digest_at) {
    return false;
  }
  std::uint64_t number = 0;
  // Zero is refused because a newest of 0 stands for no record.
  if (!ParseNumber(line.substr(0, digest_at), 10, 0xFFFFFFFFu, &number) || number == 0) {
    return false;
  }
  *generation = static_cast<std::uint32_t>(number);
  const std::size_t digest_from = digest_at + kDigestWord.size();
  return ParseNumber(line.substr(digest_from, file_at - digest_from), 16, ~std::uint64_t{0},
                     &version->digest) &&
         ParseNumber(line.substr(file_at + kFileWord.size()), 16, ~std::uint64_t{0},
                     &version->file);
}

}  // namespace

std::uint64_t ContentDigest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be sign-extended without the cast and change
    // the upper 56 bits of the hash as well.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

PollGenerations ReadGenerations(std::string_view record) {
  PollGenerations generations;
  while (!record.empty() && generations.versions.size() < kGenerationsKept) {
    const std::size_t end = record.find('\n');
    std::string_view line = record.substr(0, end);
    record.remove_prefix(end == std::string_view::npos ? record.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::uint32_t generation = 0;
    PollVersion version;
    if (!ParseLine(line, &generation, &version)) continue;
    // Only the first readable line's number is kept; the others follow from their position, as
    // GenerationsRecord counts down from newest.
    if (generations.versions.empty()) generations.newest = generation;
    generations.versions.push_back(version);
  }
  return generations;
}

std::string GenerationsRecord(const PollGenerations& generations) {
  std::string record;
  std::uint32_t generation = generations.newest;
  for (const PollVersion& version : generations.versions) {
    record += std::string(kLinePrefix) + std::to_string(generation) + std::string(kDigestWord) +
              Hex16(version.digest) + std::string(kFileWord) + Hex16(version.file) + "\r\n";
    if (--generation == 0) break;
  }
  return record;
}

PollGenerations NextGeneration(const PollGenerations& generations, const PollVersion& version) {
  PollGenerations next;
  // After the largest count the generations start again from 1, without the older ones.
  next.newest = generations.newest == 0xFFFFFFFFu ? 1 : generations.newest + 1;
  next.versions.push_back(version);
  if (next.newest == 1) return next;
  for (const PollVersion& older : generations.versions) {
    // A full list drops its oldest entry: generation 17 with eight versions becomes 18 with the
    // new one and the first seven.
    if (next.versions.size() == kGenerationsKept) break;
    next.versions.push_back(older);
  }
  return next;
}

ViewAge AgeOfView(const PollGenerations& generations, const PollVersion& view) {
  const std::vector<PollVersion>& versions = generations.versions;
  if (versions.empty()) return ViewAge::kUnknown;
  // The digest alone decides here, so the newest bytes in another file still count as newest; an
  // older version must match in both digest and file.
  if (versions.front().digest == view.digest) return ViewAge::kNewest;
  return std::find(versions.begin() + 1, versions.end(), view) != versions.end()
             ? ViewAge::kOlder
             : ViewAge::kUnknown;
}
