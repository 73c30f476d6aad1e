// The host FOSSIL driver's share of a long output: 1 MB handed to it as the door's output
// chain hands it over (a write block of up to 32 KiB, then the two status calls of the call
// watch after each block) on a TCP connection over 127.0.0.1 whose other end is read at once
// (as measure-door's caller reads), counting the
// driver's clock readings per 4 KiB sent. The output chain's own readings are
// output_chain_bench's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fossil/host_fossil.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = 32 * 1024;

void BM_MegabyteThroughTheDriver(benchmark::State& state) {
  // pair[0] the door's end, pair[1] the caller's.
  int pair[2];
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::abort();
  }
  pair[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(pair[1], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  pair[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  int one = 1;
  for (int fd : pair) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread reader([&] {
    static char buffer[1 << 18];
    while (read(pair[1], buffer, sizeof buffer) > 0) {
    }
  });
  std::uint64_t reads = 0;
  std::int64_t now_ms = 0;
  auto driver = platform::MakeHostFossilDriver([&] {
    ++reads;
    return now_ms;
  });
  setenv("FOSSIL_COM1", ("raw:" + std::to_string(pair[0])).c_str(), 1);
  platform::FossilRegisters r;
  r.set_ah(0x04);
  driver->Interrupt14(r);
  const std::string text(1'000'000, 'x');
  std::uint64_t sent = 0;
  const std::uint64_t reads_before = reads;
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size();) {
      r = {};
      r.set_ah(0x19);
      r.cx = static_cast<std::uint16_t>(std::min(kBlock, text.size() - at));
      r.es_di = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
      driver->Interrupt14(r);
      at += r.ax;
      for (int status = 0; status < 2; ++status) {
        r = {};
        r.set_ah(0x03);
        driver->Interrupt14(r);
      }
      if (r.ax == 0 || (r.ax & 0x2000) == 0) driver->Pump();
      ++now_ms;  // a millisecond a block, as on a fast line
    }
    sent += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  state.counters["clock_reads_per_4KiB"] =
      static_cast<double>(reads - reads_before) * 4096 / static_cast<double>(sent);
  r = {};
  r.set_ah(0x05);
  driver->Interrupt14(r);
  driver.reset();
  shutdown(pair[0], SHUT_RDWR);
  close(pair[0]);
  reader.join();
  close(pair[1]);
}
BENCHMARK(BM_MegabyteThroughTheDriver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
