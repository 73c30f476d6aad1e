// The Linux host behind the platform seam (see host_platform.h).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <syslog.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/runtime.h"
#include "platform/bios/bios.h"
#include "platform/bios/host_terminal.h"
#include "platform/bios/sysop_views.h"
#include "platform/desqview/host_desqview.h"
#include "platform/dos/dos.h"
#include "platform/fossil/host_fossil.h"
#include "platform/host_platform.h"
#include "platform/inherited_descriptors.h"

namespace platform {
namespace {

// What the door has to tell the sysop, said at the process end (below).
void SayWordsAtEnd();
// Where it is said when the caller may be on descriptors 0 to 2 (below).
void NoteCallerMayBeOnStandardIo();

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

// The fatal handler's stack: mapped, not allocated, so that none of it is resident (or even
// zeroed) until a handler runs on it; a page below it that no access may touch stops a
// handler that overruns it.
class AlternateStack {
 public:
  static constexpr std::size_t kBytes = 512 * 1024;

  AlternateStack() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    guard_bytes_ = page > 0 ? page : 4096;
    void* mapped = mmap(nullptr, guard_bytes_ + kBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<char*>(mapped);
    mprotect(mapping_, guard_bytes_, PROT_NONE);
  }
  ~AlternateStack() {
    if (mapping_ != nullptr) munmap(mapping_, guard_bytes_ + kBytes);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

  // The lowest address of the stack proper; nullptr when it could not be mapped.
  void* base() const { return mapping_ != nullptr ? mapping_ + guard_bytes_ : nullptr; }

 private:
  char* mapping_ = nullptr;
  std::size_t guard_bytes_ = 0;
};

// The signal set-up of the process while a host platform lives; the previous actions are
// kept to put back.
class SignalSetup {
 public:
  SignalSetup() {
    // The fatal handler runs on its own stack. The whole exit routine runs on it, hence its
    // size.
    if (alternate_stack_.base() != nullptr) {
      stack_t alternate{};
      alternate.ss_sp = alternate_stack_.base();
      alternate.ss_size = AlternateStack::kBytes;
      stack_set_ = sigaltstack(&alternate, &previous_stack_) == 0;
    }
    sigemptyset(&noted_);
    for (const SignalRule& rule : kSignalRules) Take(rule.signal_number, rule.taken);
    // The real-time signals (those the C library leaves to programs) end a process too.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Take(s, Taken::kEndRequest);
    // A size change of the sysop's terminal is noted for the idle wait as well.
    sigaddset(&noted_, SIGWINCH);
  }

  ~SignalSetup() {
    for (int s = 1; s < kSignals; ++s) {
      if (taken_[s]) sigaction(s, &previous_[s], nullptr);
    }
    if (stack_set_) sigaltstack(&previous_stack_, nullptr);
    terminate_requested = 0;
    hang_up = 0;
  }

  SignalSetup(const SignalSetup&) = delete;
  SignalSetup& operator=(const SignalSetup&) = delete;

  // The signals whose handlers only note them for the idle wait (a request to end, the
  // terminal gone or resized): blocked from the wait's look at the notes until its poll, which
  // takes them, so that one arriving in between cannot leave the poll asleep.
  const sigset_t& Noted() const { return noted_; }

 private:
  static constexpr int kSignals = NSIG;

  void Take(int signal_number, Taken taken) {
    if (signal_number <= 0 || signal_number >= kSignals || taken_[signal_number]) return;
    struct sigaction action = ActionFor(taken);
    if (sigaction(signal_number, &action, &previous_[signal_number]) == 0) {
      taken_[signal_number] = true;
      if (taken != Taken::kIgnored && taken != Taken::kFault) sigaddset(&noted_, signal_number);
    }
  }

  struct sigaction previous_[kSignals] {};
  bool taken_[kSignals]{};
  sigset_t noted_{};
  stack_t previous_stack_{};
  bool stack_set_ = false;
  AlternateStack alternate_stack_;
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
    return MillisecondsSinceMidnight(&ts);
  }

  // The same, and the moment of the real-time clock it was read at.
  std::uint32_t MillisecondsSinceMidnight(timespec* at) {
    clock_gettime(CLOCK_REALTIME, at);
    if (at->tv_sec != cached_second_) {
      tm local{};
      localtime_r(&at->tv_sec, &local);
      int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
      cached_second_of_day_ =
          static_cast<std::uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + second);
      cached_offset_ = local.tm_gmtoff;
      cached_second_ = at->tv_sec;
    }
    return cached_second_of_day_ * 1000 + static_cast<std::uint32_t>(at->tv_nsec / 1'000'000);
  }

  // The local time's offset from UTC changes between the last reading and `seconds` later
  // (summer time begins or ends): the time of day, and with it the tick count, jumps there.
  bool OffsetChangesWithin(time_t seconds) const {
    const time_t later = cached_second_ + seconds;
    tm local{};
    localtime_r(&later, &local);
    return local.tm_gmtoff != cached_offset_;
  }

 private:
  time_t cached_second_ = -1;
  std::uint32_t cached_second_of_day_ = 0;
  long cached_offset_ = 0;
};

// The idle wait's timer for waits beyond the next tick, on the real-time clock that the
// time of day comes from: it fires when the tick count reaches the moment asked for, also
// after the machine slept meanwhile, and at once when the clock is set (the tick count
// jumps then, as every pass of a door waking each tick would have seen).
class TickTimer {
 public:
  TickTimer() : fd_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {}
  ~TickTimer() {
    if (fd_ >= 0) close(fd_);
  }
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  // Arms the timer for the real-time moment `at`; false when there is no timer.
  bool Arm(const timespec& at) {
    if (fd_ < 0) return false;
    itimerspec when{};
    when.it_value = at;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
  }
  // After it fired (or the clock was set): ready for the next Arm.
  void Take() const {
    std::uint64_t expirations = 0;
    [[maybe_unused]] ssize_t got = read(fd_, &expirations, sizeof expirations);
  }
  int descriptor() const { return fd_; }

 private:
  int fd_;
};

timespec AddMilliseconds(timespec at, std::uint32_t ms) {
  at.tv_sec += static_cast<time_t>(ms / 1000);
  at.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    ++at.tv_sec;
  }
  return at;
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

  void Idle(std::uint32_t ticks) override { Pass(ticks, 0); }

  void IdleBriefly(std::uint32_t microseconds) override {
    Pass(1, microseconds == 0 ? 1 : microseconds);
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

  void CallerMayBeOnTerminal() override {
    // With the caller on standard input and output that is decided already, and descriptors
    // 0 and 1 are no longer the caller's.
    if (!fossil_->CallerOnStandardIo()) NoteCallerMayBeOnStandardIo();
  }

  [[noreturn]] void Terminate(int exit_code) override {
    bios::RenderScreen();
    views_.Shutdown();  // the terminal's too
    std::fflush(stdout);
    SayWordsAtEnd();
    // exit, not _exit: the exit routine has run, but stdio buffers (standard output that the
    // BBS may capture, any file written through a stream) must still be flushed, and
    // handlers registered with atexit must run. The platform itself is never destroyed, so
    // nothing of it is torn down under the exit.
    std::exit(exit_code);
  }

 private:
  // One idle pass for `ticks` ticks, or, when brief_us is not 0, for brief_us microseconds
  // at most (and never past the next tick).
  void Pass(std::uint32_t ticks, std::uint32_t brief_us) {
    // The caller's bytes first, then the local redraw: the door is about to wait.
    fossil_->Pump();
    bios::RenderScreen();
    pollfd fds[4 + SysopViews::kMostDescriptors];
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
    const int views_count = views_.WatchDescriptors(fds + count);
    count += static_cast<nfds_t>(views_count);
    int timer_index = -1;
    long timeout_us = 0;  // -1: no limit
    sigset_t outside{};
    const bool masked = pthread_sigmask(SIG_BLOCK, &signals_.Noted(), &outside) == 0;
    // A signal noted before the wait is passed on at once.
    if (!terminate_requested && !hang_up) {
      bool timer_armed = false;
      int timeout = WaitMilliseconds(ticks, &timer_armed);
      if (timer_armed) {
        fds[count] = {tick_timer_.descriptor(), POLLIN, 0};
        timer_index = static_cast<int>(count++);
        timeout = -1;
      }
      // A line whose changes wake no descriptor is looked at this often all the same.
      if (const int check = fossil_->LineCheckIntervalMs(); check > 0) {
        timeout = timeout < 0 ? check : std::min(timeout, check);
      }
      // A connection to the attach socket that has not said hello is dropped when overdue.
      if (const int due = views_.MillisecondsUntilDue(); due >= 0) {
        timeout = timeout < 0 ? due : std::min(timeout, due);
      }
      timeout_us = timeout < 0 ? -1 : 1000L * timeout;
      if (brief_us > 0 && (timeout_us < 0 || timeout_us > brief_us)) timeout_us = brief_us;
      // Output still with the host: looked at again soon (the driver's back-off).
      if (const long recheck = fossil_->SentRecheckMicroseconds();
          recheck > 0 && (timeout_us < 0 || timeout_us > recheck)) {
        timeout_us = recheck;
      }
    }
    int ready = 0;
    if (masked) {
      timespec limit{timeout_us / 1'000'000, (timeout_us % 1'000'000) * 1000};
      ready = ppoll(fds, count, timeout_us < 0 ? nullptr : &limit, &outside);
      const int poll_error = errno;
      pthread_sigmask(SIG_SETMASK, &outside, nullptr);
      errno = poll_error;
    } else {
      ready = poll(fds, count, timeout_us < 0 ? -1 : static_cast<int>((timeout_us + 999) / 1000));
    }
    if (ready < 0 && errno == EINTR) terminal_.TakeInput();  // a resize, noted by its signal
    if (ready > 0 && timer_index >= 0 && fds[timer_index].revents != 0) tick_timer_.Take();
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
    // After a timeout too, for a hello that is overdue.
    if (ready >= 0) views_.Serve(fds + views_index, views_count);
    fossil_->Pump();
    DeliverSignals();
  }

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

  // How long the idle pass may block for `ticks` ticks, in milliseconds; for a wait beyond
  // the next tick the tick timer is armed instead where it can be (*timer_armed). Keys and
  // bytes that wait unread in the host, and a change of the local time's offset within the
  // wait (the tick count jumps there), keep the wait to the next tick, as every pass was
  // before.
  int WaitMilliseconds(std::uint32_t ticks, bool* timer_armed) {
    if (ticks > 1 && (fossil_->InputWaiting() || terminal_.KeysQueued() || views_.KeysQueued())) {
      ticks = 1;
    }
    timespec now{};
    const std::uint32_t now_ms = clock_.MillisecondsSinceMidnight(&now);
    const std::uint32_t wait_ms = bios::MillisecondsUntilTicks(now_ms, ticks);
    if (ticks <= 1) return static_cast<int>(wait_ms);
    if (clock_.OffsetChangesWithin(static_cast<time_t>(wait_ms / 1000 + 1))) {
      return static_cast<int>(bios::MillisecondsUntilTicks(now_ms, 1));
    }
    *timer_armed = tick_timer_.Arm(AddMilliseconds(now, wait_ms));
    return static_cast<int>(wait_ms);
  }

  SignalSetup signals_;  // first, so ncurses finds the handlers in place and keeps off them
  HostClock clock_;
  HostTerminal terminal_;
  SysopViews views_{terminal_};  // the local screen's views: the terminal and attached sysops
  std::unique_ptr<HostFossilDriver> fossil_;
  HostDesqview desqview_;
  TickTimer tick_timer_;
};

// Standard error is the caller's line itself (a BBS that gives the door one pseudo-terminal
// for descriptors 0, 1 and 2): what the door has to tell the sysop must not go to the caller.
bool standard_error_is_the_caller = false;

bool SameFile(int a, int b) {
  struct stat first;
  struct stat second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Standard error is standard input's or output's file: the caller's line when the caller is
// there.
bool StandardErrorSharesStandardIo() {
  return SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO);
}

// A caller the BBS did not announce is on a terminal or a socket; a pipe or a file that
// standard output shares with standard error is where a BBS (or the sysop's wrapper)
// collects what the door says.
void NoteCallerMayBeOnStandardIo() {
  struct stat error_file;
  if (fstat(STDERR_FILENO, &error_file) != 0) return;
  if ((isatty(STDERR_FILENO) || S_ISSOCK(error_file.st_mode)) && StandardErrorSharesStandardIo()) {
    standard_error_is_the_caller = true;
  }
}

// What the door has to tell the sysop (runtime::SayAtEnd), once the terminal shows the shell
// again: on standard error in one write, so that the lines reach a BBS's log of the door's
// standard error whole; in the system log ("vorlap", journalctl -t vorlap) when standard
// error is the caller's line.
void SayWordsAtEnd() {
  const std::string& words = runtime::WordsAtEnd();
  if (words.empty()) return;
  if (standard_error_is_the_caller) {
    openlog("vorlap", LOG_PID, LOG_USER);
    std::size_t start = 0;
    while (start < words.size()) {
      std::size_t end = words.find('\n', start);
      if (end == std::string::npos) end = words.size();
      syslog(LOG_ERR, "%s", words.substr(start, end - start).c_str());
      start = end + 1;
    }
    closelog();
    return;
  }
  std::size_t done = 0;
  while (done < words.size()) {
    ssize_t put = write(STDERR_FILENO, words.data() + done, words.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
}

// The caller on standard input and output: the driver reads and writes its own copies of
// descriptors 0 and 1, and /dev/null takes their place, so nothing else the process writes
// (the local console's copy of its text without a terminal, a program it runs) reaches the
// caller, and no terminal is opened on them.
void TakeStandardIoForTheCaller(HostLineOptions* line) {
  standard_error_is_the_caller = StandardErrorSharesStandardIo();
  line->standard_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  line->standard_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  dup2(null_fd, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  // Standard error that is the caller's line too gets /dev/null as well, so that a program
  // the door runs, or a message of the C library, never writes on the caller's screen; the
  // sysop's words at the end go to the system log then.
  if (standard_error_is_the_caller) dup2(null_fd, STDERR_FILENO);
  close(null_fd);
}

}  // namespace

std::unique_ptr<Platform> MakeHostPlatform(int tty_fd, const char* term_type) {
  return std::make_unique<HostPlatform>(false, tty_fd, term_type, HostLineOptions{});
}

void InstallHostPlatform(const char* argv0, HostLineOptions line) {
  // Before anything of the door's own is opened: the BBS's descriptors go to no program the
  // door starts.
  MarkInheritedDescriptorsCloseOnExec();
  const bool standard_io = CallerOnStandardIoRequested(line);
  if (standard_io) TakeStandardIoForTheCaller(&line);
  // Lives as long as the process: never destroyed, so nothing of it is torn down while the
  // program ends. With the caller on standard input and output there is no local terminal.
  static HostPlatform* const host = new HostPlatform(!standard_io, -1, nullptr, std::move(line));
  Install(host);
  dos::SetProgramHostPath(argv0 != nullptr ? argv0 : "");
}

}  // namespace platform
