#!/usr/bin/env bash
# The reliability figures of docs/reliability.md, measured in one run: builds the door and the
# tests (RelWithDebInfo, in BUILD_DIR, default build/), runs each end-to-end trial RUNS times
# (default 10; the hostile streams with the seeds 1 to RUNS) and the one-minute stall once,
# and prints the table: what was tried, how many times, what was lost. Every trial is a test
# whose assertions are the "nothing lost": a whole poll, no vote without its flag and no flag
# without its vote, every record written back, every door ended with its caller. The fuzz
# row is read from the last long fuzz run (scripts/fuzz-long.sh, about 40 minutes), which this
# script does not repeat. The output of each trial is in BUILD_DIR/reliability/<trial>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-10}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j 8 >/dev/null || { echo "the build failed"; exit 1; }
tests=$BUILD_DIR/vorlap_tests
logs=$BUILD_DIR/reliability
mkdir -p "$logs"
status=0

# trial NAME FILTER [gtest options]: the tests RUNS times; sets runs and failed.
trial() {
  local name=$1 filter=$2
  shift 2
  runs=0 failed=0
  : > "$logs/$name.log"
  for ((i = 1; i <= RUNS; i++)); do
    VORLAP_HOSTILE_SEED=$i "$tests" --gtest_filter="$filter" "$@" >> "$logs/$name.log" 2>&1 ||
      failed=$((failed + 1))
    runs=$((runs + 1))
  done
}
# What was lost, after a trial: nothing, or the failed runs.
lost() {
  if [ "$failed" = 0 ]; then
    echo "nothing"
  else
    status=1
    echo "**FAILED in $failed of $runs runs** ($logs/$1.log)"
  fi
}
# The sum of the first number of the lines that match a pattern in a trial's log.
sum() { grep -E "$2" "$logs/$1.log" | awk '{ s += $1 } END { print s + 0 }'; }
# The sum of the number that follows a word in the matching lines.
sum_after() {
  grep -E "$2" "$logs/$1.log" | sed -n "s/.*[^0-9]\([0-9][0-9]*\) $3.*/\1/p" |
    awk '{ s += $1 } END { print s + 0 }'
}
# How many tests passed in a trial's runs.
passed() { sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$logs/$1.log" | awk '{ s += $1 } END { print s + 0 }'; }
row() { printf '| %s | %s | %s | `%s` |\n' "$1" "$2" "$3" "$4"; }

echo "Reliability run of $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD)," \
  "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), RUNS=$RUNS"
echo
echo "| What was tried | How many times | Lost | Reproduce |"
echo "|---|---|---|---|"

trial nodes50 'TelnetBbsEndToEnd.FiftyNodes*'
row "50 telnet callers voting at once on a 50-node BBS (and a 51st turned away)" \
  "$((runs * 50)) votes in $runs runs" "$(lost nodes50)" \
  "$tests --gtest_filter='TelnetBbsEndToEnd.FiftyNodes*'"
trial nodes20 'PollProgramRun.TwentyNodes*:PollFileProcessTest.NodesVotingAtOnce*'
row "20 nodes voting at once; 6 processes writing 15 votes each at once" \
  "$((runs * (20 + 90))) votes in $runs runs" "$(lost nodes20)" \
  "$tests --gtest_filter='PollProgramRun.TwentyNodes*:PollFileProcessTest.NodesVotingAtOnce*'"

trial kills 'DoorFaults.KilledAtAnyMoment*:PollFileProcessTest.NodeKilledDuringItsWrite*'
# The kill test's line: "200 kills (held at opens): ..." where fanotify can hold the write at
# a chosen open (as root), "(aimed by inotify)" elsewhere.
killed=' kills( \([a-z ]*\))?: '
kills=$(sum kills "$killed")
row "SIGKILL at a random moment of a vote, half of them inside the write of VRAAG.DAT ($(grep -a -m1 -oE 'held at opens|aimed by inotify' "$logs/kills.log"))" \
  "$kills kills: $(sum_after kills "$killed" before) before the vote was stored, $(sum_after kills "$killed" inside) inside the write, $(sum_after kills "$killed" after) after it; $((runs * 60)) kills of a node inside its write" \
  "$(lost kills)" "$tests --gtest_filter='DoorFaults.KilledAtAnyMoment*'"

trial drops 'DoorFaults.CallerDropping*:TelnetBbsEndToEnd.HangingUpAtEveryWait*:RealClientEndToEnd.ClientQuitting*'
row "The caller hanging up at every place where the door waits (answer, Enter, display files, more prompts, a full line, the sysop's prompt), on a socket, telnet and a real telnet client" \
  "$(sum drops ' waits, the caller') drops at $(sum drops ' waits, the caller' | awk -v r="$runs" '{ print $1 / r }') waits, $((runs * 3)) more on telnet" \
  "$(lost drops)" "$tests --gtest_filter='DoorFaults.CallerDropping*'"

trial disks 'UnwritablePoll.*:PollFileProcessTest.FullDisk*'
row "A full disk (two places in the write) and a read-only poll directory (with and without VRAAG.LCK)" \
  "$((runs * 5)) votes that could not be written" "$(lost disks)" \
  "$tests --gtest_filter='UnwritablePoll.*'"

trial poll 'DoorFaults.ANodeWaitingForAHeldPollLock*:DoorFaults.PollFilesOfAnotherUnixUser*:PollFileProcessTest.*Voter*'
row "The poll's own: a node waiting for a lock that another process holds, another Unix user's lock and read-only VRAAG.DAT, 50 voters at once through the voter file, voters killed at any moment, a full disk for the voter file" \
  "$(passed poll) tests passed in $runs runs" "$(lost poll)" \
  "$tests --gtest_filter='DoorFaults.ANodeWaitingForAHeldPollLock*:DoorFaults.PollFilesOfAnotherUnixUser*:PollFileProcessTest.*Voter*'"

trial hostile 'TelnetBbsEndToEnd.HostileCallers*'
row "Hostile telnet streams: noise, telnet commands and open sub-negotiations, unfinished escape sequences, doorway pairs, floods; ten callers at once, then hanging up or voting" \
  "$(sum hostile 'hostile callers') streams, $(sum_after hostile 'hostile callers' votes) votes among them" \
  "$(lost hostile)" "VORLAP_HOSTILE_SEED=1 $tests --gtest_filter='TelnetBbsEndToEnd.HostileCallers*'"

trial signals 'DoorRunEndToEnd.Signals*:DoorRunEndToEnd.LogPastTheFileSizeLimit*:HostPlatformTest.EverySignal*:HostPlatformTest.FatalSignals*'
row "Every signal that ends a process by default, sent during the key wait (SIGTERM ... SIGRTMAX, SIGSEGV ... SIGFPE); a log past the file size limit (SIGXFSZ)" \
  "$(sum signals ' signals, each sent') signals, $runs file size limits" "$(lost signals)" \
  "$tests --gtest_filter='DoorRunEndToEnd.Signals*:DoorRunEndToEnd.LogPast*'"

trial prompts 'DoorRunEndToEnd.SysopTerminalGoingDuringAPrompt*:SysopKeysTest.Prompts*:SysopKeysTest.KeysTypedAtAPrompt*'
row "The sysop's terminal going away during the security prompt of a remote call; hang-up, time, inactivity, SIGTERM, Alt-Q during both prompts" \
  "$(passed prompts) tests passed in $runs runs (12 prompt waits a run)" "$(lost prompts)" \
  "$tests --gtest_filter='DoorRunEndToEnd.SysopTerminalGoing*:SysopKeysTest.Prompts*'"

trial stalled 'StalledCaller.Sigterm*:TransmitRoomTest.*:HostFossilTest.CallerGoneBehind*'
row "A caller who stays connected and reads nothing: SIGTERM on the full line; hang-up, time, sysop keys and the stall bound in the wait; a hang-up behind a full receive buffer" \
  "$(passed stalled) tests passed in $runs runs" "$(lost stalled)" \
  "$tests --gtest_filter='StalledCaller.*:TransmitRoomTest.*'"
RUNS_KEPT=$RUNS RUNS=1
trial stall_minute 'StalledCaller.DISABLED_*' --gtest_also_run_disabled_tests
RUNS=$RUNS_KEPT
row "A caller who reads nothing for good: gone after the stall bound, \"Carrier lost.\", the record written back" \
  "1 run: $(sed -n 's/^stalled caller gone after \(.*\)$/\1/p' "$logs/stall_minute.log")" \
  "$(lost stall_minute)" "$tests --gtest_also_run_disabled_tests --gtest_filter='StalledCaller.DISABLED_*'"

trial sequence 'KeyboardTest.*Sequence*'
row "A caller's unfinished ESC [ with a sysop key, inactivity, hang-up and time-up during the wait" \
  "$(passed sequence) tests passed in $runs runs" "$(lost sequence)" \
  "$tests --gtest_filter='KeyboardTest.*Sequence*'"

source scripts/e2e-at-night.sh
suites=$(e2e_suites | sed 's/|/.*:/g; s/$/.*/')
zone=$(night_zone)
RUNS_KEPT=$RUNS RUNS=1
TZ=$zone trial night "$suites"
RUNS=$RUNS_KEPT
row "Every end-to-end test at night (TZ=$zone, local time $(TZ=$zone date +%H:%M))" \
  "$(passed night) tests" "$(lost night)" \
  "TZ=$zone $tests --gtest_filter='$suites'"

if [ -f build-fuzz/fuzz-long.txt ]; then
  findings=$(awk 'NR > 2 && $NF != "none" && !/targets,/' build-fuzz/fuzz-long.txt | wc -l)
  row "Every fuzz target for $(sed -n 's/.*, \([0-9]*\) s a target.*/\1/p' build-fuzz/fuzz-long.txt) s under ASan and UBSan ($(head -1 build-fuzz/fuzz-long.txt | sed 's/Long fuzz run from \(.*UTC\).*/\1/'))" \
    "$(tail -1 build-fuzz/fuzz-long.txt), $(awk 'NR > 2 && !/targets,/ { s += $3 } END { print s }' build-fuzz/fuzz-long.txt) inputs" \
    "$([ "$findings" = 0 ] && echo nothing || echo "findings in $findings target(s), kept in tests/fuzz/crashes/ (see the target's row in build-fuzz/fuzz-long.txt)")" \
    "bash scripts/fuzz-long.sh"
else
  row "Every fuzz target for 10 minutes" "not run" "" "bash scripts/fuzz-long.sh"
fi
exit $status
