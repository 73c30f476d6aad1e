// The views of the local screen on the Linux host. The local screen is the BIOS video memory;
// the node's own terminal (when the door has one) is one view of it, and every sysop
// attached over the door's attach socket (attach_socket.h, vorlap --attach) is another. This
// is the LocalTerminal the door sees: every view shows the same screen, and keys from any
// view enter the one BIOS keyboard queue.
//
// - Present while the terminal is or any sysop is attached, so a direct keyboard read with
//   no view left answers ESC instead of waiting for a key that cannot come.
// - Render goes to the terminal and to each attached view: the whole screen when it
//   attaches, then only the cells that changed, at the pace of the terminal's redraws. A view
//   that has not taken what it was sent is passed by (what it misses comes as one update when
//   it has caught up), so a stalled sysop never holds the door up.
// - Keys: the terminal's, and those of the one attached sysop who types: the first to attach
//   that is still attached (the next one types when that one goes). The others watch; their
//   keys are dropped. The node's own terminal always types.
// - Up to kMostConnections connections at once (views, list queries, connections that have
//   not said hello yet); one more is refused with a message. A connection that has not said
//   hello within kHelloPatienceMs is dropped, so connections that never speak cannot lock
//   the sysops out.
// - A view that goes away (Ctrl-], its terminal closed) is detached; the door goes on.
// - With nobody attached it costs nothing: no timer, no copy of the screen, the listening
//   socket in the idle wait's poll() set and nothing else.
//
// The idle wait serves the sockets: WatchDescriptors before its poll(), Serve after it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/attach_protocol.h"
#include "platform/bios/attach_socket.h"
#include "platform/platform.h"

namespace platform {

class SysopViews final : public LocalTerminal {
 public:
  static constexpr int kMostConnections = 8;
  // The listening socket and every connection.
  static constexpr int kMostDescriptors = 1 + kMostConnections;
  // Attached keys wait here until the door reads them; a typist's socket is not read while
  // this many bytes wait.
  static constexpr std::size_t kKeyQueueLimit = 256;
  static constexpr int kHelloPatienceMs = 3000;

  // Milliseconds on a clock that only goes forward.
  using Clock = std::int64_t (*)();
  static std::int64_t MonotonicMs();

  // terminal: the node's own terminal (possibly absent); it outlives the views. clock: for
  // the hello's patience (tests set their own).
  explicit SysopViews(LocalTerminal& terminal, Clock clock = MonotonicMs);
  ~SysopViews() override;
  SysopViews(const SysopViews&) = delete;
  SysopViews& operator=(const SysopViews&) = delete;

  bool Present() const override;
  bool TerminalPresent() const override;
  bool KeyWaiting() override;
  std::uint8_t ReadKey() override;
  void Render(const std::uint8_t* cells, int cursor_column, int cursor_row) override;
  void Bell() override;
  void Suspend() override;
  void Resume() override;
  // The terminal's end; every view is sent what it still waits for (as far as it takes it
  // now) and closed, and the socket removed.
  void Shutdown() override;
  int InputDescriptor() const override;
  bool OpenViews(const std::string& home, int node, std::string* reason) override;
  void DescribeCall(std::string_view caller, std::string_view activity) override;

  // Keys of an attached sysop wait unread.
  bool KeysQueued() const { return !keys_.empty(); }

  // Fills fds (room for kMostDescriptors) with what the idle wait watches; returns how many.
  int WatchDescriptors(pollfd* fds) const;
  // Serves what poll() found in those descriptors (the same order and count), and drops the
  // connections whose hello is overdue; also after a poll() that timed out.
  void Serve(const pollfd* fds, int count);
  // How long the idle wait may wait before Serve is due for an overdue hello; -1 when no
  // connection waits for its hello.
  int MillisecondsUntilDue() const;
  // Async-signal-safe: removes the socket file (a fatal signal's last act).
  void RemoveFromSignal() const;

  // Sysops attached as views.
  int attached() const;

 private:
  enum class Stage { kHello, kView, kClosing };
  struct Connection {
    int fd = -1;
    Stage stage = Stage::kHello;
    // When the hello is overdue (on the views' clock).
    std::int64_t hello_due = 0;
    bool types = false;
    // Its welcome (which names its first role) is on its way.
    bool welcomed = false;
    // A render passed it by while its output waited.
    bool behind = false;
    attach::FrameReader reader;
    std::string out;
    attach::ShownScreen shown;
  };

  void Accept();
  void Refuse(int fd, const std::string& message);
  // False when the connection is to be dropped.
  bool Receive(Connection& connection);
  bool Handle(Connection& connection, const attach::Frame& frame);
  void Hello(Connection& connection, std::string_view payload);
  // Sends what waits without blocking; false when the peer has gone.
  bool Flush(Connection& connection);
  void Drop(std::size_t index);
  // The earliest view that is still attached types; tells the views whose role changed.
  void ChooseTypist();
  std::string CallFields() const;

  LocalTerminal& terminal_;
  Clock clock_;
  attach::ListeningSocket listener_;
  int node_ = 0;
  std::string caller_;
  std::string activity_;
  // In the order they came; views keep that order for choosing the typist.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::deque<std::uint8_t> keys_;
  bool accept_paused_ = false;
};

}  // namespace platform
