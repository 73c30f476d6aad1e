#!/usr/bin/env bash
# Builds the door and its measured programs (RelWithDebInfo) and measures the door's
# performance in one run, printing the machine's facts, two Markdown tables (the host path,
# each figure beside its limit and its goal, and the other figures) and the votes curve. All
# traffic stays on 127.0.0.1, socket pairs and pseudo-terminals. About 4 minutes after the
# build.
#
#   bash scripts/measure.sh
#
# Settings (environment): BUILD_DIR (default build), RUNS (calls for each figure timed per
# call, default 30), REPEATS (runs of each 1 MB transfer, default 20), IDLE_SECONDS (how long
# the nodes wait, default 40), NODES (nodes waiting at once, default 20), VOTE_NODES (the vote
# runs' counts of nodes voting at once, default 1,10,50,200), VOTE_SECONDS (each vote run's
# length, default 5), VOTE_THINK (how long each voting caller reads the question, default
# 0.02 s).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-30}
repeats=${REPEATS:-20}
idle_seconds=${IDLE_SECONDS:-40}
nodes=${NODES:-20}
vote_nodes=${VOTE_NODES:-1,10,50,200}
vote_seconds=${VOTE_SECONDS:-5}
vote_think=${VOTE_THINK:-0.02}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAP_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 8 --target vorlap measure-door measure-output-door measure-bare \
  measure-delay output_chain_bench host_fossil_bench host_platform_idle_bench wait_sent_bench \
  >/dev/null

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
# A row of the other figures' table, after its section number and a tab (as measure-door
# --rows prints them; section 0 is the host path's table).
row() { printf '%s\t| %s | %s | %s | %s |\n' "${1%%.*}" "$1" "$2" "$3" "$4" >>"$rows"; }
# The first capture of a sed -E pattern in the text, or nothing.
pick() { sed -nE "s/$2/\\1/p" <<<"$1" | head -n 1; }

echo "== machine"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cpu:     $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "memory:  $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "system:  $(uname -sr), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "tree:    $(git rev-parse --short HEAD 2>/dev/null || echo unknown)" \
  "$(git diff --quiet HEAD 2>/dev/null || echo '(with changes not yet committed)')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) at the start"

echo "== the doors run as a BBS runs them (measure-door, about $((2 * idle_seconds + 4 * vote_seconds + 90)) s)" >&2
"$build/bin/measure-door" --rows --runs "$runs" --repeats "$repeats" \
  --idle-seconds "$idle_seconds" --nodes "$nodes" --vote-nodes "$vote_nodes" \
  --vote-seconds "$vote_seconds" --vote-think "$vote_think" >>"$rows"

echo "== the host's idle wait alone (host_platform_idle_bench, about 27 s)" >&2
while IFS= read -r line; do
  what=$(pick "$line" '^idle wait, ([^:]*):.*')
  share=$(pick "$line" '.*\(([0-9.]+) % of a core\).*')
  rate=$(pick "$line" '.*\(([0-9.]+) per second\).*')
  if [ -n "$share" ] && [ -n "$rate" ]; then
    row "2. The host's idle wait alone, $what" "$share % of a core, $rate wake-ups a second" \
      "the timer tick: 18.2 a second" ""
  else
    row "2. The host's idle wait alone" "$line" "" ""
  fi
done < <("$build/bench/host_platform_idle_bench" 10)

echo "== DoorDelay (measure-delay, 10 s)" >&2
line=$("$build/bin/measure-delay" 10000)
share=$(pick "$line" '.*\(([0-9.]+) % of a core\).*')
wall=$(pick "$line" '.*wall ([0-9.]+) s.*')
passes=$(pick "$line" '.*, ([0-9]+) passes.*')
if [ -n "$share" ] && [ -n "$wall" ] && [ -n "$passes" ]; then
  row "2. DoorDelay(10000) on the host" \
    "$share % of a core, $(awk -v p="$passes" -v w="$wall" 'BEGIN {printf "%.1f", p / w}') passes a second, ${wall} s" \
    "10 s asked; the timer tick: 18.2 a second" ""
else
  row "2. DoorDelay(10000) on the host" "$line" "" ""
fi

echo "== output chain (output_chain_bench)" >&2
chain_reads=()
while IFS=, read -r name _ _ _ _ bytes_per_second _ _ _ _ clock_reads; do
  case "$name" in
    *PlainText*_median*) kind="plain text" ;;
    *DenseText*_median*) kind="text dense with colour codes, cursor moves and ANSI" ;;
    *) continue ;;
  esac
  row "4. Output chain for an ANSI caller, $kind (median of 5)" \
    "$(awk -v b="$bytes_per_second" 'BEGIN {printf "%.1f MB/s", b / 1e6}')" \
    "a 115200 bps line: 11520 bytes/s ($(awk -v b="$bytes_per_second" 'BEGIN {printf "%.0f", b / 11520}') times as fast)" \
    "$([ "$kind" = "plain text" ] && awk -v b="$bytes_per_second" 'BEGIN {print (b >= 1e7 ? "10 MB/s: met" : "10 MB/s: NOT met")}')"
  chain_reads[${#chain_reads[@]}]="$kind: $clock_reads"
done < <("$build/bench/output_chain_bench" --benchmark_format=csv --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null)

echo "== the host driver's share (host_fossil_bench)" >&2
driver_reads=$("$build/bench/host_fossil_bench" --benchmark_format=csv --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '$1 ~ /_median/ {print $NF}')
chain_plain=$(printf '%s\n' "${chain_reads[@]}" | sed -n 's/^plain text: //p')
printf '0\t| %s | %s |  | %s |\n' "clock readings per 4 KiB sent, 1 MB in one call" \
  "$(awk -v c="$chain_plain" -v d="$driver_reads" 'BEGIN {printf "%.2f (the output chain %.2f, output_chain_bench; the host driver %.2f, host_fossil_bench, TCP on loopback)", c + d, c, d}')" \
  "$(awk -v c="$chain_plain" -v d="$driver_reads" 'BEGIN {print (c + d <= 1 ? "≤ 1: met" : "≤ 1: NOT met")}')" >>"$rows"

echo "== sending to a slow caller (wait_sent_bench, about 9 s)" >&2
while IFS= read -r line; do
  share=$(pick "$line" '.*\(([0-9.]+) % of a core\).*')
  wall=$(pick "$line" '.* ([0-9.]+) s wall.*')
  case "$line" in
    sending*) what="sending 32 KiB through the 8 KiB buffer" ;;
    WaitSent*) what="WaitSent until the caller has it all" ;;
    *) continue ;;
  esac
  row "4. A caller read at 4000 bytes/s: $what" "$share % of a core over $wall s" \
    "a 38400 bps line: 4000 bytes/s" ""
done < <("$build/bench/wait_sent_bench")

echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) at the end"
echo "== the host path"
echo "| Figure | Measured | Limit | Goal |"
echo "|---|---|---|---|"
awk -F '\t' '$1 == 0 { print $2 }' "$rows"
echo "== the other figures"
echo "| What | Measured | Compared with | Goal |"
echo "|---|---|---|---|"
sort -s -t "$(printf '\t')" -k 1,1n "$rows" | awk -F '\t' '$1 != 0 { print $2 }'
echo "== the votes curve: votes a second by the nodes voting at once"
echo "| Nodes | Votes a second | Key to results: median | p99 | worst |"
echo "|---|---|---|---|---|"
sed -nE 's/^3\t\| 3\. ([0-9]+) nodes? voting at once[^|]*\| ([0-9.]+) votes a second; key to results: median ([^,]+), p99 ([^,]+), worst ([^ ]+ ms).*/| \1 | \2 | \3 | \4 | \5 |/p' "$rows"
