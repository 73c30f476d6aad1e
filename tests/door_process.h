// Starting processes for tests and measured runs: any program (Launch, Process, Run) and,
// on top of it, the vorlap program as a BBS starts it (DoorProcess).
//
// Everything a child needs is prepared before the fork: its argument and environment
// vectors, the program's path, /dev/null and every descriptor it is handed. Between fork and
// exec the child makes only plain system calls that are safe there (setsid, ioctl, fcntl,
// dup2, close, close_range, chdir, sigaction, sigprocmask, setrlimit, prctl, setgroups,
// setgid, setuid, write, execve, _exit): the test binary runs threads, and the child of a
// threaded process must not allocate or take a lock before it execs. The child always runs in a
// session of its own. The parent does not wait for the exec (tests time their kills from the
// start): a child that cannot get as far as running its program ends with an exit code from 120 to
// 126, the step that failed. Every wait is bounded and blocks in poll(); a process's end is watched
// through a pidfd.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace door_process {

// How long any one wait may take.
constexpr auto kPatience = std::chrono::seconds(30);

// ---------------------------------------------------------------------------------------
// Any program.

struct Launch {
  std::string program;                 // the program file's path (FindProgram looks on PATH)
  std::vector<std::string> arguments;  // after the program's name
  // NAME=VALUE settings laid over the test's own environment, or (inherit_environment
  // false) the whole environment; unset names taken out of the test's.
  std::vector<std::string> environment;
  std::vector<std::string> unset;
  bool inherit_environment = true;
  std::string directory;  // its current directory; "" leaves the test's
  // The descriptors that become its standard input, output and error; -1 is /dev/null.
  int input = -1;
  int output = -1;
  int error = -1;
  // Descriptors handed down as 3, 4, ... in this order; nothing else stays open.
  std::vector<int> inherited;
  // A terminal (the slave side of a pseudo-terminal, usually also input and output) that
  // becomes the child's controlling terminal: setsid, then TIOCSCTTY.
  int controlling_terminal = -1;
  // RLIMIT_FSIZE in bytes (a full disk): a write past it raises SIGXFSZ, at its default
  // action (the door ignores it itself, so the write fails with an error).
  std::optional<std::uint64_t> file_size_limit;
  // For a program run as root: the rights to pass over file and directory permissions are
  // taken out of its bounding set, so exec does not give them back and a read-only
  // directory is read-only for it too.
  bool obey_file_permissions = false;
  // For a test run as root: the program runs as this Unix user (group the same number, no
  // supplementary groups), as another user on the same machine would run it.
  std::optional<uid_t> user;
};

// The path of the program named on PATH, "" when there is none; a name with a slash as it is.
std::string FindProgram(const std::string& name);

// Whether obey_file_permissions can be had here (a root without the right to give up
// rights cannot).
bool CanObeyFilePermissions();

// A started child process; it is reaped once, and killed when it still runs at the end.
class Process {
 public:
  Process() = default;
  explicit Process(const Launch& launch);
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The child was started (and is watched).
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }
  // Readable once the process has ended (-1 when there is none).
  int pidfd() const { return pidfd_; }

  // Notes the end if it has come, without waiting; ended().
  bool Reap();
  // Waits up to patience for the end; ended().
  bool Wait(std::chrono::milliseconds patience);
  void Signal(int signal_number);
  // SIGKILL, and waits for it.
  void Kill();
  // The exit code once ended; -1 while it runs, when a signal ended it, or when it never
  // started.
  int exit_code() const;

 private:
  void Close();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// A program run to its end, its standard output and error together in output. The exit
// code is -1 when it could not be started, a signal ended it, or it took longer than
// patience (it is killed then).
struct RunResult {
  int exit_code = -1;
  std::string output;
};
RunResult Run(Launch launch, std::chrono::milliseconds patience = kPatience);

// A pseudo-terminal of rows x columns for a child's terminal: the master side for the
// parent and the slave side for the child (Launch's input, output, error and
// controlling_terminal), both close-on-exec. False, with nothing left open, when there is
// none to be had.
bool OpenTerminal(int rows, int columns, int* master, int* slave);

// ---------------------------------------------------------------------------------------
// The vorlap program started as a BBS starts it: in a start directory with its arguments and
// environment, a caller on a line as COM1, and optionally the sysop's terminal on a
// pseudo-terminal of 80 x 25 that is the door's controlling terminal (its local keyboard
// and screen). Without a terminal its local output goes to a pipe. The process can be put
// under the conditions of a failing machine before it starts (see Launch).

// What the caller's line is.
enum class CallerLine {
  kNone,    // a local call: no COM1
  kSocket,  // a connected socket the door inherits as descriptor 3: FOSSIL_COM1=raw:3
  kPty,     // a pseudo-terminal: the test holds the master, the door opens the slave by its
            // path as it would a serial device (FOSSIL_COM1=/dev/pts/N)
  // The caller on standard input and output (the door needs --stdio or FOSSIL_COM1=stdio):
  kStandardIoSocket,    // a socket as descriptors 0 and 1; standard error is local output
  kStandardIoTerminal,  // a pseudo-terminal of 80 x 25 as descriptors 0, 1 and 2 and the
                        // controlling terminal, in cooked mode with echo; the test holds the
                        // master (no sysop's terminal then)
  kNoLineNamed,         // no COM1 named: the door finds (or connects) its line itself
  kInheritedSocket,     // a connected socket the door inherits as descriptor 3 that only
                        // the drop file names (DOOR32.SYS's handle 3); FOSSIL_COM1 unset
};

struct DoorOptions {
  std::string program;    // the vorlap program file
  std::string directory;  // the start directory (the node's drop files)
  std::vector<std::string> arguments;
  // NAME=VALUE settings on top of the test's own environment.
  std::vector<std::string> environment;
  CallerLine line = CallerLine::kSocket;
  bool terminal = false;  // the sysop's terminal on a pseudo-terminal
  // Bytes the caller has typed before the door starts (on a socket line: a pty's line
  // discipline would take them in before the door makes the line raw).
  std::string caller_keys;
  // The caller reads what it is sent; false: it never does, so the line fills up.
  bool caller_reads = true;
  // The send buffer of the door's end of a socket line (SO_SNDBUF), 0 for the system's.
  int line_buffer_bytes = 0;
  // Further descriptors the BBS leaves open for the door, handed down after the caller's
  // line (as 4, 5, ... with a socket line; from 3 without one).
  std::vector<int> more_inherited;
  std::optional<std::uint64_t> file_size_limit;  // see Launch
  bool obey_file_permissions = false;            // see Launch
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorOptions& options);
  ~DoorProcess();  // a door still running is killed
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool started() const { return process_.started(); }
  pid_t pid() const { return process_.pid(); }
  bool ended() const { return process_.ended(); }

  // Waits until the caller has been sent text (after what earlier waits found); false after
  // kPatience or when the line closed first.
  bool WaitForCaller(const std::string& text);
  // Waits until the local screen (terminal or local output) shows text.
  bool WaitForScreen(const std::string& text);

  void TypeRemote(const std::string& keys);
  // The test's end of the caller's line (a socket, or a pseudo-terminal's master).
  int caller_descriptor() const { return caller_; }
  void Signal(int signal_number) { process_.Signal(signal_number); }
  void TypeLocal(const std::string& keys);
  // The caller hangs up: the test's end of the line is closed.
  void HangUp();
  // The sysop's terminal goes away: the test's side of it is closed, so the door's side is
  // hung up.
  void CloseTerminal();
  // The caller reads nothing more from now on.
  void StopReadingCaller() { caller_reads_ = false; }
  // Waits until the door sleeps in the kernel (its /proc state is S): for a door that has
  // work it can only stop doing when it blocks, such as output for a caller who stopped
  // reading. Looks every millisecond while it reads the door's outputs; false after
  // kPatience or when the door ended.
  bool WaitUntilBlocked();

  // Reads what arrives on the door's outputs and notes its exit, waiting up to timeout_ms for
  // the first of these; false once the door has ended.
  bool Pump(int timeout_ms);
  // The descriptors Pump watches, for a test that waits on many doors at once.
  std::vector<int> WatchedDescriptors() const;

  // SIGKILL and reap.
  void Kill();
  // Waits for the end of the door, reading its outputs; its exit code, or -1 when it was
  // killed by a signal or did not end within patience.
  int Finish(std::chrono::milliseconds patience = kPatience);

  const std::string& to_caller() const { return to_caller_; }
  const std::string& screen() const { return screen_; }

 private:
  bool WaitFor(const std::string* from, std::size_t* seen, const std::string& text);
  // Reads what is there now, without waiting, until nothing more is.
  void Drain();
  void ReadOnce(int fd);

  Process process_;
  int caller_ = -1;
  int local_ = -1;  // the terminal's master side, or the local output pipe
  bool terminal_ = false;
  bool caller_reads_ = true;
  std::string to_caller_;
  std::string screen_;
  std::size_t caller_seen_ = 0;
  std::size_t screen_seen_ = 0;
};

// Notes when something happens to one file of a directory (inotify events: IN_OPEN,
// IN_MOVED_TO, ...), watched from construction on, so that a test waits for the event
// instead of looking for the file again and again.
class FileEvent {
 public:
  FileEvent(const std::string& dir, std::string name, std::uint32_t events);
  ~FileEvent();
  FileEvent(const FileEvent&) = delete;
  FileEvent& operator=(const FileEvent&) = delete;
  bool watching() const { return watch_ >= 0; }

  // Waits until the event has happened to the file, reading the door's outputs meanwhile;
  // false after kPatience or when the door ended first.
  bool Wait(DoorProcess& door);

 private:
  int fd_;
  int watch_;
  std::string name_;
};

}  // namespace door_process
