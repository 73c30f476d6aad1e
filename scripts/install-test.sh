#!/usr/bin/env bash
# Tries the installed tree as a sysop without the Debian package would have it: cmake
# --install puts the build into a scratch prefix, make-bbs from there writes the demo BBS
# from the installed demo settings, the installed door takes a call on standard input and
# output, the caller votes, and the vote and the user flag are checked. (The Debian package
# has its own test: scripts/package-test.sh.)
#   --build-dir DIR   the build to install (default build; configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
build=$(realpath -m "$build")
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 --target vorlap make-bbs telnet-bbs >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vorlap bin/make-bbs bin/telnet-bbs share/man/man1/vorlap.1 \
            share/vorlap/VRAAG.DAT share/vorlap/VORLAP.STR share/vorlap/demo/bbs.options \
            share/doc/vorlap/install.md; do
  [ -e "$prefix/$file" ] || { echo "FAIL: cmake --install left out $file"; exit 1; }
done

# The demo BBS: drive C: is the BBS, the poll's home C:\POLL, the system C:\SYSTEM.
bbs=$scratch/bbs
mkdir -p "$bbs/POLL" "$bbs/SYSTEM"
cp "$prefix/share/vorlap/VRAAG.DAT" "$bbs/POLL/"
options=()
while read -r option value; do
  if [[ -z $option || $option == \#* ]]; then continue; fi
  options+=("$option")
  if [[ -n $value ]]; then options+=("$value"); fi
done < "$prefix/share/vorlap/demo/bbs.options"
DOS_DRIVE_C=$bbs "$prefix/bin/make-bbs" "$bbs/SYSTEM" "${options[@]}" --speed 38400 >/dev/null
(cd "$bbs/SYSTEM" && DOS_DRIVE_C=$bbs RA='C:\SYSTEM' VORLAP='C:\POLL' FOSSIL_COM1=stdio \
  TERM=dumb python3 "$OLDPWD/scripts/vote.py" 1 "$prefix/bin/vorlap" A3)
grep -q $'^! 1 An Amiga\r$' "$bbs/POLL/VRAAG.DAT" || { echo "FAIL: the vote was not counted"; exit 1; }
# EXITINFO.BBS offset 677: user flag set A, A3 is its bit 2 (the demo caller has A1 set).
flags=$(od -An -tu1 -j677 -N1 "$bbs/SYSTEM/EXITINFO.BBS" | tr -d ' ')
[ "$flags" = 5 ] || { echo "FAIL: user flag A3 not toggled (set A: $flags)"; exit 1; }
"$prefix/bin/telnet-bbs" --help >/dev/null
echo "ok: a vote with the door installed by cmake --install"
