#!/usr/bin/env bash
# Nodes on two hosts voting at once on one poll directory shared over a network file system:
# GlusterFS with its default settings, GlusterFS with the settings docs/scale.md documents,
# and MooseFS. Each host is a network namespace of its own with its own FUSE client; a third
# namespace is the file server, a fourth holds the bridge between them (no address or link
# of the test is outside its own namespaces).
#
#   bash scripts/multi-host.sh [--n "10 50"] [--fs "gluster-default gluster-documented moosefs"]
#                              [--build-dir DIR] [--no-fault] [--ctest]
#
# For each file system: the lock primitives across the two mounts (byte ranges, flock,
# O_EXCL, locks freed on SIGKILL, a DOS deny-write open on one host against the other's
# opens), then N voters from each host at once for every N given, with the counts of votes
# sent, counted, marked and told not stored, then a host's link cut and its client killed
# while both hosts vote. The same voters on the local disk give one host's figures. The
# last lines are a Markdown table (also in WORK/summary.md).
#
# Needs root, /dev/fuse and `ip netns`; installs Debian's glusterfs-server, glusterfs-client,
# fuse3, moosefs-master, moosefs-chunkserver and moosefs-client when they are missing. Every
# wait is bounded, and a watchdog aborts the test's FUSE connections
# (/sys/fs/fuse/connections/N/abort) once a phase overruns, so that the run always ends.
# Namespaces, mounts and daemons are removed at the end, whatever happens.
#
# --ctest (the ctest entry MultiHost): skips (exit 77, with the reason) unless
# VORLAP_MULTI_HOST=1 is set and the machine has what the test needs; then one short round
# (N=5, all three file systems, the fault). The full runs are a manual command:
#   bash scripts/multi-host.sh                 # N = 10 and 50, about 10 minutes
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

ns_prefix=vlmh
counts="10 50"
systems="gluster-default gluster-documented moosefs"
build=build
fault=true
ctest=false
while [ $# -gt 0 ]; do
  case $1 in
    --n) counts=$2; shift 2 ;;
    --fs) systems=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --no-fault) fault=false; shift ;;
    --ctest) ctest=true; shift ;;
    *) echo "usage: $0 [--n \"10 50\"] [--fs \"...\"] [--build-dir DIR] [--no-fault] [--ctest]" >&2
       exit 2 ;;
  esac
done

skip() {
  echo "SKIPPED: $*"
  exit 77
}
if $ctest; then
  [ "${VORLAP_MULTI_HOST:-}" = 1 ] ||
    skip "the multi-host test runs only when asked: VORLAP_MULTI_HOST=1 (it installs GlusterFS and MooseFS and takes minutes)"
  counts=5
fi
[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces, FUSE mounts, file servers)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v ip >/dev/null && ip netns list >/dev/null 2>&1 || skip "no 'ip netns'"
probe_ns=${ns_prefix}-probe$$
ip netns add "$probe_ns" 2>/dev/null || skip "cannot make a network namespace here"
ip netns del "$probe_ns"

packages="glusterfs-server glusterfs-client fuse3 moosefs-master moosefs-chunkserver moosefs-client"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
if [ -n "$missing" ]; then
  echo "== installing:$missing"
  DEBIAN_FRONTEND=noninteractive timeout 900 apt-get install -y -qq --no-install-recommends \
    $missing >/dev/null || { echo "FAIL: could not install$missing"; exit 1; }
fi

build=$(realpath -m "$build")
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 6 --target vorlap make-bbs share-probe >/dev/null ||
  { echo "FAIL: build"; exit 1; }
bin=$build/bin

work=$(mktemp -d /var/tmp/vorlap-multi-host.XXXXXX)
log=$work/run.log
summary=$work/summary.md
conns=$work/fuse-connections
deadline_file=$work/deadline
: >"$conns"
status=0
echo "== work directory $work"

# ---- Clean-up, always ----

ns() { echo "${ns_prefix}-$1"; }
in_ns() {  # in_ns NAME cmd...: the command in the namespace's network, our mount namespace
  local name=$1
  shift
  nsenter --net="/run/netns/$(ns "$name")" "$@"
}

abort_connections() {
  local id
  while read -r id; do
    [ -n "$id" ] && [ -w "/sys/fs/fuse/connections/$id/abort" ] &&
      echo 1 >"/sys/fs/fuse/connections/$id/abort" 2>/dev/null
  done <"$conns"
}

kill_namespace_processes() {
  local name pid
  for name in srv a b; do
    [ -e "/run/netns/$(ns "$name")" ] || continue
    for pid in $(ip netns pids "$(ns "$name")" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
  done
}

unmount_all() {  # every mount under the work directory, also a dead one (its stat fails)
  local mount
  for mount in $(awk -v under="$work/" 'index($2, under) == 1 { print $2 }' /proc/mounts); do
    timeout 10 umount -l "$mount" 2>/dev/null || timeout 10 fusermount3 -uz "$mount" 2>/dev/null
  done
}

cleanup() {
  trap - EXIT INT TERM
  [ -n "${watchdog_pid:-}" ] && kill "$watchdog_pid" 2>/dev/null
  abort_connections
  kill_namespace_processes
  unmount_all
  local name
  for name in srv a b net; do ip netns del "$(ns "$name")" 2>/dev/null; done
  rm -f /var/run/glusterd.socket.vlmh
  if [ "${KEEP_WORK:-}" = 1 ]; then
    echo "== kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- The watchdog: a phase that overruns its deadline gets its FUSE connections aborted ----

set_deadline() { echo $(($(date +%s) + $1)) >"$deadline_file"; }
set_deadline 600
(
  while sleep 2; do
    if [ "$(date +%s)" -gt "$(cat "$deadline_file" 2>/dev/null || echo 0)" ]; then
      echo "watchdog: a phase overran its deadline; aborting the FUSE connections" >>"$log"
      abort_connections
      echo $(($(date +%s) + 60)) >"$deadline_file"
    fi
  done
) &
watchdog_pid=$!

# ---- The network: a bridge in a namespace of its own, three hosts on it ----

ip netns add "$(ns net)" || exit 1
ip -n "$(ns net)" link add br0 type bridge
ip -n "$(ns net)" link set br0 up
address=1
for name in srv a b; do
  ip netns add "$(ns "$name")"
  ip -n "$(ns "$name")" link set lo up
  ip -n "$(ns net)" link add "$name-br" type veth peer name eth0 netns "$(ns "$name")"
  ip -n "$(ns net)" link set "$name-br" master br0 up
  ip -n "$(ns "$name")" addr add "10.231.0.$address/24" dev eth0
  ip -n "$(ns "$name")" link set eth0 up
  address=$((address + 1))
done
server=10.231.0.1

# ---- The file systems ----

note_connection() {  # the FUSE connection of a mount, for the watchdog
  local dev
  dev=$(timeout 5 mountpoint -d "$1" 2>/dev/null) || return 1
  echo "${dev#*:}" >>"$conns"
}

wait_mounted() {
  local mount=$1 i
  for i in $(seq 1 60); do
    if grep -q " $mount fuse" /proc/mounts && timeout 5 stat "$mount" >/dev/null 2>&1; then
      note_connection "$mount"
      return 0
    fi
    sleep 0.5
  done
  return 1
}

gluster_cli() { in_ns srv timeout 60 gluster --mode=script --glusterd-sock="$work/glusterd.socket" "$@"; }

gluster_up() {  # gluster_up default|documented
  local settings=$1 dir=$work/gluster
  mkdir -p "$dir/state" "$dir/brick" "$dir/logs"
  cat >"$dir/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $dir/state
    option transport-type socket
    option transport.socket.listen-port 24007
    option transport.socket.bind-address $server
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  in_ns srv glusterd -f "$dir/glusterd.vol" -p "$dir/glusterd.pid" -l "$dir/logs/glusterd.log" \
    --xlator-option "management.glusterd-sockfile=$work/glusterd.socket" || return 1
  local i
  for i in $(seq 1 40); do gluster_cli volume list >/dev/null 2>&1 && break; sleep 0.5; done
  gluster_cli volume create vlmh "$server:$dir/brick" force >>"$log" 2>&1 || return 1
  if [ "$settings" = documented ]; then
    local option
    for option in performance.open-behind performance.quick-read performance.io-cache \
      performance.read-ahead performance.write-behind performance.stat-prefetch \
      performance.readdir-ahead; do
      gluster_cli volume set vlmh "$option" off >>"$log" 2>&1 || return 1
    done
    # A host that is gone loses its locks well within the door's 30 seconds: the clients give
    # up on a silent server after 10 s, the server on a silent client after about 11 s.
    local setting
    for setting in "network.ping-timeout 10" "server.tcp-user-timeout 10" \
      "server.keepalive-time 5" "server.keepalive-interval 2" "server.keepalive-count 3"; do
      gluster_cli volume set vlmh $setting >>"$log" 2>&1 || return 1
    done
  fi
  gluster_cli volume start vlmh >>"$log" 2>&1 || return 1
  local host timeouts=()
  [ "$settings" = documented ] &&
    timeouts=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)
  for host in a b; do
    mkdir -p "$work/mnt-$host"
    in_ns "$host" glusterfs --volfile-server=$server --volfile-id=vlmh "${timeouts[@]}" \
      --log-file="$dir/logs/client-$host.log" --pid-file="$dir/client-$host.pid" \
      "$work/mnt-$host" || return 1
    wait_mounted "$work/mnt-$host" || return 1
  done
}

mfs_up() {
  local dir=$work/mfs
  mkdir -p "$dir/master" "$dir/cs" "$dir/hdd"
  cp /var/lib/mfs/metadata.mfs.empty "$dir/master/metadata.mfs"
  printf '*\t/\trw,alldirs,admin,maproot=0:0\n' >"$dir/mfsexports.cfg"
  cat >"$dir/mfsmaster.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $dir/master
EXPORTS_FILENAME = $dir/mfsexports.cfg
MATOML_LISTEN_HOST = $server
MATOCS_LISTEN_HOST = $server
MATOCL_LISTEN_HOST = $server
EOF
  echo "$dir/hdd" >"$dir/mfshdd.cfg"
  cat >"$dir/mfschunkserver.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $dir/cs
HDD_CONF_FILENAME = $dir/mfshdd.cfg
HDD_LEAVE_SPACE_DEFAULT = 64MiB
MASTER_HOST = $server
CSSERV_LISTEN_HOST = $server
EOF
  in_ns srv timeout 60 mfsmaster -c "$dir/mfsmaster.cfg" start >>"$log" 2>&1 || return 1
  in_ns srv timeout 60 mfschunkserver -c "$dir/mfschunkserver.cfg" start >>"$log" 2>&1 ||
    return 1
  local host
  for host in a b; do
    mkdir -p "$work/mnt-$host"
    in_ns "$host" timeout 60 mfsmount "$work/mnt-$host" -H $server >>"$log" 2>&1 || return 1
    wait_mounted "$work/mnt-$host" || return 1
  done
  # One chunkserver: one copy of each chunk.
  timeout 30 mfssetgoal -r 1 "$work/mnt-a" >/dev/null 2>&1 || true
}

fs_down() {  # fs_down SYSTEM: servers and clients gone, their logs kept in WORK/logs-SYSTEM
  abort_connections
  kill_namespace_processes
  unmount_all
  : >"$conns"
  ip -n "$(ns net)" link set a-br up  # back after a fault
  mkdir -p "$work/logs-$1"
  cp -r "$work"/gluster/logs/. "$work/logs-$1/" 2>/dev/null
  rm -rf "$work/gluster" "$work/mfs" "$work"/mnt-* "$work/glusterd.socket"
  local i
  for i in $(seq 1 20); do
    [ -z "$(ip netns pids "$(ns srv)" 2>/dev/null)" ] && break
    sleep 0.5
  done
}

# ---- Checks across the two mounts ----

result() {  # result SYSTEM WHAT OUTCOME: a line of the summary; FAIL marks the run failed
  printf '| %s | %s | %s |\n' "$1" "$2" "$3" >>"$summary"
  echo "   $2: $3"
  case $3 in FAIL*) status=1 ;; esac
}

primitives() {  # lock primitives and DOS sharing across the mounts
  local system=$1 a=$work/mnt-a/prims b=$work/mnt-b/prims
  timeout 20 mkdir -p "$a" || { result "$system" "lock primitives" "FAIL: no directory"; return; }
  timeout 20 sh -c "echo data >'$a/F.DAT'"
  local outcome
  outcome=$(timeout 60 python3 - "$a" "$b" <<'PY'
import fcntl, os, signal, struct, subprocess, sys, time
a, b = sys.argv[1], sys.argv[2]
def ofd(fd, kind, start=0, length=1):
    return fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", kind, 0, start, length, 0))
def fails(call):
    try:
        call()
        return False
    except OSError:
        return True
out = []
# byte ranges, also far beyond the end (the DOS sharing bytes)
fa = os.open(a + "/F.DAT", os.O_RDWR); fb = os.open(b + "/F.DAT", os.O_RDWR)
ok = True
for start in (0, 1 << 62):
    ofd(fa, fcntl.F_WRLCK, start)
    ok &= fails(lambda: ofd(fb, fcntl.F_RDLCK, start))
    ofd(fa, fcntl.F_UNLCK, start)
    ok &= not fails(lambda: ofd(fb, fcntl.F_RDLCK, start))
    ofd(fb, fcntl.F_UNLCK, start)
out.append("byte ranges " + ("hold" if ok else "FAIL"))
# flock
fcntl.flock(fa, fcntl.LOCK_EX)
ok = fails(lambda: fcntl.flock(fb, fcntl.LOCK_EX | fcntl.LOCK_NB))
fcntl.flock(fa, fcntl.LOCK_UN)
ok &= not fails(lambda: fcntl.flock(fb, fcntl.LOCK_EX | fcntl.LOCK_NB))
fcntl.flock(fb, fcntl.LOCK_UN)
out.append("flock " + ("holds" if ok else "FAIL"))
# O_EXCL
name = "X%d" % os.getpid()
os.close(os.open(a + "/" + name, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
ok = fails(lambda: os.open(b + "/" + name, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
out.append("O_EXCL " + ("holds" if ok else "FAIL"))
# a holder killed: its lock goes with it (a byte range, then a flock; never both on one
# file, which a file system that maps flock onto byte ranges would make wait on itself)
holders = {
    "range": "fcntl.fcntl(fd,fcntl.F_OFD_SETLK,struct.pack('hhqqi',fcntl.F_WRLCK,0,0,1,0))",
    "flock": "fcntl.flock(fd,fcntl.LOCK_EX|fcntl.LOCK_NB)",
}
tries = {
    "range": lambda: ofd(fb, fcntl.F_WRLCK),
    "flock": lambda: fcntl.flock(fb, fcntl.LOCK_EX | fcntl.LOCK_NB),
}
ok = True
for kind, take in holders.items():
    holder = subprocess.Popen([sys.executable, "-c",
        "import fcntl,os,struct,sys,time\n"
        "fd=os.open(sys.argv[1],os.O_RDWR)\n" + take + "\n"
        "print('held',flush=True)\ntime.sleep(60)\n", a + "/F.DAT"], stdout=subprocess.PIPE)
    holder.stdout.readline()
    held = fails(tries[kind])
    holder.kill(); holder.wait()
    freed = False
    until = time.monotonic() + 20
    while time.monotonic() < until and not freed:
        freed = not fails(tries[kind])
        time.sleep(0.2)
    if kind == "flock" and freed:
        fcntl.flock(fb, fcntl.LOCK_UN)
    if kind == "range" and freed:
        ofd(fb, fcntl.F_UNLCK)
    ok &= held and freed
out.append("SIGKILL " + ("frees the locks" if ok else "FAIL"))
print("; ".join(out))
PY
  ) || outcome="FAIL: the checks did not finish ($?)"
  result "$system" "lock primitives across the mounts" "$outcome"

  # DOS sharing: a deny-write open on host A against opens on host B.
  local holder_in=$work/hold.$$ first second third
  mkfifo "$holder_in"
  (DOS_DRIVE_S=$a timeout 60 "$bin/share-probe" 'S:\F.DAT' 20 --hold <"$holder_in" \
    >"$work/hold.out" 2>&1) &
  local holder=$!
  exec 7>"$holder_in"
  local i
  for i in $(seq 1 50); do [ -s "$work/hold.out" ] && break; sleep 0.1; done
  first=$(DOS_DRIVE_S=$b timeout 30 "$bin/share-probe" 'S:\F.DAT' 42)
  second=$(DOS_DRIVE_S=$b timeout 30 "$bin/share-probe" 'S:\F.DAT' 40)
  exec 7>&-
  wait "$holder"
  third=$(DOS_DRIVE_S=$b timeout 30 "$bin/share-probe" 'S:\F.DAT' 42)
  rm -f "$holder_in"
  if [ "$(cat "$work/hold.out")" = 0 ] && [ "$first" = 32 ] && [ "$second" = 0 ] &&
    [ "$third" = 0 ]; then
    result "$system" "deny-write open on A, opens on B" \
      "write refused (32), read allowed, write allowed once A closed"
  else
    result "$system" "deny-write open on A, opens on B" \
      "FAIL: A $(cat "$work/hold.out"), B write $first, B read $second, B write after $third"
  fi
}

poll_text=$'? Many hosts, one poll\r\n\r\n! 0 One\r\n! 0 Two\r\n'

counted() {  # the votes in VRAAG.DAT
  timeout 20 cat "$1/VRAAG.DAT" 2>/dev/null | tr -d '\r' |
    awk '/^! /{ sum += $2 } END { print sum + 0 }'
}

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], ""))' "$1" "$2"; }

# votes SYSTEM N [fault]: N voters from each host at once into the poll on the shared mount.
votes() {
  local system=$1 n=$2 fault=${3:-}
  local poll=poll-$n$fault
  timeout 20 mkdir -p "$work/mnt-a/$poll" || { result "$system" "$n + $n" "FAIL: no directory"; return; }
  printf '%s' "$poll_text" | timeout 20 tee "$work/mnt-a/$poll/VRAAG.DAT" >/dev/null
  local start=$work/start.$n$fault
  rm -f "$start"
  set_deadline $((n * 6 + 240))
  local host voters=()
  for host in a b; do
    (timeout $((n * 6 + 200)) python3 "$source_dir/scripts/multi_host_voters.py" "$bin" \
      "$work/mnt-$host/$poll" "$work/nodes-$system-$n$fault" "$host" "$n" --deadline $((n * 3 + 90)) \
      --start-file "$start" >"$work/votes-$host-$n$fault.json" 2>>"$log") &
    voters+=($!)
  done
  sleep 2
  touch "$start"
  if [ -n "$fault" ]; then
    # Host A loses its link while both hosts vote, then its client dies.
    sleep 0.7
    ip -n "$(ns net)" link set a-br down
    local client
    client=$(ip netns pids "$(ns a)" 2>/dev/null)
    sleep 0.5
    [ -n "$client" ] && kill -9 $client 2>/dev/null
    echo "   host A cut off and its client killed"
  fi
  wait "${voters[@]}"
  set_deadline 600
  local a_json b_json
  a_json=$(cat "$work/votes-a-$n$fault.json")
  b_json=$(cat "$work/votes-b-$n$fault.json")
  local total_counted
  total_counted=$(counted "$work/mnt-b/$poll")
  local sent=$(( $(field "$a_json" sent) + $(field "$b_json" sent) ))
  local marked=$(( $(field "$a_json" marked) + $(field "$b_json" marked) ))
  local told=$(( $(field "$a_json" told) + $(field "$b_json" told) ))
  local silent=$(( $(field "$a_json" unmarked_untold) + $(field "$b_json" unmarked_untold) ))
  local hung=$(( $(field "$a_json" hung) + $(field "$b_json" hung) ))
  local lost=$((marked - total_counted))
  [ "$lost" -lt 0 ] && lost=0
  local seconds
  seconds=$(python3 -c 'import sys; print(max(float(x) for x in sys.argv[1:]))' \
    "$(field "$a_json" seconds)" "$(field "$b_json" seconds)")
  local rate
  rate=$(python3 -c 'import sys; print(round(int(sys.argv[1]) / float(sys.argv[2]), 1) if float(sys.argv[2]) else 0)' \
    "$total_counted" "$seconds")
  local p99
  p99=$(python3 -c 'import sys; v=[float(x) for x in sys.argv[1:] if x]; print(max(v) if v else "-")' \
    "$(field "$a_json" store_ms_p99)" "$(field "$b_json" store_ms_p99)")
  echo "$a_json" >>"$log"
  echo "$b_json" >>"$log"
  local what="$n + $n voters${fault:+, host A cut off}"
  local outcome="sent $sent, counted $total_counted, marked $marked, told not stored $told, neither $silent, hung $hung, lost $lost; ${rate} votes/s, p99 ${p99} ms"
  if [ -n "$fault" ]; then
    # What counts is host B: every one of its voters marked and counted.
    local b_marked b_sent
    b_marked=$(field "$b_json" marked)
    b_sent=$(field "$b_json" sent)
    outcome="$outcome; host B: $b_marked of $b_sent marked"
    if [ "$lost" -ne 0 ]; then
      outcome="FAIL: $outcome"
    elif [ "$b_marked" != "$b_sent" ]; then
      outcome="NOTE: $outcome"
    fi
  elif [ "$lost" -ne 0 ] || [ "$hung" -ne 0 ] || [ "$marked" -gt "$total_counted" ]; then
    outcome="FAIL: $outcome"
  fi
  result "$system" "$what" "$outcome"
}

# ---- The run ----

{
  echo "| file system | what | outcome |"
  echo "|---|---|---|"
} >"$summary"

echo "== one host, local disk"
mkdir -p "$work/mnt-local"
for n in $counts; do
  total=$((2 * n))
  mkdir -p "$work/mnt-local/poll-$total"
  printf '%s' "$poll_text" >"$work/mnt-local/poll-$total/VRAAG.DAT"
  json=$(timeout $((n * 6 + 200)) python3 scripts/multi_host_voters.py "$bin" \
    "$work/mnt-local/poll-$total" "$work/nodes-local-$total" local "$total" --deadline 120)
  echo "$json" >>"$log"
  c=$(counted "$work/mnt-local/poll-$total")
  rate=$(python3 -c 'import sys; print(round(int(sys.argv[1]) / float(sys.argv[2]), 1))' \
    "$c" "$(field "$json" seconds)")
  result "local disk" "$total voters on one host" \
    "counted $c, marked $(field "$json" marked); ${rate} votes/s, p99 $(field "$json" store_ms_p99) ms"
done

for system in $systems; do
  echo "== $system"
  set_deadline 300
  case $system in
    gluster-default) gluster_up default ;;
    gluster-documented) gluster_up documented ;;
    moosefs) mfs_up ;;
    *) echo "unknown file system $system"; status=1; continue ;;
  esac || {
    result "$system" "set-up" "FAIL: the file system did not come up (see $log)"
    fs_down "$system"
    continue
  }
  primitives "$system"
  for n in $counts; do votes "$system" "$n"; done
  if $fault; then votes "$system" "${counts%% *}" -fault; fi
  fs_down "$system"
done

echo
cat "$summary"
[ "${KEEP_WORK:-}" = 1 ] || cp "$summary" "$build/multi-host-summary.md"
exit $status
