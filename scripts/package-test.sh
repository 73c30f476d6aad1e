#!/usr/bin/env bash
# Builds the Debian package as a packager would and tries it as a sysop on a fresh Debian 12
# would (as root: it makes a root file system and installs into it):
#   1. dpkg-buildpackage -b -us -uc on a copy of the tree (the distribution's flags, a Release
#      build, the test suite run by dh_auto_test unless DEB_BUILD_OPTIONS says nocheck); the
#      build must not print a compiler warning;
#   2. lintian on the .changes and the packages it names: no error, no warning;
#   3. a fresh root (mmdebstrap, Debian 12 with apt), the package installed into it with
#      apt, which brings what it depends on; hardening-check on the installed programs;
#   4. the poll's home /var/lib/vorlap as the package made it (2775 root:vorlap, the samples
#      0664), a BBS user added to the group vorlap as the docs say, a vote as that user with
#      /usr/bin/vorlap on the demo BBS that /usr/bin/make-bbs writes, a user outside the group
#      refused, then vorlap --results;
#   5. reinstalling (as an upgrade does) and removing leave the home as it was; purging
#      removes it and leaves no file of the package behind.
#   --out DIR   where the build and the logs go (default build/package, made afresh)
#   -j N        build jobs (default: the number of processors)
#   --no-build  try the package already built in DIR again (steps 2 to 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=build/package
jobs=$(nproc)
build=true
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --no-build) build=false; shift ;;
    *) echo "usage: $0 [--out DIR] [-j N] [--no-build]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root: it makes a root file system and installs into it" >&2; exit 2; }
out=$(realpath -m "$out")
fail() { echo "FAIL: $*"; exit 1; }

# ---- 1. The package build, on a copy of the tree (dpkg-buildpackage writes beside it) ----
if $build; then
  rm -rf "$out"
  mkdir -p "$out/src"
  tar -C "$source" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . |
    tar -C "$out/src" -xf -
  echo "== dpkg-buildpackage -b -us -uc (log: $out/build.log)"
  (cd "$out/src" && dpkg-buildpackage -b -us -uc -j"$jobs") >"$out/build.log" 2>&1 ||
    { tail -n 60 "$out/build.log"; fail "dpkg-buildpackage"; }
fi
deb=$out/vorlap_1.0-1_amd64.deb
changes=$out/vorlap_1.0-1_amd64.changes
[ -f "$deb" ] && [ -f "$changes" ] || fail "no $(basename "$deb") or $(basename "$changes")"
# Compiler, linker and dpkg warnings (make's own notes on its job server aside).
if grep -E ': warning: ' "$out/build.log" | grep -v 'jobserver'; then
  fail "the package build warns (above)"
fi
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# ---- 2. lintian ----
echo "== lintian $(basename "$changes")"
# Overridden tags are shown (O:, with the override's reason); lintian's exit status counts
# them too when shown, so the errors and warnings are read off its output.
lintian --show-overrides "$changes" >"$out/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$out/lintian.log" || true
! grep -qE '^(E|W): |^internal error' "$out/lintian.log" || fail "lintian reports an error or a warning (above)"
echo "ok: lintian"

# ---- 3. A fresh root with the package installed by apt ----
root=$out/root
cleanup() { if [ -d "$root" ]; then rm -rf --one-file-system "$root"; fi; }
trap cleanup EXIT
cleanup
echo "== a fresh Debian 12 root (mmdebstrap)"
mmdebstrap --variant=apt --skip=cleanup/apt/lists bookworm "$root" >"$out/mmdebstrap.log" 2>&1 ||
  { tail -n 30 "$out/mmdebstrap.log"; fail "mmdebstrap"; }
# A command in the root, with /proc mounted for it alone (a private mount namespace).
in_root() {
  unshare --mount --propagation private -- \
    sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$root" "$@"
}
apt_in_root() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >>"$out/apt.log" 2>&1 ||
    { tail -n 30 "$out/apt.log"; fail "apt-get $*"; }
}
# The BBS's Unix user (its BBS goes in its home), and a user outside the group.
in_root useradd --create-home bbs
in_root useradd --create-home caller
cp "$deb" "$root/tmp/"
# What the root holds before: purging must come back to it. (Left out: what apt and dpkg
# keep of their own, logs, caches, the users' homes and /tmp.)
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./home -o -path ./run \
    -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \) \
    -prune -o -print) | sort
}
snapshot >"$out/before.txt"

echo "== apt-get install ./$(basename "$deb") in the fresh root"
apt_in_root install "/tmp/$(basename "$deb")"
[ "$(in_root dpkg-query -W -f='${Status}' vorlap)" = "install ok installed" ] || fail "vorlap not installed"
echo "== hardening-check /usr/bin/vorlap /usr/bin/make-bbs /usr/bin/telnet-bbs"
# Control-flow protection is not asked for: Debian 12's C start-up files (Scrt1.o, crti.o,
# crtn.o) carry no IBT/SHSTK mark, so the linker marks no program of Debian 12 with it.
hardening-check --nocfprotection "$root/usr/bin/vorlap" "$root/usr/bin/make-bbs" \
  "$root/usr/bin/telnet-bbs" || fail "hardening-check"

# ---- 4. The poll's home and a vote as the BBS's user ----
home=/var/lib/vorlap
mode_of() { in_root stat -c '%a %U:%G' "$1"; }
[ "$(mode_of $home)" = "2775 root:vorlap" ] || fail "$home is $(mode_of $home), not 2775 root:vorlap"
for file in VRAAG.DAT VORLAP.STR; do
  [ "$(mode_of $home/$file)" = "664 root:vorlap" ] ||
    fail "$home/$file is $(mode_of $home/$file), not 664 root:vorlap"
  cmp -s "$root$home/$file" "$root/usr/share/vorlap/$file" || fail "$home/$file is not the sample"
done
in_root usermod --append --groups vorlap bbs

# As USER in the root, in DIR, with the demo BBS's environment: drive C: is the BBS
# (/home/bbs/bbs), the caller on standard I/O. Neither VORLAP nor --home is given: the door
# takes the packaged home, /var/lib/vorlap, by itself.
as_user() {
  local user=$1 dir=$2
  shift 2
  in_root setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i -C "$dir" PATH=/usr/bin:/bin HOME="/home/$user" TERM=dumb \
    DOS_DRIVE_C=/home/bbs/bbs RA='C:\SYSTEM' FOSSIL_COM1=stdio "$@"
}
options=()
while read -r option value; do
  if [[ -z $option || $option == \#* ]]; then continue; fi
  options+=("$option")
  if [[ -n $value ]]; then options+=("$value"); fi
done <"$root/usr/share/vorlap/demo/bbs.options"
as_user bbs /home/bbs mkdir -p bbs/SYSTEM
as_user bbs /home/bbs make-bbs bbs/SYSTEM "${options[@]}" --speed 38400 >/dev/null
echo "== a vote as the user bbs (group vorlap) with /usr/bin/vorlap, home $home"
export root
export -f in_root as_user
python3 scripts/vote.py 1 bash -c 'as_user bbs /home/bbs/bbs/SYSTEM /usr/bin/vorlap A3' ||
  fail "the vote as bbs"
grep -q $'^! 1 An Amiga\r$' "$root$home/VRAAG.DAT" || fail "the vote was not counted in $home/VRAAG.DAT"
# EXITINFO.BBS offset 677: user flag set A, A3 is its bit 2 (the demo caller has A1 set).
flags=$(od -An -tu1 -j677 -N1 "$root/home/bbs/bbs/SYSTEM/EXITINFO.BBS" | tr -d ' ')
[ "$flags" = 5 ] || fail "user flag A3 not toggled (set A: $flags)"
[ "$(in_root stat -c %G "$home/VRAAG.DAT")" = vorlap ] || fail "the rewritten VRAAG.DAT left the group vorlap"
echo "ok: voted as bbs"
# A user outside the group reads the poll but cannot change it.
as_user caller /home/caller cat $home/VRAAG.DAT >/dev/null || fail "the user caller cannot read $home/VRAAG.DAT"
if as_user caller /home/caller sh -c "echo >>$home/VRAAG.DAT" 2>/dev/null; then
  fail "the user caller (not in the group vorlap) could write $home/VRAAG.DAT"
fi
echo "== vorlap --results as the user bbs"
# A failure here is reported at the end, after the steps below have been tried as well.
results_failed=false
results=$(as_user bbs /home/bbs /usr/bin/vorlap --results 2>&1) || results_failed=true
printf '%s\n' "$results"
grep -q 'An Amiga' <<<"$results" || results_failed=true
if $results_failed; then echo "FAIL (reported at the end): vorlap --results"; fi

# ---- 5. Upgrade, remove, purge ----
# Reinstalling runs the maintainer scripts as an upgrade does: the votes stay, and a sample
# the sysop deleted is not brought back.
sum_before=$(md5sum <"$root$home/VRAAG.DAT")
rm "$root$home/VORLAP.STR"
apt_in_root install --reinstall "/tmp/$(basename "$deb")"
[ "$(md5sum <"$root$home/VRAAG.DAT")" = "$sum_before" ] || fail "reinstalling changed $home/VRAAG.DAT"
[ ! -e "$root$home/VORLAP.STR" ] || fail "reinstalling brought back $home/VORLAP.STR"
apt_in_root remove vorlap
[ "$(md5sum <"$root$home/VRAAG.DAT")" = "$sum_before" ] || fail "removing changed $home/VRAAG.DAT"
echo "ok: reinstalled and removed, $home kept"
apt_in_root purge --autoremove vorlap
[ ! -e "$root$home" ] || fail "purging left $home"
! in_root dpkg-query -W -f='${Status}' vorlap 2>/dev/null | grep -q installed || fail "vorlap still installed"
snapshot >"$out/after.txt"
if ! diff "$out/before.txt" "$out/after.txt"; then
  fail "purging left the files above (> left, < gone)"
fi
# Debian leaves a package's system group on purge (files elsewhere may still carry it).
echo "ok: purged, nothing left (the group vorlap stays, as Debian leaves system groups)"
if $results_failed; then
  fail "vorlap --results did not show the poll's results (above, step 4)"
fi
echo "ok: the package test"
