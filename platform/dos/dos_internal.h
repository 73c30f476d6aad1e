// Pieces the parts of the DOS stand-in share: host error mapping, the drive table and the
// resolution of a DOS path to a host path, the attributes of a host entry, the handle table.
// Not for use outside platform/dos.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace dos::internal {

constexpr int kDriveCount = 26;
constexpr int kDriveC = 2;

// The DOS error for a host errno. not_found is the answer for ENOENT: kFileNotFound where the
// last name was missing, kPathNotFound where a directory was.
Error FromErrno(int error, Error not_found = kFileNotFound);

// ASCII upper-casing, as DOS compares and reports names.
char Upper(char c);
std::string UpperText(std::string_view text);
bool SameName(std::string_view a, std::string_view b);

// A character DOS does not allow in a name (separators excluded: they split components).
bool BadNameChar(unsigned char c);
bool HasWildcards(std::string_view name);

// The host directory drive (0 = A:) stands for, empty when the drive is not there.
const std::string& DriveRoot(int drive);
// The current drive (0 = A:).
int CurrentDriveIndex();
// The host directory that is current on drive: the working directory for the current drive,
// the one last left on another drive (or its root).
std::string DriveCurrentHostDir(int drive);
// The DOS form of a host path on drive ("C:\HOME\BBS"); empty when it lies outside it.
std::string DosPathOnDrive(int drive, const std::string& host_path);
// The host working directory ("" when the host cannot tell).
std::string HostWorkingDirectory();
// Records that the working directory was changed by this stand-in onto drive.
void NoteDriveChange(int old_drive, const std::string& old_cwd, int new_drive);

std::string JoinHost(const std::string& directory, const std::string& name);

// A DOS path taken apart and found on the host.
struct Resolved {
  int drive = kDriveC;
  // The host directory that holds the last name; when the path names a directory itself
  // (a root, a trailing "\", a last "." or ".."), that directory.
  std::string directory;
  // The last name as the door gave it, and its host spelling: the existing entry's when one
  // matches without regard to case, else the door's own. Both empty when the path names a
  // directory itself.
  std::string given;
  std::string name;
  bool names_directory = false;
  bool wildcards = false;  // the last name holds * or ? (then it is not looked up)
  bool exists = false;     // the last name (or the directory itself) is there
  struct stat info {};     // of that entry, following a symbolic link; valid when exists
  std::string host() const { return name.empty() ? directory : JoinHost(directory, name); }
};
// Errors: kFileNotFound (empty path), kInvalidDrive, kPathNotFound (a directory on the way is
// missing, not a directory, or a name holds characters DOS does not allow).
Error Resolve(std::string_view path, Resolved* out);

// DOS attributes of a host entry called name (hidden: a leading ".").
std::uint8_t AttributesOf(const std::string& name, const struct stat& info);
bool ReadOnly(const struct stat& info);

// The directory search's name matcher (DOS wildcards on host names), for the tests.
bool MatchNameForTest(std::string_view pattern, std::string_view name);

// The host descriptor behind a handle of this stand-in, -1 when it is not one.
int HostDescriptor(Handle handle);

}  // namespace dos::internal
