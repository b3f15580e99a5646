#!/usr/bin/env bash
# Benchmarks the D6 model against a plain switch-dispatch interpreter of the
# same loop, and qv-dbg against the bare model.
#
#   bench/model_bench.sh [ITERATIONS] [RUNS]     (default 10000000 iterations, 5 runs)
#
# Builds qvmodel_bench, switch_bench and qv-dbg in Release mode in a
# temporary folder, then runs, RUNS times and interleaved:
#   model    the loop paragraph of examples/sum.s (13 commands a round) in
#            the model thread, trace and statistics off, polled through the
#            debug port (qvmodel_bench sum);
#   switch   the same 13-command loop in a 3-operand register machine with a
#            switch dispatch (switch_bench);
#   qv-dbg   the model's image under qv-dbg: "c" from a pipe, to the end;
#   memory   a 20-command paragraph reading and writing data memory each
#            round, in the model (qvmodel_bench memory).
# It prints each run, then the medians of CPU time (user + system) per
# command and of peak memory, and the ratios model/switch and qv-dbg/model:
#
#   program   ns CPU/command MB
#   model     2.50           5.50
#   switch    1.27           2.90
#   qv-dbg    3.15           5.70
#   memory    3.77           5.50
#   model/switch CPU: 1.97
#   qv-dbg/model CPU: 1.26
#
#   model/switch memory: 1.90
#   qv-dbg/model memory: 1.04
#
# qv-dbg's CPU figure is its whole process (start, image load and end
# included: about 0.06 s); the model and the switch machine count the CPU
# time of their process from the run's start to its end.
set -euo pipefail

iterations=${1:-10000000}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qvmodel_bench switch_bench qv-dbg -j4 >/dev/null
model=$build/bench/qvmodel_bench
switch=$build/bench/switch_bench
dbg=$build/dbg/debugger/qv-dbg

# Commands each program executes: what the loops' builders count.
sum_commands=$((13 * iterations + 6))

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed NAME COMMANDS PROGRAM...: runs it under /usr/bin/time; appends its
# CPU time per command (its own figure when it prints one, else the whole
# process's) and its peak memory to $work/NAME.cpu and $work/NAME.mb.
timed() {
  local name=$1 commands=$2 out cpu
  shift 2
  out=$(/usr/bin/time -f "time %U %S %M" "$@" 2>&1) || { echo "$name failed:" >&2; echo "$out" >&2; exit 1; }
  cpu=$(echo "$out" | sed -n 's/.* \([0-9.]*\) ns CPU per command.*/\1/p')
  if [ -z "$cpu" ]; then
    cpu=$(echo "$out" | awk -v n="$commands" '/^time / { printf "%.3f", ($2 + $3) / n * 1e9 }')
  fi
  echo "$cpu" >>"$work/$name.cpu"
  echo "$out" | awk '/^time / { printf "%.1f\n", $4 / 1024 }' >>"$work/$name.mb"
  printf ' %s %s' "$name" "$cpu"
}

for ((i = 1; i <= runs; i++)); do
  printf 'run %d (ns CPU per command):' "$i"
  timed model "$sum_commands" "$model" "$iterations" "$work" sum
  timed switch "$sum_commands" "$switch" "$iterations"
  timed qv-dbg "$sum_commands" sh -c 'printf "c\n" | "$1" "$2" >/dev/null' sh "$dbg" "$work/model_bench.bin"
  timed memory 0 "$model" "$iterations" "$work" memory
  echo
done

printf '%-9s %-14s %s\n' program "ns CPU/command" MB
for name in model switch qv-dbg memory; do
  printf '%-9s %-14s %s\n' "$name" "$(median "$work/$name.cpu")" "$(median "$work/$name.mb")"
done
# ratio A B WHAT: the median of A's figures over B's (WHAT: cpu or mb).
ratio() { awk -v a="$(median "$work/$1.$3")" -v b="$(median "$work/$2.$3")" 'BEGIN { printf "%.2f", a / b }'; }
echo "model/switch CPU: $(ratio model switch cpu)"
echo "qv-dbg/model CPU: $(ratio qv-dbg model cpu)"
echo "model/switch memory: $(ratio model switch mb)"
echo "qv-dbg/model memory: $(ratio qv-dbg model mb)"
