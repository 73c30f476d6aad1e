// The Linux host behind the platform seam (see host_platform.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/bios/bios.h"
#include "platform/bios/host_terminal.h"
#include "platform/bios/sysop_views.h"
#include "platform/desqview/host_desqview.h"
#include "platform/dos/dos.h"
#include "platform/fossil/host_fossil.h"
#include "platform/host_platform.h"

namespace platform {
namespace {

constexpr std::uint32_t kMsPerDay = 86'400'000;
constexpr int kLongestIdleMs = 55;

// Signals noted by the handlers, passed on outside them.
volatile std::sig_atomic_t terminate_requested = 0;
volatile std::sig_atomic_t hang_up = 0;
// The terminal the fatal-signal handler gives back, and the views whose socket it removes.
HostTerminal* volatile fatal_signal_terminal = nullptr;
SysopViews* volatile fatal_signal_views = nullptr;

void OnTerminateSignal(int) {
  terminate_requested = 1;
}
void OnHangUpSignal(int) {
  hang_up = 1;
}

const void* FaultingCode(const siginfo_t* info, const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  if (uc != nullptr) return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uc != nullptr) return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
#endif
  return info != nullptr ? info->si_addr : nullptr;
}

void OnFatalSignal(int signal_number, siginfo_t* info, void* context) {
  static volatile std::sig_atomic_t handling = 0;
  if (HostTerminal* terminal = fatal_signal_terminal) terminal->RestoreFromSignal();
  FatalErrorHandler handler = CurrentFatalErrorHandler();
  if (handler != nullptr && !handling) {
    handling = 1;
    // The runtime error runs the exit routine and ends the process from here; it does not
    // come back.
    handler(signal_number == SIGFPE ? 200 : 216, FaultingCode(info, context));
  }
  // No handler, or it came back: die of the signal as the default action does.
  if (SysopViews* views = fatal_signal_views) views->RemoveFromSignal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Sent by another process (kill, sigqueue, tgkill from outside), not raised by the door's
// own code or by the kernel for something the door did.
bool SentByAnotherProcess(const siginfo_t* info) {
  if (info == nullptr) return false;
  const bool sent =
      info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
  return sent && info->si_pid != getpid();
}

// SIGABRT, SIGTRAP and SIGSYS: from another process a request to end like SIGTERM; raised by
// the door itself (abort, a trap, a refused system call) a fault like SIGSEGV.
void OnEndOrFaultSignal(int signal_number, siginfo_t* info, void* context) {
  if (SentByAnotherProcess(info)) {
    terminate_requested = 1;
    return;
  }
  OnFatalSignal(signal_number, info, context);
}

// What the door makes of each signal whose default action would end the process.
enum class Taken {
  kEndRequest,    // the program ends through its exit routine, exit code 0
  kTerminalGone,  // the sysop's terminal has gone
  kIgnored,       // the system call that caused it fails with its error instead
  kFault,         // a runtime error: 216 (200 for SIGFPE), through the exit routine
  kEndOrFault,    // kEndRequest when another process sends it, else kFault
};

struct SignalRule {
  int signal_number;
  Taken taken;
};

constexpr SignalRule kSignalRules[] = {
    {SIGHUP, Taken::kTerminalGone},  {SIGINT, Taken::kEndRequest},    {SIGTERM, Taken::kEndRequest},
    {SIGQUIT, Taken::kEndRequest},   {SIGUSR1, Taken::kEndRequest},   {SIGUSR2, Taken::kEndRequest},
    {SIGALRM, Taken::kEndRequest},   {SIGVTALRM, Taken::kEndRequest}, {SIGPROF, Taken::kEndRequest},
    {SIGXCPU, Taken::kEndRequest},  // the CPU time limit: the hard limit's SIGKILL follows
    {SIGIO, Taken::kEndRequest},    // SIGPOLL
#ifdef SIGSTKFLT
    {SIGSTKFLT, Taken::kEndRequest},
#endif
#ifdef SIGPWR
    {SIGPWR, Taken::kEndRequest},
#endif
    {SIGPIPE, Taken::kIgnored},  // a write to a closed line or pipe fails with EPIPE
    {SIGXFSZ, Taken::kIgnored},  // a write past the file size limit fails with EFBIG
    {SIGABRT, Taken::kEndOrFault},   {SIGTRAP, Taken::kEndOrFault},   {SIGSYS, Taken::kEndOrFault},
    {SIGSEGV, Taken::kFault},        {SIGBUS, Taken::kFault},         {SIGILL, Taken::kFault},
    {SIGFPE, Taken::kFault},
};

struct sigaction ActionFor(Taken taken) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  switch (taken) {
    case Taken::kEndRequest:
      action.sa_handler = OnTerminateSignal;
      action.sa_flags = SA_RESTART;
      break;
    case Taken::kTerminalGone:
      action.sa_handler = OnHangUpSignal;
      action.sa_flags = SA_RESTART;
      break;
    case Taken::kIgnored:
      action.sa_handler = SIG_IGN;
      break;
    case Taken::kFault:
    case Taken::kEndOrFault:
      action.sa_sigaction = taken == Taken::kFault ? OnFatalSignal : OnEndOrFaultSignal;
      // On the handler's own stack, so a stack overflow is reported too; a second fault
      // while the first is handled takes the default action.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
      break;
  }
  return action;
}

// The signal set-up of the process while a host platform lives; the previous actions are
// kept to put back.
class SignalSetup {
 public:
  SignalSetup() {
    // The fatal handler runs on its own stack. The whole exit routine runs on it, hence its
    // size.
    stack_t alternate{};
    alternate.ss_sp = alternate_stack_.get();
    alternate.ss_size = kAlternateStackBytes;
    sigaltstack(&alternate, &previous_stack_);
    for (const SignalRule& rule : kSignalRules) Take(rule.signal_number, rule.taken);
    // The real-time signals (those the C library leaves to programs) end a process too.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Take(s, Taken::kEndRequest);
  }

  ~SignalSetup() {
    for (int s = 1; s < kSignals; ++s) {
      if (taken_[s]) sigaction(s, &previous_[s], nullptr);
    }
    sigaltstack(&previous_stack_, nullptr);
    terminate_requested = 0;
    hang_up = 0;
  }

  SignalSetup(const SignalSetup&) = delete;
  SignalSetup& operator=(const SignalSetup&) = delete;

 private:
  static constexpr int kSignals = NSIG;

  void Take(int signal_number, Taken taken) {
    if (signal_number <= 0 || signal_number >= kSignals || taken_[signal_number]) return;
    struct sigaction action = ActionFor(taken);
    if (sigaction(signal_number, &action, &previous_[signal_number]) == 0) {
      taken_[signal_number] = true;
    }
  }

  struct sigaction previous_[kSignals] {};
  bool taken_[kSignals]{};
  stack_t previous_stack_{};
  static constexpr std::size_t kAlternateStackBytes = 512 * 1024;
  std::unique_ptr<char[]> alternate_stack_ = std::make_unique<char[]>(kAlternateStackBytes);
};

// Local time from the real-time clock. The time of day is asked for after every piece of
// output (the render timer), so the broken-down time is worked out once per second only.
class HostClock final : public Clock {
 public:
  LocalDateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalDateTime t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(local.tm_mday);
    t.day_of_week = static_cast<std::uint8_t>(local.tm_wday);
    t.hour = static_cast<std::uint8_t>(local.tm_hour);
    t.minute = static_cast<std::uint8_t>(local.tm_min);
    t.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10'000'000);
    return t;
  }

  std::uint32_t MillisecondsSinceMidnight() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != cached_second_) {
      tm local{};
      localtime_r(&ts.tv_sec, &local);
      int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
      cached_second_of_day_ =
          static_cast<std::uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + second);
      cached_second_ = ts.tv_sec;
    }
    return cached_second_of_day_ * 1000 + static_cast<std::uint32_t>(ts.tv_nsec / 1'000'000);
  }

 private:
  time_t cached_second_ = -1;
  std::uint32_t cached_second_of_day_ = 0;
};

// Milliseconds from now until the BIOS tick count next changes (1 .. 55).
int MillisecondsToNextTick(std::uint32_t now_ms) {
  std::uint64_t next_tick = static_cast<std::uint64_t>(bios::TicksAt(now_ms)) + 1;
  std::uint64_t at = (next_tick * 65'536'000 + 1193180 - 1) / 1193180;
  if (at > kMsPerDay) at = kMsPerDay;  // the count restarts at midnight
  std::int64_t wait = static_cast<std::int64_t>(at) - now_ms;
  if (wait < 1) return 1;
  return wait > kLongestIdleMs ? kLongestIdleMs : static_cast<int>(wait);
}

class HostPlatform final : public Platform {
 public:
  // The terminal: the sysop's (open_default), the tty at tty_fd, or none (tty_fd -1).
  HostPlatform(bool open_default, int tty_fd, const char* term_type, HostLineOptions line)
      : fossil_(MakeHostFossilDriver(std::move(line))) {
    // The signal handlers are already in place (signals_ is built first): ncurses installs
    // its own, which would end the process without the exit routine, only where none is set.
    if (open_default) {
      terminal_.OpenDefault();
    } else if (tty_fd >= 0) {
      terminal_.Open(tty_fd, tty_fd, term_type);
    }
    fatal_signal_terminal = &terminal_;
    fatal_signal_views = &views_;
  }
  ~HostPlatform() override {
    if (fatal_signal_terminal == &terminal_) fatal_signal_terminal = nullptr;
    if (fatal_signal_views == &views_) fatal_signal_views = nullptr;
  }
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  Clock& clock() override { return clock_; }
  LocalTerminal& terminal() override { return views_; }
  FossilDriver& fossil() override { return *fossil_; }
  Desqview& desqview() override { return desqview_; }

  void Idle() override {
    // The caller's bytes first, then the local redraw: the door is about to wait.
    fossil_->Pump();
    bios::RenderScreen();
    pollfd fds[3 + SysopViews::kMostDescriptors];
    nfds_t count = 0;
    int terminal_index = -1;
    if (int fd = terminal_.InputDescriptor(); fd >= 0) {
      fds[count] = {fd, POLLIN, 0};
      terminal_index = static_cast<int>(count++);
    }
    bool wants_write = false;
    const int output_fd = fossil_->OutputDescriptor();
    if (int fd = fossil_->PollDescriptor(&wants_write); fd >= 0) {
      const bool write_here = wants_write && output_fd < 0;
      fds[count] = {fd, static_cast<short>(POLLIN | (write_here ? POLLOUT : 0)), 0};
      ++count;
    }
    if (wants_write && output_fd >= 0) fds[count++] = {output_fd, POLLOUT, 0};
    const nfds_t views_index = count;
    count += static_cast<nfds_t>(views_.WatchDescriptors(fds + count));
    // A signal noted before the wait is passed on at once.
    int timeout = terminate_requested || hang_up
                      ? 0
                      : MillisecondsToNextTick(clock_.MillisecondsSinceMidnight());
    int ready = poll(fds, count, timeout);
    if (ready > 0 && terminal_index >= 0) {
      short events = fds[terminal_index].revents;
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // The terminal's other side has gone: as a hang-up (and it is not polled again).
        hang_up = 1;
      } else if ((events & POLLIN) != 0) {
        // Keys are queued at once: a wait that does not read the keyboard (waiting for
        // output to drain) must not find the descriptor ready again and again.
        terminal_.TakeInput();
      }
    }
    if (ready > 0) views_.Serve(fds + views_index, static_cast<int>(count - views_index));
    fossil_->Pump();
    DeliverSignals();
  }

  void Delay(std::uint32_t milliseconds) override {
    bios::RenderScreen();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_nsec -= 1'000'000'000;
      ++deadline.tv_sec;
    }
    // Nothing is served during the delay; a signal is passed on, then the delay goes on.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      DeliverSignals();
    }
    DeliverSignals();
  }

  [[noreturn]] void Terminate(int exit_code) override {
    bios::RenderScreen();
    views_.Shutdown();  // the terminal's too
    std::fflush(stdout);
    // exit, not _exit: the exit routine has run, but stdio buffers (standard output that the
    // BBS may capture, any file written through a stream) must still be flushed, and
    // handlers registered with atexit must run. The platform itself is never destroyed, so
    // nothing of it is torn down under the exit.
    std::exit(exit_code);
  }

 private:
  void DeliverSignals() {
    if (hang_up) {
      hang_up = 0;
      // With the caller on standard input and output there is no local terminal: the
      // hang-up is the caller's.
      if (fossil_->CallerOnStandardIo()) fossil_->StandardIoHungUp();
      terminal_.Gone();
      DeliverHostEvent(HostEvent::kLocalTerminalGone);
    }
    if (terminate_requested) {
      terminate_requested = 0;
      DeliverHostEvent(HostEvent::kTerminateRequested);
    }
  }

  SignalSetup signals_;  // first, so ncurses finds the handlers in place and keeps off them
  HostClock clock_;
  HostTerminal terminal_;
  SysopViews views_{terminal_};  // the local screen's views: the terminal and attached sysops
  std::unique_ptr<HostFossilDriver> fossil_;
  HostDesqview desqview_;
};

// The caller on standard input and output: the driver reads and writes its own copies of
// descriptors 0 and 1, and /dev/null takes their place, so nothing else the process writes
// (the local console's copy of its text without a terminal, a program it runs) reaches the
// caller, and no terminal is opened on them.
void TakeStandardIoForTheCaller(HostLineOptions* line) {
  line->standard_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  line->standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  dup2(null_fd, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  close(null_fd);
}

}  // namespace

std::unique_ptr<Platform> MakeHostPlatform(int tty_fd, const char* term_type) {
  return std::make_unique<HostPlatform>(false, tty_fd, term_type, HostLineOptions{});
}

void InstallHostPlatform(const char* argv0, HostLineOptions line) {
  const bool standard_io = CallerOnStandardIoRequested(line);
  if (standard_io) TakeStandardIoForTheCaller(&line);
  // Lives as long as the process: never destroyed, so nothing of it is torn down while the
  // program ends. With the caller on standard input and output there is no local terminal.
  static HostPlatform* const host = new HostPlatform(!standard_io, -1, nullptr, std::move(line));
  Install(host);
  dos::SetProgramHostPath(argv0 != nullptr ? argv0 : "");
}

}  // namespace platform
