# Sourced by test.sh and reliability.sh: what the end-to-end run at night needs.
#   night_zone    a time zone in which the local time is 23:30 now (NIGHT-hh:mm), so that a
#                 test that depends on the time of day (paging hours, dates) shows it
#   e2e_suites    the test suites of tests/*_e2e_test.cpp, joined by "|"
night_zone() {
  local now offset sign=-
  now=$((10#$(date -u +%H) * 60 + 10#$(date -u +%M)))
  offset=$(((23 * 60 + 30 - now + 1440) % 1440))  # minutes east of UTC
  ((offset > 720)) && offset=$((offset - 1440))
  ((offset < 0)) && { sign=+; offset=$((-offset)); }
  printf 'NIGHT%s%02d:%02d' "$sign" $((offset / 60)) $((offset % 60))
}
e2e_suites() {
  grep -ho 'TEST_F(\w*\|TEST(\w*' tests/*_e2e_test.cpp | sed 's/.*(//' | sort -u | paste -sd '|'
}
