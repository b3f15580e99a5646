#!/usr/bin/env bash
# Benchmarks the loading of qv-dbg's debug tables against llvm-dwarfdump
# reading the same image:
#
#   bench/dwarf_bench.sh [RUNS] [SHAPE ...]   (default 5 runs, every shape)
#
#   c-source         a C source of 4000 functions (two parameters, a local,
#                    a nested block with a local) and 20 globals of
#                    structure type per function, compiled and linked as
#                    32-bit DWARF 4 (2.9 MB of .debug_info)
#   shared-ranges    1,000 functions whose DW_AT_ranges name one list of
#                    10,000 pairs in .debug_ranges (an 88 KB image)
#   shared-rnglists  the same list in .debug_rnglists, DWARF 5 (75 KB)
#   tables           40,000 tables in .debug_rnglists and 40,000 functions
#                    naming each a list of the last one (1.6 MB)
#   line-files       a DWARF 5 line table of 100,000 distinct files (990 KB)
#   stmt-2000        2,000 labels with DW_AT_stmt_list of a table of 2,000
#                    rows (27 KB)
#   stmt-10000       the same, 10,000 x 10,000 (131 KB)
#   expr-type        1,000 variables of a type whose DW_AT_location is an
#                    expression of 100,000 operations (117 KB)
#   expr-type5       the same in DWARF 5
#   origins          1,000 variables naming through DW_AT_abstract_origin
#                    one variable whose location is such an expression
#                    (112 KB)
#   shared-loc       10,000 variables of structures whose member's
#                    DW_AT_data_member_location names one .debug_loc list of
#                    10,000 entries (430 KB)
#
# The hand-made shapes are the hostile images of the tests
# (tests/common/hostile_images.h, written by bench/dwarf_shapes.cpp). The
# debugger library is built in Release mode in a temporary folder. For each
# shape the tables (bench/dwarf_load_bench.cpp) and `llvm-dwarfdump
# --debug-info` (which reads every entry and prints each function's ranges;
# with --debug-line for the line-table shapes) run RUNS times in turn; printed are the medians of CPU time (user +
# system) and peak memory, and the tables' ratios to llvm-dwarfdump (below
# 1: the tables use less), e.g.
#
#   shape            reader            cpu s       MB  tables/llvm-dwarfdump cpu  memory
#   c-source         tables            0.610     57.0  (4928 KB image; units 1 code 4000 ...)
#   c-source         llvm-dwarfdump    0.390     57.8                       1.56    0.99
#   shared-ranges    tables            0.020      6.6  (86 KB image; units 1 code 1000 ...)
#   shared-ranges    llvm-dwarfdump    3.520     53.0                       0.01    0.12
set -euo pipefail

runs=${1:-5}
shift || true
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(c-source shared-ranges shared-rnglists tables line-files stmt-2000 stmt-10000
                                    expr-type expr-type5 origins shared-loc)
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in /usr/bin/time gcc ld g++ llvm-dwarfdump cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qvdebugger -j4 >/dev/null
g++ -std=c++17 -O2 -I"$root/dbg/debugger" "$root/bench/dwarf_load_bench.cpp" \
  "$build/dbg/debugger/libqvdebugger.a" -ldwarf -lelf -lz -o "$work/load"
g++ -std=c++17 -O2 -I"$root/tests/common" "$root/bench/dwarf_shapes.cpp" -lz -o "$work/shapes"

# make_image SHAPE: writes $work/SHAPE.bin.
make_image() {
  local image=$work/$1.bin functions=4000 f g
  case $1 in
    c-source)
      {
        echo "struct pair { int a; struct pair* next; double d; };"
        for ((f = 0; f < functions; f++)); do
          for ((g = 0; g < 20; g++)); do echo "struct pair g${f}_${g};"; done
          echo "int f$f(int x, int y) { int s = x + y; { int t = s * 2; s = t; } return s; }"
        done
      } >"$work/big.c"
      gcc -m32 -gdwarf-4 -O0 -c "$work/big.c" -o "$work/big.o"
      ld -m elf_i386 -e 0 -o "$image" "$work/big.o"
      ;;
    shared-ranges | shared-rnglists | tables | line-files | expr-type | expr-type5 | origins | shared-loc)
      "$work/shapes" "$1" "$image" ;;
    stmt-2000) "$work/shapes" stmt-entries "$image" 2000 2000 ;;
    stmt-10000) "$work/shapes" stmt-entries "$image" 10000 10000 ;;
    *) echo "no shape $1" >&2; exit 1 ;;
  esac
}

. "$root/bench/bench_timing.sh"

printf 'medians of %d runs; the readers run in turn\n' "$runs"
printf '%-16s %-15s %7s %8s  %s\n' shape reader "cpu s" MB "tables/llvm-dwarfdump cpu  memory"
for shape in "${shapes[@]}"; do
  make_image "$shape"
  image=$work/$shape.bin
  counts=$("$work/load" "$image")
  # The line-table shapes cost in their tables: llvm-dwarfdump reads those too.
  dump_sections=(--debug-info)
  case $shape in line-files | stmt-*) dump_sections+=(--debug-line) ;; esac
  rm -f "$work/tables.times" "$work/dump.times"
  for ((i = 0; i < runs; i++)); do
    time_once "$work/tables.times" "$work/load" "$image"
    time_once "$work/dump.times" llvm-dwarfdump "${dump_sections[@]}" "$image"
  done
  read -r t_cpu t_kb < <(medians "$work/tables.times")
  read -r d_cpu d_kb < <(medians "$work/dump.times")
  awk -v s="$shape" -v tc="$t_cpu" -v tk="$t_kb" -v dc="$d_cpu" -v dk="$d_kb" -v bytes="$(stat -c %s "$image")" \
      -v counts="$counts" 'BEGIN {
    printf "%-16s %-15s %7.3f %8.1f  (%.0f KB image; %s)\n", s, "tables", tc, tk / 1024, bytes / 1024, counts
    printf "%-16s %-15s %7.3f %8.1f  %25.2f %7.2f\n", s, "llvm-dwarfdump", dc, dk / 1024,
           (dc > 0 ? tc / dc : 0), tk / dk
  }'
done
