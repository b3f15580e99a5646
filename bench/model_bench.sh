#!/usr/bin/env bash
# Benchmarks the D6 model: long loop images run in the model thread.
#
#   bench/model_bench.sh [ITERATIONS] [RUNS]     (default 10000000 iterations, 5 runs)
#
# Builds the benchmark program in Release mode in build-bench-release/ and
# runs two loops ITERATIONS times each, trace and statistics off, no flags
# set, polled through the debug port: first a 20-command paragraph reading
# and writing data memory ("memory"), then the loop paragraph of
# examples/sum.s (13 commands). Each prints its runs and the medians of
# speed and CPU time per command (the figure to trust on a loaded machine);
# the last line is the sum loop's median speed, e.g.
#
#   sum run 1: model: 61.3 million commands per second (130000006 commands, 2.121 s, 16.1 ns CPU per command)
#   ...
#   sum loop: median 16.2 ns CPU per command
#   model: 61.3 million commands per second
set -euo pipefail

iterations=${1:-10000000}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-release

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qvmodel_bench -j4 >/dev/null
bench=$build/bench/qvmodel_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs one loop RUNS times; leaves its median speed in $work/<loop>.median.
measure() {
  local loop=$1 line
  for ((i = 1; i <= runs; i++)); do
    line=$("$bench" "$iterations" "$work" "$loop")
    echo "$loop run $i: $line"
    echo "$line" | awk '{ print $2 }' >>"$work/$loop.speeds"
    echo "$line" | sed 's/.*, \([0-9.]*\) ns CPU per command.*/\1/' >>"$work/$loop.cpu"
  done
  echo "$loop loop: median $(median "$work/$loop.cpu") ns CPU per command"
  median "$work/$loop.speeds" >"$work/$loop.median"
}

measure memory
echo "model (memory loop): $(cat "$work/memory.median") million commands per second"
measure sum
echo "model: $(cat "$work/sum.median") million commands per second"
