#!/usr/bin/env bash
# The long fuzz run (not part of the test command): every fuzz target for FUZZ_SECONDS
# (default 600) under AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_JOBS (default 4)
# targets at a time, each on FUZZ_WORKERS (default 1) worker processes, each from its seed
# corpus and what earlier runs found (build-fuzz/corpus).
# An input that breaks a target is kept in tests/fuzz/crashes/<target>/, where the test
# command replays it (FuzzFindings.<target>) until the fault is mended. Prints one row a
# target and the total; the rows also go to build-fuzz/fuzz-long.txt.
#
#   bash scripts/fuzz-long.sh                      # every target, 10 minutes each
#   FUZZ_TARGETS="keyboard_fuzz" FUZZ_SECONDS=60 bash scripts/fuzz-long.sh
#   FUZZ_JOBS=2 FUZZ_WORKERS=4 nice -n 15 bash scripts/fuzz-long.sh   # on a shared machine
#   FUZZ_REPORT_ONLY=1 bash scripts/fuzz-long.sh   # the rows of the last run's logs alone
set -uo pipefail
cd "$(dirname "$0")/.."
export FUZZ_SECONDS=${FUZZ_SECONDS:-600}
export FUZZ_JOBS=${FUZZ_JOBS:-4}
# Each target fuzzes for its whole time, past what it finds, on its workers.
export FUZZ_FORK=${FUZZ_WORKERS:-1}
mkdir -p build-fuzz
if [ -z "${FUZZ_REPORT_ONLY:-}" ]; then
  # Inputs of earlier runs are not this run's findings.
  rm -f build-fuzz/*-crash-* build-fuzz/*-leak-* build-fuzz/*-timeout-* build-fuzz/*-oom-*
  date -u '+%Y-%m-%d %H:%M UTC' > build-fuzz/fuzz-long.started
  bash scripts/fuzz-smoke.sh
fi
started=$(cat build-fuzz/fuzz-long.started 2>/dev/null || echo "an unknown time")
targets=${FUZZ_TARGETS:-$(cd build-fuzz && cmake --build . --target help | sed -n 's/^\.\.\. \(.*_fuzz\)$/\1/p')}

{
  echo "Long fuzz run from $started, ${FUZZ_SECONDS} s a target, ${FUZZ_JOBS} at a time," \
    "${FUZZ_FORK} workers each, $(nproc) cores"
  printf '%-26s %8s %12s %9s %7s  %s\n' target seconds inputs "inputs/s" corpus finding
  count=0
  for t in $targets; do
    log=build-fuzz/$t.log
    [ -e "$log" ] || continue
    # The last progress line of the run: "#<inputs>: ... time: <seconds>s".
    units=$(sed -n 's/^#\([0-9]*\): .*/\1/p' "$log" | tail -1)
    seconds=$(sed -n 's/^INFO: exiting: .* time: \([0-9]*\)s.*/\1/p' "$log" | tail -1)
    rate=$(awk -v u="${units:-0}" -v s="${seconds:-0}" 'BEGIN { if (s > 0) printf "%d", u / s; else print "?" }')
    corpus=$(find "build-fuzz/corpus/$t" -type f | wc -l)
    finding=none
    kept=0
    for artifact in build-fuzz/"$t"-crash-* build-fuzz/"$t"-leak-* build-fuzz/"$t"-timeout-* \
        build-fuzz/"$t"-oom-*; do
      [ -e "$artifact" ] || continue
      mkdir -p "tests/fuzz/crashes/$t"
      cp "$artifact" "tests/fuzz/crashes/$t/${artifact#build-fuzz/"$t"-}"
      kept=$((kept + 1))
    done
    if [ "$kept" -gt 0 ]; then
      finding="$kept kept in tests/fuzz/crashes/$t/, the first: $(grep -a -m1 -E \
        'ERROR: |fuzz check failed|runtime error' "$log" | cut -c1-70)"
    fi
    printf '%-26s %8s %12s %9s %7s  %s\n' "$t" "${seconds:-?}" "${units:-?}" "${rate:-?}" \
      "$corpus" "$finding"
    count=$((count + 1))
  done
  echo "$count targets, $(awk -v n="$count" -v s="$FUZZ_SECONDS" 'BEGIN { printf "%.2f", n * s / 3600 }') fuzz hours"
} | tee build-fuzz/fuzz-long.txt
