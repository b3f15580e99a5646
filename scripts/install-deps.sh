#!/usr/bin/env bash
# Installs the Debian packages that the manual's commands need: the build
# (compiler, CMake, libelf, libdwarf, zlib, Boost, GoogleTest), the tools the
# tests and the example check outputs with (binutils, elfutils, llvm, gdb, and
# gcc-multilib for the 32-bit objects the debugger's tests read), the fuzzer
# (clang with its runtime) and the benchmarks (python3, time).
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
PKGS=(
  build-essential gcc-multilib cmake clang libclang-rt-14-dev
  libelf-dev libdwarf-dev zlib1g-dev
  libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libgtest-dev
  binutils elfutils llvm gdb
  python3 time
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing ${#missing[@]} Debian packages: ${missing[*]}; this takes a few minutes"
# apt's own chatter is kept in a log that is shown only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt() { $SUDO env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes apt-get -y -q "$@"; }
if ! { apt update && apt install "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "installing the packages failed" >&2
  exit 1
fi
