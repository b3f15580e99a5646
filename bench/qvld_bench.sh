#!/usr/bin/env bash
# Benchmarks qv-ld against the host's linkers (GNU ld, gold, lld as i386
# links of the same sources) on N generated objects (bench/gen_link.py),
# linked once as N objects and once with the upper half in an archive:
#
#   bench/qvld_bench.sh [N] [RUNS] [LABELS]   (default 2000 objects, 5 runs,
#                                              40 data labels an object)
#
# Other shapes: `qvld_bench.sh 20 5 4000` (few big objects), `qvld_bench.sh
# 8000 5 4` (many tiny ones).
#
# Every linker takes the same script (qv-ld's built-in one). The runs are
# interleaved; printed are the median wall time and peak memory of each
# linker and the ratios of qv-ld to GNU ld, e.g.
#
#   link     linker   s       MB     
#   objects  qv-ld    1.10    90.1
#   objects  ld       2.60    151.0   qv-ld/ld time 0.42 memory 0.60
set -euo pipefail

n=${1:-2000}
runs=${2:-5}
labels=${3:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-release

for tool in /usr/bin/time as ld ar python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv-as qv-ld -j4 >/dev/null
qvas=$build/src/qvas/qv-as
qvld=$build/src/qvld/qv-ld

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/gen_link.py" "$n" "$work/src" "$labels"
mkdir -p "$work/d6" "$work/x86"
cat > "$work/same.ld" <<'LD'
SECTIONS
{
 .text 0 : { *(.text) }
 .data ALIGN(8) : { *(.data) *(.bss) }
 .debug_info      0 : { *(.debug_info) }
 .debug_line      0 : { *(.debug_line) }
 .debug_abbrev    0 : { *(.debug_abbrev) }
}
LD
half=$((n / 2))
for ((i = 0; i < n; i++)); do
  msg=$("$qvas" -o "$work/d6/f$i.o" "$work/src/f$i.s" 2>&1; as --32 -o "$work/x86/f$i.o" "$work/src/f$i.s" 2>&1)
  [ -z "$msg" ] || { echo "f$i.s: $msg" >&2; exit 1; }
done
for arch in d6 x86; do
  # Name lists by seq, not `ls | head`: a pipe cut short fails under pipefail.
  (cd "$work/$arch" && seq -f "f%g.o" 0 $((half - 1)) > lo.txt && seq -f "f%g.o" "$half" $((n - 1)) > hi.txt &&
   ar rcs libbench.a $(cat hi.txt))
done

linkers=(qv-ld)
declare -A cmd_objects cmd_archive
cmd_objects[qv-ld]="cd $work/d6 && $qvld -T ../same.ld -o out.bin $(seq -s " " -f f%g.o 0 $((n - 1)))"
cmd_archive[qv-ld]="cd $work/d6 && $qvld -T ../same.ld -o out.bin \$(cat lo.txt) -L. -lbench"
for l in ld ld.gold ld.lld; do
  command -v "$l" >/dev/null || continue
  linkers+=("$l")
  cmd_objects[$l]="cd $work/x86 && $l -m elf_i386 -nostdlib -T ../same.ld -o out.$l $(seq -s " " -f f%g.o 0 $((n - 1)))"
  cmd_archive[$l]="cd $work/x86 && $l -m elf_i386 -nostdlib -T ../same.ld -o out.$l \$(cat lo.txt) -L. -lbench"
done

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

printf "%-8s %-8s %-7s %-8s\n" link linker s MB
for kind in objects archive; do
  declare -A times=() mems=()
  for ((r = 0; r < runs; r++)); do
    for l in "${linkers[@]}"; do
      if [ "$kind" = objects ]; then c=${cmd_objects[$l]}; else c=${cmd_archive[$l]}; fi
      /usr/bin/time -f "%e %M" -o "$work/time.txt" bash -c "$c" >/dev/null 2>"$work/err.txt" ||
        { echo "$l failed: $(head -3 "$work/err.txt")" >&2; exit 1; }
      read -r t m < "$work/time.txt"
      times[$l]+="$t "; mems[$l]+="$m "
    done
  done
  for l in "${linkers[@]}"; do
    t=$(echo ${times[$l]} | tr ' ' '\n' | median)
    m=$(echo ${mems[$l]} | tr ' ' '\n' | median)
    line=$(printf "%-8s %-8s %-7.2f %-8.1f" "$kind" "$l" "$t" "$(echo "$m / 1024" | bc -l)")
    if [ "$l" = qv-ld ]; then qt=$t; qm=$m; echo "$line"; continue; fi
    echo "$line  qv-ld/$l time $(echo "$qt / $t" | bc -l | xargs printf %.2f) memory $(echo "$qm / $m" | bc -l | xargs printf %.2f)"
  done
  unset times mems
done
