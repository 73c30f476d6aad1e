// DOS paths over the host file system: drive mappings, the current drive and directory,
// name resolution without regard to case, FExpand-style path expansion.
//
// Drives. DOS_DRIVE_<X> names the host directory behind drive X (a relative value is taken
// from the working directory at the time the mappings are read; symbolic links in it are
// resolved so that it compares with the working directory). An unmapped C: is the host root;
// any other unmapped drive is not there (kInvalidDrive). A host directory whose DOS form is
// too long for where the door keeps it (a home or start directory of 200 characters) is given
// a free drive letter of its own, from Z: down, so that its DOS name is short and nothing is
// ever cut (DosDirectoryOf).
//
// Current drive and directory. The host working directory, shown through the mappings: the
// drive this stand-in last changed to while the working directory is still the one it set,
// otherwise the mapped drive with the longest host directory holding the working directory,
// otherwise an unmapped C:. Each drive other than the current one remembers the directory
// that was current on it when the door left it (DOS keeps one per drive). A working directory
// outside every drive has no DOS name: GetCurrentDirectory then reports the drive's root and
// kPathNotFound, and relative names are still found from the host working directory.
//
// Names. Each component is matched against the host directory without regard to ASCII case;
// an exact spelling wins, else the first match in byte order (a directory holding both
// "Foo" and "FOO" is ambiguous to DOS; byte order makes the choice repeatable). A name that
// is not there keeps the door's spelling. "." and ".." are resolved as DOS does, and ".."
// never climbs above the drive's root, so a DOS path cannot leave its drive's directory.
// Names are not cut to 8.3 as DOS would: host names are long, and a cut name could name
// another file. Characters DOS never allows in a name (control characters and " * : < > ? |)
// fail with kPathNotFound; the wildcards * and ? are for directory searches only.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos {
namespace internal {
namespace {

struct PathState {
  bool loaded = false;
  std::array<std::string, kDriveCount> roots;
  std::array<bool, kDriveCount> mapped{};
  std::array<std::string, kDriveCount> remembered;
  // Drives given to a host directory too long to name otherwise (DosDirectoryOf).
  std::array<bool, kDriveCount> given{};
  // The drive ChangeDirectory or SetCurrentDrive last went to, valid while the working
  // directory is still hint_cwd.
  int hint_drive = -1;
  std::string hint_cwd;
};

PathState& State() {
  static PathState state;
  return state;
}

void EnsureLoaded() {
  if (!State().loaded) ReloadDriveMappings();
}

// Collapses "//", "." and ".." of an absolute host path without touching the disk.
std::string NormalHost(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string AbsoluteHost(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = HostWorkingDirectory();
  return (cwd.empty() ? std::string("/") : cwd) + "/" + path;
}

// The host path with symbolic links resolved in its directories (all of it for a directory),
// so that it compares with the drive directories and the working directory. The last name of
// a file stays as it is: /bin/sh remains a shell called sh, not the program it links to.
std::string CanonicalHost(const std::string& path) {
  std::string absolute = NormalHost(AbsoluteHost(path));
  char buffer[PATH_MAX];
  if (IsDirectory(absolute) && realpath(absolute.c_str(), buffer) != nullptr) return buffer;
  std::size_t slash = absolute.rfind('/');
  if (slash == std::string::npos || slash + 1 == absolute.size()) return absolute;
  std::string parent = slash == 0 ? "/" : absolute.substr(0, slash);
  if (realpath(parent.c_str(), buffer) != nullptr) {
    return JoinHost(buffer, absolute.substr(slash + 1));
  }
  return absolute;
}

bool Within(const std::string& root, const std::string& path) {
  if (root.empty()) return false;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The drive whose directory holds host_path: the hinted current drive when it does, else the
// mapped drive with the longest directory, else an unmapped C:. -1 when none does.
int DriveHolding(const std::string& host_path) {
  PathState& state = State();
  if (state.hint_drive >= 0 && state.hint_cwd == HostWorkingDirectory() &&
      Within(state.roots[state.hint_drive], host_path)) {
    return state.hint_drive;
  }
  int best = -1;
  std::size_t best_length = 0;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (!state.mapped[drive] || !Within(state.roots[drive], host_path)) continue;
    if (best < 0 || state.roots[drive].size() > best_length) {
      best = drive;
      best_length = state.roots[drive].size();
    }
  }
  if (best < 0 && !state.mapped[kDriveC]) best = kDriveC;
  return best;
}

// The drive given to the directory: the one it has, else the last free letter from Z: down.
// -1 when every letter is taken.
int GiveDrive(const std::string& directory) {
  PathState& state = State();
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (state.given[drive] && state.roots[drive] == directory) return drive;
  }
  for (int drive = kDriveCount - 1; drive >= 0; --drive) {
    if (!state.roots[drive].empty()) continue;
    state.roots[drive] = directory;
    state.mapped[drive] = true;
    state.given[drive] = true;
    // The working directory may lie on the new drive now: shown through it from here on.
    state.hint_drive = -1;
    return drive;
  }
  return -1;
}

// Finds name in the host directory without regard to case: the exact spelling when it is
// there, else the first match in byte order. When the exact spelling is there and is no
// symbolic link, *info holds what stat() would say of it and *have_info is set, which spares
// the caller a second look.
bool LookUp(const std::string& directory, const std::string& name, std::string* host_name,
            struct stat* info, bool* have_info) {
  *have_info = false;
  if (lstat(JoinHost(directory, name).c_str(), info) == 0) {
    *host_name = name;
    *have_info = !S_ISLNK(info->st_mode);
    return true;
  }
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!SameName(candidate, name)) continue;
    if (!found || candidate < *host_name) *host_name = std::string(candidate);
    found = true;
  }
  closedir(listing);
  return found;
}

std::string ParentWithin(const std::string& directory, const std::string& root) {
  if (directory == root || directory == "/") return directory;
  std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return directory.substr(0, slash);
}

bool ValidComponent(std::string_view name, bool wildcards_allowed) {
  for (char c : name) {
    if ((c == '*' || c == '?') && wildcards_allowed) continue;
    if (BadNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The resolution behind Resolve and HostPath. With lenient set, a directory that is missing
// on the way does not fail: it and what follows keep the door's spelling.
Error ResolveImpl(std::string_view dos_path, bool lenient, Resolved* out) {
  *out = Resolved{};
  std::string path(dos_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty()) return kFileNotFound;
  EnsureLoaded();

  std::size_t pos = 0;
  int drive;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = Upper(path[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    drive = letter - 'A';
    pos = 2;
  } else {
    drive = CurrentDriveIndex();
  }
  const std::string& root = DriveRoot(drive);
  if (root.empty()) return kInvalidDrive;
  out->drive = drive;

  bool absolute = pos < path.size() && path[pos] == '\\';
  std::string directory = absolute ? root : DriveCurrentHostDir(drive);
  if (directory.empty()) return kPathNotFound;
  if (absolute) ++pos;

  std::vector<std::string> parts;
  if (pos < path.size()) {
    std::string_view rest(path.data() + pos, path.size() - pos);
    std::size_t start = 0;
    while (true) {
      std::size_t end = rest.find('\\', start);
      parts.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  bool trailing = !parts.empty() && parts.back().empty() && parts.size() > 1;
  if (trailing) parts.pop_back();

  bool missing = false;  // lenient: a directory on the way was not there
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size() && !trailing;
    if (part.empty()) return kPathNotFound;
    if (part == "." || part == "..") {
      if (part == "..") directory = ParentWithin(directory, root);
      if (last) trailing = true;
      continue;
    }
    if (last) {
      if (!ValidComponent(part, true)) return kPathNotFound;
      out->given = part;
      out->name = part;
      if (HasWildcards(part)) {
        out->wildcards = true;
        break;
      }
      std::string host_name;
      bool have_info = false;
      if (!missing && LookUp(directory, part, &host_name, &out->info, &have_info)) {
        out->name = host_name;
        out->exists = have_info || stat(JoinHost(directory, host_name).c_str(), &out->info) == 0;
      }
      break;
    }
    if (!ValidComponent(part, false)) return kPathNotFound;
    std::string host_name;
    struct stat info;
    bool have_info = false;
    if (missing || !LookUp(directory, part, &host_name, &info, &have_info) ||
        !(have_info ? S_ISDIR(info.st_mode) : IsDirectory(JoinHost(directory, host_name)))) {
      if (!lenient) return kPathNotFound;
      missing = true;
      host_name = part;
    }
    directory = JoinHost(directory, host_name);
  }
  out->directory = directory;
  if (out->given.empty()) {
    out->names_directory = true;
    out->exists = !missing && stat(directory.c_str(), &out->info) == 0;
  }
  return kOk;
}

}  // namespace

Error FromErrno(int error, Error not_found) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EEXIST:
      return kFileExists;
    case EAGAIN:
    case EDEADLK:
      return kLockViolation;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EBUSY, ENOTEMPTY and whatever else the host
      // refuses for reasons DOS has no word for.
      return kAccessDenied;
  }
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool BadNameChar(unsigned char c) {
  return c < 0x20 || std::strchr("\"*:<>?|\\/", c) != nullptr;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

const std::string& DriveRoot(int drive) {
  static const std::string kNone;
  EnsureLoaded();
  if (drive < 0 || drive >= kDriveCount) return kNone;
  return State().roots[drive];
}

std::string HostWorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

int CurrentDriveIndex() {
  EnsureLoaded();
  int drive = DriveHolding(HostWorkingDirectory());
  return drive < 0 ? kDriveC : drive;
}

std::string DriveCurrentHostDir(int drive) {
  PathState& state = State();
  const std::string& root = DriveRoot(drive);
  if (root.empty()) return "";
  if (drive == CurrentDriveIndex()) return HostWorkingDirectory();
  const std::string& left = state.remembered[drive];
  if (!left.empty() && Within(root, left) && IsDirectory(left)) return left;
  return root;
}

std::string DosPathOnDrive(int drive, const std::string& host_path) {
  const std::string& root = DriveRoot(drive);
  if (!Within(root, host_path)) return "";
  std::string rest = host_path.substr(root == "/" ? 0 : root.size());
  // GCC 12 at -O3 reports a false overlap (-Wrestrict, GCC bug 105329) inside std::string's
  // assignment of a one-character literal; the literal and the string never overlap.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  if (rest.empty()) rest = "/";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ':';
  out += UpperText(rest);
  return out;
}

void NoteDriveChange(int old_drive, const std::string& old_cwd, int new_drive) {
  PathState& state = State();
  if (old_drive != new_drive && old_drive >= 0 && old_drive < kDriveCount) {
    state.remembered[old_drive] = old_cwd;
  }
  state.hint_drive = new_drive;
  state.hint_cwd = HostWorkingDirectory();
}

Error Resolve(std::string_view path, Resolved* out) {
  return ResolveImpl(path, false, out);
}

bool ReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

std::uint8_t AttributesOf(const std::string& name, const struct stat& info) {
  std::uint8_t attributes;
  if (S_ISDIR(info.st_mode)) {
    attributes = kDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes = kArchive;
  } else {
    // A device, pipe or socket: kept out of plain searches like a DOS system file.
    attributes = kSystem;
  }
  if (ReadOnly(info)) attributes |= kReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kHidden;
  return attributes;
}

}  // namespace internal

using namespace internal;

void ReloadDriveMappings() {
  PathState& state = State();
  state.loaded = true;
  state.given = {};
  for (int drive = 0; drive < kDriveCount; ++drive) {
    std::string variable = "DOS_DRIVE_";
    variable += static_cast<char>('A' + drive);
    const char* value = getenv(variable.c_str());
    state.mapped[drive] = value != nullptr && *value != '\0';
    if (state.mapped[drive]) {
      state.roots[drive] = CanonicalHost(value);
    } else {
      // The same false -Wrestrict of GCC 12 as in DosPathOnDrive (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      state.roots[drive] = drive == kDriveC ? "/" : "";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
  }
}

void Reset() {
  PathState& state = State();
  ReloadDriveMappings();
  for (std::string& left : state.remembered) left.clear();
  state.hint_drive = -1;
  state.hint_cwd.clear();
}

std::uint8_t CurrentDrive() {
  return static_cast<std::uint8_t>(CurrentDriveIndex());
}

Error SetCurrentDrive(std::uint8_t drive) {
  if (DriveRoot(drive).empty()) return kInvalidDrive;
  int old_drive = CurrentDriveIndex();
  if (drive == old_drive) return kOk;
  std::string old_cwd = HostWorkingDirectory();
  if (chdir(DriveCurrentHostDir(drive).c_str()) != 0) return kPathNotFound;
  NoteDriveChange(old_drive, old_cwd, drive);
  return kOk;
}

Error GetCurrentDirectory(std::uint8_t drive, ShortText* directory) {
  int index = drive == 0 ? CurrentDriveIndex() : drive - 1;
  if (DriveRoot(index).empty()) return kInvalidDrive;
  std::string shown = DosPathOnDrive(index, DriveCurrentHostDir(index));
  if (shown.size() > ShortText::kCapacity) {
    shown = DosDirectoryOf(DriveCurrentHostDir(index), ShortText::kCapacity).str();
  }
  if (shown.empty()) {
    *directory = ShortText(std::string(1, static_cast<char>('A' + index)) + ":\\");
    return kPathNotFound;
  }
  *directory = ShortText(shown);
  return kOk;
}

Error ChangeDirectory(const ShortText& path) {
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error == kInvalidDrive) return error;
  if (error != kOk || target.wildcards || !target.exists || !S_ISDIR(target.info.st_mode)) {
    return kPathNotFound;
  }
  int old_drive = CurrentDriveIndex();
  std::string old_cwd = HostWorkingDirectory();
  if (chdir(target.host().c_str()) != 0) return kPathNotFound;
  NoteDriveChange(old_drive, old_cwd, target.drive);
  return kOk;
}

ShortText ExpandPath(const ShortText& path) {
  std::string text = UpperText(path.view());
  std::replace(text.begin(), text.end(), '/', '\\');
  char drive_letter;
  std::size_t pos = 0;
  if (text.size() >= 2 && text[1] == ':') {
    drive_letter = text[0];
    pos = 2;
  } else {
    drive_letter = static_cast<char>('A' + CurrentDriveIndex());
  }
  std::string rest = text.substr(pos);
  std::string full;
  if (!rest.empty() && rest[0] == '\\') {
    full = rest;
  } else {
    ShortText current;
    bool known =
        drive_letter >= 'A' && drive_letter <= 'Z' &&
        GetCurrentDirectory(static_cast<std::uint8_t>(drive_letter - 'A' + 1), &current) == kOk;
    full = known ? current.str().substr(2) : "\\";
    if (!rest.empty()) full += "\\" + rest;
  }
  bool trailing = full.size() > 1 && full.back() == '\\';

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out(1, drive_letter);
  out += ':';
  for (const std::string& part : parts) out += "\\" + part;
  if (parts.empty() || trailing) out += "\\";
  return ShortText(out);
}

std::string HostPath(const ShortText& path) {
  Resolved found;
  if (ResolveImpl(path.view(), true, &found) != kOk) return "";
  return found.host();
}

ShortText DosPathOf(const std::string& host_path) {
  EnsureLoaded();
  std::string canonical = CanonicalHost(host_path);
  int drive = DriveHolding(canonical);
  if (drive < 0) return {};
  std::string shown = DosPathOnDrive(drive, canonical);
  if (shown.size() <= ShortText::kCapacity) return ShortText(shown);
  // Too long for a DOS text: the directory gets a drive, the name stays.
  std::size_t slash = canonical.rfind('/');
  std::string name = UpperText(canonical.substr(slash + 1));
  if (name.empty() || name.size() >= ShortText::kCapacity) return {};
  ShortText directory = DosDirectoryOf(slash == 0 ? std::string("/") : canonical.substr(0, slash),
                                       ShortText::kCapacity - name.size());
  if (directory.empty()) return {};
  return ShortText(directory.str() + name);
}

ShortText DosDirectoryOf(const std::string& host_directory, std::size_t room) {
  EnsureLoaded();
  std::string canonical = CanonicalHost(host_directory);
  int drive = DriveHolding(canonical);
  if (drive >= 0) {
    std::string shown = DosPathOnDrive(drive, canonical);
    if (shown.back() != '\\') shown += '\\';
    if (shown.size() <= room && shown.size() <= ShortText::kCapacity) return ShortText(shown);
  }
  const std::size_t kRootLength = 3;  // "Z:\\"
  if (room < kRootLength) return {};
  drive = GiveDrive(canonical);
  if (drive < 0) return {};
  return ShortText(std::string(1, static_cast<char>('A' + drive)) + ":\\");
}

ShortText ShortCurrentDirectory(std::size_t room) {
  ShortText reported;
  if (GetCurrentDirectory(0, &reported) == kOk && reported.size() <= room) return reported;
  if (DosDirectoryOf(HostWorkingDirectory(), room).empty()) return {};
  if (GetCurrentDirectory(0, &reported) != kOk || reported.size() > room) return {};
  return reported;
}

bool HostDirectoryUsable(const std::string& host_directory, bool writable, std::string* reason) {
  struct stat info;
  int error = 0;
  if (stat(host_directory.c_str(), &info) != 0) {
    error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
  } else if (writable &&
             faccessat(AT_FDCWD, host_directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    error = errno;
  }
  reason->assign(error != 0 ? std::strerror(error) : "");
  return error == 0;
}

std::string ErrorText(Error error) {
  const char* words = nullptr;
  switch (error) {
    case kFileNotFound:
    case kPathNotFound:
      words = "No such file or directory";
      break;
    case kTooManyOpenFiles:
      words = "Too many open files";
      break;
    case kAccessDenied:
      words = "Permission denied";
      break;
    case kNotEnoughMemory:
      words = "Cannot allocate memory";
      break;
    case kInvalidDrive:
      words = "No such drive";
      break;
    case kSharingViolation:
    case kLockViolation:
      words = "In use by another program";
      break;
    case kDiskFull:
      words = "No space left on device";
      break;
    case kWriteFault:
    case kDiskWriteError:
      words = "Write error";
      break;
    case kReadFault:
    case kDiskReadError:
      words = "Read error";
      break;
    case kFileExists:
      words = "File exists";
      break;
    default:
      words = "Error";
      break;
  }
  return words;
}

}  // namespace dos
