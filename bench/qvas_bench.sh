#!/usr/bin/env bash
# Benchmarks qv-as against the host's GNU assembler (as --32).
#
#   bench/qvas_bench.sh [RUNS]        (default 5 runs of each command)
#
# Builds qv-as in Release mode in build-bench-release/, writes a
# one-million-line source of data directives that both assemblers accept
# unchanged, and prints the median wall time and peak memory of each with the
# ratios qv-as / GNU as, e.g.
#
#   data source: 1000000 lines
#     qv-as        0.540 s      52580 KB
#     GNU as       0.540 s      80640 KB
#     qv-as/as      1.00 x time, 0.65 x memory
#   D6 source: 199996 lines
#     qv-as        0.210 s      86436 KB, 952361 lines/s
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-release
data_lines=1000000
d6_lines=200000

for tool in /usr/bin/time as python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv-as -j"$(nproc)" >/dev/null
qvas=$build/src/qvas/qv-as

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/gen_sources.py" data "$data_lines" "$work/data.s"
python3 "$root/bench/gen_sources.py" d6 "$d6_lines" "$work/d6.s"

# Both assemblers must take the shared source without a single message.
check_silent() {
  local name=$1; shift
  if ! "$@" >"$work/check.log" 2>&1 || [ -s "$work/check.log" ]; then
    echo "$name does not assemble the source cleanly:" >&2
    head -5 "$work/check.log" >&2
    exit 1
  fi
}
check_silent qv-as "$qvas" -o "$work/q.o" "$work/data.s"
check_silent "GNU as" as --32 -o "$work/g.o" "$work/data.s"
check_silent "qv-as (D6)" "$qvas" -o "$work/d.o" "$work/d6.s"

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

read -r q_time q_mem < <(measure "$qvas" -o "$work/q.o" "$work/data.s")
read -r g_time g_mem < <(measure as --32 -o "$work/g.o" "$work/data.s")
read -r d_time d_mem < <(measure "$qvas" -o "$work/d.o" "$work/d6.s")

awk -v runs="$runs" -v lines="$data_lines" -v qt="$q_time" -v qm="$q_mem" -v gt="$g_time" -v gm="$g_mem" \
    -v dl="$(wc -l <"$work/d6.s")" -v dt="$d_time" -v dm="$d_mem" 'BEGIN {
  printf "medians of %d runs\n", runs
  printf "data source: %d lines\n", lines
  printf "  qv-as     %8.3f s %10d KB\n", qt, qm
  printf "  GNU as    %8.3f s %10d KB\n", gt, gm
  printf "  qv-as/as  %8.2f x time, %.2f x memory\n", (gt > 0 ? qt / gt : 0), (gm > 0 ? qm / gm : 0)
  printf "D6 source: %d lines\n", dl
  printf "  qv-as     %8.3f s %10d KB, %d lines/s\n", dt, dm, (dt > 0 ? dl / dt : 0)
}'
