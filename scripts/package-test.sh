#!/usr/bin/env bash
# Builds the Debian package and tries it as a fresh machine would: its control file must
# declare the run-time packages; it is unpacked into a scratch root (dpkg -x, no root
# needed), and the door from there runs a call on the packaged demo BBS: make-bbs from the
# package writes the BBS from the demo's settings, the door takes the caller on standard
# input and output, the caller votes, and the vote and the user flag are checked.
#   --build-dir DIR   the build to package (default build; configured and built as needed)
#   --apt             also install the package for real (apt install ./vorlap_*.deb, as
#                     root), make the same call with /usr/bin/vorlap, and remove it again
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
apt=false
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --apt) apt=true; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--apt]" >&2; exit 2 ;;
  esac
done
build=$(realpath -m "$build")
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 --target vorlap make-bbs telnet-bbs >/dev/null
rm -f "$build"/vorlap_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/vorlap_*.deb)
echo "== $deb"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"

# Every shared library a packaged program loads comes from a package the control file
# declares (the small libraries are linked in, so today that is the C library's alone).
for program in "$scratch"/root/usr/bin/*; do
  while read -r library; do
    owner=$(dpkg -S "$(realpath "$library")" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    [ -n "$owner" ] || owner=$(dpkg -S "$library" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    [ -n "$owner" ] || { echo "FAIL: $library of $(basename "$program") is in no package"; exit 1; }
    grep -q "\b$owner\b" <<<"$depends" ||
      { echo "FAIL: $(basename "$program") loads $library of $owner, not declared"; exit 1; }
  done < <(ldd "$program" | sed -nE 's/.*=> (\/[^ ]+) .*/\1/p')
done
grep -q '\blibc6\b' <<<"$depends" || { echo "FAIL: libc6 not declared"; exit 1; }
# Packed relocations need the loader of the C library 2.36.
for program in "$scratch"/root/usr/bin/*; do
  if readelf -V "$program" | grep -q GLIBC_ABI_DT_RELR; then
    grep -q 'libc6 (>= 2\.3[6-9]' <<<"$depends" ||
      { echo "FAIL: $(basename "$program") has packed relocations, libc6 2.36 not declared"; exit 1; }
  fi
done

# One call on the demo BBS in $1 (a fresh directory) with the programs in $2 and the
# package's data in $3.
call() {
  local bbs=$1 bin=$2 share=$3
  mkdir -p "$bbs/POLL" "$bbs/SYSTEM"
  cp "$share/VRAAG.DAT" "$bbs/POLL/"
  local options=()
  while read -r option value; do
    if [[ -z $option || $option == \#* ]]; then continue; fi
    options+=("$option")
    if [[ -n $value ]]; then options+=("$value"); fi
  done < "$share/demo/bbs.options"
  DOS_DRIVE_C=$bbs "$bin/make-bbs" "$bbs/SYSTEM" "${options[@]}" --speed 38400 >/dev/null
  DOS_DRIVE_C=$bbs RA='C:\SYSTEM' VORLAP='C:\POLL' FOSSIL_COM1=stdio TERM=dumb \
    python3 - "$bin/vorlap" "$bbs/SYSTEM" <<'PY'
import os, select, subprocess, sys, time
door = subprocess.Popen([sys.argv[1], "A3"], cwd=sys.argv[2], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
seen = b""
def wait_for(text):
    global seen
    deadline = time.monotonic() + 30
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([door.stdout], [], [], left)[0]:
            sys.exit("the door never showed %r: %r" % (text, seen[-400:]))
        chunk = os.read(door.stdout.fileno(), 4096)
        if not chunk:
            sys.exit("the door ended before %r: %r" % (text, seen[-400:]))
        seen += chunk
def type_keys(keys):
    door.stdin.write(keys)
    door.stdin.flush()
wait_for(b"]: ")
type_keys(b"1")
wait_for(b"ENTER")
type_keys(b"\r")
sys.exit(door.wait(timeout=30))
PY
  grep -q $'^! 1 An Amiga\r$' "$bbs/POLL/VRAAG.DAT" || { echo "FAIL: the vote was not counted"; exit 1; }
  # EXITINFO.BBS offset 677: user flag set A, A3 is its bit 2 (the demo caller has A1 set).
  local flags
  flags=$(od -An -tu1 -j677 -N1 "$bbs/SYSTEM/EXITINFO.BBS" | tr -d ' ')
  [ "$flags" = 5 ] || { echo "FAIL: user flag A3 not toggled (set A: $flags)"; exit 1; }
  echo "ok: a vote with $bin/vorlap"
}

call "$scratch/bbs" "$scratch/root/usr/bin" "$scratch/root/usr/share/vorlap"
"$scratch/root/usr/bin/telnet-bbs" --help >/dev/null
man -l "$scratch/root/usr/share/man/man1/vorlap.1" >/dev/null 2>&1 || true

if $apt; then
  [ "$(id -u)" -eq 0 ] || { echo "--apt needs root"; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  call "$scratch/apt-bbs" /usr/bin /usr/share/vorlap
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vorlap >/dev/null
  ! dpkg-query -W vorlap >/dev/null 2>&1 || [ "$(dpkg-query -W -f='${Status}' vorlap)" != "install ok installed" ]
  echo "ok: installed with apt, called, removed"
fi
