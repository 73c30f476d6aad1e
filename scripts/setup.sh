#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vorlap needs, when any is missing
# (the -dev packages also give the static archives the programs link in, zlib1g-dev
# libtelnet's zlib). The Debian package's build and test (scripts/package-test.sh) need
# dpkg-dev and debhelper (dpkg-buildpackage, dh), lintian, devscripts (hardening-check) and
# mmdebstrap (the fresh root it installs into); those come without their recommended
# packages, which the test does not use.
set -euo pipefail
packages=(build-essential cmake pkg-config clang clang-format git libncurses-dev libtelnet-dev zlib1g-dev
          libgtest-dev googletest libbenchmark-dev python3 python3-pyte telnet expect tmux)
packaging=(dpkg-dev debhelper lintian devscripts mmdebstrap)
missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_packaging < <(missing "${packaging[@]}")
if [ ${#missing_packages[@]} -gt 0 ] || [ ${#missing_packaging[@]} -gt 0 ]; then
  echo "Installing: ${missing_packages[*]} ${missing_packaging[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  if [ ${#missing_packages[@]} -gt 0 ]; then
    $sudo_cmd apt-get install -y -qq "${missing_packages[@]}"
  fi
  if [ ${#missing_packaging[@]} -gt 0 ]; then
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing_packaging[@]}"
  fi
fi
