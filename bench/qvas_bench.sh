#!/usr/bin/env bash
# Benchmarks qv-as against the host's GNU assembler (as --32) on five shapes
# of source, each one million lines or more, generated with a fixed seed:
#
#   a  numbers, labels, .globl        b  label differences, sym + n
#   c  strings and byte lists         d  mixed sections, .align, .space, .comm, .set
#   e  D6 paragraphs, against as many lines of i386 instructions for GNU as
#
#   bench/qvas_bench.sh [RUNS]        (default 5 runs of each command)
#
# Builds qv-as in Release mode in build-bench-release/, checks that each
# source assembles without a message, runs the two assemblers in turn RUNS
# times per shape, and prints the median wall time and peak memory of each
# with the ratios qv-as / GNU as (for e, lines per second GNU as / qv-as, so
# that below 1 is faster everywhere), e.g.
#
#   shape  lines     qv-as s   qv-as KB     as s      as KB   time  memory
#   a      1000000     0.540      52580    0.540      80640   1.00    0.65
#   e      999993      0.900     305000    0.880      72700   1.02    4.20
#   e: qv-as 1111103 lines/s, GNU as (i386) 1136355 lines/s
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-release
lines=1000000

for tool in /usr/bin/time as python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv-as -j"$(nproc)" >/dev/null
qvas=$build/src/qvas/qv-as

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both assemblers must take their sources without a single message.
check_silent() {
  local name=$1; shift
  if ! "$@" >"$work/check.log" 2>&1 || [ -s "$work/check.log" ]; then
    echo "$name does not assemble the source cleanly:" >&2
    head -5 "$work/check.log" >&2
    exit 1
  fi
}

# Appends "<seconds> <KB>" of one run of the command to $1.
time_once() {
  local out=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null 2>&1
  cat "$work/time.out" >>"$out"
}

# Prints "<median seconds> <median KB>" of the lines of $1.
medians() {
  awk '{ t[NR] = $1; m[NR] = $2 }
    function median(a, n,   i, j, x) {
      for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END { printf "%.3f %d\n", median(t, NR), median(m, NR) }' "$1"
}

printf 'medians of %d runs; qv-as and GNU as run in turn\n' "$runs"
printf '%-6s %-9s %8s %10s %8s %10s %6s %7s\n' shape lines "qv-as s" "qv-as KB" "as s" "as KB" time memory
for shape in a b c d e; do
  src=$work/$shape.s gas_src=$work/$shape.s
  python3 "$root/bench/gen_sources.py" "$shape" "$lines" "$src"
  if [ "$shape" = e ]; then
    gas_src=$work/i386.s
    python3 "$root/bench/gen_sources.py" i386 "$lines" "$gas_src"
  fi
  check_silent "qv-as ($shape)" "$qvas" -o "$work/q.o" "$src"
  check_silent "GNU as ($shape)" as --32 -o "$work/g.o" "$gas_src"
  : >"$work/q.times"; : >"$work/g.times"
  for ((i = 0; i < runs; i++)); do
    time_once "$work/q.times" "$qvas" -o "$work/q.o" "$src"
    time_once "$work/g.times" as --32 -o "$work/g.o" "$gas_src"
  done
  read -r qt qm < <(medians "$work/q.times")
  read -r gt gm < <(medians "$work/g.times")
  count=$(wc -l <"$src")
  awk -v s="$shape" -v n="$count" -v gn="$(wc -l <"$gas_src")" -v qt="$qt" -v qm="$qm" -v gt="$gt" -v gm="$gm" 'BEGIN {
    # For e the time ratio compares lines per second (the sources differ).
    if (s == "e") tr = gt > 0 && qt > 0 ? (gn / gt) / (n / qt) : 0
    else tr = gt > 0 ? qt / gt : 0
    printf "%-6s %-9d %8.3f %10d %8.3f %10d %6.2f %7.2f\n", s, n, qt, qm, gt, gm, tr, (gm > 0 ? qm / gm : 0)
    if (s == "e" && qt > 0 && gt > 0)
      printf "e: qv-as %d lines/s, GNU as (i386) %d lines/s\n", n / qt, gn / gt
  }'
done
