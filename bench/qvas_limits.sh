#!/usr/bin/env bash
# Runs qv-as on generated hostile and huge sources that are too big for the
# test suite, and prints what each run did: exit status, first message,
# wall time and peak memory.
#
#   bench/qvas_limits.sh [QV_AS]      (default: build/src/qvas/qv-as)
#
#   10M bad lines, 1 GB      status 255  26.07 s   344956 KB  badlines.s:1:1: error: junk at end of line, ...
#                            10000000 message lines
#
# The cases: 16,777,217 common symbols with a relocation against the last
# (an error, the index does not fit r_info; this one needs about 8.5 GB and
# two minutes); ten million bad lines under a 1 GB address-space limit
# (every message printed, no out-of-memory); 40,000 sections (linear time);
# 65,281 section headers (an error); a 40-level alias bomb (stopped at the
# 1 MiB line bound).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
qvas=${1:-$root/build/src/qvas/qv-as}
[ -x "$qvas" ] || { echo "no qv-as at $qvas (build it first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gen() {  # gen NAME PYTHON-CODE: writes $work/NAME.s through f.write
  python3 -c "
import sys
with open(sys.argv[1], 'w') as f:
$2" "$work/$1.s"
}

run() {  # run LABEL NAME [ULIMIT-KB]
  local label=$1 name=$2 limit=${3:-unlimited} status=0
  (cd "$work" && ulimit -v "$limit" && /usr/bin/time -f "%e %M" -o "$name.time" "$qvas" "$name.s" \
     >"$name.out" 2>"$name.err") || status=$?
  read -r secs kb < <(tail -n 1 "$work/$name.time") || true
  local first; first=$(grep -v "^Command " "$work/$name.err" | head -n 1 || true)
  printf '%-24s status %-3s %6.2f s %8s KB  %s\n' "$label" "$status" "$secs" "$kb" "${first:0:100}"
  printf '%-24s %s message lines\n' "" "$(grep -vc '^Command ' "$work/$name.err" || true)"
  rm -f "$work/$name.s" "$work/$name.o"
}

gen symbols "
  n = (1 << 24) + 1
  for i in range(n): f.write('.comm s%d,1\n' % i)
  f.write('.data\n.long s%d\n' % (n - 1))"
run "symbols past 2^24" symbols

gen badlines "
  f.write('bad line\n' * 10000000)"
run "10M bad lines, 1 GB" badlines 1000000

gen sections "
  for i in range(40000): f.write('.section s%d, \"a\"\n.byte 1\n' % i)"
run "40,000 sections" sections

gen headers "
  for i in range(65274): f.write('.section s%d, \"a\"\n' % i)"
run "65,281 section headers" headers

gen aliases "
  f.write('.alias A0 1\n')
  for i in range(1, 41): f.write('.alias A%d A%d+A%d\n' % (i, i - 1, i - 1))
  f.write('.long A40\n')"
run "alias bomb, 40 levels" aliases
