#include "tests/door_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace door_process {
namespace {

constexpr int kCallerFd = 3;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The test's environment with the settings laid over it.
std::vector<std::string> Environment(const std::vector<std::string>& settings) {
  std::vector<std::string> result;
  auto name_of = [](const std::string& s) { return s.substr(0, s.find('=') + 1); };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& s : settings) replaced = replaced || name_of(s) == name_of(entry);
    if (!replaced) result.push_back(entry);
  }
  result.insert(result.end(), settings.begin(), settings.end());
  return result;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

DoorProcess::DoorProcess(const DoorOptions& options)
    : terminal_(options.terminal), caller_reads_(options.caller_reads) {
  std::string tty;
  int local_child = -1;
  if (options.terminal) {
    local_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (local_ < 0 || grantpt(local_) != 0 || unlockpt(local_) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(local_, TIOCSWINSZ, &size);
    tty = ptsname(local_);
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    local_ = ends[0];
    local_child = ends[1];
  }
  int line[2] = {-1, -1};
  if (options.caller && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
    if (local_child >= 0) close(local_child);
    return;
  }
  if (options.caller && options.line_buffer_bytes > 0) {
    setsockopt(line[1], SOL_SOCKET, SO_SNDBUF, &options.line_buffer_bytes,
               sizeof options.line_buffer_bytes);
  }

  std::vector<std::string> settings = options.environment;
  if (options.caller) settings.push_back("FOSSIL_COM1=raw:" + std::to_string(kCallerFd));
  std::vector<std::string> environment = Environment(settings);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {options.program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  rlimit limit{};
  if (options.file_size_limit) limit = {*options.file_size_limit, *options.file_size_limit};

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    int in = -1, out = -1;
    if (options.terminal) {
      // The first terminal a session leader opens becomes its controlling terminal.
      in = out = open(tty.c_str(), O_RDWR);
    } else {
      in = open("/dev/null", O_RDONLY);
      out = local_child;
    }
    if (in < 0 || out < 0) _exit(122);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (options.caller) dup2(line[1], kCallerFd);  // dup2 clears close-on-exec
    for (int fd = options.caller ? kCallerFd + 1 : kCallerFd; fd < 1024; ++fd) close(fd);
    if (chdir(options.directory.c_str()) != 0) _exit(120);
    if (options.file_size_limit) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ignore, nullptr);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    if (options.obey_file_permissions && geteuid() == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) _exit(124);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  if (local_child >= 0) close(local_child);
  if (options.caller) {
    close(line[1]);
    caller_ = line[0];
  }
  if (pid_ < 0) return;
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (!options.caller_keys.empty()) TypeRemote(options.caller_keys);
}

DoorProcess::~DoorProcess() {
  if (pid_ > 0 && !ended_) Kill();
  for (int fd : {pidfd_, caller_, local_}) {
    if (fd >= 0) close(fd);
  }
}

bool DoorProcess::CanObeyFilePermissions() {
  if (geteuid() != 0) return true;
  pid_t child = fork();
  if (child == 0) _exit(prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool DoorProcess::WaitForCaller(const std::string& text) {
  return WaitFor(&to_caller_, &caller_seen_, text);
}

bool DoorProcess::WaitForScreen(const std::string& text) {
  return WaitFor(&screen_, &screen_seen_, text);
}

bool DoorProcess::WaitFor(const std::string* from, std::size_t* seen, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (from->find(text, *seen) == std::string::npos) {
    if (ended_) {
      Drain();  // what it sent before it ended is all there is
      if (from->find(text, *seen) == std::string::npos) return false;
      break;
    }
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    Pump(left);
  }
  *seen = from->find(text, *seen) + text.size();
  return true;
}

bool DoorProcess::WaitUntilBlocked() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::string stat_path = "/proc/" + std::to_string(pid_) + "/stat";
  while (!ended_ && MillisecondsLeft(deadline) > 0) {
    // The state follows the parenthesised command name.
    char stat[512] = {};
    int fd = open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    const char* end_of_name = got > 0 ? strrchr(stat, ')') : nullptr;
    if (end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] == 'S') return true;
    Pump(1);
  }
  return false;
}

void DoorProcess::TypeRemote(const std::string& keys) {
  WriteAll(caller_, keys);
}

void DoorProcess::TypeLocal(const std::string& keys) {
  if (terminal_) WriteAll(local_, keys);
}

void DoorProcess::HangUp() {
  if (caller_ >= 0) close(caller_);
  caller_ = -1;
}

std::vector<int> DoorProcess::WatchedDescriptors() const {
  std::vector<int> fds;
  for (int fd : {caller_reads_ ? caller_ : -1, local_, ended_ ? -1 : pidfd_}) {
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

bool DoorProcess::Pump(int timeout_ms) {
  std::vector<pollfd> fds;
  for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
  if (fds.empty()) return !ended_;
  if (poll(fds.data(), fds.size(), timeout_ms) > 0) {
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == pidfd_) {
        Reap(true);
      } else {
        ReadOnce(p.fd);
      }
    }
  }
  if (pidfd_ < 0) Reap(false);
  return !ended_;
}

void DoorProcess::Drain() {
  for (;;) {
    std::vector<pollfd> fds;
    for (int fd : {caller_reads_ ? caller_ : -1, local_}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
    for (const pollfd& p : fds) {
      if (p.revents != 0) ReadOnce(p.fd);
    }
  }
}

void DoorProcess::ReadOnce(int fd) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    (fd == caller_ ? to_caller_ : screen_).append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The door closed the line, or the terminal's last user went (EIO on the master).
    if (fd == caller_) {
      HangUp();
    } else {
      close(local_);
      local_ = -1;
    }
  }
}

void DoorProcess::Reap(bool block) {
  if (ended_ || pid_ <= 0) return;
  if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
}

void DoorProcess::Kill() {
  if (pid_ <= 0 || ended_) return;
  kill(pid_, SIGKILL);
  Reap(true);
}

int DoorProcess::Finish(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ended_ && MillisecondsLeft(deadline) > 0) Pump(MillisecondsLeft(deadline));
  if (!ended_) return -1;
  Drain();
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace door_process
