// The host platform's own waits and signals (the real clock, no caller line).
#include "platform/host_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

std::vector<platform::HostEvent> events;
void RecordEvent(platform::HostEvent event) {
  events.push_back(event);
}

// Installs a host platform for one test and puts the previous platform back afterwards.
class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::Installed() ? &platform::Current() : nullptr;
    events.clear();
    platform::SetHostEventHandler(RecordEvent);
    bios::Reset();
    crt::Reset();
  }
  void TearDown() override {
    platform::SetHostEventHandler(nullptr);
    platform::Install(previous_);
    host_.reset();
  }
  void Start(int tty_fd) {
    host_ = platform::MakeHostPlatform(tty_fd, "xterm");
    platform::Install(host_.get());
  }

  std::unique_ptr<platform::Platform> host_;

 private:
  platform::Platform* previous_ = nullptr;
};

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int master = -1;
  int slave = -1;
};

// Sends the signal as another process does (kill from a child), while this process blocks
// it, so that it arrives here when the mask is lifted and not in the middle of something.
void SendFromAnotherProcess(int signal_number) {
  sigset_t only{}, previous{};
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_BLOCK, &only, &previous);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) _exit(kill(parent, signal_number) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

TEST_F(HostPlatformTest, EverySignalThatWouldEndTheProcessIsTakenAndPassedOnAfterTheWait) {
  Start(-1);
  EXPECT_FALSE(host_->terminal().Present());
  using platform::HostEvent;
  const std::optional<HostEvent> kEnd = HostEvent::kTerminateRequested;
  const std::optional<HostEvent> kNothing;
  struct Case {
    const char* name;
    int signal_number;
    std::optional<HostEvent> event;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, kEnd},
      {"SIGINT", SIGINT, kEnd},
      {"SIGQUIT", SIGQUIT, kEnd},
      {"SIGUSR1", SIGUSR1, kEnd},
      {"SIGUSR2", SIGUSR2, kEnd},
      {"SIGALRM", SIGALRM, kEnd},
      {"SIGVTALRM", SIGVTALRM, kEnd},
      {"SIGPROF", SIGPROF, kEnd},
      {"SIGXCPU", SIGXCPU, kEnd},
      {"SIGIO", SIGIO, kEnd},
      {"SIGSTKFLT", SIGSTKFLT, kEnd},
      {"SIGPWR", SIGPWR, kEnd},
      {"SIGRTMIN", SIGRTMIN, kEnd},
      {"SIGRTMIN+5", SIGRTMIN + 5, kEnd},
      {"SIGRTMAX", SIGRTMAX, kEnd},
      // Sent by another process: a request to end like the others.
      {"SIGABRT", SIGABRT, kEnd},
      {"SIGTRAP", SIGTRAP, kEnd},
      {"SIGSYS", SIGSYS, kEnd},
      {"SIGHUP", SIGHUP, HostEvent::kLocalTerminalGone},
      // Ignored: the write that caused it fails with its error instead.
      {"SIGPIPE", SIGPIPE, kNothing},
      {"SIGXFSZ", SIGXFSZ, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    SendFromAnotherProcess(c.signal_number);
    EXPECT_TRUE(events.empty());  // never from inside the handler
    host_->Idle();
    std::vector<HostEvent> expected;
    if (c.event) expected.push_back(*c.event);
    EXPECT_EQ(events, expected);
    host_->Idle();
    EXPECT_EQ(events.size(), expected.size()) << "passed on once";
  }
  // Delay and a brief pass pass a request on too.
  events.clear();
  std::raise(SIGTERM);
  host_->Delay(1);
  EXPECT_EQ(events, std::vector{HostEvent::kTerminateRequested});
  events.clear();
  std::raise(SIGTERM);
  host_->IdleBriefly(50);
  EXPECT_EQ(events, std::vector{HostEvent::kTerminateRequested});
}

TEST_F(HostPlatformTest, HangUpLeavesTheTerminalAlone) {
  Pty pty;
  Start(pty.slave);
  ASSERT_TRUE(host_->terminal().Present());
  crt::Write("shown");
  host_->Idle();  // renders
  std::raise(SIGHUP);
  host_->Idle();
  EXPECT_EQ(events, std::vector{platform::HostEvent::kLocalTerminalGone});
  EXPECT_FALSE(host_->terminal().Present());
  EXPECT_EQ(host_->terminal().InputDescriptor(), -1);
}

TEST_F(HostPlatformTest, ClosedTerminalCountsAsHangUp) {
  Pty pty;
  Start(pty.slave);
  ASSERT_TRUE(host_->terminal().Present());
  close(pty.master);
  pty.master = -1;
  host_->Idle();
  EXPECT_EQ(events, std::vector{platform::HostEvent::kLocalTerminalGone});
  EXPECT_FALSE(host_->terminal().Present());
  host_->Idle();  // no longer watched: an ordinary wait for the next tick
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(HostPlatformTest, KeyWaitsAndRealClock) {
  Pty pty;
  Start(pty.slave);
  ASSERT_EQ(write(pty.master, "\033OP", 3), 3);
  // The key wait returns once the key is there.
  while (!bios::KeyPressed()) host_->Idle();
  EXPECT_EQ(bios::ReadKey(), 0);
  EXPECT_EQ(bios::ReadKey(), 59);

  platform::LocalDateTime now = host_->clock().Now();
  std::uint32_t ms = host_->clock().MillisecondsSinceMidnight();
  std::uint32_t from_now =
      ((now.hour * 60u + now.minute) * 60u + now.second) * 1000u + now.hundredths * 10u;
  EXPECT_LT((ms + 86'400'000 - from_now) % 86'400'000, 2000u);
  EXPECT_GE(now.year, 2024);
}

// A pass that may sleep for ten minutes of ticks ends when a key arrives, and ends at the next
// tick while a key waits unread (a wait that would otherwise not serve it for ten minutes).
TEST_F(HostPlatformTest, LongIdlePassEndsAtAKeyAndAtTheNextTickWhileOneWaits) {
  constexpr std::uint32_t kTenMinutes = 10 * 1092;
  Pty pty;
  Start(pty.slave);
  host_->Idle();  // the first render
  ASSERT_EQ(write(pty.master, "a", 1), 1);
  host_->Idle(kTenMinutes);  // ends at the key, which it takes into the queue
  ASSERT_TRUE(bios::KeyPressed());
  // Were a waiting key not to keep the passes to a tick, these would take twenty minutes
  // (and the test would time out).
  host_->Idle(kTenMinutes);
  host_->Idle(kTenMinutes);
  EXPECT_EQ(bios::ReadKey(), 'a');
}

// A fatal signal in a child process: the terminal is given back, then the runtime error
// handler gets its number; without a handler the process dies of the signal.
void ExitWithNumber(int number, const void*) {
  _exit(number);
}

// Recurses until the stack runs out (the limit is never reached).
volatile int recursion_limit = -1;
int Overflow(int depth) {
  if (depth == recursion_limit) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Overflow(depth + 1) + frame[0];
}

// signal_number 0: the child overflows its stack.

int RunChild(int signal_number, bool with_handler, int tty_fd, termios* restored) {
  pid_t pid = fork();
  if (pid == 0) {
    auto host = platform::MakeHostPlatform(tty_fd, "xterm");
    platform::Install(host.get());
    platform::SetFatalErrorHandler(with_handler ? ExitWithNumber : nullptr);
    if (signal_number == 0) _exit(Overflow(0));
    std::raise(signal_number);
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (restored != nullptr) tcgetattr(tty_fd, restored);
  return status;
}

TEST_F(HostPlatformTest, FatalSignalsBecomeRuntimeErrors) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  for (auto [signal_number, number] :
       {std::pair{SIGSEGV, 216},
        {SIGBUS, 216},
        {SIGILL, 216},
        {SIGFPE, 200},
        // Raised by the program itself (abort, a breakpoint, a refused system call).
        {SIGABRT, 216},
        {SIGTRAP, 216},
        {SIGSYS, 216}}) {
    termios after{};
    int status = RunChild(signal_number, true, pty.slave, &after);
    ASSERT_TRUE(WIFEXITED(status)) << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), number) << signal_number;
    EXPECT_EQ(after.c_lflag, before.c_lflag) << signal_number;
  }
  // A stack overflow is reported too: the handler has a stack of its own.
  int overflow = RunChild(0, true, -1, nullptr);
  ASSERT_TRUE(WIFEXITED(overflow));
  EXPECT_EQ(WEXITSTATUS(overflow), 216);

  int status = RunChild(SIGSEGV, false, -1, nullptr);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

}  // namespace
