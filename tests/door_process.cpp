/*
 * Starts programs as child processes for tests and, for a door, plays both the remote caller and
 * the local screen. The parent prepares everything a child needs before forking; the child then
 * only makes system calls until it executes the program. A pidfd makes the child's end something
 * poll can wait for beside its output. The door's waiting calls share one pump that moves incoming
 * bytes into two growing buffers, so output is gathered only while the test waits or finishes.
 * Reaping closes the pidfd and marks the process ended, and from then on no signal is sent to its
 * number.
 */
#include "tests/door_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace door_process {
namespace {

// Descriptors 0 to 2 are the standard ones, so the first inherited descriptor becomes 3. The
// constructor of DoorProcess relies on this by putting the caller's line first in the list.
constexpr int kCallerFd = 3;
// The most descriptors a child is handed (standard input, output, error and the inherited).
constexpr int kMostChildFds = 16;

// Exit codes of a child that failed before its program ran: the step that failed.
enum ChildStep { kSession = 120, kDescriptors, kTerminal, kDirectory, kFileLimit, kRights, kExec };

// Never negative, because poll takes a negative timeout as "wait forever". Fractions are cut off,
// so 0.9 ms left already counts as 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Without an '=' find gives npos and the whole text comes back, so bare names from the unset list
// compare equal to "NAME=value" entries.
std::string NameOf(const std::string& setting) {
  return setting.substr(0, setting.find('='));
}

// The test's environment without the unset names, with the settings laid over it.
std::vector<std::string> Environment(const Launch& launch) {
  // The unset names matter only for an inherited environment.
  if (!launch.inherit_environment) return launch.environment;
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = NameOf(entry);
    auto same = [&](const std::string& s) { return NameOf(s) == name; };
    // An inherited entry goes if a setting replaces it or it is to be unset, so an inherited value
    // never stands beside its replacement. A name in both lists still ends up set, because the
    // settings are appended unfiltered.
    if (std::none_of(launch.environment.begin(), launch.environment.end(), same) &&
        std::none_of(launch.unset.begin(), launch.unset.end(), same)) {
      result.push_back(entry);
    }
  }
  result.insert(result.end(), launch.environment.begin(), launch.environment.end());
  return result;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the exec. The closing nullptr is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Short writes are continued and interrupted ones repeated. Any other failure drops the rest
// silently, and a negative descriptor writes nothing, so a side that is already closed can be
// typed at.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void CloseIfOpen(int fd) {
  if (fd >= 0) close(fd);
}

// The path of a pseudo-terminal's slave side.
std::string SlaveName(int master) {
  char name[64] = {};
  return ptsname_r(master, name, sizeof name) == 0 ? name : "";
}

// A pseudo-terminal's master, close-on-exec, not the test's controlling terminal; -1 on
// failure. With rows, the window size is set.
int OpenMaster(int rows = 0, int columns = 0) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  // The slave side cannot be opened before the master is unlocked.
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  if (rows > 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
  }
  return master;
}

// What the child does between fork and exec, all of it prepared by the parent.
struct ChildPlan {
  // The pointers are borrowed from strings in the Process constructor. The fork copies that
  // memory, so they hold in the child as well.
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* directory = nullptr;  // nullptr: the test's
  int sources[kMostChildFds] = {};  // sources[i] becomes descriptor i
  int count = 0;
  int controlling_terminal = -1;
  int close_limit = 0;  // closing every descriptor below this when close_range is missing
  sigset_t no_signals{};
  bool limit_file_size = false;
  rlimit file_limit{};
  bool obey_file_permissions = false;
  bool change_user = false;
  uid_t user = 0;
};

// Only async-signal-safe system calls: no allocation, no lock, no stdio.
[[noreturn]] void RunChild(const ChildPlan& plan) {
  // A new session starts without a controlling terminal and with the child as its leader, both of
  // which TIOCSCTTY needs further down.
  if (setsid() < 0) _exit(kSession);
  // Every descriptor is first lifted above the child's own numbers, so that no dup2 below
  // overwrites one that a later dup2 still reads from.
  int lifted[kMostChildFds];
  for (int i = 0; i < plan.count; ++i) {
    // With sources {1, 0}, a direct dup2(1, 0) would destroy descriptor 0 before it could be
    // copied to 1. Asking for a number of at least count moves both copies out of the way first.
    lifted[i] = fcntl(plan.sources[i], F_DUPFD_CLOEXEC, plan.count);
    if (lifted[i] < 0) _exit(kDescriptors);
  }
  int terminal = -1;
  if (plan.controlling_terminal >= 0) {
    terminal = fcntl(plan.controlling_terminal, F_DUPFD_CLOEXEC, plan.count);
    if (terminal < 0) _exit(kDescriptors);
  }
  for (int i = 0; i < plan.count; ++i) {
    // The lifted number is at least count and so differs from i. That matters because dup2 onto
    // the same number would leave close-on-exec set.
    if (dup2(lifted[i], i) != i) _exit(kDescriptors);  // dup2 clears close-on-exec
  }
  if (terminal >= 0 && ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(kTerminal);
  // Nothing else of the test's stays open, the lifted copies included.
  if (syscall(SYS_close_range, static_cast<unsigned>(plan.count), ~0U, 0) != 0) {
    for (int fd = plan.count; fd < plan.close_limit; ++fd) close(fd);
  }
  if (plan.directory != nullptr && chdir(plan.directory) != 0) _exit(kDirectory);
  // The signal mask survives both fork and exec, so anything the test had blocked would otherwise
  // stay blocked in the program.
  sigprocmask(SIG_SETMASK, &plan.no_signals, nullptr);
  // The signals the test binary may ignore start at their defaults, as from a BBS.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
  if (plan.limit_file_size && setrlimit(RLIMIT_FSIZE, &plan.file_limit) != 0) _exit(kFileLimit);
  // Root passes file permission checks through these capabilities. Dropping them from the bounding
  // set leaves the current ones alone but limits what execve grants, so the effect starts with the
  // program. It has to come before the change of user, which gives up the right to do it.
  if (plan.obey_file_permissions && geteuid() == 0) {
    const int rights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    for (int right : rights) {
      if (prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) _exit(kRights);
    }
  }
  if (plan.change_user) {
    // The order matters: changing groups needs the privilege that setuid gives away. The user's
    // number serves as the group number too. The directory was already entered above, with the
    // test's own rights.
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(plan.user)) != 0 ||
        setuid(plan.user) != 0) {
      _exit(kRights);
    }
  }
  // No search through PATH happens here, and a relative program path is resolved after the chdir
  // above.
  execve(plan.program, plan.argv, plan.envp);
  // Reached only when execve fails. Counting up from kSession at 120, kExec is 126, which the
  // parent sees as an ordinary exit code.
  _exit(kExec);
}

}  // namespace

// A name with a slash is returned unchecked. Others are looked up in PATH as a shell would, and an
// empty result means that nothing was found.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The comparison includes the end so that a trailing empty entry counts. For "/bin:" the first
  // round takes "/bin" and sets start to 5, the length; the second finds an empty entry, which
  // stands for the current directory, and start becomes 6.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat info {};
    // Directories can pass the X_OK test as well, hence the check for a regular file.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// A drop from the bounding set cannot be undone, so it is tried in a throwaway child whose exit
// code carries the answer. Without root there is nothing to drop and the answer is yes.
bool CanObeyFilePermissions() {
  if (geteuid() != 0) return true;
  // A child that only drops the right and ends: safe without an exec.
  pid_t child = fork();
  if (child == 0) _exit(prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------
// Process

Process::Process(const Launch& launch) {
  std::vector<std::string> arguments = {launch.program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv = Pointers(arguments);
  std::vector<std::string> environment = Environment(launch);
  std::vector<char*> envp = Pointers(environment);
  // The plan's arrays are of fixed size, which leaves room for 13 inherited descriptors beside the
  // three standard ones.
  if (3 + launch.inherited.size() > static_cast<std::size_t>(kMostChildFds)) return;

  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ChildPlan plan;
  plan.program = launch.program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.directory = launch.directory.empty() ? nullptr : launch.directory.c_str();
  for (int fd : {launch.input, launch.output, launch.error}) {
    // A negative descriptor in the launch stands for /dev/null.
    plan.sources[plan.count++] = fd >= 0 ? fd : null;
  }
  for (int fd : launch.inherited) plan.sources[plan.count++] = fd;
  plan.controlling_terminal = launch.controlling_terminal;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // The cap of 65536 keeps an unlimited setting within an int and the fallback closing loop short.
  plan.close_limit = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 16));
  sigemptyset(&plan.no_signals);
  if (launch.file_size_limit) {
    plan.limit_file_size = true;
    // The soft and hard limits are equal, so an unprivileged program cannot raise its own.
    plan.file_limit = {*launch.file_size_limit, *launch.file_size_limit};
  }
  plan.obey_file_permissions = launch.obey_file_permissions;
  if (launch.user) {
    plan.change_user = true;
    plan.user = *launch.user;
  }

  pid_t pid = fork();
  if (pid == 0) RunChild(plan);
  close(null);
  if (pid < 0) return;
  // The pidfd becomes readable when the child ends. Without one the waiting code could not work,
  // so the child is killed and reaped and the object stays as if never started.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  pid_ = pid;
  pidfd_ = fd;
}

Process::~Process() {
  Close();
}

Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

// The child held so far is killed before the other is taken over. The source is left with pid_ -1,
// so its destructor does not touch the moved child.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ended_ = std::exchange(other.ended_, false);
    status_ = std::exchange(other.status_, 0);
  }
  return *this;
}

void Process::Close() {
  Kill();
  CloseIfOpen(pidfd_);
  pidfd_ = -1;
}

// Collects the exit status without blocking. Once that is done the kernel may give the number to
// another process, so ended_ bars any further wait or kill.
bool Process::Reap() {
  if (ended_ || pid_ <= 0) return ended_;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    ended_ = true;
    close(pidfd_);
    pidfd_ = -1;
  }
  return ended_;
}

// Reaps before looking at the clock, so a patience of zero still notices a child that has already
// ended. An interrupted poll just leads to another round.
bool Process::Wait(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!Reap() && pid_ > 0) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, left);
  }
  return ended_;
}

void Process::Signal(int signal_number) {
  if (pid_ > 0 && !ended_) kill(pid_, signal_number);
}

void Process::Kill() {
  if (pid_ <= 0 || ended_) return;
  kill(pid_, SIGKILL);
  // Waiting until the child is really reaped leaves no zombie. Giving up on EINTR would mark it
  // ended without a status.
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  CloseIfOpen(pidfd_);
  pidfd_ = -1;
}

// Gives -1 while the program runs, if it never started and if a signal ended it.
int Process::exit_code() const {
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// The launch is taken by value because its output and error are replaced by one pipe, which keeps
// both streams in the order they were written.
RunResult Run(Launch launch, std::chrono::milliseconds patience) {
  RunResult result;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return result;
  launch.output = launch.error = output[1];
  Process process(launch);
  // While the parent held this end, reading would never report the end of the output.
  close(output[1]);
  auto deadline = std::chrono::steady_clock::now() + patience;
  // Reads until the output closes; once the program has ended, only what is there already
  // (a process it left behind may hold the pipe open).
  bool open = process.started();
  while (open) {
    // The second entry starts with revents 0 and stays so when poll is given only one, so the
    // check after it is sound once the process has ended.
    pollfd fds[2] = {{output[0], POLLIN, 0}, {process.pidfd(), POLLIN, 0}};
    int ready =
        poll(fds, process.ended() ? 1 : 2, process.ended() ? 0 : MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // After the end a poll with timeout 0 that finds nothing means the pipe is empty. Before the
      // end only the deadline stops the loop.
      if (process.ended() || MillisecondsLeft(deadline) == 0) break;
      continue;
    }
    if (fds[1].revents != 0) process.Reap();
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(output[0]);
  // A program may close its output and run on, so it gets whatever time remains.
  if (process.Wait(std::chrono::milliseconds(MillisecondsLeft(deadline)))) {
    result.exit_code = process.exit_code();
  } else {
    process.Kill();  // too slow: -1
  }
  return result;
}

// On success the caller owns both descriptors. If the slave cannot be opened the master is closed
// again and both are -1.
bool OpenTerminal(int rows, int columns, int* master, int* slave) {
  *master = OpenMaster(rows, columns);
  if (*master < 0) return false;
  *slave = open(SlaveName(*master).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*slave >= 0) return true;
  close(*master);
  *master = -1;
  return false;
}

// ---------------------------------------------------------------------------------------
// DoorProcess

DoorProcess::DoorProcess(const DoorOptions& options)
    : terminal_(options.terminal), caller_reads_(options.caller_reads) {
  // The local side is set up first, then the caller's line, then the process. A failure on the way
  // returns with process_ not started, and what caller_ and local_ already hold is closed by the
  // destructor.
  Launch launch;
  launch.program = options.program;
  launch.arguments = options.arguments;
  launch.environment = options.environment;
  launch.directory = options.directory;
  launch.file_size_limit = options.file_size_limit;
  launch.obey_file_permissions = options.obey_file_permissions;

  int door_side = -1;  // the terminal's slave or the local output pipe's write end
  if (options.terminal) {
    if (!OpenTerminal(25, 80, &local_, &door_side)) return;
    launch.input = launch.output = launch.error = door_side;
    launch.controlling_terminal = door_side;
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    local_ = ends[0];
    door_side = ends[1];
    launch.output = launch.error = door_side;
  }
  int line_door_end = -1;
  switch (options.line) {
    case CallerLine::kNone:
      break;
    case CallerLine::kSocket:
    case CallerLine::kInheritedSocket: {
      int line[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
        close(door_side);
        return;
      }
      if (options.line_buffer_bytes > 0) {
        // This is the door's end, so a small buffer makes the door's writes hit a full line sooner
        // when the caller does not read.
        setsockopt(line[1], SOL_SOCKET, SO_SNDBUF, &options.line_buffer_bytes,
                   sizeof options.line_buffer_bytes);
      }
      caller_ = line[0];
      line_door_end = line[1];
      // Being first makes this descriptor 3. The extra inherited ones follow from 4, or start at 3
      // for the kinds of line that put nothing here.
      launch.inherited = {line_door_end};
      if (options.line == CallerLine::kSocket) {
        // The door is given "FOSSIL_COM1=raw:3".
        launch.environment.push_back("FOSSIL_COM1=raw:" + std::to_string(kCallerFd));
      } else {
        launch.unset.push_back("FOSSIL_COM1");
      }
      break;
    }
    case CallerLine::kPty:
      // Only the master is opened here. The door gets the slave's path in its environment and has
      // to open it by itself.
      caller_ = OpenMaster();
      if (caller_ < 0) {
        close(door_side);
        return;
      }
      launch.environment.push_back("FOSSIL_COM1=" + SlaveName(caller_));
      break;
    case CallerLine::kStandardIoSocket: {
      int line[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
        close(door_side);
        return;
      }
      caller_ = line[0];
      line_door_end = line[1];
      // Error keeps pointing at the local side, so messages there reach the screen buffer and not
      // the caller.
      launch.input = launch.output = line_door_end;
      break;
    }
    case CallerLine::kStandardIoTerminal:
      caller_ = OpenMaster(25, 80);
      if (caller_ >= 0) {
        line_door_end = open(SlaveName(caller_).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      }
      // Covers both a missing master and a slave that would not open.
      if (line_door_end < 0) {
        close(door_side);
        return;
      }
      // Replaces the local side in all three places, so the standard streams and the controlling
      // terminal belong to the caller's line.
      launch.input = launch.output = launch.error = line_door_end;
      launch.controlling_terminal = line_door_end;
      break;
    case CallerLine::kNoLineNamed:
      launch.unset.push_back("FOSSIL_COM1");
      break;
  }
  launch.inherited.insert(launch.inherited.end(), options.more_inherited.begin(),
                          options.more_inherited.end());
  process_ = Process(launch);
  // The parent's copies of the door's ends must go, or the end of the door would never show up as
  // a closed line or pipe.
  close(door_side);
  CloseIfOpen(line_door_end);
  if (started() && !options.caller_keys.empty()) TypeRemote(options.caller_keys);
}

DoorProcess::~DoorProcess() {
  // Killing comes first, so the door does not live to see the hang-up that closing the descriptors
  // causes.
  process_.Kill();
  for (int fd : {caller_, local_}) CloseIfOpen(fd);
}

bool DoorProcess::WaitForCaller(const std::string& text) {
  return WaitFor(&to_caller_, &caller_seen_, text);
}

bool DoorProcess::WaitForScreen(const std::string& text) {
  return WaitFor(&screen_, &screen_seen_, text);
}

// Searches only behind the previous match, so successive waits must find their texts in order. A
// match of 2 bytes at position 10 moves seen to 12. On failure seen stays put, and the same bytes
// can be searched again.
bool DoorProcess::WaitFor(const std::string* from, std::size_t* seen, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (from->find(text, *seen) == std::string::npos) {
    if (ended()) {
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

// Polls the kernel's state letter until it is S, an interruptible sleep. The letter does not tell
// what the door sleeps on. Pumping between tries keeps emptying its output, except on a caller's
// line that is not read.
bool DoorProcess::WaitUntilBlocked() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::string stat_path = "/proc/" + std::to_string(pid()) + "/stat";
  while (!ended() && MillisecondsLeft(deadline) > 0) {
    // The state follows the parenthesised command name.
    char stat[512] = {};
    int fd = open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    // The command name may itself contain a parenthesis, so the last one counts: in "42 (a) b) S
    // 1" it is followed by " S".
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
  // Without a terminal local_ is the read end of a pipe and cannot take keys.
  if (terminal_) WriteAll(local_, keys);
}

void DoorProcess::HangUp() {
  CloseIfOpen(caller_);
  // Resetting to -1 makes a second call harmless; the old number may by then belong to another
  // open file.
  caller_ = -1;
}

void DoorProcess::CloseTerminal() {
  if (!terminal_) return;
  CloseIfOpen(local_);
  local_ = -1;
}

std::vector<int> DoorProcess::WatchedDescriptors() const {
  std::vector<int> fds;
  // When the caller does not read, its line is left out, so the door's bytes stay in the line and
  // can fill it up.
  for (int fd : {caller_reads_ ? caller_ : -1, local_, process_.pidfd()}) {
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

// One round of waiting and reading; the result says whether the door still runs. With nothing left
// to watch it returns at once instead of sleeping.
bool DoorProcess::Pump(int timeout_ms) {
  std::vector<pollfd> fds;
  for (int fd : WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
  if (fds.empty()) return !ended();
  if (poll(fds.data(), fds.size(), timeout_ms) > 0) {
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == process_.pidfd()) {
        process_.Reap();
      } else {
        ReadOnce(p.fd);
      }
    }
  }
  return !ended();
}

// Reads until a poll without waiting finds nothing. The pidfd is left out, as it carries no
// output. A side that closes is set to -1 by ReadOnce and drops out of the next round, which lets
// the loop end.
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

void DoorProcess::Kill() {
  process_.Kill();
}

// Pumps while waiting, so a door with much to say is not stuck on a full pipe. A door that is too
// slow gives -1 and is left running; one ended by a signal gives -1 too.
int DoorProcess::Finish(std::chrono::milliseconds patience) {
  if (!started()) return -1;
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ended() && MillisecondsLeft(deadline) > 0) Pump(MillisecondsLeft(deadline));
  if (!ended()) return -1;
  Drain();
  return process_.exit_code();
}

// ---------------------------------------------------------------------------------------
// FileEvent

FileEvent::FileEvent(const std::string& dir, std::string name, std::uint32_t events)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      watch_(inotify_add_watch(fd_, dir.c_str(), events)),
      name_(std::move(name)) {}

FileEvent::~FileEvent() {
  CloseIfOpen(fd_);
}

// Returns true once an event for the named file arrives, and false when the door ends or the time
// runs out. The door's output is pumped meanwhile, so it is not held up before it touches the
// file.
bool FileEvent::Wait(DoorProcess& door) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline && !door.ended()) {
    std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
    for (int fd : door.WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    alignas(inotify_event) char buffer[4096];
    // The descriptor does not block, so with no event waiting read gives -1 and the loop below is
    // skipped.
    ssize_t got = read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events about the directory itself have no name and a len of 0. A match discards the rest
      // of the batch.
      if (event->len > 0 && std::string(event->name) == name_) return true;
      // Records vary in size because len counts the padded name: a 16-byte header with a len of 16
      // puts the next one 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    door.Pump(0);
  }
  return false;
}

}  // namespace door_process
