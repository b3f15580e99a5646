#!/usr/bin/env bash
# Benchmarks the D6 model: a long loop image run in the model thread.
#
#   bench/model_bench.sh [ITERATIONS] [RUNS]     (default 10000000 iterations, 5 runs)
#
# Builds the benchmark program in Release mode in build-bench-release/, runs
# the loop paragraph of examples/sum.s ITERATIONS times (13 commands each),
# trace and statistics off, no flags set, polled through the debug port, and
# ends with the median speed of the runs, e.g.
#
#   run 1: model: 61.3 million commands per second (130000006 commands, 2.121 s)
#   ...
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
for ((i = 1; i <= runs; i++)); do
  line=$("$bench" "$iterations" "$work")
  echo "run $i: $line"
  echo "$line" | awk '{ print $2 }' >>"$work/speeds"
done
sort -n "$work/speeds" | awk '{ v[NR] = $1 }
  END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "model: %.1f million commands per second\n", m }'
