// DOS operations on names: delete, rename, replace, attributes, make and remove directory.
//
// Attributes on this host: directory; read-only when the owner write bit is clear (set and
// cleared through SetAttributes: setting takes every write bit away, clearing gives the
// owner's back); hidden when the name starts with "."; system for what is neither a plain
// file nor a directory (device, pipe, socket); archive on every plain file. SetAttributes
// cannot make a file hidden or system here (that would take another name or kind) and
// answers kAccessDenied when asked to; the archive bit is accepted and has no effect.
//
// Rename never replaces: a target that exists (in any case) fails with kAccessDenied, as DOS
// answers; the check and the rename are one host step (RENAME_NOREPLACE) where the file
// system has it. Different drive letters fail with kNotSameDevice, as in DOS, even when the
// host directories share a disk. ReplaceFile is the host's atomic rename: it flushes the new
// file to the disk first and the directory after, so that a crash leaves the old file or the
// new one; it refuses to replace a directory, and a read-only file unless asked to (DOS lets a
// program rename a read-only file out of the way and create a new one), since that destroys
// it just as Delete would; it refuses a source that is a symbolic link, which would make the
// target one. DeleteEntry removes a plain file or a link whatever its attributes: lstat()
// and unlink() never follow the link.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos {
namespace internal {
namespace {

// Resolves a path that must name an existing entry (not a directory by trailing "\").
Error ResolveExisting(const ShortText& path, Resolved* target) {
  Error error = Resolve(path.view(), target);
  if (error != kOk) return error;
  if (target->wildcards) return kFileNotFound;
  if (!target->exists) return target->names_directory ? kPathNotFound : kFileNotFound;
  return kOk;
}

// Resolves the target of a rename or a new directory: its directory must exist, the name must
// be a plain one.
Error ResolveNew(const ShortText& path, Resolved* target) {
  Error error = Resolve(path.view(), target);
  if (error == kFileNotFound) return kPathNotFound;
  if (error != kOk) return error;
  if (target->wildcards) return kPathNotFound;
  if (target->names_directory) return target->exists ? kAccessDenied : kPathNotFound;
  return kOk;
}

void SyncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? kAccessDenied : FromErrno(errno);
  // A file system without the no-replace rename: look, then rename.
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) return kAccessDenied;
  if (rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
  return kOk;
}

}  // namespace
}  // namespace internal

using namespace internal;

Error Delete(const ShortText& path) {
  Resolved target;
  Error error = ResolveExisting(path, &target);
  if (error != kOk) return error;
  if (target.names_directory || S_ISDIR(target.info.st_mode) || ReadOnly(target.info)) {
    return kAccessDenied;
  }
  if (unlink(target.host().c_str()) != 0) return FromErrno(errno);
  return kOk;
}

Error DeleteEntry(const ShortText& path) {
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error != kOk) return error;
  if (target.wildcards) return kFileNotFound;
  if (target.names_directory) return target.exists ? kAccessDenied : kPathNotFound;
  // The entry itself, not what a link names: a link pointing nowhere is there too.
  const std::string host = target.host();
  struct stat entry;
  if (lstat(host.c_str(), &entry) != 0) return FromErrno(errno);
  if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) return kAccessDenied;
  if (unlink(host.c_str()) != 0) return FromErrno(errno);
  return kOk;
}

Error Rename(const ShortText& from, const ShortText& to) {
  Resolved source, target;
  Error error = ResolveExisting(from, &source);
  if (error != kOk) return error;
  if (source.names_directory) return kAccessDenied;
  error = ResolveNew(to, &target);
  if (error != kOk) return error;
  if (source.drive != target.drive) return kNotSameDevice;
  if (target.exists) return kAccessDenied;
  return RenameNoReplace(source.host(), target.host());
}

Error ReplaceFile(const ShortText& from, const ShortText& to, ReadOnlyTarget read_only) {
  Resolved source, target;
  Error error = ResolveExisting(from, &source);
  if (error != kOk) return error;
  if (source.names_directory || !S_ISREG(source.info.st_mode)) return kAccessDenied;
  error = ResolveNew(to, &target);
  if (error != kOk) return error;
  if (source.drive != target.drive) return kNotSameDevice;
  if (target.exists && !S_ISREG(target.info.st_mode)) return kAccessDenied;
  if (target.exists && ReadOnly(target.info) && read_only == ReadOnlyTarget::kRefuse) {
    return kAccessDenied;
  }
  std::string source_host = source.host();
  // O_NOFOLLOW: a link under the source's name is refused, so the target never becomes one.
  int fd = open(source_host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) return kAccessDenied;
  if (fd < 0) return FromErrno(errno);
  bool synced = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  if (!synced) return kWriteFault;
  if (rename(source_host.c_str(), target.host().c_str()) != 0) return FromErrno(errno);
  SyncDirectory(target.directory);
  return kOk;
}

Error GetAttributes(const ShortText& path, std::uint8_t* attributes) {
  Resolved target;
  Error error = ResolveExisting(path, &target);
  if (error != kOk) return error;
  *attributes = AttributesOf(target.name, target.info);
  return kOk;
}

Error SetAttributes(const ShortText& path, std::uint8_t attributes) {
  Resolved target;
  Error error = ResolveExisting(path, &target);
  if (error != kOk) return error;
  if ((attributes & (kDirectory | kVolumeId)) != 0 || (attributes & 0xC0) != 0) {
    return kAccessDenied;
  }
  std::uint8_t now = AttributesOf(target.name, target.info);
  if ((attributes & (kHidden | kSystem)) != (now & (kHidden | kSystem))) return kAccessDenied;
  mode_t mode = target.info.st_mode & 07777;
  mode_t wanted = (attributes & kReadOnly) != 0 ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (wanted != mode && chmod(target.host().c_str(), wanted) != 0) return FromErrno(errno);
  return kOk;
}

Error MakeDirectory(const ShortText& path) {
  Resolved target;
  Error error = ResolveNew(path, &target);
  if (error != kOk) return error;
  if (target.exists) return kAccessDenied;
  if (mkdir(target.host().c_str(), 0777) != 0) return FromErrno(errno, kPathNotFound);
  return kOk;
}

Error RemoveDirectory(const ShortText& path) {
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error == kFileNotFound) return kPathNotFound;
  if (error != kOk) return error;
  if (target.wildcards || !target.exists || !S_ISDIR(target.info.st_mode)) return kPathNotFound;
  std::string host = target.host();
  if (host == DriveRoot(target.drive)) return kAccessDenied;
  char resolved[PATH_MAX];
  if (realpath(host.c_str(), resolved) != nullptr && HostWorkingDirectory() == resolved) {
    return kCurrentDirectory;
  }
  if (rmdir(host.c_str()) != 0) return FromErrno(errno, kPathNotFound);
  return kOk;
}

}  // namespace dos
