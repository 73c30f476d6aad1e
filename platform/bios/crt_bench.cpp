// Throughput of the local screen path: Crt writes into video memory, with the render
// check that follows each piece of output, on the host platform's real clock (no terminal).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/host_platform.h"

namespace {

std::string SampleText() {
  std::string text;
  while (text.size() < 64 * 1024) {
    text += "\x1B The quick brown fox jumps over the lazy dog \xC4\xC4\xC4\xFE 0123456789\r\n";
  }
  return text;
}

class HostScreen {
 public:
  HostScreen() : host_(platform::MakeHostPlatform(-1)) { platform::Install(host_.get()); }
  ~HostScreen() { platform::Install(nullptr); }

 private:
  std::unique_ptr<platform::Platform> host_;
};

void BM_CrtWriteBytes(benchmark::State& state) {
  HostScreen screen;
  const std::string text = SampleText();
  for (auto _ : state) {
    for (char c : text) {
      crt::Write(static_cast<std::uint8_t>(c));
      bios::RenderScreenIfDue();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CrtWriteBytes);

void BM_CrtWriteText(benchmark::State& state) {
  HostScreen screen;
  const std::string text = SampleText();
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += 128) {
      crt::Write(std::string_view(text).substr(at, 128));
      bios::RenderScreenIfDue();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CrtWriteText);

}  // namespace

BENCHMARK_MAIN();
