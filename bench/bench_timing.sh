# Timing helpers the benchmark scripts source: the CPU time and peak memory
# of one run, kept a line per run in a file, and their medians.
#
#   time_once "$work/a.times" ./prog input     # appends "0.412 20480"
#   medians "$work/a.times"                    # prints "0.412 20480"
#
# The sourcing script sets $work, a private folder for the scratch files.

# Appends "<cpu seconds> <peak KB>" of one run of the command to the file $1.
time_once() {
  local file=$1
  shift
  /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out" ||
    { echo "failed: ${*:0:200}" >&2; head -5 "$work/err.out" >&2; exit 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time.out" >>"$file"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ a[NR] = $1 } END { print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# Prints "<median cpu seconds> <median KB>" of the lines of $1.
medians() { echo "$(awk '{ print $1 }' "$1" | median) $(awk '{ print $2 }' "$1" | median)"; }
