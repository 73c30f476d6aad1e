// The vorlap program started as a BBS starts it, for tests that treat it as a whole process:
// in a start directory with its arguments and environment, the caller on a socket handed down
// as COM1 (FOSSIL_COM1=raw:3), and optionally the sysop's terminal on a pseudo-terminal of
// 80 x 25 that is the door's controlling terminal (its local keyboard and screen). Without a
// terminal the door runs in a session of its own and its local output goes to a pipe.
//
// The process can be put under the conditions of a failing machine before it starts: a
// largest file size (a full disk: writes past it fail, SIGXFSZ ignored so they fail with an
// error instead of killing the door) and, for a door that runs as root, no right to override
// file permissions (so a read-only directory is read-only for it too).
//
// Everything the child does between fork and exec is prepared before the fork. Every wait is
// bounded and blocks in poll(); the process's exit is watched through a pidfd.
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

struct DoorOptions {
  std::string program;    // the vorlap program file
  std::string directory;  // the start directory (the node's drop files)
  std::vector<std::string> arguments;
  // NAME=VALUE settings on top of the test's own environment.
  std::vector<std::string> environment;
  bool caller = true;     // a caller on a socket as COM1
  bool terminal = false;  // the sysop's terminal on a pseudo-terminal
  // Bytes the caller has typed before the door starts.
  std::string caller_keys;
  // The caller reads what it is sent; false: it never does, so the line fills up.
  bool caller_reads = true;
  // The send buffer of the door's end of the line (SO_SNDBUF), 0 for the system's.
  int line_buffer_bytes = 0;
  // RLIMIT_FSIZE for the door, in bytes.
  std::optional<std::uint64_t> file_size_limit;
  // Takes the rights to pass over file and directory permissions out of the door's reach
  // (from its bounding set, so exec does not give them back to root).
  bool obey_file_permissions = false;
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorOptions& options);
  // Whether obey_file_permissions can be had here (a root without the right to give up
  // rights cannot).
  static bool CanObeyFilePermissions();
  ~DoorProcess();  // a door still running is killed
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }

  // Waits until the caller has been sent text (after what earlier waits found); false after
  // kPatience or when the line closed first.
  bool WaitForCaller(const std::string& text);
  // Waits until the local screen (terminal or local output) shows text.
  bool WaitForScreen(const std::string& text);

  void TypeRemote(const std::string& keys);
  void TypeLocal(const std::string& keys);
  // The caller hangs up: the test's end of the line is closed.
  void HangUp();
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
  void Reap(bool block);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int caller_ = -1;
  int local_ = -1;  // the terminal's master side, or the local output pipe
  bool terminal_ = false;
  bool caller_reads_ = true;
  bool ended_ = false;
  int status_ = 0;
  std::string to_caller_;
  std::string screen_;
  std::size_t caller_seen_ = 0;
  std::size_t screen_seen_ = 0;
};

}  // namespace door_process
