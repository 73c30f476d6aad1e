// Directory search (find first / find next) with DOS wildcards and attribute masks.
//
// Matching, without regard to ASCII case. On a DOS disk every name is 8.3, and "*" alone
// matches only names without an extension. Host names are long and may hold several dots,
// so here the pattern is matched against the whole name, in the way a sysop expects:
//   *      any run of characters, dots included ("*" and "*.*" both match every name)
//   ?      one character other than a dot, or nothing where the name's part ends (at a dot or
//          the end), so "????????.???" matches VRAAG.DAT as in DOS
//   .      a dot, or nothing at the end of the name, so "*.*" and "NAME.*" also match a name
//          without an extension
//   NAME.  a pattern ending in one dot matches only names without a dot ("*." as in DOS)
// The list is taken when the search starts and given in byte order of the names; an entry
// that vanishes before its turn is skipped.
//
// Masks, as DOS: plain files (read-only and archive included) always match; hidden, system and
// directory entries only when their bit is in the mask. This host has no volume label: a mask
// of only the volume bit finds nothing, and the bit is ignored in any other mask. "." and ".."
// are listed (as directories) in any directory but a drive's root, as DOS lists them.
// A search record holds a name of at most 12 characters, so host names longer than that are
// not listed: a cut name would name another file, or none. Names with characters DOS does not
// allow in a name are not listed either.
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos {
namespace internal {
namespace {

constexpr std::size_t kSearchNameLength = 12;

// Whether pattern matches the whole name (rules in the file comment).
bool MatchName(std::string_view pattern, std::string_view name) {
  bool no_extension = false;
  if (pattern.size() > 1 && pattern.back() == '.' &&
      pattern.find_first_not_of('.') != std::string_view::npos) {
    pattern.remove_suffix(1);
    no_extension = true;
  }
  if (no_extension && name.find('.') != std::string_view::npos) return false;
  const std::size_t p_size = pattern.size(), n_size = name.size();
  // below[j]: the pattern after position i matches the name from j; row[j]: the pattern from
  // i does. Filled from the ends backwards, one pattern position at a time. Host names are at
  // most 255 bytes, so both rows fit on the stack.
  std::array<char, 257> below{}, row{};
  if (n_size + 1 > row.size()) return false;
  below[n_size] = 1;
  for (std::size_t i = p_size; i-- > 0;) {
    const char c = pattern[i];
    for (std::size_t j = n_size + 1; j-- > 0;) {
      const bool at_end = j == n_size;
      bool match;
      if (c == '*') {
        match = below[j] || (!at_end && row[j + 1]);
      } else if (c == '?') {
        match =
            (!at_end && name[j] != '.' && below[j + 1]) || ((at_end || name[j] == '.') && below[j]);
      } else if (c == '.') {
        match = (!at_end && name[j] == '.' && below[j + 1]) || (at_end && below[j]);
      } else {
        match = !at_end && Upper(c) == Upper(name[j]) && below[j + 1];
      }
      row[j] = match;
    }
    below = row;
  }
  return below[0];
}

bool Listable(std::string_view name) {
  if (name.size() > kSearchNameLength) return false;
  for (char c : name) {
    if (BadNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::uint32_t PackedTime(time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  if (year > 2107) year = 2107;
  std::uint32_t date =
      static_cast<std::uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  std::uint32_t time =
      static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

// The pattern matcher, for the tests.
bool MatchNameForTest(std::string_view pattern, std::string_view name) {
  return MatchName(pattern, name);
}

}  // namespace internal

using namespace internal;

Error FindFirst(const ShortText& pattern, std::uint8_t mask, SearchRec* rec) {
  rec->pending.clear();
  rec->host_directory.clear();
  rec->mask = mask;
  Resolved target;
  Error error = Resolve(pattern.view(), &target);
  if (error != kOk) return error;
  if (target.names_directory) return kFileNotFound;
  if (mask == kVolumeId) return kNoMoreFiles;

  DIR* listing = opendir(target.directory.c_str());
  if (listing == nullptr) return kPathNotFound;
  bool drive_root = target.directory == DriveRoot(target.drive);
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if ((name == "." || name == "..") && drive_root) continue;
    if (!Listable(name) || !MatchName(target.given, name)) continue;
    rec->pending.emplace_back(name);
  }
  closedir(listing);
  // Taken from the back: byte order of the names.
  std::sort(rec->pending.begin(), rec->pending.end(), std::greater<>());
  rec->host_directory = target.directory;
  return FindNext(rec);
}

Error FindNext(SearchRec* rec) {
  while (!rec->pending.empty()) {
    std::string name = std::move(rec->pending.back());
    rec->pending.pop_back();
    struct stat info;
    if (stat(JoinHost(rec->host_directory, name).c_str(), &info) != 0) continue;
    std::uint8_t attributes = AttributesOf(name, info);
    if ((attributes & (kHidden | kSystem | kDirectory) & ~rec->mask) != 0) continue;
    rec->attributes = attributes;
    rec->time = PackedTime(info.st_mtime);
    rec->size = S_ISREG(info.st_mode)
                    ? static_cast<std::uint32_t>(std::min<off_t>(info.st_size, 0xFFFFFFFF))
                    : 0;
    rec->name = BasicShortText<12>(name);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace dos
