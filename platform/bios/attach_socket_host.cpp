// The attach socket's place on the Linux host (see attach_socket.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/bios/attach_socket.h"

namespace attach {
namespace {

constexpr mode_t kRunDirectoryMode = 0700;
constexpr mode_t kSocketMode = 0600;
constexpr int kBacklog = 8;

std::string Errno(int error) {
  return std::strerror(error);
}

// bind or connect to name inside the directory: the process stands in the directory for the
// one call, so the address holds the short name alone. errno is the call's.
int AtDirectory(int directory, const char* name, int socket_fd, bool bind_it) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
  // Kept only as the way back. The working directory belongs to the whole process, so a relative
  // path used by another thread during the call would resolve in the run directory.
  const int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return -1;
  int result = -1;
  int error = 0;
  if (fchdir(directory) == 0) {
    const auto* a = reinterpret_cast<const sockaddr*>(&address);
    result = bind_it ? bind(socket_fd, a, sizeof address) : connect(socket_fd, a, sizeof address);
    // Saved at once, because the fchdir and close that follow may overwrite errno; it means
    // something only when the result is -1.
    error = errno;
    if (fchdir(here) != 0) {
      // The old directory has gone from under the process; nothing to go back to.
    }
  } else {
    error = errno;
  }
  close(here);
  errno = error;
  return result;
}

// A connect to an attach socket never blocks: a listener whose queue is full (a door that has
// stopped taking connections, or a socket planted to hold whoever connects) answers EAGAIN
// at once. It is tried again for a short while, as a busy door empties its queue at its next
// idle pass; after that the socket counts as one that does not answer.
constexpr int kConnectTries = 20;
constexpr long kConnectPauseNs = 50'000'000;  // 50 ms, 1 s in all

// connect through the directory on a non-blocking socket, within the bound; errno is the
// last try's (EAGAIN when the queue stayed full).
int ConnectWithinBound(int directory, const char* name, int socket_fd) {
  for (int tries = 1;; ++tries) {
    if (AtDirectory(directory, name, socket_fd, false) == 0) return 0;
    if (errno != EAGAIN || tries == kConnectTries) return -1;
    const timespec pause{0, kConnectPauseNs};
    nanosleep(&pause, nullptr);
  }
}

// Whether a door answers on the socket named in the directory.
bool Answers(int directory, const char* name) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool answers = ConnectWithinBound(directory, name, probe) == 0;
  close(probe);
  return answers;
}

}  // namespace

std::string RunDirectory(const std::string& home) {
  // Trailing slashes go, so "/srv/door//" gives "/srv/door/run"; a home of "/" keeps its one
  // slash.
  std::string directory = home;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory + "/run";
}

std::string SocketName(int node) {
  return "node" + std::to_string(node) + ".sock";
}

bool ListeningSocket::Open(const std::string& home, int node, std::string* reason) {
  Close();
  const std::string run = RunDirectory(home);
  path_ = run + "/" + SocketName(node);
  std::snprintf(name_, sizeof name_, "%s", SocketName(node).c_str());
  if (mkdir(run.c_str(), kRunDirectoryMode) != 0 && errno != EEXIST) {
    *reason = "cannot make " + run + ": " + Errno(errno);
    return false;
  }
  directory_ = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_ < 0) {
    *reason = "cannot open " + run + ": " + Errno(errno);
    return false;
  }
  struct stat directory_status {};
  if (fstat(directory_, &directory_status) != 0 || directory_status.st_uid != geteuid()) {
    *reason = run + " belongs to another user";
    Close();
    return false;
  }
  // Made earlier under a looser umask, or by hand: only the door's user may go in.
  if ((directory_status.st_mode & 0777) != kRunDirectoryMode) {
    fchmod(directory_, kRunDirectoryMode);
  }

  struct stat old {};
  if (fstatat(directory_, name_, &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(old.st_mode)) {
      *reason = path_ + " is there and is no socket";
      Close();
      return false;
    }
    if (Answers(directory_, name_)) {
      *reason = "a door runs on node " + std::to_string(node) + " already (" + path_ + " answers)";
      Close();
      return false;
    }
    // Left by a door that was killed.
    unlinkat(directory_, name_, 0);
  }

  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || AtDirectory(directory_, name_, listener_, true) != 0) {
    *reason = "cannot make " + path_ + ": " + Errno(errno);
    Close();
    return false;
  }
  if (fchmodat(directory_, name_, kSocketMode, 0) != 0) {
    *reason = "cannot restrict " + path_ + ": " + Errno(errno);
    unlinkat(directory_, name_, 0);
    Close();
    return false;
  }
  struct stat made {};
  if (fstatat(directory_, name_, &made, AT_SYMLINK_NOFOLLOW) == 0) {
    device_ = made.st_dev;
    inode_ = made.st_ino;
  }
  if (listen(listener_, kBacklog) != 0) {
    *reason = "cannot listen on " + path_ + ": " + Errno(errno);
    Close();
    return false;
  }
  return true;
}

// The directory is closed last because the removal works through it. A second call finds both
// descriptors at -1 and does nothing.
void ListeningSocket::Close() {
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
    RemoveFromSignal();
    inode_ = 0;
  }
  if (directory_ >= 0) {
    close(directory_);
    directory_ = -1;
  }
}

void ListeningSocket::RemoveFromSignal() const {
  if (directory_ < 0 || inode_ == 0) return;
  struct stat now {};
  if (fstatat(directory_, name_, &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  // If another door has put its own socket under this name, the inode differs and the file stays.
  if (now.st_dev == device_ && now.st_ino == inode_) unlinkat(directory_, name_, 0);
}

bool PeerMayAttach(int connection, uid_t* peer_uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel supplies these credentials, as they were when the peer connected; the peer does not
  // send them itself. When they cannot be had, the answer is no and peer_uid is left alone.
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *peer_uid = credentials.uid;
  return credentials.uid == geteuid() || credentials.uid == 0;
}

int ConnectToNode(const std::string& home, int node, std::string* reason) {
  const std::string run = RunDirectory(home);
  const std::string node_text = "node " + std::to_string(node);
  const std::string not_yours =
      "only the Unix user who runs the doors, or root, may attach to " + node_text;
  const int directory = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    *reason = errno == EACCES ? not_yours + " (" + run + " is not yours)"
                              : "no door runs with its home in " + home + " (no " + run + ")";
    return -1;
  }
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (connection < 0) {
    *reason = "cannot make a socket: " + Errno(errno);
    close(directory);
    return -1;
  }
  const std::string name = SocketName(node);
  if (ConnectWithinBound(directory, name.c_str(), connection) == 0) {
    close(directory);
    return connection;
  }
  const int error = errno;
  close(connection);
  close(directory);
  switch (error) {
    case ENOENT:
      *reason = "no door runs on " + node_text;
      break;
    case ECONNREFUSED:
      *reason = "no door runs on " + node_text + " (" + run + "/" + name +
                " was left by a door that ended)";
      break;
    case EACCES:
    case EPERM:
      *reason = not_yours;
      break;
    case EAGAIN:
      *reason =
          node_text + "'s door does not answer (" + run + "/" + name + " takes no connection)";
      break;
    default:
      *reason = "cannot reach " + node_text + ": " + Errno(error);
      break;
  }
  return -1;
}

bool NodesWithSockets(const std::string& home, std::vector<int>* nodes, std::string* reason) {
  nodes->clear();
  const std::string run = RunDirectory(home);
  DIR* directory = opendir(run.c_str());
  if (directory == nullptr) {
    if (errno == ENOENT) return true;
    *reason = errno == EACCES
                  ? "only the Unix user who runs the doors, or root, may look into " + run
                  : "cannot read " + run + ": " + Errno(errno);
    return false;
  }
  constexpr std::string_view kPrefix = "node";
  constexpr std::string_view kSuffix = ".sock";
  while (const dirent* entry = readdir(directory)) {
    // "node<N>.sock" exactly, N from 1 to 255 without leading zeros.
    const std::string_view name = entry->d_name;
    // At least one character must stand between prefix and suffix: "node.sock" has 4 + 5 = 9 and
    // is skipped, so digits[0] below exists.
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    int node = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), node);
    // "7a" fails because parsing stops early, "012" and "0" on the first digit, "256" on the
    // limit, and a number too big for an int on the error.
    if (error == std::errc{} && stop == digits.data() + digits.size() && digits[0] != '0' &&
        node <= 255) {
      nodes->push_back(node);
    }
  }
  closedir(directory);
  // readdir gives no particular order; sorting the numbers puts node 2 before node 10.
  std::sort(nodes->begin(), nodes->end());
  return true;
}

std::vector<std::string> RunningDoorHomes() {
  std::set<std::string> homes;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return {};
  const uid_t me = geteuid();
  constexpr std::string_view kRun = "/run";
  while (const dirent* process = readdir(processes)) {
    const char* pid = process->d_name;
    if (pid[0] < '1' || pid[0] > '9') continue;
    const std::string base = std::string("/proc/") + pid;
    struct stat owner {};
    if (stat(base.c_str(), &owner) != 0 || (me != 0 && owner.st_uid != me)) continue;
    const std::string fd_directory = base + "/fd";
    DIR* descriptors = opendir(fd_directory.c_str());
    if (descriptors == nullptr) continue;
    while (const dirent* descriptor = readdir(descriptors)) {
      if (descriptor->d_name[0] == '.') continue;
      char target[4096];
      const std::string link = fd_directory + "/" + descriptor->d_name;
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      const std::string_view path(target, static_cast<std::size_t>(length));
      // A door holds its run directory open for as long as it listens.
      if (path.size() <= kRun.size() || !path.ends_with(kRun) || path[0] != '/') continue;
      const std::string home(path.substr(0, path.size() - kRun.size()));
      std::vector<int> nodes;
      std::string ignored;
      if (homes.count(home) == 0 && NodesWithSockets(home, &nodes, &ignored) && !nodes.empty()) {
        homes.insert(home);
      }
    }
    closedir(descriptors);
  }
  closedir(processes);
  return {homes.begin(), homes.end()};
}

}  // namespace attach
