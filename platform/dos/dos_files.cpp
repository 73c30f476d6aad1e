// DOS files by handle: open with access and sharing modes, create, read, write, seek, size,
// truncate, region locks, commit, close.
//
// A handle is the host descriptor (opened close-on-exec, so no program the door runs inherits
// it); only descriptors opened here are valid handles.
//
// Sharing between processes. DOS's file sharing is kept with open-file-description locks
// (F_OFD_SETLK), which belong to one open of the file and vanish with its last descriptor,
// also when a process dies. Four bytes far beyond any real file size stand for the four facts
// of an open:
//   kShareBase + 0  the file is open for reading
//   kShareBase + 1  the file is open for writing
//   kShareBase + 2  an open denies reading to others
//   kShareBase + 3  an open denies writing to others
// Every open holds a shared lock on each byte that is true of it. Before it takes them, it
// tests the bytes it must not meet with an exclusive probe (F_OFD_GETLK): denying reading
// meets "open for reading", denying writing meets "open for writing", reading meets "denies
// reading", writing meets "denies writing". A hit fails the open with kSharingViolation (32).
// Opens of one process conflict with each other just as opens of two processes do, which is
// what DOS's sharing does too.
//
// The gate. Probe and take must not interleave with another open's, or two conflicting opens
// could both pass. The gate is a fifth byte, kShareBase + 4, "an open is being checked", and
// only byte-range locks are used on the file: a file system that maps flock() onto byte-range
// locks (network file systems do) would otherwise let one release the other. An open takes a
// shared lock on the gate byte (any descriptor that can read may), then probes it: held by
// no other open, the open is inside the gate, since any other open that comes later finds
// this one there; held by another, it lets go and tries again. Nothing waits inside the
// host's lock call: between tries the open sleeps a short, growing, random time (two opens
// that met must not meet again in step), as DOS retries a sharing conflict before it
// answers; after kGatePatienceMs (10 seconds: a hundred nodes opening one file on a network
// file system at once, a few round trips each) the open fails with kSharingViolation (an
// open stuck inside the gate on a wedged file system keeps no other node waiting for good).
// Compatibility mode is taken as deny-none: it denies nothing to others but is refused what
// others deny (so a compatibility-mode Create cannot truncate a file another node holds open
// with deny-write). DOS's own compatibility rules (which tie compatibility opens of one
// process together and fail against other processes' opens in any other mode) have no
// counterpart among host processes.
// A shared lock needs a descriptor that can read, so an open for writing only reads and
// writes on the host (Read still refuses it with kAccessDenied); a file the host lets us write
// but not read cannot be opened for writing (kAccessDenied). On a file system that cannot lock
// (ENOLCK, EINVAL) the open goes ahead without the sharing check.
//
// Region locks (LockRegion) are open-file-description locks on the real bytes, so they
// exclude other handles of this process as well as other processes. Offsets and lengths are
// 32-bit, far below kShareBase, so they never meet the sharing bytes. A handle open for
// writing takes an exclusive lock; the host allows only a shared one on a handle opened for
// reading only, which keeps out writers' locks but not another reader's. Unlocking a region
// that was not locked succeeds (the host cannot tell it apart).
//
// Lock files (OpenLockFile, LockWholeFile) are opened for reading only and locked with an
// exclusive flock(), which a descriptor opened for reading can take, so a lock file that is
// read-only or belongs to another Unix user serves every node that can read it. A new one is
// created with the umask set aside for that one call (rw-r--r--; the umask is the process's,
// and the door has one thread), so that every node's user can open it. Opened
// with O_NOFOLLOW and O_NONBLOCK (a link or a pipe planted under the name is refused, never
// waited on) and without the sharing locks, so that no file carries both kinds of lock. A lock
// file the host lets this user write is opened for reading and writing, so that the lock's
// holder can keep a record in it (ReadLockRecord, WriteLockRecord).
//
// Errors. The read-only attribute (no owner write bit) refuses an open for writing and a
// Create with kAccessDenied even for root, who the host would let through. A directory,
// pipe or socket cannot be opened (kAccessDenied). A write that cannot complete (disk full,
// quota, too large) returns kDiskFull with *done set to the bytes that did reach the file,
// never success with a short count; other write failures give kWriteFault, read failures
// kReadFault. A seek to before the start or past 4 GB (DOS positions are 32-bit) is refused
// with kInvalidFunction and leaves the position where it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/platform.h"

namespace dos {
namespace internal {
namespace {

constexpr off_t kShareBase = static_cast<off_t>(1) << 62;
enum ShareByte : off_t {
  kOpenForRead = 0,
  kOpenForWrite = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
  kBeingChecked = 4,  // the gate
};
constexpr std::uint32_t kGatePatienceMs = 10000;
constexpr std::uint32_t kGateLongestPauseMs = 32;
// How long LockRegion with wait set tries for a held region.
constexpr std::uint32_t kRegionPatienceMs = 30000;

struct OpenFile {
  bool can_read = false;
  bool can_write = false;
};

std::unordered_map<int, OpenFile>& Table() {
  static std::unordered_map<int, OpenFile> table;
  return table;
}

// The lock files opened for writing as well (OpenLockFile).
std::unordered_set<int>& LockFilesForWriting() {
  static std::unordered_set<int> handles;
  return handles;
}

OpenFile* Find(Handle handle) {
  auto it = Table().find(handle);
  return it == Table().end() ? nullptr : &it->second;
}

struct flock ShareLock(short type, ShareByte byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareBase + byte;
  lock.l_len = 1;
  return lock;
}

// Result of a probe: held by another open, free, or the file system cannot lock.
enum class Probe { kHeld, kFree, kNoLocks };

Probe Held(int fd, ShareByte byte) {
  struct flock lock = ShareLock(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return Probe::kNoLocks;
  return lock.l_type == F_UNLCK ? Probe::kFree : Probe::kHeld;
}

bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

bool SetShareLock(int fd, short type, ShareByte byte) {
  struct flock lock = ShareLock(type, byte);
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A pause of 1 to cap milliseconds, chosen at random (xorshift, seeded by the process); the
// milliseconds it took.
std::uint32_t PauseBeforeRetry(std::uint32_t cap) {
  static std::uint64_t state = 0;
  if (state == 0) state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull | 1;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const std::uint32_t pause = 1 + static_cast<std::uint32_t>(state % cap);
  if (platform::Installed()) {
    platform::Current().Delay(pause);
  } else {
    const timespec wait{0, static_cast<long>(pause) * 1'000'000};
    nanosleep(&wait, nullptr);
  }
  return pause;
}

enum class GateTry { kInside, kBusy, kNoLocks };

GateTry TryGate(int fd) {
  if (!SetShareLock(fd, F_RDLCK, kBeingChecked)) {
    return LocksUnsupported(errno) ? GateTry::kNoLocks : GateTry::kBusy;
  }
  switch (Held(fd, kBeingChecked)) {
    case Probe::kFree:
      return GateTry::kInside;
    case Probe::kNoLocks:
      SetShareLock(fd, F_UNLCK, kBeingChecked);
      return GateTry::kNoLocks;
    case Probe::kHeld:
      break;
  }
  SetShareLock(fd, F_UNLCK, kBeingChecked);
  return GateTry::kBusy;
}

// Inside the gate for the scope, or not at all (inside() false, why() says what to answer).
class ShareGate {
 public:
  explicit ShareGate(int fd) : fd_(fd) {
    std::uint32_t waited = 0;
    std::uint32_t cap = 1;
    for (;;) {
      const GateTry tried = TryGate(fd_);
      if (tried == GateTry::kInside) {
        inside_ = true;
        return;
      }
      if (tried == GateTry::kNoLocks) {
        why_ = kOk;  // no sharing on this file system: the open goes ahead unchecked
        return;
      }
      if (waited >= kGatePatienceMs) return;
      waited += PauseBeforeRetry(cap);
      if (cap < kGateLongestPauseMs) cap *= 2;
    }
  }
  ~ShareGate() {
    if (inside_) SetShareLock(fd_, F_UNLCK, kBeingChecked);
  }
  ShareGate(const ShareGate&) = delete;
  ShareGate& operator=(const ShareGate&) = delete;
  bool inside() const { return inside_; }
  Error why() const { return why_; }

 private:
  int fd_;
  bool inside_ = false;
  Error why_ = kSharingViolation;
};

// Checks the open's access and sharing against every other open of the file and records its
// own. kOk, kSharingViolation, or the host's refusal.
Error TakeSharing(int fd, std::uint8_t access, std::uint8_t share) {
  bool reads = access != kAccessWrite;
  bool writes = access != kAccessRead;
  bool denies_read = share == kShareDenyAll || share == kShareDenyRead;
  bool denies_write = share == kShareDenyAll || share == kShareDenyWrite;

  ShareGate gate(fd);
  if (!gate.inside()) return gate.why();
  const struct {
    bool when;
    ShareByte meets;
  } checks[] = {{denies_read, kOpenForRead},
                {denies_write, kOpenForWrite},
                {reads, kDeniesRead},
                {writes, kDeniesWrite}};
  for (const auto& check : checks) {
    if (!check.when) continue;
    Probe probe = Held(fd, check.meets);
    if (probe == Probe::kNoLocks) return kOk;
    if (probe == Probe::kHeld) return kSharingViolation;
  }
  const struct {
    bool when;
    ShareByte byte;
  } holds[] = {{reads, kOpenForRead},
               {writes, kOpenForWrite},
               {denies_read, kDeniesRead},
               {denies_write, kDeniesWrite}};
  for (const auto& hold : holds) {
    if (!hold.when) continue;
    struct flock lock = ShareLock(F_RDLCK, hold.byte);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      if (LocksUnsupported(errno)) return kOk;
      return errno == EAGAIN || errno == EACCES ? kSharingViolation : FromErrno(errno);
    }
  }
  return kOk;
}

bool DecodeMode(std::uint8_t mode, std::uint8_t* access, std::uint8_t* share) {
  *access = mode & 0x07;
  *share = mode & 0x70;
  return *access <= kAccessReadWrite && *share <= kShareDenyNone && (mode & 0x08) == 0;
}

// Opens host_path for DOS access with O_NONBLOCK (a pipe must not hang the open) and checks
// what it found. On success the descriptor is blocking again.
Error OpenChecked(const std::string& host_path, int flags, bool for_write, int* fd_out,
                  struct stat* info) {
  int fd = open(host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return FromErrno(errno);
  Error error = kOk;
  if (fstat(fd, info) != 0) {
    error = FromErrno(errno);
  } else if (S_ISDIR(info->st_mode) || S_ISFIFO(info->st_mode) || S_ISSOCK(info->st_mode)) {
    error = kAccessDenied;
  } else if (for_write && S_ISREG(info->st_mode) && ReadOnly(*info)) {
    error = kAccessDenied;
  } else {
    int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) error = FromErrno(errno);
  }
  if (error != kOk) {
    close(fd);
    return error;
  }
  *fd_out = fd;
  return kOk;
}

void Register(int fd, std::uint8_t access, Handle* handle) {
  Table()[fd] = OpenFile{access != kAccessWrite, access != kAccessRead};
  *handle = fd;
}

// Create and CreateNew: the file opened read-write with compatibility sharing, truncated only
// once the sharing check has passed.
Error CreateFile(const ShortText& path, std::uint8_t attributes, bool must_be_new, Handle* handle) {
  *handle = kNoHandle;
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error != kOk) return error == kFileNotFound ? kPathNotFound : error;
  if (target.wildcards) return kPathNotFound;
  if (target.names_directory) return kAccessDenied;
  if (target.exists) {
    if (must_be_new) return kFileExists;
    if (S_ISDIR(target.info.st_mode) || ReadOnly(target.info)) return kAccessDenied;
  }
  std::string host = target.host();

  int fd = -1;
  bool created = false;
  struct stat info;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    error = OpenChecked(host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true, &fd, &info);
    if (error == kOk) {
      created = true;
    } else if (error == kFileExists && !must_be_new) {
      // It is there (or came since the look-up): take it over, once the sharing allows.
      error = OpenChecked(host, O_RDWR, true, &fd, &info);
    }
    if (error != kOk && error != kFileNotFound) return error;
  }
  // Still missing after an exclusive create: its directory went away meanwhile.
  if (fd < 0) return error == kFileNotFound ? kPathNotFound : error;

  error = TakeSharing(fd, kAccessReadWrite, kShareCompatibility);
  if (error == kOk && !created && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    error = FromErrno(errno);
  }
  if (error == kOk && created && (attributes & kReadOnly) != 0) {
    // The new file is read-only on the disk; this handle may still write it, as in DOS.
    if (fchmod(fd, info.st_mode & 07555) != 0) error = FromErrno(errno);
  }
  if (error != kOk) {
    close(fd);
    return error;
  }
  Register(fd, kAccessReadWrite, handle);
  return kOk;
}

}  // namespace

int HostDescriptor(Handle handle) {
  return Find(handle) != nullptr ? handle : -1;
}

}  // namespace internal

using namespace internal;

Error Open(const ShortText& path, std::uint8_t mode, Handle* handle) {
  *handle = kNoHandle;
  std::uint8_t access, share;
  if (!DecodeMode(mode, &access, &share)) return kInvalidAccessCode;
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error != kOk) return error;
  if (target.wildcards) return kFileNotFound;
  if (target.names_directory) return target.exists ? kAccessDenied : kPathNotFound;
  if (!target.exists) return kFileNotFound;
  if (S_ISDIR(target.info.st_mode)) return kAccessDenied;
  bool for_write = access != kAccessRead;
  if (for_write && S_ISREG(target.info.st_mode) && ReadOnly(target.info)) return kAccessDenied;

  int fd = -1;
  struct stat info;
  error = OpenChecked(target.host(), for_write ? O_RDWR : O_RDONLY, for_write, &fd, &info);
  if (error != kOk) return error;
  error = TakeSharing(fd, access, share);
  if (error != kOk) {
    close(fd);
    return error;
  }
  Register(fd, access, handle);
  return kOk;
}

Error Create(const ShortText& path, std::uint8_t attributes, Handle* handle) {
  return CreateFile(path, attributes, false, handle);
}

Error CreateNew(const ShortText& path, std::uint8_t attributes, Handle* handle) {
  return CreateFile(path, attributes, true, handle);
}

Error OpenLockFile(const ShortText& path, Handle* handle) {
  *handle = kNoHandle;
  Resolved target;
  Error error = Resolve(path.view(), &target);
  if (error != kOk) return error == kFileNotFound ? kPathNotFound : error;
  if (target.wildcards) return kPathNotFound;
  if (target.names_directory) return kAccessDenied;
  const std::string host = target.host();
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // For writing too where the host allows it and the file is not read-only.
  const bool writable = !target.exists || !ReadOnly(target.info);
  int fd = writable ? open(host.c_str(), kFlags | O_RDWR) : -1;
  bool can_write = fd >= 0;
  if (fd < 0) fd = open(host.c_str(), kFlags | O_RDONLY);
  if (fd < 0 && errno == ENOENT) {
    const mode_t old_mask = umask(0);
    fd = open(host.c_str(), kFlags | O_RDWR | O_CREAT | O_EXCL, 0644);
    const int create_error = errno;
    umask(old_mask);
    errno = create_error;
    can_write = fd >= 0;
    // Another node created it meanwhile: that one is the lock.
    if (fd < 0 && errno == EEXIST) {
      fd = open(host.c_str(), kFlags | O_RDWR);
      can_write = fd >= 0;
      if (fd < 0) fd = open(host.c_str(), kFlags | O_RDONLY);
    }
  }
  if (fd < 0) return errno == ELOOP ? kAccessDenied : FromErrno(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  // Read and Write refuse the handle; only the record calls use its access.
  Table()[fd] = OpenFile{false, false};
  if (can_write)
    LockFilesForWriting().insert(fd);
  else
    LockFilesForWriting().erase(fd);
  *handle = fd;
  return kOk;
}

Error LockWholeFile(Handle handle) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  while (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kLockViolation : kInvalidFunction;
  }
  return kOk;
}

Error UnlockWholeFile(Handle handle) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  if (flock(handle, LOCK_UN) != 0) return kInvalidFunction;
  return kOk;
}

Error ReadWhole(Handle handle, std::size_t limit, std::string* bytes) {
  bytes->clear();
  if (Find(handle) == nullptr) return kInvalidHandle;
  // A new open of the same file (not of its name, which a network file system may still
  // resolve to a file replaced since) that bypasses the caches where the file system can.
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  if (fd < 0) fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  // Without /proc (or where the reopen is refused): the handle's own descriptor.
  const bool own = fd < 0;
  if (own) fd = handle;
  // O_DIRECT wants an aligned buffer and whole blocks.
  constexpr std::size_t kBlock = 64 * 1024;
  void* memory = nullptr;
  if (posix_memalign(&memory, 4096, kBlock) != 0) {
    if (!own) close(fd);
    return kNotEnoughMemory;
  }
  Error error = kOk;
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, memory, kBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = kReadFault;
      break;
    }
    if (n == 0) break;
    bytes->append(static_cast<const char*>(memory), static_cast<std::size_t>(n));
    at += n;
    if (bytes->size() > limit) break;
    // A short read ends the file; O_DIRECT would refuse a read from a position off the block.
    if (static_cast<std::size_t>(n) < kBlock && at % 4096 != 0) break;
  }
  free(memory);
  if (!own) close(fd);
  return error;
}

Error ReadLockRecord(Handle handle, std::string* record) {
  const Error error = ReadWhole(handle, kLockRecordLimit, record);
  if (record->size() > kLockRecordLimit) record->resize(kLockRecordLimit);
  return error;
}

Error WriteLockRecord(Handle handle, std::string_view record) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  if (LockFilesForWriting().count(handle) == 0) return kAccessDenied;
  if (record.size() > kLockRecordLimit) return kInvalidFunction;
  std::size_t put = 0;
  while (put < record.size()) {
    const ssize_t n =
        pwrite(handle, record.data() + put, record.size() - put, static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno) == kDiskFull ? kDiskFull : kWriteFault;
    }
    put += static_cast<std::size_t>(n);
  }
  if (ftruncate(handle, static_cast<off_t>(record.size())) != 0 || fsync(handle) != 0) {
    return FromErrno(errno) == kDiskFull ? kDiskFull : kWriteFault;
  }
  return kOk;
}

Error Read(Handle handle, void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->can_read) return kAccessDenied;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (*done < count) {
    ssize_t got = read(handle, bytes + *done, count - *done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EISDIR ? kAccessDenied : kReadFault;
    }
    if (got == 0) break;
    *done += static_cast<std::size_t>(got);
  }
  return kOk;
}

Error Write(Handle handle, const void* buffer, std::size_t count, std::size_t* done) {
  *done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->can_write) return kAccessDenied;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (*done < count) {
    ssize_t put = write(handle, bytes + *done, count - *done);
    if (put < 0) {
      if (errno == EINTR) continue;
      Error error = FromErrno(errno);
      return error == kDiskFull ? kDiskFull : kWriteFault;
    }
    if (put == 0) return kDiskFull;
    *done += static_cast<std::size_t>(put);
  }
  return kOk;
}

Error Seek(Handle handle, std::int64_t offset, int whence, std::uint32_t* position) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  off_t base;
  switch (whence) {
    case 0:
      base = 0;
      break;
    case 1:
      base = lseek(handle, 0, SEEK_CUR);
      break;
    case 2: {
      struct stat info;
      base = fstat(handle, &info) == 0 ? info.st_size : -1;
      break;
    }
    default:
      return kInvalidFunction;
  }
  if (base < 0) return kInvalidFunction;
  std::int64_t target = static_cast<std::int64_t>(base) + offset;
  if (offset > 0xFFFFFFFFll || offset < -0xFFFFFFFFll || target < 0 || target > 0xFFFFFFFFll) {
    return kInvalidFunction;
  }
  if (lseek(handle, static_cast<off_t>(target), SEEK_SET) < 0) return kInvalidFunction;
  if (position != nullptr) *position = static_cast<std::uint32_t>(target);
  return kOk;
}

Error FileSize(Handle handle, std::uint32_t* size) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  struct stat info;
  if (fstat(handle, &info) != 0) return kReadFault;
  *size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.st_size);
  return kOk;
}

Error FileIdentity(Handle handle, std::uint64_t* identity) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  struct stat info;
  if (fstat(handle, &info) != 0) return kReadFault;
  // FNV-1a over the inode number and the modification time.
  const std::uint64_t parts[] = {static_cast<std::uint64_t>(info.st_ino),
                                 static_cast<std::uint64_t>(info.st_mtim.tv_sec),
                                 static_cast<std::uint64_t>(info.st_mtim.tv_nsec)};
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint64_t part : parts) {
    for (int byte = 0; byte < 8; ++byte, part >>= 8) {
      hash ^= part & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  *identity = hash;
  return kOk;
}

Error Truncate(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kInvalidHandle;
  if (!file->can_write) return kAccessDenied;
  off_t here = lseek(handle, 0, SEEK_CUR);
  if (here < 0) return kInvalidFunction;
  if (ftruncate(handle, here) != 0) {
    Error error = FromErrno(errno);
    return error == kDiskFull ? kDiskFull : kWriteFault;
  }
  return kOk;
}

Error LockRegion(Handle handle, std::uint32_t offset, std::uint32_t length, bool wait) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kInvalidHandle;
  if (length == 0) return kInvalidFunction;
  struct flock lock {};
  lock.l_type = file->can_write ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // Never inside the host's lock call: a wait is tries with pauses between them, bounded.
  std::uint32_t waited = 0;
  std::uint32_t cap = 1;
  while (fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EAGAIN || errno == EACCES || errno == EDEADLK;
    if (!held) return FromErrno(errno);
    if (!wait || waited >= kRegionPatienceMs) return kLockViolation;
    waited += PauseBeforeRetry(cap);
    if (cap < kGateLongestPauseMs) cap *= 2;
  }
  return kOk;
}

Error UnlockRegion(Handle handle, std::uint32_t offset, std::uint32_t length) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  if (length == 0) return kInvalidFunction;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (fcntl(handle, F_OFD_SETLK, &lock) != 0) return FromErrno(errno);
  return kOk;
}

Error SetAppendOnly(Handle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return kInvalidHandle;
  int flags = fcntl(handle, F_GETFL);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_APPEND) != 0) return FromErrno(errno);
  return kOk;
}

Error Commit(Handle handle) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  if (fsync(handle) != 0 && errno != EINVAL && errno != EROFS) {
    return errno == ENOSPC || errno == EDQUOT ? kDiskFull : kWriteFault;
  }
  return kOk;
}

Error Close(Handle handle) {
  if (Find(handle) == nullptr) return kInvalidHandle;
  Table().erase(handle);
  LockFilesForWriting().erase(handle);
  // The descriptor is gone whatever close answers (also on EINTR); only a late write error
  // (a network file system) is worth reporting.
  if (close(handle) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT)) {
    return errno == EIO ? kWriteFault : kDiskFull;
  }
  return kOk;
}

}  // namespace dos
