#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each one for a short while (FUZZ_SECONDS, default 15).
# A longer run: FUZZ_SECONDS=600 bash scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAP_SANITIZE=ON -DVORLAP_FUZZ=ON -DVORLAP_BENCHMARKS=OFF >/dev/null
targets=$(cd build-fuzz && cmake --build . --target help | sed -n 's/^\.\.\. \(.*_fuzz\)$/\1/p')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build build-fuzz -j "$(nproc)" --target $targets
status=0
for t in $targets; do
  corpus=$PWD/build-fuzz/corpus/$t
  mkdir -p "$corpus"
  echo "-- $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$PWD/build-fuzz/fuzz/$t" -max_total_time="$seconds" \
       -rss_limit_mb=2048 -print_final_stats=1 "$corpus" > "build-fuzz/$t.log" 2>&1; then
    echo "FAIL: $t (see build-fuzz/$t.log)"; tail -30 "build-fuzz/$t.log"; status=1
  else
    grep -E 'stat::number_of_executed_units' "build-fuzz/$t.log" || true
  fi
done
exit $status
