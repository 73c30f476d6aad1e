// Measured run: what the host's idle wait costs while the door waits for a key.
// Runs the idle pass for a while (default 10 s; the first argument overrides it) with the
// terminal on a pseudo-terminal nobody types on, and prints the CPU time used and the wake-ups
// per second: a pass to the next tick each time, and passes that sleep 5 s of ticks as a door's
// wait for a key does when the call watch has nothing to do before then.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/host_platform.h"

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void Measure(const char* what, platform::Platform& host, int master, double run_seconds,
             bool read_keys, std::uint32_t ticks = 1) {
  rusage start_usage{};
  getrusage(RUSAGE_SELF, &start_usage);
  double start = Now();
  long passes = 0;
  char sink[4096];
  while (Now() - start < run_seconds) {
    if (read_keys && bios::KeyPressed()) bios::ReadKey();
    host.Idle(ticks);
    ++passes;
    while (read(master, sink, sizeof sink) > 0) {
    }
  }
  double elapsed = Now() - start;
  rusage end_usage{};
  getrusage(RUSAGE_SELF, &end_usage);
  double cpu = Seconds(end_usage.ru_utime) - Seconds(start_usage.ru_utime) +
               Seconds(end_usage.ru_stime) - Seconds(start_usage.ru_stime);
  std::printf(
      "idle wait, %s: %.1f s, %ld wake-ups (%.1f per second), CPU %.3f s (%.3f %% of a core)\n",
      what, elapsed, passes, passes / elapsed, cpu, 100.0 * cpu / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  double run_seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  auto host = platform::MakeHostPlatform(slave, "xterm-256color");
  platform::Install(host.get());
  crt::Write("Waiting for a key...");

  // Waiting for a key: every key is read as it comes.
  Measure("waiting for a key", *host, master, run_seconds, true);
  Measure("waiting for a key, 91 ticks (5 s) a pass", *host, master, run_seconds, true, 91);
  // A wait that does not read the keyboard, with a key typed and left unread.
  if (write(master, "x", 1) != 1) return 1;
  Measure("with an unread key", *host, master, run_seconds / 5, false);
  host->terminal().Shutdown();
  platform::Install(nullptr);
  return 0;
}
