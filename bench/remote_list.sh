#!/usr/bin/env bash
# Listings: a REMOTE-LIST of a vsftpd folder of 10,000 files run by the
# runner against lftp's `cls` of the same folder (whole processes,
# alternating, ROUNDS times: seconds and peak memory), then the parser
# alone on a 100,000-line listing (bench/listing_bench, built into
# build-bench). Needs root for vsftpd.
#   bench/remote_list.sh
#   ROUNDS=5 ENTRIES=20000 bench/remote_list.sh
set -euo pipefail
# shellcheck source=bench/ftp_bench_lib.sh
. "$(dirname "$0")/ftp_bench_lib.sh"
ENTRIES=${ENTRIES:-10000}
bench_setup

many=$served/many
served_extra+=("$many")
rm -rf "$many"
mkdir -p "$many"
(cd "$many" && seq -f 'file%05g.txt' 1 "$ENTRIES" | xargs touch)
chmod -R a+rX "$many"

{ connect_lines; printf 'REMOTE-LIST %s/many\r\nLOG out:%%%%NUMREMOTEFILES%%%%\r\nDISCONNECT\r\n' "$dir"; } >"$work/list.ftp"
lftp_list="set ftp:ssl-allow no; open -u $user,$pass -p $port 127.0.0.1; cls -1 $dir/many/"
for round in $(seq 1 "$rounds"); do
  run list-runner "$runner" "$work/list.ftp"
  run list-lftp lftp -c "$lftp_list"
done
grep -q "out:$ENTRIES" "$work/list.History.txt" ||
  echo "remote_list.sh: the runner did not list $ENTRIES files" >&2
[ "$(wc -l <"$work/list-lftp.out")" -eq "$ENTRIES" ] || echo "remote_list.sh: lftp did not list $ENTRIES files" >&2

printf '\nA folder of %s files on 127.0.0.1 (vsftpd), whole processes, medians of %s rounds\n\n' "$ENTRIES" "$rounds"
printf '| case | runner | lftp | ratio | peak memory, runner | lftp |\n|---|---|---|---|---|---|\n'
r=$(median list-runner) l=$(median list-lftp)
printf '| REMOTE-LIST / cls -1 | %.3f s | %.3f s | %.2f | %.1f MB | %.1f MB |\n' "$r" "$l" "$(calc "$r / $l")" \
  "$(peak_mb list-runner)" "$(peak_mb list-lftp)"

if [ "${SKIP_PARSER:-0}" != 1 ]; then
  bench_build="$root/build-bench"
  [ -f "$bench_build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_BENCH=ON -DKESTRUN_TESTS=OFF >/dev/null
  cmake --build "$bench_build" -j 3 --target listing_bench >&2
  /usr/bin/time -v -o "$work/parse.time" "$bench_build/bench/listing_bench" --benchmark_repetitions="$rounds" \
    --benchmark_report_aggregates_only=true >"$work/parse.out" 2>&1
  printf '| 100,000-line Unix listing parsed (listing_bench, median) | %s | | | %.1f MB | |\n' \
    "$(awk '/_median/ {print $2 " " $3}' "$work/parse.out")" \
    "$(calc "$(awk -F': ' '/Maximum resident/ {print $2}' "$work/parse.time") / 1024")"
fi
