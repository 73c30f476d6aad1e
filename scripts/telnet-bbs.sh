#!/usr/bin/env bash
# Builds Vorlap and starts the telnet BBS stand-in on 127.0.0.1 with the demo poll and display
# files (demo/), made fresh in build/telnet-demo:
#   bash scripts/telnet-bbs.sh [PORT] [telnet-bbs options]
# Callers: telnet 127.0.0.1 PORT (default 2323). Every node's door runs headless (give
# --local-node 1 to show node 1 in this terminal); from another terminal the sysop attaches to
# node N with the command that the BBS prints ("vorlap --attach N").
# VORLAP_BUILD_DIR names another build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${VORLAP_BUILD_DIR:-build}")

port=2323
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  port=$1
  shift
fi

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vorlap telnet-bbs

root=$build/telnet-demo
rm -rf "$root"
mkdir -p "$root/POLL" "$root/SYSTEM/TXTFILES"
cp demo/VRAAG.DAT "$root/POLL/"
cp demo/TXTFILES/* "$root/SYSTEM/TXTFILES/"

echo "Call with: telnet 127.0.0.1 $port   (Ctrl-C here ends the BBS)"
exec "$build/bin/telnet-bbs" "$root" --port "$port" --local-node 0 "$@"
