/*
 * Switches FD_CLOEXEC by reading a descriptor's flags and writing them back only when the bit must
 * change; the bulk marking has to run before KeepAcrossExec, since it would mark a kept descriptor
 * again.
 */
#include "platform/inherited_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

void MarkCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

void MarkInheritedDescriptorsCloseOnExec() {
  // One call where the kernel has it (Linux 5.11); else every descriptor /proc lists.
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return;
  // The listing's own descriptor shows up in /proc/self/fd too; closedir ends it below, so it
  // needs no mark.
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // strtol finds no digits in "." and "..", which drops them here.
    if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own) continue;
    MarkCloseOnExec(static_cast<int>(fd));
  }
  closedir(listing);
}

void KeepAcrossExec(int fd) {
  if (fd <= STDERR_FILENO) return;
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) != 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

}  // namespace platform
