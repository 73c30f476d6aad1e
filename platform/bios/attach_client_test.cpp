// vorlap --attach on the host: real Unix sockets in a temporary home directory, a door's views
// served by a thread of the test, the sysop's terminal a pseudo-terminal. Node numbers high
// enough that no other door of this user is likely to run on them.
#include "platform/bios/attach_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/attach_protocol.h"
#include "platform/bios/attach_socket.h"
#include "platform/bios/host_terminal.h"
#include "platform/bios/sysop_views.h"
#include "platform/testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

// A terminal emulator's side of a pseudo-terminal, 80 x 25.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the terminal was sent, read until it holds text (false after a few seconds).
  bool WaitFor(const std::string& text) {
    for (int waits = 0; waits < 100 && output_.find(text) == std::string::npos; ++waits) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }
    return output_.find(text) != std::string::npos;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

class AttachClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorlap-attach-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    StopServing();
    views_.reset();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // A door on the node, its views served (and its screen rendered) by a thread of the test.
  void StartDoor(int node) {
    views_ = std::make_unique<platform::SysopViews>(terminal_);
    std::string reason;
    ASSERT_TRUE(views_->OpenViews(home_, node, &reason)) << reason;
    views_->DescribeCall("John Doe", "Beantwoord de Vorlap");
    for (std::size_t i = 0; i < screen_.size(); i += 2) {
      screen_[i] = ' ';
      screen_[i + 1] = 7;
    }
    serving_ = std::thread([this] {
      while (!stop_) {
        pollfd fds[platform::SysopViews::kMostDescriptors];
        const int count = views_->WatchDescriptors(fds);
        if (poll(fds, static_cast<nfds_t>(count), 10) >= 0) views_->Serve(fds, count);
        views_->Render(screen_.data(), 0, 0);
      }
    });
  }
  void StopServing() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }
  std::string KeysRead() {
    std::string keys;
    while (views_->KeyWaiting()) keys.push_back(static_cast<char>(views_->ReadKey()));
    return keys;
  }

  // A socket bound on the node's place that listens and never accepts, its queue full.
  int PlantSocketThatNeverAccepts(int node, std::vector<int>* queued) {
    fs::create_directories(home_ + "/run");
    const int planted = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = home_ + "/run/" + attach::SocketName(node);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(planted, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(planted, 0), 0);
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        close(fd);
        break;
      }
      queued->push_back(fd);
    }
    return planted;
  }

  std::string home_;
  testing_platform::ScriptedTerminal terminal_;
  std::unique_ptr<platform::SysopViews> views_;
  std::array<std::uint8_t, attach::kCellBytes> screen_{};
  std::thread serving_;
  std::atomic<bool> stop_{false};
};

// The README's "vorlap --attach N" from a shell whose home lookup names another directory:
// the door is found all the same. The first frame says how to detach and who types; Alt-J
// stays with the view (a note says why) and reaches neither the door nor the caller.
TEST_F(AttachClientTest, ADoorIsFoundWhateverItsHomeAndTheFirstFrameSaysDetachAndRole) {
  constexpr int kNode = 249;
  StartDoor(kNode);
  const std::string elsewhere = home_ + "/not-the-doors-home";
  std::string reason;
  const int found = platform::ConnectToNodeOfThisUser(elsewhere, kNode, &reason);
  EXPECT_GE(found, 0) << reason;
  if (found >= 0) close(found);
  EXPECT_LT(platform::ConnectToNodeOfThisUser(elsewhere, 248, &reason), 0);
  EXPECT_NE(reason.find(elsewhere + "/run"), std::string::npos) << reason;
  EXPECT_NE(reason.find(home_ + "/run"), std::string::npos) << "every place looked in: " << reason;

  testing::internal::CaptureStdout();
  EXPECT_EQ(platform::ListNodes(elsewhere), 0);
  const std::string listed = testing::internal::GetCapturedStdout();
  EXPECT_NE(listed.find("John Doe"), std::string::npos) << listed;
  EXPECT_NE(listed.find("[home " + home_ + "]"), std::string::npos) << listed;

  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  platform::HostTerminal terminal;
  ASSERT_TRUE(terminal.Open(pty.slave(), pty.slave(), "xterm-256color"));
  auto view = std::async(std::launch::async,
                         [&] { return platform::AttachToNode(elsewhere, kNode, &terminal); });
  EXPECT_TRUE(pty.WaitFor("Ctrl-] detaches. You type")) << pty.output();
  pty.Type("\033j");  // Alt-J
  EXPECT_TRUE(pty.WaitFor("Alt-J needs the sysop's own terminal")) << pty.output();
  pty.Type("\033\x5b\x31\x3b\x33\x50");  // Alt-F1 as xterm sends it
  // (ncurses leaves "Alt-" standing from the note before.)
  EXPECT_TRUE(pty.WaitFor("F1 needs the sysop's own terminal")) << pty.output();
  pty.Type("x\x1d");  // a key, and Ctrl-] right behind it
  ASSERT_EQ(view.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(view.get(), 0);
  StopServing();
  EXPECT_EQ(KeysRead(), "x");
}

// A socket whose listener never accepts and whose queue is full holds neither the door's
// start nor --attach (a hang here fails the test by its time-out).
TEST_F(AttachClientTest, ASocketThatNeverAcceptsHoldsNobody) {
  constexpr int kNode = 250;
  std::vector<int> queued;
  const int planted = PlantSocketThatNeverAccepts(kNode, &queued);
  std::string reason;
  EXPECT_LT(attach::ConnectToNode(home_, kNode, &reason), 0);
  EXPECT_NE(reason.find("does not answer"), std::string::npos) << reason;
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::AttachToNode(home_, kNode), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("does not answer"), std::string::npos) << said;
  // The door's start counts it as stale and takes the node's place.
  attach::ListeningSocket door;
  EXPECT_TRUE(door.Open(home_, kNode, &reason)) << reason;
  door.Close();
  for (int fd : queued) close(fd);
  close(planted);
}

// Whoever holds the socket may send any bytes: the client shows them as text.
TEST_F(AttachClientTest, TextFromTheSocketIsShownAsTextNeverAsControls) {
  constexpr int kNode = 251;
  fs::create_directories(home_ + "/run");
  attach::ListeningSocket fake_door;
  std::string reason;
  ASSERT_TRUE(fake_door.Open(home_, kNode, &reason)) << reason;
  auto door = std::async(std::launch::async, [&] {
    pollfd p{fake_door.descriptor(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    const int fd = accept4(fake_door.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
    char hello[16];
    [[maybe_unused]] const ssize_t got = recv(fd, hello, sizeof hello, 0);
    std::string frame;
    attach::AppendFrame(&frame, attach::kind::kRefused, "\033]0;owned\007\033[2Jno");
    [[maybe_unused]] const ssize_t sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    close(fd);
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::AttachToNode(home_, kNode), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  door.wait();
  EXPECT_EQ(said.find('\033'), std::string::npos) << said;
  EXPECT_EQ(said.find('\007'), std::string::npos) << said;
  // ESC as code page 437 shows it, a left arrow.
  EXPECT_NE(said.find("\xE2\x86\x90[2Jno"), std::string::npos) << said;
}

}  // namespace
