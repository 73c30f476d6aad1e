/*
 * Runs a telnet server as a child process and talks to it as a client over loopback. The TelnetBbs
 * constructor starts the child and reads its log until the port it picked appears; a RawCaller can
 * then connect to that port. Log and local screen are read in Pump alone, so they grow only while
 * a wait, Stop or a direct call runs it. RawCaller's waits share ReadSome in the same way, each
 * against its own deadline.
 */
#include "tests/telnet_bbs_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>

namespace telnet_bbs_run {
namespace {

constexpr unsigned char kIac = 255;

// Never negative, because poll takes a negative timeout as "wait for ever". A remainder under one
// millisecond already counts as 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// A failed step returns early and leaves port_ at 0, so started() is false; the destructor still
// closes what was opened.
TelnetBbs::TelnetBbs(const std::string& program, const std::string& root,
                     const std::vector<std::string>& options, bool terminal) {
  door_process::Launch launch;
  launch.program = program;
  launch.arguments = {root, "--port", "0"};
  launch.arguments.insert(launch.arguments.end(), options.begin(), options.end());
  launch.environment = {"TERM=xterm"};
  int slave = -1;
  if (terminal) {
    terminal_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd_ < 0 || grantpt(terminal_fd_) != 0 || unlockpt(terminal_fd_) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(terminal_fd_, TIOCSWINSZ, &size);
    char name[64] = {};
    if (ptsname_r(terminal_fd_, name, sizeof name) != 0) return;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return;
    launch.input = launch.output = launch.controlling_terminal = slave;
  }
  int log_pipe[2];
  if (pipe2(log_pipe, O_CLOEXEC) != 0) {
    if (slave >= 0) close(slave);
    return;
  }
  launch.error = log_pipe[1];
  process_ = door_process::Process(launch);
  // The child has its own copies by now. If this process kept the slave or the pipe's write end
  // open, Pump would never see the terminal or the log end.
  if (slave >= 0) close(slave);
  close(log_pipe[1]);
  log_fd_ = log_pipe[0];
  if (!process_.started()) return;
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::string listening = "listening on 127.0.0.1:";
  // The newline is waited for too, since a read may stop inside the number: "...:40" followed by
  // "123\n" must give 40123, not 40.
  while (log_.find(listening) == std::string::npos ||
         log_.find('\n', log_.find(listening)) == std::string::npos) {
    if (MillisecondsLeft(deadline) == 0 || log_fd_ < 0) return;
    Pump(MillisecondsLeft(deadline));
  }
  port_ = std::atoi(log_.c_str() + log_.find(listening) + listening.size());
}

TelnetBbs::~TelnetBbs() {
  process_.Kill();
  if (log_fd_ >= 0) close(log_fd_);
  if (terminal_fd_ >= 0) close(terminal_fd_);
}

bool TelnetBbs::Pump(int timeout_ms, int watch_fd) {
  pollfd fds[3];
  nfds_t count = 0;
  if (log_fd_ >= 0) fds[count++] = {log_fd_, POLLIN, 0};
  if (terminal_fd_ >= 0) fds[count++] = {terminal_fd_, POLLIN, 0};
  if (watch_fd >= 0) fds[count++] = {watch_fd, POLLIN, 0};
  if (count == 0) return false;
  // Timeout and poll error look the same to the caller; the wait loops check their own deadline.
  if (poll(fds, count, timeout_ms) <= 0) return false;
  bool watched = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    // The watched descriptor is only reported, not read or closed; log and screen data that came
    // with it is still taken in this pass.
    if (fds[i].fd == watch_fd) {
      watched = true;
      continue;
    }
    char buffer[8192];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    std::string& into = fds[i].fd == log_fd_ ? log_ : screen_;
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else {
      // Closed (a pty master reads EIO once the last slave is gone): not polled again.
      int& fd = fds[i].fd == log_fd_ ? log_fd_ : terminal_fd_;
      close(fd);
      fd = -1;
    }
  }
  return watched;
}

// Splits the whole log afresh on each call; a last line without its newline counts as well.
std::vector<std::string> TelnetBbs::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The count covers the log from its start, so lines that came before the call count too. Once log
// and terminal are both closed nothing more can come, and it gives up early.
bool TelnetBbs::WaitForLog(const std::string& text, int count) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (static_cast<int>(LogLines(text).size()) < count) {
    if (MillisecondsLeft(deadline) == 0 || (log_fd_ < 0 && terminal_fd_ < 0)) return false;
    Pump(MillisecondsLeft(deadline));
  }
  return true;
}

void TelnetBbs::TypeLocal(const std::string& keys) {
  if (terminal_fd_ >= 0) [[maybe_unused]]
    ssize_t written = write(terminal_fd_, keys.data(), keys.size());
}

int TelnetBbs::Stop(int signal_number) {
  if (!process_.started()) return -1;
  process_.Signal(signal_number);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Output is read while waiting, as a child blocked on a full pipe could not end. The pidfd turns
  // readable when the child ends, which wakes poll at once.
  while (!process_.Reap() && MillisecondsLeft(deadline) > 0) {
    Pump(MillisecondsLeft(deadline), process_.pidfd());
  }
  if (!process_.ended()) return -1;
  // The rest of the log, up to its end (the doors that shared it have ended too).
  while (log_fd_ >= 0 && MillisecondsLeft(deadline) > 0) Pump(MillisecondsLeft(deadline));
  return process_.exit_code();
}

RawCaller::RawCaller(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawCaller::~RawCaller() {
  if (fd_ >= 0) close(fd_);
}

bool RawCaller::ReadSome(int timeout_ms) {
  if (fd_ < 0 || !open_) return false;
  pollfd p{fd_, POLLIN, 0};
  // True only means the connection is not known to be closed: a timeout returns it too, with
  // nothing read.
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[8192];
  ssize_t got = read(fd_, buffer, sizeof buffer);
  if (got <= 0) {
    open_ = false;
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) {
    wire_ += buffer[i];
    // The reader keeps its state between calls, so a telnet command split over two reads is still
    // taken out.
    reader_.Take(static_cast<std::uint8_t>(buffer[i]), &text_);
  }
  return true;
}

bool RawCaller::WaitFor(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (text_.find(text, seen_) == std::string::npos) {
    if (MillisecondsLeft(deadline) == 0 || !ReadSome(MillisecondsLeft(deadline))) return false;
  }
  // The next wait starts behind this match, so waiting twice for the same text needs it to arrive
  // twice.
  seen_ = text_.find(text, seen_) + text.size();
  return true;
}

void RawCaller::Type(const std::string& keys) {
  std::string sent;
  for (char c : keys) {
    sent += c;
    if (static_cast<unsigned char>(c) == kIac) sent += c;
  }
  Send(sent);
}

void RawCaller::Send(const std::string& bytes) {
  for (std::size_t at = 0; fd_ >= 0 && at < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test process.
    ssize_t written = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (written <= 0) return;
    at += static_cast<std::size_t>(written);
  }
}

void RawCaller::HangUp() {
  if (fd_ >= 0) close(fd_);
  // Marks the socket as gone, so that the destructor does not close the number a second time.
  fd_ = -1;
  open_ = false;
}

bool RawCaller::WaitClosed() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Reads on and keeps what still arrives, since the close only shows after the data before it.
  // After HangUp it returns true at once.
  while (ReadSome(MillisecondsLeft(deadline))) {
    if (MillisecondsLeft(deadline) == 0) return false;
  }
  return !open_;
}

}  // namespace telnet_bbs_run
