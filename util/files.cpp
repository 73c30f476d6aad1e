#include "util/files.h"

#include "base/runtime.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"

namespace {

constexpr std::size_t kHomeDirectoryLimit = 79;

bool IsSpaceOrTab(std::uint8_t c) {
  return c == ' ' || c == '\t';
}

void RemoveLeadingSpacesAndTabs(ShortText& text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpaceOrTab(text[n])) ++n;
  text.Erase(0, n);
}

// The directory part of a DOS file name: everything up to and including the last backslash
// or colon, empty when there is none.
ShortText DirectoryPart(const ShortText& name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] != '\\' && name[end - 1] != ':') --end;
  return name.Sub(0, end);
}

}  // namespace

void StartFileHelpers() {
  crt::SetDirectVideo(false);
}

ShortText NextWord(ShortText& text, bool upper_case) {
  RemoveLeadingSpacesAndTabs(text);
  std::size_t end = text.Find(static_cast<std::uint8_t>(' '));
  if (end == ShortText::npos) end = text.size();
  ShortText word = text.Sub(0, end);
  if (upper_case) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] >= 'a' && word[i] <= 'z') word[i] = static_cast<std::uint8_t>(word[i] - 32);
    }
  }
  // The extra byte is the space that ended the word. At the end of the text Erase clips the count,
  // so "12" asks for 3 bytes and loses 2.
  text.Erase(0, end + 1);
  RemoveLeadingSpacesAndTabs(text);
  return word;
}

void ExpandDirectory(ShortText& path) {
  path = dos::ExpandPath(path);
  std::uint8_t last = path.back();
  if (last != '\\' && last != ':') path += '\\';
}

ShortText HomeDirectory(std::string_view variable) {
  ShortText home = dos::GetEnv(variable);
  if (home.empty()) home = DirectoryPart(dos::ProgramPath());
  ExpandDirectory(home);
  // A longer directory is named by a drive of its own, never cut to another directory.
  if (home.size() > kHomeDirectoryLimit) {
    home = dos::DosDirectoryOf(dos::HostPath(home), kHomeDirectoryLimit);
  }
  return home;
}

bool FileExists(const ShortText& name) {
  ShortText pattern = name;
  pattern.Cut(127);
  if (pattern.empty()) return false;
  dos::SearchRec found;
  return dos::FindFirst(pattern, dos::kAnyFile, &found) == dos::kOk;
}

bool DeleteFiles(const ShortText& name) {
  ShortText pattern = name;
  pattern.Cut(79);
  ShortText directory = DirectoryPart(pattern);
  dos::SearchRec found;
  // The archive attribute lets plain and read-only files match, but no hidden or system file
  // and no directory.
  for (dos::Error error = dos::FindFirst(pattern, dos::kArchive, &found); error == dos::kOk;
       error = dos::FindNext(&found)) {
    // A found name carries no directory, so the pattern's own goes in front: for C:\*.TMP a match
    // A.TMP is deleted as C:\A.TMP.
    if (dos::Delete(directory + found.name) != dos::kOk) return false;
  }
  return true;
}

// Must stay out of line: once inlined, the return address would be that of the caller's caller,
// and the error would point to the wrong code.
__attribute__((noinline)) void CheckFileOperation(dos::Error error) {
  if (error != dos::kOk) {
    runtime::RunError(error, runtime::CodeAddress(__builtin_return_address(0)));
  }
}

std::size_t ReadUpTo(dos::Handle handle, std::uint8_t* data, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    std::size_t done = 0;
    CheckFileOperation(dos::Read(handle, data + total, size - total, &done));
    // Zero bytes without an error means the end of the file; without this exit a short file would
    // loop forever.
    if (done == 0) break;
    total += done;
  }
  return total;
}
