#!/usr/bin/env bash
# Benchmarks qv-as against the host's GNU assembler (as --32) on the source
# shapes of bench/gen_sources.py:
#
#   a  numbers, labels, .globl        b  label differences, sym + n
#   c  strings and byte lists         d  mixed sections, .align, .space, .comm, .set
#   e  D6 paragraphs, against as many lines of i386 instructions for GNU as
#
#   bench/qvas_bench.sh [RUNS] [LINES] [SEED] [SHAPES]
#                       (default 5 runs, 1000000 lines, seed 2024, "a b c d e")
#   QVAS=path/to/qv-as bench/qvas_bench.sh ...   measures that binary instead
#
# Builds qv-as in Release mode in a temporary folder outside the source tree,
# writes the sources and checks that both assemblers take them without a
# message (all shapes at once, in parallel), then runs each shape's two
# commands in turn RUNS times, one shape after the other, so that a change of
# the machine's load meets both sides alike. Printed are the medians of each
# side's CPU time (user + system) and peak memory, and the medians of the
# run-by-run ratios qv-as / GNU as (for e, CPU time per line, as the sources
# differ), e.g.
#
#   shape  lines     qv-as s   qv-as KB     as s      as KB    cpu  memory
#   a      1000000     1.140      52700    1.830      80700   0.62    0.65
set -euo pipefail

runs=${1:-5}
lines=${2:-1000000}
seed=${3:-2024}
shapes=${4:-a b c d e}
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in /usr/bin/time as python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${QVAS:-}" ]; then
  qvas=$QVAS
else
  cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build" --target qv-as -j"$(nproc)" >/dev/null
  qvas=$work/build/src/qvas/qv-as
fi

# The GNU as source of a shape.
gas_source() { if [ "$1" = e ]; then echo "$work/i386.s"; else echo "$work/$1.s"; fi; }

pids=()
for shape in $shapes; do
  python3 "$root/bench/gen_sources.py" "$shape" "$lines" "$work/$shape.s" "$seed" & pids+=($!)
  if [ "$shape" = e ]; then
    python3 "$root/bench/gen_sources.py" i386 "$lines" "$work/i386.s" "$seed" & pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

# Both assemblers must take their sources without a single message.
check_silent() {
  local name=$1 log=$2; shift 2
  if ! "$@" >"$log" 2>&1 || [ -s "$log" ]; then
    echo "$name does not assemble the source cleanly:" >&2
    head -5 "$log" >&2
    return 1
  fi
}
pids=()
for shape in $shapes; do
  check_silent "qv-as ($shape)" "$work/$shape.qlog" "$qvas" -o "$work/$shape.q.o" "$work/$shape.s" & pids+=($!)
  check_silent "GNU as ($shape)" "$work/$shape.glog" as --32 -o "$work/$shape.g.o" "$(gas_source "$shape")" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# Prints "<CPU seconds> <KB>" of one run of the command.
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/time.out"
}

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf 'medians of %d runs, seed %s; qv-as and GNU as run in turn\n' "$runs" "$seed"
printf '%-6s %-9s %8s %10s %8s %10s %6s %7s\n' shape lines "qv-as s" "qv-as KB" "as s" "as KB" cpu memory
for shape in $shapes; do
  src=$work/$shape.s gas_src=$(gas_source "$shape")
  qn=$(wc -l <"$src") gn=$(wc -l <"$gas_src")
  : >"$work/runs"
  for ((i = 0; i < runs; i++)); do
    read -r qt qm < <(measure "$qvas" -o "$work/q.o" "$src")
    read -r gt gm < <(measure as --32 -o "$work/g.o" "$gas_src")
    echo "$qt $qm $gt $gm" >>"$work/runs"
  done
  qt=$(awk '{ print $1 }' "$work/runs" | median) qm=$(awk '{ print $2 }' "$work/runs" | median)
  gt=$(awk '{ print $3 }' "$work/runs" | median) gm=$(awk '{ print $4 }' "$work/runs" | median)
  # Per line for e, whose two sources differ; a run of 0.00 s counts as 0.01.
  cpu=$(awk -v qn="$qn" -v gn="$gn" -v e="$([ "$shape" = e ] && echo 1 || echo 0)" '{
      q = $1 > 0 ? $1 : 0.01; g = $3 > 0 ? $3 : 0.01
      print e ? (q / qn) / (g / gn) : q / g }' "$work/runs" | median)
  mem=$(awk '{ print $2 / $4 }' "$work/runs" | median)
  printf '%-6s %-9d %8.3f %10.0f %8.3f %10.0f %6.2f %7.2f\n' "$shape" "$qn" "$qt" "$qm" "$gt" "$gm" "$cpu" "$mem"
done
