// The attach socket and the local screen's views on the host: real Unix sockets in a
// temporary home directory, the test playing the attached sysops' side of the protocol.
#include "platform/bios/sysop_views.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios/attach_protocol.h"
#include "platform/bios/attach_socket.h"
#include "platform/testing/test_platform.h"

namespace {

namespace fs = std::filesystem;
using attach::Frame;

// Checks the door's side of the attach protocol by running SysopViews and ListeningSocket against
// real Unix sockets in one process. The fixture owns a temporary home, a scripted terminal, the
// views and a cell buffer; Connect makes Peer objects that hold a sysop's end of a connection.
// Nothing runs in the background: the door acts only when a test calls it, mostly through
// ServeUntil, which polls, serves, renders and then lets the listed peers read. A test therefore
// sends or changes something first, and then serves until the effect shows. The views must be
// opened before a peer connects.
constexpr int kNode = 2;
// Used as both user and group id by the forked child; the refusal text is expected to name the
// same number.
constexpr uid_t kNobody = 65534;

// Uses lstat, so a symbolic link at the path would be measured itself and not its target. The mask
// keeps the nine permission bits and drops the file type, which lets the result compare directly
// with 0700 or 0600.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// The hello's payload is two bytes, the version first and then what is asked for. The version is a
// parameter so that a test can claim one the door does not speak.
std::string Hello(std::uint8_t what, std::uint8_t version = attach::kVersion) {
  std::string frame;
  attach::AppendFrame(&frame, attach::kind::kHello,
                      std::string{static_cast<char>(version), static_cast<char>(what)});
  return frame;
}

std::string Keys(const std::string& keys) {
  std::string frame;
  attach::AppendFrame(&frame, attach::kind::kKeys, keys);
  return frame;
}

// A sysop's end of a connection: frames as they arrive, the screen as the updates build it.
struct Peer {
  int fd = -1;
  attach::FrameReader reader;
  std::vector<Frame> frames;
  attach::ShownScreen screen;
  bool closed = false;

  ~Peer() {
    if (fd >= 0) close(fd);
  }
  // MSG_NOSIGNAL turns a connection the door has closed into a failed assertion; without it
  // SIGPIPE would end the whole test program.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Takes what has arrived, without waiting.
  void Take() {
    char buffer[8192];
    for (;;) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // A result of 0 means the door closed its end. A result of -1, which is also what an empty
      // socket gives under MSG_DONTWAIT, ends the loop without marking the peer closed.
      if (got == 0) closed = true;
      if (got <= 0) return;
      for (ssize_t i = 0; i < got; ++i) {
        // The reader keeps a partial frame between calls, so a frame split over two reads is still
        // put together. Put answers true on the byte that completes one.
        if (!reader.Put(static_cast<std::uint8_t>(buffer[i]))) continue;
        frames.push_back(reader.frame());
        if (reader.frame().kind == attach::kind::kScreen) {
          // Updates are applied in order of arrival because a later one may carry only changes to
          // the picture before it.
          EXPECT_TRUE(attach::ApplyScreenUpdate(reader.frame().payload, &screen));
        }
      }
    }
  }
  int Count(std::uint8_t kind) const {
    int n = 0;
    for (const Frame& frame : frames) n += frame.kind == kind;
    return n;
  }
  // Searches from the newest frame back; null when none of that kind has come. The pointer leads
  // into the vector, so it holds only until the next Take adds a frame.
  const Frame* Last(std::uint8_t kind) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }
};

class SysopViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vorlap-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // Each cell is two bytes, the character and then its attribute. The screen starts as blanks in
    // attribute 7, light grey on black.
    for (std::size_t i = 0; i < screen_.size(); i += 2) {
      screen_[i] = ' ';
      screen_[i + 1] = 7;
    }
  }
  void TearDown() override {
    // The views go first, while the directory that holds their socket still exists.
    views_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void OpenViews() {
    views_ = std::make_unique<platform::SysopViews>(terminal_);
    std::string reason;
    ASSERT_TRUE(views_->OpenViews(home_, kNode, &reason)) << reason;
    views_->DescribeCall("John Doe", "Beantwoord de Vorlap");
  }

  std::unique_ptr<Peer> Connect(std::uint8_t what = attach::kHelloView) {
    auto peer = std::make_unique<Peer>();
    std::string reason;
    peer->fd = attach::ConnectToNode(home_, kNode, &reason);
    EXPECT_GE(peer->fd, 0) << reason;
    // A what of 0 sends no hello at all: the peer is connected but silent, or the test sends a
    // hello of its own.
    if (peer->fd >= 0 && what != 0) peer->Send(Hello(what));
    return peer;
  }

  // Idle passes of the door (the views' share of the idle wait, then a render, which sends
  // nothing when nothing changed) until done says so; false when that does not come.
  bool ServeUntil(const std::vector<Peer*>& peers, const std::function<bool()>& done) {
    // At most 500 passes of up to 10 ms each in poll, so a condition that does not come fails
    // after about five seconds of waiting instead of hanging.
    for (int pass = 0; pass < 500; ++pass) {
      pollfd fds[platform::SysopViews::kMostDescriptors];
      const int count = views_->WatchDescriptors(fds);
      // Serve is skipped when poll times out, so work that is due by the clock alone does not get
      // done here; the test of overdue hellos calls Serve itself.
      if (poll(fds, static_cast<nfds_t>(count), 10) > 0) views_->Serve(fds, count);
      views_->Render(screen_.data(), cursor_column_, cursor_row_);
      // Only the peers listed are read. With an empty list the door is served but nothing is taken
      // from any peer's socket.
      for (Peer* peer : peers) peer->Take();
      if (done()) return true;
    }
    return false;
  }

  void Write(int column, int row, const std::string& text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // For column 22, row 11 the first character lands at (11 * 80 + 22) * 2 = 1804 and its
      // attribute at 1805. Text is not clipped at column 80; it would run on into the next row.
      const std::size_t at = static_cast<std::size_t>(row * 80 + column + static_cast<int>(i)) * 2;
      screen_[at] = static_cast<std::uint8_t>(text[i]);
      screen_[at + 1] = attribute;
    }
  }

  // Empties the queue. Function keys come as a 0 byte and a scan code, so the result may hold zero
  // bytes and has to be compared by length, not as a C string.
  std::string KeysRead() {
    std::string keys;
    while (views_->KeyWaiting()) keys.push_back(static_cast<char>(views_->ReadKey()));
    return keys;
  }

  std::string home_;
  // Declared before views_, which is built on it: members are destroyed in reverse order, so the
  // terminal outlives the views.
  testing_platform::ScriptedTerminal terminal_;
  std::unique_ptr<platform::SysopViews> views_;
  std::array<std::uint8_t, attach::kCellBytes> screen_{};
  int cursor_column_ = 0;
  int cursor_row_ = 0;
};

TEST_F(SysopViewsTest, TheSocketIsTheUsersAloneAndGoesAtTheEnd) {
  OpenViews();
  const std::string run = home_ + "/run";
  const std::string socket_path = run + "/node2.sock";
  EXPECT_EQ(ModeOf(run), 0700u);
  EXPECT_EQ(ModeOf(socket_path), 0600u);
  std::vector<int> nodes;
  std::string reason;
  EXPECT_TRUE(attach::NodesWithSockets(home_, &nodes, &reason)) << reason;
  EXPECT_EQ(nodes, std::vector<int>{kNode});
  views_->Shutdown();
  EXPECT_FALSE(fs::exists(socket_path));
  EXPECT_LT(attach::ConnectToNode(home_, kNode, &reason), 0);
  EXPECT_NE(reason.find("no door runs on node 2"), std::string::npos) << reason;
}

TEST_F(SysopViewsTest, AHomeTooLongForASocketAddressStillWorks) {
  // The home has 24 characters and each step adds 36, so five steps give 204. That is well past
  // the 108 bytes Linux has for a socket address, while each single directory name stays short
  // enough for the file system.
  std::string deep = home_;
  while (deep.size() < 200) deep += "/a-directory-with-a-name-long-enough";
  fs::create_directories(deep);
  attach::ListeningSocket door;
  std::string reason;
  ASSERT_TRUE(door.Open(deep, 7, &reason)) << reason;
  EXPECT_GT(door.path().size(), sizeof(sockaddr_un{}.sun_path));
  const int view = attach::ConnectToNode(deep, 7, &reason);
  EXPECT_GE(view, 0) << reason;
  if (view >= 0) close(view);
  door.Close();
  EXPECT_FALSE(fs::exists(door.path()));
}

TEST_F(SysopViewsTest, AStaleSocketIsReplacedButALiveOneIsNotStolen) {
  // A killed door leaves its socket file behind: bound, never removed.
  fs::create_directories(home_ + "/run");
  {
    // bind creates the file and close does not remove it. Nobody listens on it, so a connect is
    // refused, which is how a leftover is told from a running door.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = home_ + "/run/node2.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
  }
  std::string reason;
  EXPECT_LT(attach::ConnectToNode(home_, kNode, &reason), 0);
  EXPECT_NE(reason.find("left by a door that ended"), std::string::npos) << reason;

  attach::ListeningSocket first;
  ASSERT_TRUE(first.Open(home_, kNode, &reason)) << reason;
  attach::ListeningSocket second;
  EXPECT_FALSE(second.Open(home_, kNode, &reason));
  EXPECT_NE(reason.find("a door runs on node 2 already"), std::string::npos) << reason;
  // This one never opened, so closing it must leave the file of the first in place.
  second.Close();
  // The running door's socket is still there and still answers.
  const int view = attach::ConnectToNode(home_, kNode, &reason);
  EXPECT_GE(view, 0) << reason;
  if (view >= 0) close(view);

  // A door removes only the socket it made.
  fs::remove(first.path());
  attach::ListeningSocket third;
  ASSERT_TRUE(third.Open(home_, kNode, &reason)) << reason;
  // The path now belongs to the third door. Closing the first must notice that the file there is
  // no longer its own, or the third could not be reached any more.
  first.Close();
  EXPECT_TRUE(fs::exists(third.path()));
}

TEST_F(SysopViewsTest, ARunDirectoryOfAnotherKindIsNotUsed) {
  fs::create_directories(home_ + "/run");
  std::FILE* file = std::fopen((home_ + "/run/node2.sock").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  attach::ListeningSocket door;
  std::string reason;
  // A plain file in the socket's place is reported and left alone; only a dead socket may be
  // replaced.
  EXPECT_FALSE(door.Open(home_, kNode, &reason));
  EXPECT_NE(reason.find("is no socket"), std::string::npos) << reason;
  EXPECT_TRUE(fs::exists(home_ + "/run/node2.sock"));
  EXPECT_FALSE(door.Open(home_ + "/missing", kNode, &reason));
  EXPECT_NE(reason.find("cannot make"), std::string::npos) << reason;
}

TEST_F(SysopViewsTest, AViewGetsTheWholeScreenThenOnlyWhatChanged) {
  OpenViews();
  EXPECT_FALSE(views_->Present());
  Write(0, 0, "Vorlap", 0x1F);
  cursor_column_ = 20;
  cursor_row_ = 11;
  auto sysop = Connect();
  // The welcome has to be the first frame, before any screen. Waiting for a valid screen therefore
  // guarantees that both have arrived.
  ASSERT_TRUE(ServeUntil({sysop.get()}, [&] { return sysop->screen.valid; }));
  ASSERT_EQ(sysop->frames.front().kind, attach::kind::kWelcome);
  attach::PayloadReader welcome(sysop->frames.front().payload);
  std::uint8_t node = 0, role = 0;
  std::string caller, activity;
  // The fields carry no names, so they must be read in the order they were written: node, role,
  // caller, activity.
  ASSERT_TRUE(welcome.Byte(&node) && welcome.Byte(&role) && welcome.Text(&caller) &&
              welcome.Text(&activity));
  EXPECT_EQ(node, kNode);
  EXPECT_EQ(role, attach::kRoleTypes);
  EXPECT_EQ(caller, "John Doe");
  EXPECT_EQ(activity, "Beantwoord de Vorlap");
  EXPECT_TRUE(views_->Present());
  // Text the door would copy to its own output for want of a terminal still goes there.
  EXPECT_FALSE(views_->TerminalPresent());
  EXPECT_EQ(sysop->screen.cells, screen_);
  EXPECT_EQ(sysop->screen.cursor_column, 20);

  // Kept as a number, because the frame pointer does not survive the frames still to come.
  const std::size_t first_size = sysop->Last(attach::kind::kScreen)->payload.size();
  Write(22, 11, "1", 15);
  ASSERT_TRUE(ServeUntil({sysop.get()}, [&] { return sysop->Count(attach::kind::kScreen) == 2; }));
  EXPECT_EQ(sysop->screen.cells, screen_);
  // One changed cell must cost a few bytes, whereas the first update carries all 80 by 25 cells of
  // two bytes, 4000 in total, and a little more.
  EXPECT_LT(sysop->Last(attach::kind::kScreen)->payload.size(), 10u);
  EXPECT_GT(first_size, 4000u);

  views_->Bell();
  ASSERT_TRUE(ServeUntil({sysop.get()}, [&] { return sysop->Count(attach::kind::kBell) == 1; }));
  EXPECT_EQ(terminal_.bells, 1);
}

TEST_F(SysopViewsTest, OneSysopTypesTheOthersWatchAndTheNextTypesWhenThatOneGoes) {
  OpenViews();
  auto first = Connect();
  // The first peer is served to the end before the second connects, which fixes who came first and
  // so who types.
  ASSERT_TRUE(ServeUntil({first.get()}, [&] { return first->screen.valid; }));
  auto second = Connect();
  ASSERT_TRUE(ServeUntil({second.get()}, [&] { return second->screen.valid; }));
  attach::PayloadReader welcome(second->frames.front().payload);
  std::uint8_t node = 0, role = 9;
  ASSERT_TRUE(welcome.Byte(&node) && welcome.Byte(&role));
  EXPECT_EQ(role, attach::kRoleWatches);

  // The watcher's keys are dropped; the typist's enter the one keyboard queue, whole, after
  // the node's own terminal's.
  second->Send(Keys("x"));
  // The length of 3 is given because the string holds a zero byte and would otherwise stop after
  // the "a".
  first->Send(Keys(std::string("a\0\x3C", 3)));  // "a", then F2
  terminal_.Push("t");
  ASSERT_TRUE(ServeUntil({}, [&] { return views_->KeyWaiting(); }));
  // The expected bytes are "a", 0, 0x3C and "t": the F2 pair stays together, and the watcher's "x"
  // is missing although it was sent first.
  EXPECT_EQ(KeysRead(), std::string("a\0\x3C", 3) + "t");

  first.reset();  // its sysop pressed Ctrl-]
  ASSERT_TRUE(ServeUntil({second.get()}, [&] { return second->Count(attach::kind::kRole) == 1; }));
  // The remaining watcher is told of its promotion by a role frame on the connection it already
  // has; it need not attach again.
  EXPECT_EQ(second->Last(attach::kind::kRole)->payload, std::string(1, attach::kRoleTypes));
  EXPECT_EQ(views_->attached(), 1);
  second->Send(Keys("y"));
  ASSERT_TRUE(ServeUntil({}, [&] { return views_->KeyWaiting(); }));
  EXPECT_EQ(KeysRead(), "y");

  second.reset();
  ASSERT_TRUE(ServeUntil({}, [&] { return views_->attached() == 0; }));
  EXPECT_FALSE(views_->Present());
}

TEST_F(SysopViewsTest, ListQueriesVersionsAndCrowdsGetTheirAnswers) {
  OpenViews();
  auto viewer = Connect();
  ASSERT_TRUE(ServeUntil({viewer.get()}, [&] { return viewer->screen.valid; }));

  auto list = Connect(attach::kHelloList);
  ASSERT_TRUE(ServeUntil({list.get()}, [&] { return list->closed; }));
  ASSERT_EQ(list->Count(attach::kind::kNode), 1);
  attach::PayloadReader answer(list->Last(attach::kind::kNode)->payload);
  std::uint8_t node = 0, views = 0;
  std::string caller, activity;
  ASSERT_TRUE(answer.Byte(&node) && answer.Byte(&views) && answer.Text(&caller) &&
              answer.Text(&activity));
  EXPECT_EQ(node, kNode);
  // Only the attached viewer is counted, not the connection that asks.
  EXPECT_EQ(views, 1);
  EXPECT_EQ(activity, "Beantwoord de Vorlap");

  auto other_version = Connect(0);
  other_version->Send(Hello(attach::kHelloView, 9));
  ASSERT_TRUE(ServeUntil({other_version.get()}, [&] { return other_version->closed; }));
  ASSERT_EQ(other_version->Count(attach::kind::kRefused), 1);
  EXPECT_NE(other_version->Last(attach::kind::kRefused)->payload.find("version 9"),
            std::string::npos);

  // Seven more connections fill the door's eight; the ninth is refused.
  std::vector<std::unique_ptr<Peer>> crowd;
  for (int i = 0; i < platform::SysopViews::kMostConnections; ++i) crowd.push_back(Connect(0));
  // The viewer holds one place and the earlier two peers were closed by the door, so the eighth of
  // these is the ninth connection. The others stay silent, and so do not count as attached below.
  Peer* last = crowd.back().get();
  ASSERT_TRUE(ServeUntil({last}, [&] { return last->closed; }));
  ASSERT_EQ(last->Count(attach::kind::kRefused), 1);
  EXPECT_NE(last->Last(attach::kind::kRefused)->payload.find("as many sysops"), std::string::npos);
  EXPECT_EQ(views_->attached(), 1);
}

// A global, so the clock function can read it without capturing anything. Time moves only when the
// test changes it, which makes the exact waits below possible.
std::int64_t views_clock_ms = 0;

// Connections that never say hello cannot lock the sysops out: each is dropped once its hello
// is overdue, and the idle wait is told when that is.
TEST_F(SysopViewsTest, AConnectionThatSaysNoHelloInTimeIsDropped) {
  // The fixture's OpenViews is not used because it would build the views without this clock.
  views_ = std::make_unique<platform::SysopViews>(terminal_, [] { return views_clock_ms; });
  std::string reason;
  ASSERT_TRUE(views_->OpenViews(home_, kNode, &reason)) << reason;
  EXPECT_EQ(views_->MillisecondsUntilDue(), -1) << "nobody waits: no time limit";
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < platform::SysopViews::kMostConnections; ++i) silent.push_back(Connect(0));
  Peer* last = silent.back().get();
  // One accept takes every connection waiting.
  ASSERT_TRUE(ServeUntil({}, [&] { return views_->MillisecondsUntilDue() >= 0; }));
  // The clock has not moved since the connections were accepted, so the full patience is left. One
  // millisecond before the limit 1 remains, and at the limit 0.
  EXPECT_EQ(views_->MillisecondsUntilDue(), platform::SysopViews::kHelloPatienceMs);
  views_clock_ms += platform::SysopViews::kHelloPatienceMs - 1;
  EXPECT_EQ(views_->MillisecondsUntilDue(), 1);
  views_clock_ms += 1;
  EXPECT_EQ(views_->MillisecondsUntilDue(), 0);
  // A poll that timed out serves them all the same.
  pollfd fds[platform::SysopViews::kMostDescriptors];
  const int count = views_->WatchDescriptors(fds);
  // Clearing revents gives Serve what a timed-out poll would: no descriptor ready, only the clock
  // to go by.
  for (int i = 0; i < count; ++i) fds[i].revents = 0;
  views_->Serve(fds, count);
  EXPECT_EQ(views_->MillisecondsUntilDue(), -1);
  last->Take();
  EXPECT_TRUE(last->closed);
  EXPECT_EQ(last->Count(attach::kind::kRefused), 0) << "dropped, not refused";
  // The door takes a view again.
  auto viewer = Connect();
  ASSERT_TRUE(ServeUntil({viewer.get()}, [&] { return viewer->screen.valid; }));
  EXPECT_EQ(viewer->Count(attach::kind::kWelcome), 1);
}

TEST_F(SysopViewsTest, AnotherUnixUserIsRefusedWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  OpenViews();
  // The file system would already keep the other user out; opened up here, the door's own
  // check of the peer's credentials is what refuses.
  chmod(home_.c_str(), 0755);
  chmod((home_ + "/run").c_str(), 0755);
  // Connecting needs write permission on the socket file, and search permission on the directories
  // above it.
  chmod((home_ + "/run/node2.sock").c_str(), 0666);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/run/node2.sock", home_.c_str());
  // Carries what the child read from the door back to the parent, where it can be decoded and
  // checked.
  int answer[2];
  ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Plain system calls only: the test binary may run threads.
    char buffer[512];
    ssize_t got = 0;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The group is changed first, since the user change gives up the right to do so. Both come
    // before connect because that is when Linux records the credentials the door sees.
    if (setgid(kNobody) == 0 && setuid(kNobody) == 0 && fd >= 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      ssize_t n = 0;
      // Reads until the door closes the connection. A full buffer also ends the loop, as a read of
      // zero bytes returns 0.
      while ((n = read(fd, buffer + got, sizeof buffer - static_cast<std::size_t>(got))) > 0) {
        got += n;
      }
    }
    if (got > 0) [[maybe_unused]]
      ssize_t w = write(answer[1], buffer, static_cast<std::size_t>(got));
    // _exit skips the exit handlers and stdio buffers inherited from the test program, which
    // belong to the parent.
    _exit(0);
  }
  // With its own write end closed, the parent's later read reports the end if the child wrote
  // nothing, instead of blocking.
  close(answer[1]);
  ASSERT_GT(child, 0);
  int status = 0;
  // The child waits for an answer that only this process can give, so the door has to be served
  // while waiting. A blocking waitpid here would leave both sides stuck.
  ASSERT_TRUE(ServeUntil({}, [&] { return waitpid(child, &status, WNOHANG) == child; }));
  std::string bytes(512, '\0');
  // The child has ended and wrote its bytes in a single write of at most 512, so one read gets
  // them all.
  const ssize_t got = read(answer[0], bytes.data(), bytes.size());
  close(answer[0]);
  ASSERT_GT(got, 0);
  attach::FrameReader reader;
  bool whole = false;
  for (ssize_t i = 0; i < got && !whole; ++i)
    whole = reader.Put(static_cast<std::uint8_t>(bytes[i]));
  ASSERT_TRUE(whole);
  EXPECT_EQ(reader.frame().kind, attach::kind::kRefused);
  EXPECT_NE(reader.frame().payload.find("user 65534 may not attach"), std::string::npos)
      << reader.frame().payload;
  EXPECT_EQ(views_->attached(), 0);
}

}  // namespace
