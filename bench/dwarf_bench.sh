#!/usr/bin/env bash
# Benchmarks the loading of qv-dbg's debug tables from a C-compiler image.
#
#   bench/dwarf_bench.sh [RUNS] [FUNCTIONS]   (default 5 runs, 4000 functions)
#
# Builds the debugger library in Release mode in build-bench-release/,
# generates a C source of FUNCTIONS functions (two parameters, a local, a
# nested block with a local) and 20 globals of structure type per function,
# compiles and links it as 32-bit DWARF 4, and prints the median wall time and
# peak memory of loading the tables and, for scale, of llvm-dwarfdump reading
# the same .debug_info, e.g.
#
#   image: 4000 functions, 2.9 MB .debug_info
#     tables         0.520 s      61000 KB  (units 1 code 4000 data 100000 ...)
#     llvm-dwarfdump 0.610 s      40000 KB
set -euo pipefail

runs=${1:-5}
functions=${2:-4000}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-release

for tool in /usr/bin/time gcc ld g++ llvm-dwarfdump cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qvdebugger -j4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "struct pair { int a; struct pair* next; double d; };"
  for ((f = 0; f < functions; f++)); do
    for ((g = 0; g < 20; g++)); do echo "struct pair g${f}_${g};"; done
    echo "int f$f(int x, int y) { int s = x + y; { int t = s * 2; s = t; } return s; }"
  done
} >"$work/big.c"
gcc -m32 -gdwarf-4 -O0 -c "$work/big.c" -o "$work/big.o"
ld -m elf_i386 -e 0 -o "$work/big" "$work/big.o"
g++ -std=c++17 -O2 -I"$root/dbg/debugger" "$root/bench/dwarf_load_bench.cpp" \
  "$build/dbg/debugger/libqvdebugger.a" -ldwarf -lelf -lz -o "$work/load"

# Prints "<median seconds> <median KB>" over $runs runs of the command.
measure() {
  local i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null 2>&1
    cat "$work/time.out"
  done | awk '{ t[NR] = $1; m[NR] = $2 }
    function median(a, n,   i, j, x) {
      for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END { printf "%.3f %d\n", median(t, NR), median(m, NR) }'
}

counts=$("$work/load" "$work/big")
info=$((16#$(readelf -S -W "$work/big" | awk '{ for (i = 1; i < NF; i++) if ($i == ".debug_info") print $(i + 4) }')))
read -r l_time l_mem < <(measure "$work/load" "$work/big")
read -r d_time d_mem < <(measure llvm-dwarfdump --debug-info "$work/big")
awk -v runs="$runs" -v fn="$functions" -v info="$info" -v counts="$counts" \
    -v lt="$l_time" -v lm="$l_mem" -v dt="$d_time" -v dm="$d_mem" 'BEGIN {
  printf "medians of %d runs\n", runs
  printf "image: %d functions, %.1f MB .debug_info\n", fn, info / 1e6
  printf "  tables         %8.3f s %10d KB  (%s)\n", lt, lm, counts
  printf "  llvm-dwarfdump %8.3f s %10d KB\n", dt, dm
}'
