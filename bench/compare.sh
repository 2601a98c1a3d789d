#!/usr/bin/env bash
# Runs the runner side by side with bash (and lftp for start-up) on the same
# cases, alternating, and prints medians, ratios and peak memory. Run by hand:
#   bench/compare.sh            # five rounds
#   ROUNDS=3 bench/compare.sh
#   SKIP_FTP=1 bench/compare.sh  # without the FTP cases (they need root)
# Ratios are what count: the machines are shared and absolute times vary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}

"$root/scripts/install-bench-deps.sh" >&2
BUILD_TARGET=vorrix "$root/scripts/build.sh" >&2
build=${BUILD_DIR:-$root/build}
runner=$(find "$build" -maxdepth 2 -name vorrix -type f -perm -u+x | head -n 1)
[ -x "$runner" ] || { echo "no runner in $build" >&2; exit 1; }

# No display: the runner works as it does from cron or a systemd timer.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loop_script() { # $1 iterations, $2 "echo" or "quiet"
  {
    [ "$2" = quiet ] && printf 'SKIPCOMMANDLOG\r\n'
    printf 'NUMVARIABLE x\r\nFOR i = 1 to %s\r\nLET x = x+1\r\nIF %%%%x%%%% > 0\r\nGOTO cont\r\nENDIF\r\n:cont\r\nNEXT i\r\nLOG %%%%x%%%%\r\n' "$1"
  } >"$work/loop-$1-$2.ftp"
  echo "$work/loop-$1-$2.ftp"
}
printf 'LOG "hi"\r\n' >"$work/one.ftp"
bash_loop_text() {
  echo "x=0; for ((i=1;i<=$1;i++)); do x=\$((x+1)); if (( x > 0 )); then continue; fi; done; echo \$x"
}

# Seconds of wall time of one command (stdout and stderr dropped).
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  calc "($t1 - $t0) / 1e9"
}
calc() { awk "BEGIN {print $1}"; }
median() { sort -g | awk '{a[NR]=$1} END {m=(NR+1)/2; if (NR%2) print a[m]; else print (a[NR/2]+a[NR/2+1])/2}'; }
peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }

declare -A samples
record() { samples[$1]+="$2"$'\n'; }

one=$work/one.ftp
q1m=$(loop_script 1000000 quiet)
q100k=$(loop_script 100000 quiet)
e100k=$(loop_script 100000 echo)
for ((r = 1; r <= rounds; r++)); do
  record start_runner "$(seconds "$runner" "$one")"
  record start_lftp "$(seconds lftp -c 'echo hi')"
  record start_bash "$(seconds bash -c 'echo hi')"
  record loop_runner "$(seconds "$runner" "$q1m")"
  record loop_bash "$(seconds bash -c "$(bash_loop_text 1000000)")"
  record quiet100k_runner "$(seconds "$runner" "$q100k")"
  record echo100k_runner "$(seconds "$runner" "$e100k")"
done
med() { printf '%s' "${samples[$1]}" | median; }

start_runner=$(med start_runner); start_lftp=$(med start_lftp); start_bash=$(med start_bash)
loop_runner=$(med loop_runner); loop_bash=$(med loop_bash)
quiet=$(med quiet100k_runner); echoed=$(med echo100k_runner)
# Each echoed iteration writes 5 history lines more than the quiet one.
per_line_us=$(calc "($echoed - $quiet) / (100000 * 5) * 1000000")

printf '\nMedians of %d rounds on %s (%s cores)\n\n' "$rounds" "$(uname -n)" "$(nproc)"
printf '| case | runner | peer | ratio |\n|---|---|---|---|\n'
printf '| one-line script, whole process | %.3f s | lftp -c: %.3f s | %.1f |\n' "$start_runner" "$start_lftp" "$(calc "$start_runner / $start_lftp")"
printf '| one-line script, whole process | %.3f s | bash -c: %.3f s | %.1f |\n' "$start_runner" "$start_bash" "$(calc "$start_runner / $start_bash")"
printf '| 1,000,000-iteration loop, SKIPCOMMANDLOG | %.3f s | bash: %.3f s | %.2f |\n' "$loop_runner" "$loop_bash" "$(calc "$loop_runner / $loop_bash")"
printf '| 100,000 iterations, echo on minus echo off, per history line | %.2f us | | |\n' "$per_line_us"
printf '| peak memory, 100,000-iteration loop | %s kB | | |\n' "$(peak_kb "$runner" "$q100k")"
printf '| peak memory, 1,000,000-iteration loop | %s kB | bash: %s kB | |\n' "$(peak_kb "$runner" "$q1m")" "$(peak_kb bash -c "$(bash_loop_text 1000000)")"

# The FTP cases, each a whole process as a user runs it: many small files
# against lftp, a large listing, and a large file against curl.
if [ "${SKIP_FTP:-0}" != "1" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    printf '\nFTP cases skipped: their vsftpd needs root\n'
  else
    export SKIP_BUILD=1 ROUNDS=$rounds BUILD_DIR=$build
    "$root/bench/tree.sh"
    "$root/bench/remote_list.sh"
    SIZE_MB=${FTP_SIZE_MB:-1024} "$root/bench/transfer.sh"
  fi
fi

# The costs that must grow with what a command does, not with the script or
# the store (GOSUB, function calls, run-time includes), at two sizes each.
if [ "${SKIP_COSTS:-0}" != "1" ]; then
  bench_build="$root/build-bench"
  cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_BENCH=ON -DKESTRUN_TESTS=OFF >/dev/null
  cmake --build "$bench_build" -j "$(nproc)" --target harden_bench >&2
  printf '\nCosts by size (CPU time per operation; peak memory of the case)\n\n'
  "$root/bench/harden.sh" "$bench_build"
fi
