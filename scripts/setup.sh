#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vorlap needs, when any is missing
# (dpkg-dev and file: the Debian package, whose run-time dependencies cpack reads off the
# programs; the -dev packages also give the static archives the programs link in, zlib1g-dev
# libtelnet's zlib).
set -euo pipefail
packages=(build-essential cmake pkg-config clang clang-format git libncurses-dev libtelnet-dev zlib1g-dev
          libgtest-dev googletest libbenchmark-dev python3 python3-pyte telnet expect tmux
          dpkg-dev file)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
