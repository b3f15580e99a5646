#!/usr/bin/env bash
# Checks that two qv-ld builds link alike: both link generated objects
# (bench/gen_link.py, several seeds and shapes, one of them with a section per
# function and per data item, whose sections become orphans, plain and with
# half of them in an archive, with the built-in script, a script of file
# patterns, one whose unquoted ".text*" the lexer cuts apart, one whose
# addresses name the sizes of later sections and one with a long chain of
# operators),
# with and without -M, -t and -r; their exit statuses, standard output and
# error, images and text images must be byte-identical, or differ only as a
# newer build may: a link the old build refused that the new one makes
# ("links only now"), or the new build's warning for a pattern the lexer
# cuts apart ("new warning"), everything else the same.
#
#   bench/qvld_compare.sh OLD_QV_LD NEW_QV_LD QV_AS [SEEDS]   (default seeds "1 2 3")
#
# Prints one line per difference and the counts; exits 1 when any differ
# otherwise.
set -euo pipefail

old=$(realpath "$1") new=$(realpath "$2") qvas=$(realpath "$3")
seeds=${4:-1 2 3}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/patterns.ld" <<'LD'
SECTIONS
{
 .text 0x100 : { "f1*.o"(.text) *(EXCLUDE_FILE("f2*.o") .text) }
 .text2 : { *(.text) }
 .data ALIGN(16) : { "*:f3*.o"(.data) "f?.o"(.data) *(.data) }
 .bss : { *(.bss) }
}
LD
cat > "$work/cut.ld" <<'LD'
SECTIONS { .text 0x1000 : { *(.text*) }  .data : { *(.data) }  .bss : { *(.bss) } }
LD
cat > "$work/later.ld" <<'LD'
SECTIONS
{
 .text 0x100 + SIZEOF(.data) + SIZEOF(.bss) + ALIGNOF(.bss) : { *(.text) }
 .data 0x400000 : ALIGN(16) { *(.data) }
 .bss : { *(.bss) . = . + 0x40; }
}
LD
python3 - "$work/chain.ld" <<'PY'
import sys
terms = " + ".join(["1"] * 3000)
with open(sys.argv[1], "w") as f:
    f.write("SECTIONS\n{\n .text 0 : { *(.text) }\n .data ALIGN(8) + %s - 3000 : { *(.data) *(.bss) }\n"
            " chain = %s;\n}\n" % (terms, terms))
PY

# make_case DIR N LABELS SEED FUNCTIONS: the objects, and libhalf.a of the upper half.
make_case() {
  local dir=$1 n=$2
  python3 "$root/bench/gen_link.py" "$n" "$dir/src" "$3" "$4" "$5" 1
  seq 0 $((n - 1)) | xargs -P "$jobs" -I{} "$qvas" -o "$dir/f{}.o" "$dir/src/f{}.s"
  (cd "$dir" && seq -f "f%g.o" $((n / 2)) $((n - 1)) | xargs ar rcs libhalf.a)
}

# The warning for a pattern the lexer cuts apart, which only newer builds write.
cut_warning="warning: '.*' is read as the .* patterns "

# run BINARY DIR ARGS...: links in DIR; prints the exit status, the files
# beside the inputs and a digest of each (of the messages without the
# cut-pattern warnings), and last the number of those warnings.
run() {
  local bin=$1 dir=$2
  shift 2
  local status=0
  (cd "$dir" && rm -f -- *.txt *.rest image.bin && "$bin" "$@" > stdout.txt 2> stderr.txt) || status=$?
  echo "status $status"
  grep -v -e "$cut_warning" "$dir/stderr.txt" > "$dir/stderr.rest" || true
  (cd "$dir" && ls -A | grep -v -e '^f[0-9]*\.o$' -e '^libhalf\.a$' -e '^src$' -e '^stderr\.txt$' | xargs sha256sum)
  echo "cut-pattern warnings $(grep -c -e "$cut_warning" "$dir/stderr.txt" || true)"
}

count=0 differ=0 warned=0 linked=0
for seed in $seeds; do
  # objects, data labels each, functions each (0: one .text)
  for shape in "300 40 0" "800 4 0" "4 3000 0" "6 4 300"; do
    set -- $shape
    dir=$work/s$seed-$1-$2-$3
    make_case "$dir" "$1" "$2" "$seed" "$3"
    half=$(seq -f "f%g.o" 0 $(($1 / 2 - 1)) | tr '\n' ' ')
    all=$(seq -f "f%g.o" 0 $(($1 - 1)) | tr '\n' ' ')
    for inputs in "$all" "$half -L. -lhalf"; do
      for script in "" "-T $work/patterns.ld" "-T $work/cut.ld" "-T $work/later.ld" "-T $work/chain.ld"; do
        for opts in "" "-M" "-t" "-M -t -r"; do
          # shellcheck disable=SC2086
          a=$(run "$old" "$dir" $opts $script -o image.bin $inputs)
          # shellcheck disable=SC2086
          b=$(run "$new" "$dir" $opts $script -o image.bin $inputs)
          count=$((count + 1))
          [ "$a" = "$b" ] && continue
          what="seed $seed shape $1x$2x$3 ${script:+${script##*/} }${opts:-no options}${inputs##*.o}"
          if [ "$(sed '$d' <<< "$a")" = "$(sed '$d' <<< "$b")" ] && [ "${a##*$'\n'}" = "cut-pattern warnings 0" ]; then
            warned=$((warned + 1))
            echo "new warning: $what"
          elif [ "${a%%$'\n'*}" != "status 0" ] && [ "${b%%$'\n'*}" = "status 0" ]; then
            linked=$((linked + 1))
            echo "links only now: $what"
          else
            differ=$((differ + 1))
            echo "differ: $what"
          fi
        done
      done
    done
  done
done
echo "$count links, $differ differ, $warned with a new warning only, $linked link only now"
[ "$differ" -eq 0 ]
