// Measured run: what sending to a slow caller and WaitSent cost the door's thread on the
// host. The caller is the other end of a socket pair, read at about 4000 bytes a second
// (a 38400 bps line) by a second thread; the door sends 32 KiB through the host FOSSIL
// driver as the door device does (SendRemoteText in pieces of 128 bytes: each run as much as
// the driver takes at once, and while its 8 KiB buffer is full a wait for room in the idle
// pass), then waits in WaitSent until everything has gone. Prints the wall time and the CPU
// time of the door's thread for both phases. The first argument overrides the number of
// bytes sent.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "door/output/door_device.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "platform/host_platform.h"

namespace {

constexpr int kReadPiece = 256;
constexpr long kPieceIntervalNs = 64'000'000;  // 256 bytes every 64 ms: 4000 bytes a second

double Clock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Phase {
  double wall = 0;
  double cpu = 0;
};

template <typename Work>
Phase Measure(Work work) {
  double wall = Clock(CLOCK_MONOTONIC);
  double cpu = Clock(CLOCK_THREAD_CPUTIME_ID);
  work();
  return {Clock(CLOCK_MONOTONIC) - wall, Clock(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

void Print(const char* what, const Phase& phase) {
  std::printf("%-36s %6.2f s wall, CPU %.4f s (%.3f %% of a core)\n", what, phase.wall, phase.cpu,
              100.0 * phase.cpu / phase.wall);
}

}  // namespace

int main(int argc, char** argv) {
  long bytes = argc > 1 ? std::atol(argv[1]) : 32768;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    std::perror("socketpair");
    return 1;
  }
  // Small host buffers, so that the slow reader, not the kernel, sets the pace.
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  std::atomic<long> received{0};
  std::thread caller([&] {
    char piece[kReadPiece];
    timespec interval{0, kPieceIntervalNs};
    for (;;) {
      ssize_t n = read(pair[1], piece, sizeof piece);
      if (n <= 0) break;
      received += n;
      nanosleep(&interval, nullptr);
    }
  });

  std::string line = "raw:" + std::to_string(pair[0]);
  setenv("FOSSIL_COM1", line.c_str(), 1);
  auto host = platform::MakeHostPlatform(-1);
  platform::Install(host.get());
  InstallFloorHooks();
  LocalMode = false;
  ComPortNumber = 1;
  CallerRecordForTests().SetWord(exitinfo::kBaudRate, 38400);
  CallerRecordForTests().SetText(exitinfo::kName, "Slow Caller");
  OpenSerial();

  std::string text(static_cast<std::size_t>(bytes), ' ');
  for (long i = 0; i < bytes; ++i)
    text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  Phase sending = Measure([&] {
    for (std::size_t at = 0; at < text.size(); at += kDoorBufferSize) {
      SendRemoteText(std::string_view(text).substr(at, kDoorBufferSize));
    }
  });
  Phase waiting = Measure([] { WaitSent(); });
  long arrived = received.load();

  std::printf("%ld bytes sent, %ld read by the caller when WaitSent returned\n", bytes, arrived);
  Print("sending (waiting for room when full):", sending);
  Print("WaitSent:", waiting);

  CloseSerial();
  shutdown(pair[0], SHUT_RDWR);
  caller.join();
  platform::Install(nullptr);
  return 0;
}
