// The sysop's side of an attach on the Linux host (see attach_client.h).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/bios/attach_client.h"
#include "platform/bios/attach_protocol.h"
#include "platform/bios/attach_socket.h"
#include "platform/bios/host_terminal.h"
#include "platform/bios/pc_keys.h"

namespace platform {
namespace {

// How long a door may take to answer a hello.
constexpr int kAnswerPatienceMs = 3000;

// PC scan codes of the keys that need the sysop's own terminal at the node: Alt-J (the DOS
// shell) and Alt-F1..Alt-F10 (the BBS's sysop commands) run a program on that terminal,
// which an attached view cannot show.
constexpr std::uint8_t kAltJ = pc_key::AltLetter('J');
constexpr std::uint8_t kAltF1 = pc_key::kAltF1;
constexpr std::uint8_t kAltF10 = pc_key::kAltF10;
// The note's colours: black on light grey, as the status line's.
constexpr std::uint8_t kNoteAttribute = 0x70;
constexpr std::size_t kReadChunk = 8192;

volatile std::sig_atomic_t ended_by_signal = 0;

void OnEndSignal(int) {
  ended_by_signal = 1;
}

// SIGHUP (the terminal closed) and SIGTERM end the view; they are held back except while
// the view waits in ppoll, so none is lost between a test and the wait.
class EndSignals {
 public:
  // The handlers go in first and the block after them, so a signal that comes in between already
  // sets the flag instead of ending the process.
  EndSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndSignal;
    sigaction(SIGHUP, &action, &previous_hup_);
    sigaction(SIGTERM, &action, &previous_term_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGTERM);
    // sigprocmask stores the mask from before the block in while_waiting_; taking the two signals
    // out of it gives ppoll a mask under which they can arrive.
    sigprocmask(SIG_BLOCK, &held, &while_waiting_);
    sigdelset(&while_waiting_, SIGHUP);
    sigdelset(&while_waiting_, SIGTERM);
  }
  ~EndSignals() {
    // Unblocking comes first: a signal still pending is delivered here to OnEndSignal, and not to
    // the restored action, which by default would end the process.
    sigprocmask(SIG_SETMASK, &while_waiting_, nullptr);
    sigaction(SIGHUP, &previous_hup_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
  }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  const sigset_t* while_waiting() const { return &while_waiting_; }

 private:
  struct sigaction previous_hup_ {};
  struct sigaction previous_term_ {};
  struct sigaction previous_pipe_ {};
  sigset_t while_waiting_{};
};

// The door's frames as they arrive.
class Inbox {
 public:
  explicit Inbox(int fd) : fd_(fd) {}
  // Reads what has arrived without waiting; false when the door closed the connection or
  // sent what is no frame.
  bool Take() {
    // Drains the socket until recv would block, so EAGAIN is the normal way out. EINTR leaves the
    // rest for the next call, and the bytes of an unfinished frame stay in reader_.
    char buffer[kReadChunk];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0) return false;
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      for (ssize_t i = 0; i < got; ++i) {
        if (reader_.Put(static_cast<std::uint8_t>(buffer[i]))) frames_.push_back(reader_.frame());
      }
      if (reader_.broken()) return false;
    }
  }
  // Waits up to patience for the first frame; false when none came.
  bool WaitForFrame(int patience_ms) {
    // Take also succeeds on part of a frame, so the loop waits again until one is whole. When the
    // door sends a refusal and closes at once, Take fails although the frame is queued; the queue
    // therefore decides the result.
    while (frames_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, patience_ms) <= 0 || !Take()) return !frames_.empty();
    }
    return true;
  }
  bool empty() const { return frames_.empty(); }
  attach::Frame Next() {
    attach::Frame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

 private:
  int fd_;
  attach::FrameReader reader_;
  std::deque<attach::Frame> frames_;
};

// Owns the socket and closes it when the scope is left; Inbox and RunView only borrow the
// descriptor. Copying is forbidden because two owners would close it twice.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The note on top of the view's screen until the sysop's next key: how to detach and who
// types, or why a key was not sent.
std::string RoleNote(bool types) {
  return types ? "Ctrl-] detaches. You type: your keys are the node's local keys."
               : "Ctrl-] detaches. You watch: another sysop types (your keys ring the bell).";
}

std::string LocalOnlyNote(std::uint8_t scan_code) {
  const std::string key =
      scan_code == kAltJ ? "Alt-J" : "Alt-F" + std::to_string(scan_code - kAltF1 + 1);
  return key + " needs the sysop's own terminal at the node; it was not sent.";
}

// The screen as the door sent it, with the note over its top row.
std::vector<std::uint8_t> WithNote(const attach::ShownScreen& screen, const std::string& note) {
  std::vector<std::uint8_t> cells(screen.cells.begin(), screen.cells.end());
  for (std::size_t column = 0; column < note.size() && 2 * column + 1 < cells.size(); ++column) {
    cells[2 * column] = static_cast<std::uint8_t>(note[column]);
    cells[2 * column + 1] = kNoteAttribute;
  }
  return cells;
}

// Says what the connection is for; false when the door does not take it.
bool SayHello(int fd, std::uint8_t what) {
  std::string hello;
  attach::AppendFrame(&hello, attach::kind::kHello,
                      std::string{static_cast<char>(attach::kVersion), static_cast<char>(what)});
  // The hello is five bytes: 'H', 2, 0, the version and what. A short send counts as failure,
  // since the door cannot act on part of a frame.
  return send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size());
}

// The door's answer to the hello, of the kind expected; false after the message (a refusal,
// no answer, another answer).
bool Answer(Inbox& inbox, int node, std::uint8_t expected, attach::Frame* answer) {
  if (!inbox.WaitForFrame(kAnswerPatienceMs)) {
    std::fprintf(stderr, "vorlap: node %d's door does not answer\n", node);
    return false;
  }
  *answer = inbox.Next();
  if (answer->kind == attach::kind::kRefused) {
    // Whoever holds the socket wrote it: shown as code page 437 glyphs, never as controls.
    std::fprintf(stderr, "vorlap: %s\n", Cp437GlyphsToUtf8(answer->payload).c_str());
    return false;
  }
  if (answer->kind != expected) {
    std::fprintf(stderr, "vorlap: node %d's door answers what this vorlap cannot read\n", node);
    return false;
  }
  return true;
}

enum class ViewEnd { kDetached, kTerminalGone, kDoorEnded, kFault };

// The view's life: frames from the door onto the terminal, keys from the terminal to the
// door, until one of the ends.
ViewEnd RunView(int fd, Inbox& inbox, HostTerminal& terminal, bool types,
                const EndSignals& signals) {
  attach::ShownScreen screen;
  std::string out;
  // The first frame tells how to detach and who types.
  std::string note = RoleNote(types);
  bool note_changed = true;
  for (;;) {
    bool changed = false;
    while (!inbox.empty()) {
      const attach::Frame frame = inbox.Next();
      if (frame.kind == attach::kind::kScreen) {
        if (!attach::ApplyScreenUpdate(frame.payload, &screen)) return ViewEnd::kFault;
        changed = true;
      } else if (frame.kind == attach::kind::kBell) {
        terminal.Bell();
      } else if (frame.kind == attach::kind::kRole && !frame.payload.empty()) {
        types = frame.payload[0] == static_cast<char>(attach::kRoleTypes);
        note = RoleNote(types);
        note_changed = true;
      }
    }

    std::string keys;
    bool detach = false;
    while (terminal.KeyWaiting()) {
      const std::uint8_t key = terminal.ReadKey();
      if (key == kDetachKey) {
        detach = true;  // after the keys typed before it have gone
        break;
      }
      std::string whole(1, static_cast<char>(key));
      if (key == 0) whole.push_back(static_cast<char>(terminal.ReadKey()));
      // A key takes the note away, unless it brings another.
      note_changed = note_changed || !note.empty();
      note.clear();
      const auto scan_code = static_cast<std::uint8_t>(whole.back());
      if (key == 0 && (scan_code == kAltJ || (scan_code >= kAltF1 && scan_code <= kAltF10))) {
        // Nothing reaches the door, so the caller sees nothing of it.
        note = LocalOnlyNote(scan_code);
      } else if (types) {
        keys += whole;
      } else {
        terminal.Bell();  // another sysop has the keyboard
      }
    }
    if (screen.valid && (changed || note_changed)) {
      if (note.empty()) {
        terminal.Render(screen.cells.data(), screen.cursor_column, screen.cursor_row);
      } else {
        const std::vector<std::uint8_t> cells = WithNote(screen, note);
        terminal.Render(cells.data(), screen.cursor_column, screen.cursor_row);
      }
      note_changed = false;
    }
    if (!keys.empty()) attach::AppendFrame(&out, attach::kind::kKeys, keys);
    while (!out.empty()) {
      const ssize_t sent = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return ViewEnd::kDoorEnded;
      }
      out.erase(0, static_cast<std::size_t>(sent));
    }
    if (detach) return ViewEnd::kDetached;

    if (ended_by_signal) return ViewEnd::kTerminalGone;
    const int input = terminal.InputDescriptor();
    if (input < 0) return ViewEnd::kTerminalGone;
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0},
                     {input, POLLIN, 0}};
    const int ready = ppoll(fds, 2, nullptr, signals.while_waiting());
    if (ready < 0) {
      if (errno != EINTR) return ViewEnd::kFault;
      terminal.TakeInput();  // a resize, noted by ncurses
      continue;
    }
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return ViewEnd::kTerminalGone;
    if ((fds[1].revents & POLLIN) != 0) terminal.TakeInput();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !inbox.Take() && inbox.empty()) {
      return ViewEnd::kDoorEnded;
    }
  }
}

bool RunDirectoryThere(const std::string& home) {
  struct stat status {};
  return stat(attach::RunDirectory(home).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Where the doors of this user may be: the home the door lookup gives, when doors have run
// there (it has a run directory); else that home and the home of every running door.
std::vector<std::string> HomesToLookIn(const std::string& home) {
  std::vector<std::string> homes = {home};
  if (RunDirectoryThere(home)) return homes;
  for (const std::string& other : attach::RunningDoorHomes()) {
    if (attach::RunDirectory(other) != attach::RunDirectory(home)) homes.push_back(other);
  }
  return homes;
}

// A path found in another process, as the sysop's terminal shows it: a control character
// (root sees every user's doors, whose directory names anyone may choose) as "?".
std::string PrintablePath(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

// "A/run, B/run": the run directories looked in.
std::string RunDirectories(const std::vector<std::string>& homes) {
  std::string text;
  for (const std::string& home : homes) {
    if (!text.empty()) text += ", ";
    text += PrintablePath(attach::RunDirectory(home));
  }
  return text;
}

}  // namespace

int ConnectToNodeOfThisUser(const std::string& home, int node, std::string* reason) {
  const std::vector<std::string> homes = HomesToLookIn(home);
  std::string first_reason;
  for (const std::string& where : homes) {
    std::string why;
    const int fd = attach::ConnectToNode(where, node, &why);
    if (fd >= 0) return fd;
    if (first_reason.empty()) first_reason = why;
  }
  *reason = first_reason;
  if (homes.size() > 1) {
    *reason += " (looked in " + RunDirectories(homes) + ")";
  } else if (!RunDirectoryThere(home)) {
    *reason += " (and no running door of this user holds a run directory)";
  }
  return -1;
}

int AttachToNode(const std::string& home, int node, HostTerminal* open_terminal) {
  std::string reason;
  const int fd = ConnectToNodeOfThisUser(home, node, &reason);
  if (fd < 0) {
    std::fprintf(stderr, "vorlap: %s\n", reason.c_str());
    return 1;
  }
  const Connection connection(fd);
  if (!SayHello(fd, attach::kHelloView)) {
    std::fprintf(stderr, "vorlap: node %d's door does not listen\n", node);
    return 1;
  }
  Inbox inbox(fd);
  attach::Frame welcome;
  if (!Answer(inbox, node, attach::kind::kWelcome, &welcome)) return 1;
  attach::PayloadReader fields(welcome.payload);
  std::uint8_t welcomed_node = 0;
  std::uint8_t role = attach::kRoleWatches;
  std::string caller;
  std::string activity;
  fields.Byte(&welcomed_node);
  fields.Byte(&role);
  fields.Text(&caller);
  fields.Text(&activity);

  ended_by_signal = 0;
  const EndSignals signals;
  HostTerminal own_terminal;
  HostTerminal& terminal = open_terminal != nullptr ? *open_terminal : own_terminal;
  if (open_terminal == nullptr && !terminal.OpenDefault()) {
    std::fprintf(stderr, "vorlap: --attach shows node %d in a terminal, and there is none here\n",
                 node);
    return 1;
  }
  const ViewEnd end = RunView(fd, inbox, terminal, role == attach::kRoleTypes, signals);
  terminal.Shutdown();
  const std::string who = caller.empty() ? "" : " (" + Cp437GlyphsToUtf8(caller) + ")";
  switch (end) {
    case ViewEnd::kDetached:
    case ViewEnd::kTerminalGone:
      std::fprintf(stderr, "vorlap: detached from node %d%s; its door goes on\n", node,
                   who.c_str());
      return 0;
    case ViewEnd::kDoorEnded:
      std::fprintf(stderr, "vorlap: the door on node %d%s has ended\n", node, who.c_str());
      return 0;
    case ViewEnd::kFault:
      break;
  }
  std::fprintf(stderr, "vorlap: node %d's door sent what this vorlap cannot read\n", node);
  return 1;
}

int ListNodes(const std::string& home) {
  const std::vector<std::string> homes = HomesToLookIn(home);
  int running = 0;
  for (const std::string& where : homes) {
    std::vector<int> nodes;
    std::string reason;
    if (!attach::NodesWithSockets(where, &nodes, &reason)) {
      std::fprintf(stderr, "vorlap: %s\n", reason.c_str());
      if (where == home) return 1;
      continue;
    }
    for (int node : nodes) {
      // A socket left by a door that ended does not answer, and is no running door.
      const int fd = attach::ConnectToNode(where, node, &reason);
      if (fd < 0) continue;
      const Connection connection(fd);
      if (!SayHello(fd, attach::kHelloList)) continue;
      Inbox inbox(fd);
      attach::Frame answer;
      if (!Answer(inbox, node, attach::kind::kNode, &answer)) continue;
      attach::PayloadReader fields(answer.payload);
      std::uint8_t answered_node = 0;
      std::uint8_t views = 0;
      std::string caller;
      std::string activity;
      if (!fields.Byte(&answered_node) || !fields.Byte(&views) || !fields.Text(&caller) ||
          !fields.Text(&activity)) {
        continue;
      }
      if (running++ == 0) std::printf("%-6s %-30s %s\n", "Node", "Caller", "Doing");
      std::string line = Cp437GlyphsToUtf8(activity);
      if (views > 0) {
        line += " [" + std::to_string(views) + (views == 1 ? " sysop" : " sysops") + " attached]";
      }
      // A door under another home than the lookup's says where it is.
      if (where != home) line += " [home " + PrintablePath(where) + "]";
      std::printf("%-6d %-30s %s\n", node, Cp437GlyphsToUtf8(caller).c_str(), line.c_str());
    }
  }
  if (running == 0) {
    std::printf("No door is running (none answers in %s%s).\n", RunDirectories(homes).c_str(),
                homes.size() == 1 && !RunDirectoryThere(home)
                    ? ", and no running door of this user holds a run directory"
                    : "");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace platform
