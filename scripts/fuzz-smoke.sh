#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each one briefly, starting from its seed corpus in
# tests/fuzz/corpus/<target>/ when there is one. (The kept findings in tests/fuzz/crashes/ are
# replayed by the tests FuzzFindings.<target> of the test command's builds.)
#
# By default (the test command, CI) each run is repeatable: a fixed seed and a fixed number
# of inputs (FUZZ_RUNS, default 20000), so a landing never depends on luck. A longer random
# run for a given time: FUZZ_SECONDS=600 bash scripts/fuzz-smoke.sh (scripts/fuzz-long.sh
# runs that for every target and keeps what it finds).
#
# FUZZ_TARGETS names the targets to run (default: all); FUZZ_JOBS runs that many at a time
# (default 1); with FUZZ_SECONDS, FUZZ_FORK=N goes on fuzzing after a finding, on N workers. Each target's output is in build-fuzz/<target>.log, an input that broke it in
# build-fuzz/<target>-crash-* (or -leak-, -timeout-, -oom-).
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAP_SANITIZE=ON -DVORLAP_FUZZ=ON -DVORLAP_BENCHMARKS=OFF -DVORLAP_WERROR=ON >/dev/null
targets=${FUZZ_TARGETS:-$(cd build-fuzz && cmake --build . --target help | sed -n 's/^\.\.\. \(.*_fuzz\)$/\1/p')}
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build build-fuzz -j "$(nproc)" --target $targets
if [ -n "${FUZZ_SECONDS:-}" ]; then
  limits=(-max_total_time="$FUZZ_SECONDS")
  # FUZZ_FORK=N: the run goes on past a finding (in N child processes at a time, each fuzzing
  # a piece), for its time.
  [ -n "${FUZZ_FORK:-}" ] && limits+=(-fork="$FUZZ_FORK" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
else
  limits=(-seed=1 -runs="${FUZZ_RUNS:-20000}" -max_total_time=120)
fi
# The targets write their inputs as files; a memory file system keeps flushes cheap.
[ -w /dev/shm ] && export TMPDIR=/dev/shm

# One target's run; its result (0 or 1) in build-fuzz/<target>.status.
run_target() {
  local t=$1 corpus=$PWD/build-fuzz/corpus/$1 seeds=()
  mkdir -p "$corpus"
  [ -d "$PWD/tests/fuzz/corpus/$t" ] && seeds=("$PWD/tests/fuzz/corpus/$t")
  if (cd build-fuzz && LSAN_OPTIONS=suppressions="$PWD/../scripts/lsan.supp" \
        ASAN_OPTIONS=detect_leaks=1 "$PWD/fuzz/$t" "${limits[@]}" -rss_limit_mb=2048 -artifact_prefix="$PWD/$t-" \
        -print_final_stats=1 "$corpus" "${seeds[@]}" > "$t.log" 2>&1); then
    echo 0 > "build-fuzz/$t.status"
  else
    echo 1 > "build-fuzz/$t.status"
  fi
}

jobs=${FUZZ_JOBS:-1}
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "-- $t ${limits[*]}"
  run_target "$t" &
done
wait
status=0
for t in $targets; do
  if [ "$(cat "build-fuzz/$t.status")" != 0 ]; then
    echo "FAIL: $t (see build-fuzz/$t.log)"; tail -40 "build-fuzz/$t.log"; status=1
  else
    echo "$t: $(grep -a -E 'stat::number_of_executed_units|^#[0-9]+:' "build-fuzz/$t.log" | tail -1)"
  fi
done
exit $status
