#!/usr/bin/env bash
# The one command that sets up a fresh Debian 12 machine, builds Vorlap and runs every test:
# the format check, a normal build and a sanitizer build (AddressSanitizer +
# UndefinedBehaviorSanitizer), both with warnings as errors, the end-to-end tests again with
# the local time at night, the fuzz smoke run, the Debian package's build and test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
status=0
echo "== format (scripts/check-format.sh)"
bash scripts/check-format.sh || status=1
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAP_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORLAP_SANITIZE=ON -DVORLAP_BENCHMARKS=OFF \
  -DVORLAP_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (release build)"
ctest --test-dir build -j "$jobs" --output-on-failure || status=1
# The end-to-end tests once more with the local time at night (23:30 now, in a time zone made
# for it), so that none of them depends on the time of day the suite happens to run at.
source scripts/e2e-at-night.sh
zone=$(night_zone)
echo "== end-to-end tests at night (release build, TZ=$zone: $(TZ=$zone date '+%H:%M'))"
TZ=$zone ctest --test-dir build -j "$jobs" --output-on-failure -R "^($(e2e_suites))\." || status=1
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" ctest --test-dir build-asan -j "$jobs" --output-on-failure || status=1
if [ -x scripts/fuzz-smoke.sh ]; then
  echo "== fuzz smoke run"
  bash scripts/fuzz-smoke.sh || status=1
fi
# The Debian package: built by dpkg-buildpackage (its own Release build, whose test suite
# dh_auto_test runs), lintian, hardening-check, installed into a fresh root, a vote, purged.
echo "== the Debian package (scripts/package-test.sh)"
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/package-test.sh -j "$jobs" || status=1
else
  sudo bash scripts/package-test.sh -j "$jobs" || status=1
fi
exit $status
