// Measures what a DoorDelay costs the host: runs DoorDelay with the door run open on the host
// platform and prints the CPU time used, the share of one core, and the number of passes the
// wait made (each pass blocks in the host until a key, or the tick at which the poll is due
// next or the delay ends). Each pass reads a waiting local key, as the door's key poll does
// during a delay: a key left unread keeps the host's idle wait from blocking. The poll here
// has nothing due but keys (the door's own also has the call watch's next moment, a minute
// or so away while a caller waits).
//
//   measure-delay [milliseconds]     (default 10000)
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "platform/host_platform.h"
#include "util/multitasker.h"

namespace {

long passes = 0;
long keys = 0;
bool CountPass() {
  ++passes;
  if (!bios::KeyPressed()) return false;
  bios::ReadKey();
  ++keys;
  return true;
}

// Nothing but a key changes what the poll does.
std::uint32_t NothingDue() {
  return UINT32_MAX;
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  long ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (ms < 0 || ms > 65535) {
    std::fprintf(stderr, "measure-delay: milliseconds must be 0 to 65535\n");
    return 2;
  }
  platform::InstallHostPlatform(argv[0]);
  DetectMultitasker();
  SetDoorDelayPoll(CountPass, NothingDue);
  DoorOpen = true;

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  DoorDelay(static_cast<std::uint16_t>(ms));
  auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);

  double wall = std::chrono::duration<double>(end - start).count();
  double cpu = CpuSeconds(after) - CpuSeconds(before);
  std::printf(
      "DoorDelay(%ld): wall %.3f s, CPU %.4f s (%.3f %% of a core), %ld passes, %ld "
      "keys, %ld voluntary context switches\n",
      ms, wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0, passes, keys,
      after.ru_nvcsw - before.ru_nvcsw);
  DoorOpen = false;
  return 0;
}
