#!/usr/bin/env bash
# Builds Vorlap and starts the telnet BBS stand-in on 127.0.0.1 with the demo poll and display
# files (demo/), in build/telnet-demo:
#   bash scripts/telnet-bbs.sh [PORT] [--fresh] [telnet-bbs options]
# Callers: telnet 127.0.0.1 PORT (default 2323). Every node's door runs headless (give
# --local-node 1 to show node 1 in this terminal); from another terminal the sysop attaches to
# node N with the command that the BBS prints ("vorlap --attach N").
# The BBS is made on the first run; later runs keep its votes (POLL/VRAAG.DAT) and its log
# (SYSTEM/RA.LOG), unless --fresh makes it anew from demo/.
# VORLAP_BUILD_DIR names another build directory (default build); with VORLAP_NO_BUILD set,
# the programs already built there are used as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${VORLAP_BUILD_DIR:-build}")

port=2323
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  port=$1
  shift
fi
fresh=0
options=()
for option in "$@"; do
  if [ "$option" = "--fresh" ]; then
    fresh=1
  else
    options+=("$option")
  fi
done

if [ -z "${VORLAP_NO_BUILD:-}" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vorlap telnet-bbs
fi

root=$build/telnet-demo
if [ $fresh -eq 1 ]; then
  rm -rf "$root"
fi
mkdir -p "$root/POLL" "$root/SYSTEM/TXTFILES"
if [ ! -f "$root/POLL/VRAAG.DAT" ]; then
  cp demo/VRAAG.DAT "$root/POLL/"
fi
cp demo/TXTFILES/* "$root/SYSTEM/TXTFILES/"

# The sysop's shell for Alt-J: its directory is drive S:, so that COMSPEC (the shell, unless
# set) has a DOS name.
shell_dir=$(dirname "${SHELL:-/bin/sh}")
DOS_DRIVE_S=$(realpath "$shell_dir")
export DOS_DRIVE_S

echo "Call with: telnet 127.0.0.1 $port   (Ctrl-C here ends the BBS)"
exec "$build/bin/telnet-bbs" "$root" --port "$port" --local-node 0 ${options[@]+"${options[@]}"}
