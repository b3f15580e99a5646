#!/usr/bin/env bash
# Benchmarks qv-ld against the host's linkers, GNU ld (ld.bfd), gold and lld,
# which link i386 twins of the same generated sources (bench/gen_link.py,
# assembled with `as --32`) with the same script:
#
#   bench/qvld_bench.sh [RUNS] [SHAPE ...]   (default 5 runs, every shape)
#
#   objects  2000 objects of 40 global data labels (360k relocations)
#   archive  the same, the upper half taken from an archive (-L. -lbench)
#   tiny     8000 objects of 4 global data labels
#   big      20 objects of 4000 global data labels
#   sections     2 objects with a section per function (.text.f*):
#                10,000 orphan output sections
#   sections100k 4 such objects: 100,000 orphan output sections
#   members      one object that needs every member of an archive of
#                50,000 members of one global word each (-L. -lmembers)
#
# The script is the built-in one of qv-ld, given to every linker.
#
# qv-ld and qv-as are built in Release mode in a temporary folder, the
# sources assembled in parallel. Each linker runs once untimed (which also
# checks that it links), then RUNS times, the linkers in turn. Printed are
# the medians of CPU time (user + system) and peak memory, and qv-ld's
# ratios to each other linker (below 1: qv-ld uses less), e.g.
#
#   shape        linker    cpu s      MB  qv-ld/linker cpu  memory
#   objects      qv-ld      0.52    42.9
#   objects      ld.bfd     1.45   147.1                0.36    0.29
set -euo pipefail

runs=${1:-5}
shift || true
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(objects archive tiny big sections sections100k members)
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}  # parallel build and assembly

for tool in /usr/bin/time as ar python3 cmake xargs; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see scripts/install-deps.sh)" >&2; exit 1; }
done
peers=()
for l in ld.bfd ld.gold ld.lld; do
  if command -v "$l" >/dev/null; then peers+=("$l"); else echo "note: $l not found, left out" >&2; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=$work/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv-as qv-ld -j"$jobs" >/dev/null
qvas=$build/src/qvas/qv-as
qvld=$build/src/qvld/qv-ld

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

# assemble DIR: each name read from stdin, DIR/src/NAME.s, assembled into
# DIR/d6/NAME.o (qv-as) and DIR/x86/NAME.o (as --32) in parallel; any
# message from either assembler stops the bench.
assemble() {
  local dir=$1
  mkdir -p "$dir/d6" "$dir/x86"
  xargs -P "$jobs" -n 64 sh -c '
    dir=$1 qvas=$2; shift 2
    for f; do
      "$qvas" -o "$dir/d6/$f.o" "$dir/src/$f.s" 2>&1 && as --32 -o "$dir/x86/$f.o" "$dir/src/$f.s" 2>&1 ||
        echo "$f.s does not assemble"
    done' sh "$dir" "$qvas" > "$dir/assemble.log"
  if [ -s "$dir/assemble.log" ]; then head -5 "$dir/assemble.log" >&2; exit 1; fi
}

# make_inputs DIR N LABELS [FUNCTIONS]: DIR/d6/f<i>.o and DIR/x86/f<i>.o.
make_inputs() {
  local dir=$1 n=$2 labels=$3 functions=${4:-0}
  python3 "$root/bench/gen_link.py" "$n" "$dir/src" "$labels" 20261216 "$functions"
  seq -f "f%g" 0 $((n - 1)) | assemble "$dir"
  seq -f "f%g.o" 0 $((n - 1)) > "$dir/d6/all.txt"
  seq -f "f%g.o" 0 $((n / 2 - 1)) > "$dir/d6/lo.txt"
  for arch in d6 x86; do
    (cd "$dir/$arch" && seq -f "f%g.o" $((n / 2)) $((n - 1)) | xargs ar rcs libbench.a)
  done
}

# make_members DIR N: DIR/d6 and DIR/x86, each with use.o and the archive
# libmembers.a of m0.o .. m<N-1>.o.
make_members() {
  local dir=$1 n=$2
  python3 "$root/bench/gen_link.py" members "$n" "$dir/src"
  { seq -f "m%g" 0 $((n - 1)); echo use; } | assemble "$dir"
  for arch in d6 x86; do
    (cd "$dir/$arch" && seq -f "m%g.o" 0 $((n - 1)) > members.txt && ar rcs libmembers.a @members.txt)
  done
}

# link_command SHAPE_DIR ARCHIVE LINKER: the command line, run in the
# shape's d6 or x86 folder; every linker gets the names on its command line.
link_command() {
  local dir=$1 archive=$2 linker=$3 inputs
  case $archive in
    yes) inputs="$(tr '\n' ' ' < "$dir/d6/lo.txt") -L. -lbench" ;;
    members) inputs="use.o -L. -lmembers" ;;
    *) inputs=$(tr '\n' ' ' < "$dir/d6/all.txt") ;;
  esac
  if [ "$linker" = qv-ld ]; then
    echo "cd $dir/d6 && $qvld -T $work/same.ld -o out.bin $inputs"
  else
    echo "cd $dir/x86 && $linker -m elf_i386 -nostdlib -T $work/same.ld -o out.$linker $inputs"
  fi
}

. "$root/bench/bench_timing.sh"

printf 'medians of %d runs; the linkers run in turn\n' "$runs"
printf '%-12s %-8s %7s %8s  %s\n' shape linker "cpu s" MB "qv-ld/linker cpu  memory"
for shape in "${shapes[@]}"; do
  case $shape in
    objects) dir=$work/n2000 n=2000 labels=40 functions=0 archive=no ;;
    archive) dir=$work/n2000 n=2000 labels=40 functions=0 archive=yes ;;
    tiny) dir=$work/tiny n=8000 labels=4 functions=0 archive=no ;;
    big) dir=$work/big n=20 labels=4000 functions=0 archive=no ;;
    sections) dir=$work/sections n=2 labels=4 functions=5000 archive=no ;;
    sections100k) dir=$work/sections100k n=4 labels=4 functions=25000 archive=no ;;
    members) dir=$work/members n=50000 archive=members ;;
    *) echo "unknown shape '$shape' (objects, archive, tiny, big, sections, sections100k, members)" >&2; exit 1 ;;
  esac
  if [ ! -d "$dir" ]; then
    if [ "$archive" = members ]; then make_members "$dir" "$n"; else make_inputs "$dir" "$n" "$labels" "$functions"; fi
  fi
  linkers=(qv-ld "${peers[@]}")
  declare -A cmd=()
  for l in "${linkers[@]}"; do
    cmd[$l]=$(link_command "$dir" "$archive" "$l")
    : > "$work/$l.times"
    time_once "$work/warmup" bash -c "${cmd[$l]}"
  done
  for ((r = 0; r < runs; r++)); do
    for l in "${linkers[@]}"; do time_once "$work/$l.times" bash -c "${cmd[$l]}"; done
  done
  read -r qt qm < <(medians "$work/qv-ld.times")
  printf '%-12s %-8s %7.2f %8.1f\n' "$shape" qv-ld "$qt" "$(awk -v m="$qm" 'BEGIN { print m / 1024 }')"
  for l in "${peers[@]}"; do
    read -r t m < <(medians "$work/$l.times")
    awk -v s="$shape" -v l="$l" -v t="$t" -v m="$m" -v qt="$qt" -v qm="$qm" 'BEGIN {
      printf "%-12s %-8s %7.2f %8.1f  %18.2f %7.2f\n", s, l, t, m / 1024, (t > 0 ? qt / t : 0), (m > 0 ? qm / m : 0) }'
  done
  unset cmd
done
