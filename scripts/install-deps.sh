#!/usr/bin/env bash
# Installs every Debian package the toolchain, its tests and its benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
PKGS=(
  build-essential cmake g++ gcc-multilib clang libclang-rt-14-dev
  libelf-dev libdwarf-dev zlib1g-dev
  libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libgtest-dev googletest
  elfutils dwarfdump binutils llvm time
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
