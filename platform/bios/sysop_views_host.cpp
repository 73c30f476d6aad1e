// The local screen's views on the Linux host (see sysop_views.h).
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/bios/bios.h"
#include "platform/bios/sysop_views.h"

namespace platform {
namespace {

// The most one recv takes. Receive keeps reading in a loop and the frame reader carries a partial
// frame over, so a frame may be longer than this or split across two chunks.
constexpr std::size_t kReadChunk = 512;

// Builds the string by push_back, so a zero byte (node 0, nobody attached) counts as a byte of the
// payload and does not end it.
std::string PayloadOf(std::initializer_list<std::uint8_t> bytes) {
  std::string payload;
  for (std::uint8_t b : bytes) payload.push_back(static_cast<char>(b));
  return payload;
}

}  // namespace

// 12 s and 345,678,901 ns give 12345. Setting the system's date does not move this clock, so a
// hello's deadline holds.
std::int64_t SysopViews::MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

SysopViews::SysopViews(LocalTerminal& terminal, Clock clock) : terminal_(terminal), clock_(clock) {}

// Connection does not close its descriptor itself. After Shutdown the list is empty, so nothing is
// closed twice.
SysopViews::~SysopViews() {
  for (const auto& connection : connections_) close(connection->fd);
}

// Only connections in the view stage count: one that has not said hello, or only asked for the
// list, does not make the screen present.
bool SysopViews::Present() const {
  return terminal_.Present() || attached() > 0;
}

bool SysopViews::TerminalPresent() const {
  return terminal_.Present();
}

// The queue is shared by the terminal and the attached typist. The terminal is asked only when the
// queue is empty, and then one key is moved: F1 enters as 0 and 59 together, so no attached key
// can fall between them.
bool SysopViews::KeyWaiting() {
  if (!keys_.empty()) return true;
  if (!terminal_.KeyWaiting()) return false;
  // A whole key from the terminal, so that an extended key's two bytes stay together.
  const std::uint8_t key = terminal_.ReadKey();
  keys_.push_back(key);
  if (key == 0) keys_.push_back(terminal_.ReadKey());
  return true;
}

// Does not wait. The 0 for "no key" looks like the first byte of an extended key, so a caller has
// to ask KeyWaiting first to tell them apart.
std::uint8_t SysopViews::ReadKey() {
  if (!KeyWaiting()) return 0;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void SysopViews::Render(const std::uint8_t* cells, int cursor_column, int cursor_row) {
  terminal_.Render(cells, cursor_column, cursor_row);
  for (const auto& connection : connections_) {
    if (connection->stage != Stage::kView) continue;
    if (!connection->out.empty()) {
      // The view's shown screen is left alone here, so its next update is still measured against
      // what it was last sent. Flush sees this flag once the output is gone and asks for another
      // render.
      connection->behind = true;
      continue;
    }
    const std::string update =
        attach::ScreenUpdate(&connection->shown, cells, cursor_column, cursor_row);
    if (update.empty()) continue;
    attach::AppendFrame(&connection->out, attach::kind::kScreen, update);
    Flush(*connection);  // a peer that has gone is dropped at the next idle pass
  }
}

void SysopViews::Bell() {
  terminal_.Bell();
  for (const auto& connection : connections_) {
    if (connection->stage != Stage::kView) continue;
    // Unlike a screen update, a bell cannot be made up for by a later render, so it is queued even
    // behind output that still waits.
    attach::AppendFrame(&connection->out, attach::kind::kBell, "");
    Flush(*connection);
  }
}

void SysopViews::Suspend() {
  terminal_.Suspend();
}

void SysopViews::Resume() {
  terminal_.Resume();
}

void SysopViews::Shutdown() {
  terminal_.Shutdown();
  for (const auto& connection : connections_) {
    // One attempt without blocking: what a slow peer does not take now is lost when its descriptor
    // is closed.
    Flush(*connection);
    close(connection->fd);
  }
  connections_.clear();
  keys_.clear();
  listener_.Close();
}

int SysopViews::InputDescriptor() const {
  return terminal_.InputDescriptor();
}

bool SysopViews::OpenViews(const std::string& home, int node, std::string* reason) {
  node_ = node;
  return listener_.Open(home, node, reason);
}

// The texts are only stored; CallFields reads them when a connection says hello, so views already
// attached are sent nothing here.
void SysopViews::DescribeCall(std::string_view caller, std::string_view activity) {
  caller_ = caller;
  activity_ = activity;
}

// The order is a contract with Serve: the listener first, if it is watched, then the connections
// as they stand in the list.
int SysopViews::WatchDescriptors(pollfd* fds) const {
  int count = 0;
  if (listener_.listening() && !accept_paused_) fds[count++] = {listener_.descriptor(), POLLIN, 0};
  for (const auto& connection : connections_) {
    short events = 0;
    // A typist is not read while its keys wait unread; it is still watched for its end.
    if (!(connection->types && keys_.size() >= kKeyQueueLimit)) events |= POLLIN;
    // Asked for only while output waits; a socket with room is ready for writing at once, and the
    // idle wait would never sleep.
    if (!connection->out.empty()) events |= POLLOUT;
    fds[count++] = {connection->fd, events, 0};
  }
  return count;
}

void SysopViews::Serve(const pollfd* fds, int count) {
  int at = 0;
  bool accept = false;
  // The same condition as in WatchDescriptors, so that the connections' entries start at the same
  // place; comparing the descriptors below guards against a list that differs.
  if (listener_.listening() && !accept_paused_ && at < count) {
    accept = fds[at].fd == listener_.descriptor() && (fds[at].revents & POLLIN) != 0;
    ++at;
  }
  // The connections in the order they were watched; drops come afterwards, so the indexes
  // hold while serving.
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < connections_.size() && at < count; ++i, ++at) {
    Connection& connection = *connections_[i];
    const short events = fds[at].revents;
    if (fds[at].fd != connection.fd || events == 0) continue;
    bool keep = true;
    // A hang-up goes through Receive too, so that bytes sent before it are still handled; recv
    // answering 0 then ends the connection.
    if ((events & POLLIN) != 0 || (events & (POLLHUP | POLLERR)) != 0) keep = Receive(connection);
    if (keep && (events & POLLOUT) != 0) keep = Flush(connection);
    if (keep && (events & POLLNVAL) != 0) keep = false;
    // A refusal or list answer is usually sent whole from within Receive, so such a connection
    // ends in the same pass; otherwise it stays until POLLOUT has emptied its output.
    if (keep && connection.stage == Stage::kClosing && connection.out.empty()) keep = false;
    if (!keep) gone.push_back(i);
  }
  // Connections that never said hello (also those the loop did not reach); with none, not even
  // the clock is read.
  const std::int64_t now = connections_.empty() ? 0 : clock_();
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    const Connection& connection = *connections_[i];
    // The search keeps an index from being listed twice, which would make Drop close and erase a
    // second connection.
    if (connection.stage == Stage::kHello && now >= connection.hello_due &&
        std::find(gone.begin(), gone.end(), i) == gone.end()) {
      gone.push_back(i);
    }
  }
  // The two loops can leave the indexes out of order, such as 5 and then 2. Sorted and dropped
  // from the back, 5 goes first and 2 still names the same connection; the other way round, 5
  // would have become 4.
  std::sort(gone.begin(), gone.end());
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) Drop(*it);
  if (!gone.empty()) ChooseTypist();
  // Last, so that the places just freed count: with eight connections, one of them gone, a waiting
  // one is taken and not refused.
  if (accept) Accept();
}

int SysopViews::MillisecondsUntilDue() const {
  if (connections_.empty()) return -1;
  std::int64_t due = -1;
  const std::int64_t now = clock_();
  for (const auto& connection : connections_) {
    if (connection->stage != Stage::kHello) continue;
    const std::int64_t left = std::max<std::int64_t>(connection->hello_due - now, 0);
    // A negative due means no hello was found yet, which is unambiguous because left is never
    // below 0. With 1200 ms left on one and another 50 ms late the answer is 0; with none waiting,
    // -1 passes through the last min.
    due = due < 0 ? left : std::min(due, left);
  }
  return static_cast<int>(std::min<std::int64_t>(due, kHelloPatienceMs));
}

void SysopViews::RemoveFromSignal() const {
  listener_.RemoveFromSignal();
}

int SysopViews::attached() const {
  int views = 0;
  for (const auto& connection : connections_) views += connection->stage == Stage::kView;
  return views;
}

void SysopViews::Accept() {
  for (;;) {
    const int fd = accept4(listener_.descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the waiting connection would keep the listener ready, so it is
      // not watched again until a connection ends. Otherwise none is left to take.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_paused_ = true;
      }
      return;
    }
    uid_t peer = 0;
    if (!attach::PeerMayAttach(fd, &peer)) {
      Refuse(fd, "node " + std::to_string(node_) + " belongs to Unix user " +
                     std::to_string(geteuid()) + "; user " + std::to_string(peer) +
                     " may not attach (only that user or root may)");
      continue;
    }
    // Connections of every stage count, not just views: the eighth is taken with seven in the
    // list, the ninth refused.
    if (static_cast<int>(connections_.size()) >= kMostConnections) {
      Refuse(fd, "node " + std::to_string(node_) + " has as many sysops attached as it takes (" +
                     std::to_string(kMostConnections) + ")");
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->hello_due = clock_() + kHelloPatienceMs;
    connections_.push_back(std::move(connection));
  }
}

// Takes over the descriptor and closes it; the connection never enters the list.
void SysopViews::Refuse(int fd, const std::string& message) {
  std::string frame;
  attach::AppendFrame(&frame, attach::kind::kRefused, message);
  // A fresh connection's buffer takes a short message whole; a peer that does not read it
  // learns no more than that it was closed.
  [[maybe_unused]] ssize_t sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  close(fd);
}

bool SysopViews::Receive(Connection& connection) {
  char buffer[kReadChunk];
  for (;;) {
    // Checked before each chunk, so the limit is a threshold and not a cap: with 255 bytes
    // waiting, one more chunk is read and all its keys are queued. What is not read stays in the
    // socket.
    if (connection.types && keys_.size() >= kKeyQueueLimit) return true;
    const ssize_t got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    for (ssize_t i = 0; i < got; ++i) {
      if (connection.reader.Put(static_cast<std::uint8_t>(buffer[i])) &&
          !Handle(connection, connection.reader.frame())) {
        return false;
      }
    }
    if (connection.reader.broken()) return false;
  }
}

bool SysopViews::Handle(Connection& connection, const attach::Frame& frame) {
  switch (connection.stage) {
    case Stage::kHello:
      if (frame.kind != attach::kind::kHello) return false;
      Hello(connection, frame.payload);
      return true;
    case Stage::kView:
      if (frame.kind != attach::kind::kKeys) return true;  // nothing else is asked of a view
      // A watcher's keys are dropped here, not kept for the time when it becomes the typist.
      if (connection.types && attach::WholeKeys(frame.payload)) {
        keys_.insert(keys_.end(), frame.payload.begin(), frame.payload.end());
      }
      return true;
    case Stage::kClosing:
      return true;
  }
  return false;
}

void SysopViews::Hello(Connection& connection, std::string_view payload) {
  attach::PayloadReader reader(payload);
  std::uint8_t version = 0;
  std::uint8_t what = 0;
  reader.Byte(&version);
  reader.Byte(&what);
  // The default for every outcome but a view: the connection ends once its answer is out. An
  // unknown request gets no answer, so its output is empty and Serve drops it at once.
  connection.stage = Stage::kClosing;
  if (version != attach::kVersion) {
    attach::AppendFrame(&connection.out, attach::kind::kRefused,
                        "the door on node " + std::to_string(node_) + " speaks attach version " +
                            std::to_string(attach::kVersion) + ", the view version " +
                            std::to_string(version));
  } else if (what == attach::kHelloList) {
    // The asking connection is already in the closing stage, so it does not count itself among the
    // attached.
    std::string fields =
        PayloadOf({static_cast<std::uint8_t>(node_), static_cast<std::uint8_t>(attached())});
    fields += CallFields();
    attach::AppendFrame(&connection.out, attach::kind::kNode, fields);
  } else if (what == attach::kHelloView) {
    connection.stage = Stage::kView;
    // Before the welcome is built, because the welcome names the role. The connection is not yet
    // marked welcomed, so no role frame goes out ahead of it.
    ChooseTypist();
    std::string fields = PayloadOf({static_cast<std::uint8_t>(node_),
                                    connection.types ? attach::kRoleTypes : attach::kRoleWatches});
    fields += CallFields();
    attach::AppendFrame(&connection.out, attach::kind::kWelcome, fields);
    connection.welcomed = true;
    // The whole screen follows at the next render.
    bios::MarkScreenChanged();
  }
  Flush(connection);
}

// True also when output is left because the socket is full; WatchDescriptors then asks for POLLOUT
// and Serve comes back here. If 300 of 1000 bytes go out, the remaining 700 are tried again at
// once. MSG_NOSIGNAL turns a vanished peer into an error instead of a signal that would end the
// door.
bool SysopViews::Flush(Connection& connection) {
  while (!connection.out.empty()) {
    const ssize_t sent = send(connection.fd, connection.out.data(), connection.out.size(),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.out.erase(0, static_cast<std::size_t>(sent));
  }
  if (connection.behind) {
    // It has caught up: what it missed comes with the next render.
    connection.behind = false;
    bios::MarkScreenChanged();
  }
  return true;
}

void SysopViews::Drop(std::size_t index) {
  close(connections_[index]->fd);
  // The close has freed a descriptor, so accepting can be tried again.
  accept_paused_ = false;
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The list is in order of acceptance, not of hellos, so an earlier connection that says hello late
// takes the typing over from a later one. When the first of three views goes, the second is told
// that it types and the third, unchanged, is sent nothing.
void SysopViews::ChooseTypist() {
  bool chosen = false;
  for (const auto& connection : connections_) {
    if (connection->stage != Stage::kView) continue;
    const bool types = !chosen;
    chosen = true;
    if (types == connection->types) continue;
    connection->types = types;
    // A view learns its first role from the welcome; a change later comes as a role frame.
    if (connection->welcomed) {
      attach::AppendFrame(&connection->out, attach::kind::kRole,
                          PayloadOf({types ? attach::kRoleTypes : attach::kRoleWatches}));
      Flush(*connection);
    }
  }
}

// Caller first, then activity; both the welcome and the list answer put this after their two
// leading bytes.
std::string SysopViews::CallFields() const {
  std::string fields;
  attach::AppendText(&fields, caller_);
  attach::AppendText(&fields, activity_);
  return fields;
}

}  // namespace platform
