#!/usr/bin/env bash
# Installs the Debian packages, builds the toolchain quietly (qv-as, qv-ld,
# qv-dbg and the IDE library libqvdbg.so) and assembles the bundled example
# examples/sum.s, then shows what came out: the object's
# sections, symbols and relocations, its line table and the text images of
# program and data memory; then links it with qv-ld's built-in script (-M -t)
# and shows the link map, the image's segments and sections and its text images;
# last it debugs the image in qv-dbg, typed through a pseudo-terminal
# (tests/debugger/dbg_session.py sends each line once the output has settled).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's own output goes to the log (shown only when the build fails);
# the terminal gets its progress, program by program: a line at every tenth
# of the way, and at least one every 20 seconds.
build() {
  cmake -S . -B build || return
  for target in qv-as qv-ld qv-dbg qvdbg; do
    echo "== ${target/#qvdbg/libqvdbg.so}"
    cmake --build build -j"$(nproc)" --target "$target" || return
  done
}
progress() {
  local line part="" program="cmake" percent=0 shown=0 said=$SECONDS status
  while :; do
    IFS= read -r -t 5 line && status=0 || status=$?
    if ((status > 128)); then
      part+=$line  # timed out within a line: the rest comes later
    else
      line=$part$line part=""
      [ -n "$line" ] && printf '%s\n' "$line" >>"$log"
      ((status == 0)) || break  # the build's output has ended
      if [[ $line =~ ^==\ (.*) ]]; then program=${BASH_REMATCH[1]} percent=0 shown=0; fi
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then percent=${BASH_REMATCH[1]}; fi
    fi
    if ((percent >= shown + 10 || SECONDS - said >= 20)); then
      shown=$percent said=$SECONDS
      printf '  %-11s %3d%% after %d s\n' "$program" "$percent" $((SECONDS - start))
    fi
  done
}
echo "building qv-as, qv-ld, qv-dbg and libqvdbg.so in build/: about 4 minutes the first time on 8 cores" \
     "(longer on fewer), seconds after that"
start=$SECONDS
if ! build 2>&1 | progress; then
  cat "$log" >&2
  echo "the build failed" >&2
  exit 1
fi
echo "built in $((SECONDS - start)) s"
echo "qv-as: build/src/qvas/qv-as"
echo "qv-ld: build/src/qvld/qv-ld"
echo "qv-dbg: build/dbg/debugger/qv-dbg"
echo "libqvdbg.so: build/dbg/plugin/libqvdbg.so"

out=build/example
mkdir -p "$out"
src=$(pwd)/examples/sum.s
(cd "$out" && ../src/qvas/qv-as -t -o sum.o "$src")
echo
echo "== $out/sum.o (qv-as -t -o sum.o examples/sum.s): sections, symbols, relocations"
echo "note: the host's readelf does not know the D6 (machine number 0x8200); it shows relocation type 3, R_VOSTREL_32, as \"unrecognized: 3\""
readelf -S -s -r -W "$out/sum.o" 2>/dev/null | grep -v -e '^Key to Flags' -e '^  [A-Za-z] (' || true
echo "== line table (addresses are offsets in .text)"
readelf --debug-dump=decodedline "$out/sum.o" 2>/dev/null | sed -n '/^File name/,$p' | sed '/^$/d'
echo "== $out/tcom.ipm.txt (program memory)"
cat "$out/tcom.ipm.txt"; echo
echo "== $out/tcom.idm.txt (data memory)"
cat "$out/tcom.idm.txt"; echo
(cd "$out" && ../src/qvld/qv-ld -M -t -o sum.bin sum.o > sum.map)
echo "== $out/sum.map (link map)"
cat "$out/sum.map"
echo "== $out/sum.bin: segments and sections"
readelf -lS -W "$out/sum.bin"
echo "== $out/tcom.ipm.txt (linked program memory)"
cat "$out/tcom.ipm.txt"; echo
echo "== $out/tcom.idm.txt (linked data memory)"
cat "$out/tcom.idm.txt"; echo
echo "== qv-dbg $out/sum.bin: b 24, c, p #7, n, p #7, q (#7 is GPR0, the running total)"
lines=("b 24" "c" "p #7" "n" "p #7" "q")
args=()
for line in "${lines[@]}"; do args+=(--line "$line"); done
if ! (cd "$out" && python3 ../../tests/debugger/dbg_session.py "${args[@]}" \
        -- ../dbg/debugger/qv-dbg sum.bin 2>/dev/null); then
  # A chroot without /dev/pts has no pseudo-terminal: a pipe, a line a second.
  echo "(no pseudo-terminal here: the lines go through a pipe instead)"
  (cd "$out" && for line in "${lines[@]}"; do echo "$line"; sleep 1; done |
     ../dbg/debugger/qv-dbg sum.bin)
fi
