#!/usr/bin/env bash
# The door in the sysop's seat: builds Vorlap and runs it in this terminal as a local call on
# the demo BBS (demo/), made fresh in build/demo. See demo/README.md for the keys to try.
# VORLAP_BUILD_DIR names another build directory (default build); with VORLAP_NO_BUILD set,
# the programs already built there are used as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${VORLAP_BUILD_DIR:-build}")

if [ -z "${VORLAP_NO_BUILD:-}" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vorlap make-bbs
fi

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo/POLL" "$demo/SYSTEM/TXTFILES"
cp demo/VRAAG.DAT "$demo/POLL/"
cp demo/TXTFILES/* "$demo/SYSTEM/TXTFILES/"

# The demo directory is drive C: for make-bbs (the paths it stores) and for the door.
export DOS_DRIVE_C=$demo
# The sysop's shell for Alt-J: its directory is drive S:, so that COMSPEC (the shell, unless
# set) has a DOS name.
shell_dir=$(dirname "${SHELL:-/bin/sh}")
DOS_DRIVE_S=$(realpath "$shell_dir")
export DOS_DRIVE_S
options=()
while read -r option value; do
  if [[ -z $option || $option == \#* ]]; then continue; fi
  options+=("$option")
  if [[ -n $value ]]; then options+=("$value"); fi
done < demo/bbs.options
"$build/bin/make-bbs" "$demo/SYSTEM" "${options[@]}" --speed 0

if [ -t 0 ] && [ -t 1 ]; then
  echo
  echo "The demo BBS is in $demo;"
  echo "the door starts there as a local call (vorlap A3). Vote with a digit; meanwhile"
  echo "try F1..F10, Up/Down, Alt-F1, Alt-O, Alt-S, Alt-J, Alt-L (Alt: Esc, then the"
  echo "letter). Alt-Q leaves the door. demo/README.md lists the keys."
  read -r -p "Press Enter to start. " _
fi

status=0
(cd "$demo/SYSTEM" && RA='C:\SYSTEM' VORLAP='C:\POLL' "$build/bin/vorlap" A3) || status=$?

echo
echo "The door ended with exit code $status."
echo "== $demo/POLL/VRAAG.DAT"
tr -d '\r' < "$demo/POLL/VRAAG.DAT"
if [ -f "$demo/SYSTEM/RA.LOG" ]; then
  echo "== $demo/SYSTEM/RA.LOG"
  tr -d '\r' < "$demo/SYSTEM/RA.LOG"
fi
exit $status
