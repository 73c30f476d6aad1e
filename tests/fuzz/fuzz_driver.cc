// Replays fuzz inputs for compilers without libFuzzer: each argument is a file, replayed once
// (one that cannot be read fails the run, so a kept finding is never skipped unseen), or
// with none, a fixed number of pseudo-random inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in.is_open()) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("inputs replayed: %d\n", argc - 1);
    return 0;
  }
  std::mt19937 rng(1);
  for (int run = 0; run < 20000; ++run) {
    std::vector<std::uint8_t> input(rng() % 4096);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
