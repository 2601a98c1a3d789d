#!/usr/bin/env bash
# A 100,000-row, 4-column SELECT from the PostgreSQL test peer: walked by a
# script (DBOPEN, then DBNEXT until R.EOF, command and execution lines
# skipped) against `psql -At -c ... > file`, alternating, ROUNDS times.
# Whole-process wall and CPU time, and peak memory over a zero-row SELECT.
# Needs the peer: PEER_PORT_BASE=... PEER_DIR=... tests/peers/start.sh
#   PEER_DIR=/tmp/kestrun-peers taskset -c 6,7 bench/db.sh [BUILD-DIR]
# Every ratio is runner / psql; "pairs" is the median of the rounds' own
# ratios (each round's two ran back to back, under nearly the same load).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runner=$build/bin/vorrix
rounds=${ROUNDS:-5}
ROWS=${ROWS:-100000}
PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
# shellcheck disable=SC1091
. "$PEER_DIR/db-peers.env"
export PGPASSWORD=$POSTGRES_PASS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
psql_at=("$POSTGRES_BIN/psql" -h 127.0.0.1 -p "$POSTGRES_PORT" -U "$POSTGRES_USER" -d "$POSTGRES_DATABASE" -At)

"${psql_at[@]}" -q -c "SET client_min_messages = warning; DROP TABLE IF EXISTS bench_rows;
  CREATE TABLE bench_rows AS SELECT i AS id, 'name ' || i AS name, i * 1.5::float8 AS amount,
  timestamp '2026-01-01' + i * interval '1 minute' AS stamp FROM generate_series(1, $ROWS) AS i;" >/dev/null
connection="DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=$POSTGRES_PORT;CommLog=0;Database=$POSTGRES_DATABASE"
connection+=";UID=$POSTGRES_USER;PWD=$POSTGRES_PASS"

# script NAME WHERE: the walk over the rows the condition lets through.
script() {
  printf '%s\r\n' SKIPCOMMANDLOG SKIPEXECUTIONLOG "DBDECLARE db \"$connection\"" "DBRESULT r db" \
    "DBOPEN r \"SELECT id, name, amount, stamp FROM bench_rows $2\"" ":loop" "DBNEXT r" "IF %%r.EOF%% = False" \
    "GOTO loop" "ENDIF" "LOG rows_%%r.RecordCount%%_last_%%r.id%%" >"$work/$1.ftp"
}
script all ""
script none "WHERE id < 0"

# measure NAME COMMAND...: "wall-seconds cpu-seconds peak-KiB" of one whole process.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/$name.time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((i = 0; i < rounds; i++)); do
  measure runner-all env QT_QPA_PLATFORM=offscreen "$runner" "$work/all.ftp" >>"$work/runner-all.txt"
  grep -q "rows_${ROWS}_last_$ROWS" "$work/all.History.txt" ||
    { echo "db.sh: the walk failed:" >&2; cat "$work/all.History.txt" >&2; exit 1; }
  measure psql-all "${psql_at[@]}" -c "SELECT id, name, amount, stamp FROM bench_rows" >>"$work/psql-all.txt"
  [ "$(wc -l <"$work/psql-all.out")" -eq "$ROWS" ] || { echo "db.sh: psql gave no $ROWS rows" >&2; exit 1; }
  measure runner-none env QT_QPA_PLATFORM=offscreen "$runner" "$work/none.ftp" >>"$work/runner-none.txt"
  measure psql-none "${psql_at[@]}" -c "SELECT id, name, amount, stamp FROM bench_rows WHERE id < 0" \
    >>"$work/psql-none.txt"
done

for who in runner psql; do
  wall=$(cut -d' ' -f1 "$work/$who-all.txt" | median)
  cpu=$(cut -d' ' -f2 "$work/$who-all.txt" | median)
  peak=$(cut -d' ' -f3 "$work/$who-all.txt" | median)
  peak0=$(cut -d' ' -f3 "$work/$who-none.txt" | median)
  printf '%-7s wall %s s, cpu %s s, peak %s KiB, growth over zero rows %s KiB\n' "$who" "$wall" "$cpu" "$peak" \
    $((peak - peak0))
  eval "${who}_wall=$wall ${who}_cpu=$cpu ${who}_growth=$((peak - peak0))"
done
printf 'load: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
paste -d' ' "$work/runner-all.txt" "$work/psql-all.txt" | awk '{ print $1 / $4, ($5 > 0 ? $2 / $5 : 0) }' \
  >"$work/pairs.txt"
printf 'pairs: wall %s, cpu %s\n' "$(cut -d' ' -f1 "$work/pairs.txt" | sort -g | median)" \
  "$(cut -d' ' -f2 "$work/pairs.txt" | sort -g | median)"
# shellcheck disable=SC2154
awk -v a="$runner_wall" -v b="$psql_wall" -v c="$runner_cpu" -v d="$psql_cpu" -v e="$runner_growth" \
  -v f="$psql_growth" 'BEGIN { printf "ratios: wall %.2f, cpu %.2f, memory growth %.2f\n", a / b,
  (d > 0 ? c / d : 0), (f > 0 ? e / f : 0) }'
"${psql_at[@]}" -q -c "DROP TABLE bench_rows" >/dev/null
