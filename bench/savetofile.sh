#!/usr/bin/env bash
# A list variable written out line by line: LOADFROMFILE of LINES lines
# (60,000) of "line 000000", then SAVETOFILE of the variable, against `cat`
# copying the same file, and a one-line script for the runner's start;
# ADDTOFILE and OUTPUTWRITE of the same list beside them. Alternating pairs,
# ROUNDS (7) times, whole processes; the ratios are runner time / peer time,
# the median of the pairs'. Pin it to two cores on a shared machine:
#   taskset -c 6,7 bench/savetofile.sh [BUILD-DIR]
#   LINES=20000 ROUNDS=5 bench/savetofile.sh
# Goal: SAVETOFILE within 3 times cat's time plus the runner's start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runner=$build/bin/vorrix
rounds=${ROUNDS:-7}
lines=${LINES:-60000}
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seq -f 'line %06g' 1 "$lines" | sed 's/$/\r/' >"$work/big.txt"
printf '%s\r\n' SKIPCOMMANDLOG "LOADFROMFILE lf $work/big.txt" "SAVETOFILE $work/copy.txt lf" >"$work/save.ftp"
printf '%s\r\n' SKIPCOMMANDLOG "LOADFROMFILE lf $work/big.txt" "ADDTOFILE $work/added.txt \"%%lf%%\"" >"$work/add.ftp"
printf '%s\r\n' SKIPCOMMANDLOG "LOADFROMFILE lf $work/big.txt" "OUTPUTOPEN 1 $work/out.txt" \
  "OUTPUTWRITE 1 \"%%lf%%\"" "OUTPUTCLOSE 1" >"$work/write.ftp"
printf '%s\r\n' SKIPCOMMANDLOG "LOG x" >"$work/start.ftp"

# seconds COMMAND...: the wall time of one whole process.
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((i = 0; i < rounds; i++)); do
  for case in save add write; do
    rm -f "$work/added.txt" # ADDTOFILE appends
    seconds "$runner" "$work/$case.ftp" >>"$work/$case.t"
    seconds sh -c "cat '$work/big.txt' >'$work/cat.txt'" >>"$work/$case-cat.t"
  done
  seconds "$runner" "$work/start.ftp" >>"$work/start.t"
done
# SAVETOFILE writes the last line without its line end.
cmp -s "$work/big.txt" <(cat "$work/copy.txt"; printf '\r\n') || { echo "savetofile.sh: the copy differs" >&2; exit 1; }

start=$(median <"$work/start.t")
printf '%s lines, %s bytes, medians of %s alternating pairs (load: %s)\n' "$lines" "$(stat -c %s "$work/big.txt")" \
  "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'runner start (one-line script): %s s\n' "$start"
for case in save add write; do
  r=$(median <"$work/$case.t") c=$(median <"$work/$case-cat.t")
  ratio=$(paste "$work/$case.t" "$work/$case-cat.t" | awk '{ print $1 / $2 }' | median)
  goal=$(awk -v r="$r" -v c="$c" -v s="$start" 'BEGIN { printf "%.2f", r / (3 * c + s) }')
  printf '%-6s runner %s s, cat %s s, runner / cat %.2f, runner / (3 x cat + start) %s (goal: at most 1)\n' \
    "$case" "$r" "$c" "$ratio" "$goal"
done
