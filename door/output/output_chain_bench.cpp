// Throughput of the whole output chain for an ANSI caller: std::cout through DoorOutput's
// 128-byte pieces, the stop-key test, the AVATAR filter, the display codes (plain text in
// runs), the caller's link (block writes and status calls to the test platform's scripted
// FOSSIL) and the local console with its ANSI interpreter. Once plain text, once text dense with
// backquote colour codes, cursor moves and ANSI sequences. The goal for plain text is at least 10
// MB/s.
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "door/output/door_device.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/testing/test_platform.h"

namespace {

constexpr std::size_t kTextSize = 64 * 1024;

std::string PlainText() {
  std::string text;
  while (text.size() < kTextSize) {
    text += "The quick brown fox jumps over the lazy dog, 0123456789 times a day.\r\n";
  }
  return text;
}

std::string DenseText() {
  std::string text;
  int line = 0;
  while (text.size() < kTextSize) {
    ++line;
    text += "`A14:" + std::to_string(line % 10) + "`A7:. `F11:answer `H:";
    text += "`X30:`B1:\xDB\xDB\xDB\xDB`B0: `L:\x1B[1;32m12\x1B[0m votes`E:";
    text += "`G1," + std::to_string(line % 20 + 2) + ":\x1B[31mred\x1B[44m on blue\x1B[0m\r\n";
  }
  return text;
}

class OpenDoor {
 public:
  OpenDoor() {
    platform::Install(&platform_);
    ResetDoorState();
    CallerRecordForTests().SetByte(exitinfo::kStatusPage, kStatusOff);
    DoorOpen = true;
    LocalMode = false;
    FossilPort = 0;
    UseAnsi = true;
    UseAvatar = false;
    DoorInstall();
  }
  ~OpenDoor() {
    DoorRemove();
    platform::Install(nullptr);
  }
  std::uint64_t ClockReads() { return platform_.virtual_clock().reads; }
  // The scripted caller records every byte and driver call; start each pass afresh.
  void ForgetTraffic() {
    platform_.caller().sent.clear();
    platform_.caller().calls.clear();
  }

 private:
  testing_platform::TestPlatform platform_;
};

// Also counts the door's clock readings (the call watch, the render, the stop keys) per 4 KiB
// written; the host driver's own are host_fossil_bench's.
void WriteThroughChain(benchmark::State& state, const std::string& text) {
  OpenDoor door;
  const std::uint64_t reads_before = door.ClockReads();
  for (auto _ : state) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    door.ForgetTraffic();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["clock_reads_per_4KiB"] = static_cast<double>(door.ClockReads() - reads_before) *
                                           4096 /
                                           static_cast<double>(state.iterations() * text.size());
}

void BM_PlainTextThroughChain(benchmark::State& state) {
  WriteThroughChain(state, PlainText());
}
BENCHMARK(BM_PlainTextThroughChain);

void BM_DenseTextThroughChain(benchmark::State& state) {
  WriteThroughChain(state, DenseText());
}
BENCHMARK(BM_DenseTextThroughChain);

}  // namespace

BENCHMARK_MAIN();
