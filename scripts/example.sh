#!/usr/bin/env bash
# Installs the Debian packages, builds the toolchain and assembles the bundled
# example examples/sum.s, then shows what came out: the object's sections,
# symbols and relocations, its line table and the text images of program and
# data memory; then links it with qv-ld's built-in script (-M -t) and shows
# the link map, the image's segments and sections and its text images.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target qv-as qv-ld
out=build/example
mkdir -p "$out"
src=$(pwd)/examples/sum.s
(cd "$out" && ../src/qvas/qv-as -t -o sum.o "$src")
echo "== $out/sum.o: sections, symbols, relocations"
readelf -S -s -r -W "$out/sum.o" 2>/dev/null
echo "== line table"
llvm-dwarfdump --debug-line "$out/sum.o" | sed -n '/^Address/,$p'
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
