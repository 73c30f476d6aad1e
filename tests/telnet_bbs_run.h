// End-to-end support for the telnet BBS (build/bin/telnet-bbs): starting it on a BBS
// directory, reading its log and, when it runs in a terminal, the local screen it shows; and
// a caller on a plain socket who speaks just enough telnet to see the door's bytes as they
// travel on the wire. All traffic stays on 127.0.0.1; every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/door_process.h"
#include "tests/telnet_text.h"

namespace telnet_bbs_run {

// How long any one wait of these tests may take.
constexpr auto kPatience = std::chrono::seconds(30);

// One running telnet-bbs, listening on a port of its own choosing.
class TelnetBbs {
 public:
  // Starts the telnet-bbs program as "telnet-bbs ROOT --port 0" with the options. With terminal,
  // its standard input and output are a pseudo-terminal of 80 x 25 (TERM=xterm) that is its
  // controlling terminal and whose output is kept (the local screen); without, they are /dev/null
  // and it runs in a session of its own. Standard error (the log) is kept either way.
  TelnetBbs(const std::string& program, const std::string& root,
            const std::vector<std::string>& options, bool terminal);
  ~TelnetBbs();
  TelnetBbs(const TelnetBbs&) = delete;
  TelnetBbs& operator=(const TelnetBbs&) = delete;

  // Listening: the port was read from the log.
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }

  // Reads what arrives from telnet-bbs for up to timeout_ms. With watch_fd, returns true
  // as soon as watch_fd is readable (and false when the time ran out first).
  bool Pump(int timeout_ms, int watch_fd = -1);
  // Waits until the log holds count lines containing text; false after kPatience.
  bool WaitForLog(const std::string& text, int count = 1);
  // The log lines containing text.
  std::vector<std::string> LogLines(const std::string& text) const;

  // Types keys on the terminal (the local keyboard of the node that has it).
  void TypeLocal(const std::string& keys);

  // Asks telnet-bbs to end (signal) and waits; the exit code, -1 if it did not exit itself.
  int Stop(int signal_number);

  const std::string& log() const { return log_; }
  const std::string& screen() const { return screen_; }

 private:
  door_process::Process process_;
  int port_ = 0;
  int log_fd_ = -1;
  int terminal_fd_ = -1;
  std::string log_;
  std::string screen_;
};

// A caller on a TCP socket. It answers none of the door's option offers; what it reads is
// kept twice: as it came over the wire, and as the text the caller's terminal gets (telnet
// commands taken out, IAC IAC as one 0xFF byte).
class RawCaller {
 public:
  explicit RawCaller(int port);
  ~RawCaller();
  RawCaller(const RawCaller&) = delete;
  RawCaller& operator=(const RawCaller&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Waits until the text has arrived after what earlier waits found; false after kPatience
  // or when the connection closed first.
  bool WaitFor(const std::string& text);
  // Types keys: 0xFF doubled, as a telnet client sends it.
  void Type(const std::string& keys);
  // Sends the bytes as they are, telnet commands included.
  void Send(const std::string& bytes);
  // The caller hangs up.
  void HangUp();
  // Waits until the other side has closed the connection; false after kPatience.
  bool WaitClosed();

  const std::string& wire() const { return wire_; }
  const std::string& text() const { return text_; }

 private:
  // Reads once, waiting up to timeout_ms; false when the connection is closed.
  bool ReadSome(int timeout_ms);

  int fd_ = -1;
  bool open_ = true;
  std::string wire_;
  std::string text_;
  std::size_t seen_ = 0;
  TelnetTextReader reader_;
};

}  // namespace telnet_bbs_run
