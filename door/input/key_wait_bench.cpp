// Measured run: the door waiting for the caller's key on the host. The caller is the other
// side of a pseudo-terminal given to the host FOSSIL driver as COM1; the door polls through
// KeyAvailable (call watch, both keyboards, inactivity) and blocks in the host's idle wait
// between polls, as it does at any ReadAllowedKey.
//
//   1. Idle: ReadAllowedKey while the caller types nothing for the given seconds (default
//      60), then one key. Prints the door thread's CPU time, its share of a core, and its
//      wake-ups (idle passes and delays) per second.
//   2. Latency: the caller types keys at irregular moments (default 20); prints the time
//      from the caller's write to ReadAllowedKey's return, for plain keys, for a cursor
//      key sent as ESC [ A in one write, and for a lone ESC (which waits about 100 ms for
//      a sequence to follow, by design).
//
//   key_wait_bench [idle-seconds] [keys]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "platform/host_platform.h"
#include "util/multitasker.h"

namespace {

using Clock = std::chrono::steady_clock;

// The host platform, counting how often the door's thread wakes up.
class CountingPlatform : public platform::Platform {
 public:
  explicit CountingPlatform(std::unique_ptr<platform::Platform> host) : host_(std::move(host)) {}
  platform::Clock& clock() override { return host_->clock(); }
  platform::LocalTerminal& terminal() override { return host_->terminal(); }
  platform::FossilDriver& fossil() override { return host_->fossil(); }
  platform::Desqview& desqview() override { return host_->desqview(); }
  void Idle(std::uint32_t ticks) override {
    ++idle_passes;
    host_->Idle(ticks);
  }
  void Delay(std::uint32_t milliseconds) override {
    ++delays;
    host_->Delay(milliseconds);
  }
  [[noreturn]] void Terminate(int exit_code) override {
    host_->Terminate(exit_code);
    std::abort();  // the host's Terminate does not return
  }

  long idle_passes = 0;
  long delays = 0;

 private:
  std::unique_ptr<platform::Platform> host_;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void WriteAll(int fd, const std::string& bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror("write to the caller's side");
    std::exit(1);
  }
}

// The caller's writes at irregular moments and the door's reads of the keys they make.
void MeasureLatency(const char* what, int master, const std::string& bytes, int count,
                    const ShortText& allowed) {
  // When each write was made, in steady-clock ticks (shared with the caller's thread).
  std::vector<std::atomic<Clock::rep>> sent(static_cast<std::size_t>(count));
  std::atomic<int> taken{0};
  std::thread caller([&] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(40, 160);
    for (int i = 0; i < count; ++i) {
      // The next key only once the door has taken the last one, so each is timed alone.
      while (taken.load() < i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      sent[static_cast<std::size_t>(i)].store(Clock::now().time_since_epoch().count());
      WriteAll(master, bytes);
    }
  });
  std::vector<double> latency;
  for (int i = 0; i < count; ++i) {
    ReadAllowedKey(allowed);
    const Clock::time_point now = Clock::now();
    taken.store(i + 1);
    const Clock::time_point written{Clock::duration{sent[static_cast<std::size_t>(i)].load()}};
    latency.push_back(Milliseconds(now - written));
  }
  caller.join();
  std::sort(latency.begin(), latency.end());
  std::printf("latency, %-28s %3d keys: min %7.2f ms, median %7.2f ms, max %7.2f ms\n", what, count,
              latency.front(), latency[latency.size() / 2], latency.back());
}

}  // namespace

int main(int argc, char** argv) {
  const double idle_seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const int keys = argc > 2 ? std::atoi(argv[2]) : 20;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  setenv("FOSSIL_COM1", ptsname(master), 1);
  CountingPlatform host(platform::MakeHostPlatform(-1));
  platform::Install(&host);

  // A remote call with the run open, as StartDoor leaves it.
  DetectMultitasker();
  InstallFloorHooks();
  CallerRecordForTests().SetWord(exitinfo::kBaudRate, 38400);
  CallerRecordForTests().SetText(exitinfo::kName, "Remote Caller");
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 600);
  ComPortNumber = 1;
  DoorOpen = true;
  OpenSerial();
  if (!CarrierPresent()) {
    std::fprintf(stderr, "key_wait_bench: the pseudo-terminal shows no carrier\n");
    return 1;
  }
  CallWatch();
  InstallDefaultHandlers();

  // 1. Idle at ReadAllowedKey.
  std::thread quiet_caller([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    WriteAll(master, "k");
  });
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const double cpu_start = ThreadCpuSeconds();
  const auto wall_start = Clock::now();
  const long passes_start = host.idle_passes;
  ReadAllowedKey("k");
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  const double cpu = ThreadCpuSeconds() - cpu_start;
  const long passes = host.idle_passes - passes_start;
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  quiet_caller.join();
  std::printf(
      "idle at ReadAllowedKey: wall %.2f s, CPU %.4f s (%.3f %% of a core), %ld idle passes "
      "(%.1f wake-ups a second), %ld voluntary context switches\n",
      wall, cpu, 100.0 * cpu / wall, passes, passes / wall, after.ru_nvcsw - before.ru_nvcsw);

  // 2. Latency.
  MeasureLatency("plain key", master, "k", keys, "k");
  MeasureLatency("cursor key ESC [ A", master, "\x1B[A", keys, ShortText::Char(0));
  MeasureLatency("lone ESC", master, "\x1B", keys / 2 > 0 ? keys / 2 : 1, "\x1B");

  CloseSerial();
  DoorOpen = false;
  close(master);
  return 0;
}
