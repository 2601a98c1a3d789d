#!/usr/bin/env bash
# Many small files on 127.0.0.1 against vsftpd: the runner's scripts against
# lftp, alternating, ROUNDS times; files per second (whole process, log-in
# and exit included) and the commands sent per file, counted from the
# runner's history and from lftp's debug output.
#   tree:  1,000 files of 8 KiB in 20 folders, SENDTREE and GETTREE against
#          `mirror -R` and `mirror`
#   mask:  the 1,000 files in one folder, a mask SEND and GET against
#          `mput` and `mget`: the same per-file costs with commands of today
# Needs root for vsftpd.
#   bench/tree.sh              # plain and TLS (SSLON; lftp ftp:ssl-force)
#   ROUNDS=5 TLS=0 bench/tree.sh
#   CASES="sendmask getmask" bench/tree.sh   # some of the cases
set -euo pipefail
# shellcheck source=bench/ftp_bench_lib.sh
. "$(dirname "$0")/ftp_bench_lib.sh"
FILES=${FILES:-1000}
FOLDERS=${FOLDERS:-20}
TLS=${TLS:-1}
CASES=${CASES:-sendtree gettree sendmask getmask}
bench_setup

echo "Making $FILES files of 8 KiB in $FOLDERS folders, and in one folder" >&2
# One process writes them all: a process per file took minutes on a loaded machine.
python3 - "$work" "$FILES" "$FOLDERS" <<'PY'
import os, sys
work, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per = files // folders
for i in range(files):
    data = os.urandom(8192)
    sub = os.path.join(work, "tree", "d%02d" % (i // per + 1))
    os.makedirs(sub, exist_ok=True)
    os.makedirs(os.path.join(work, "flat"), exist_ok=True)
    for path in (os.path.join(sub, "f%04d.bin" % i), os.path.join(work, "flat", "f%04d.bin" % i)):
        with open(path, "wb") as f:
            f.write(data)
PY

# lftp_text MODE PORT COMMANDS: an lftp session as the runner's script has it.
lftp_text() {
  local set='set ftp:ssl-allow no;'
  [ "$1" = tls ] && set="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file $FTP_TLS_CA_FILE;"
  echo "$set set cmd:fail-exit true; set xfer:clobber true; open -u $user,$pass -p $2 127.0.0.1; $3"
}

# A fresh remote folder that anonymous uploads may fill.
remote_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  chown ftp "$1"
}

# one_case MODE NAME RUNNER-LINES (one a line) LFTP-COMMANDS PREPARE: the runner and lftp
# alternating; PREPARE runs before each of them with "runner" or "lftp".
one_case() {
  local mode=$1 name=$2 lines=$3 commands=$4 prepare=$5 p=$port
  [[ " $CASES " == *" ${name#t} "* ]] || return 0
  [ "$mode" = tls ] && p=$FTP_VSFTPD_TLS_PORT
  { connect_lines "$mode"; printf '%s\nDISCONNECT\n' "$lines" | sed 's/$/\r/'; } >"$work/$name.ftp"
  for _ in $(seq 1 "$rounds"); do
    $prepare runner
    run "$name-runner" "$runner" "$work/$name.ftp"
    if grep -qE 'Unknown command|Command not available' "$work/$name.History.txt"; then
      echo "skipped: ${lines%% *} not available" >"$work/$name.skipped"
      rm -f "$work/$name-runner.times"
      return 0
    fi
    $prepare lftp
    run "$name-lftp" lftp -c "$(lftp_text "$mode" "$p" "$commands")"
  done
  history_commands "$work/$name.History.txt" >"$work/$name-runner.commands"
  $prepare lftp
  lftp -d -c "$(lftp_text "$mode" "$p" "$commands")" >/dev/null 2>"$work/$name-lftp.debug" || true
  lftp_commands "$work/$name-lftp.debug" >"$work/$name-lftp.commands"
  echo "$name done" >&2
}

cases_of() {
  local mode=$1 tree=$2 t=
  [ "$mode" = tls ] && t=t
  served_extra+=("$tree/tree" "$tree/flat" "$tree/up-runner" "$tree/up-lftp")
  rm -rf "$tree/tree" "$tree/flat"
  cp -r "$work/tree" "$work/flat" "$tree/"
  chmod -R a+rX "$tree/tree" "$tree/flat"
  prep_up() { remote_folder "$tree/up-$1"; }
  prep_down() { rm -rf "$work/down-$1"; mkdir -p "$work/down-$1"; }
  one_case "$mode" "${t}sendtree" "SENDTREE $work/tree/*.* $dir/up-runner" \
    "mirror -R $work/tree $dir/up-lftp" prep_up
  one_case "$mode" "${t}gettree" "GETTREE $dir/tree/*.* $work/down-runner" \
    "mirror $dir/tree $work/down-lftp" prep_down
  one_case "$mode" "${t}sendmask" "SEND $work/flat/*.* $dir/up-runner" \
    "mput -O $dir/up-lftp $work/flat/*" prep_up
  one_case "$mode" "${t}getmask" "REMOTE-CD $dir/flat
GET *.* $work/down-runner" \
    "mget -O $work/down-lftp $dir/flat/*" prep_down
  rm -rf "$tree/tree" "$tree/flat" "$tree/up-runner" "$tree/up-lftp"
}

cases_of plain "$served"
if [ "$TLS" = 1 ]; then
  [ -n "${FTP_VSFTPD_TLS_PORT:-}" ] || { echo "tree.sh: the TLS vsftpd is not running" >&2; exit 1; }
  cases_of tls "$FTP_VSFTPD_TLS_ROOT"
fi

printf '\n%s files of 8 KiB on 127.0.0.1 (vsftpd), whole processes, medians of %s alternating rounds;\nratio: the median over the rounds of runner time / lftp time in each (below 1: the runner is faster)\n\n' "$FILES" "$rounds"
printf '(load: %s)\n\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| case | runner files/s | lftp files/s | runner time / lftp time, pairs | commands per file, runner | lftp | peak memory, runner | lftp |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for c in sendtree gettree sendmask getmask tsendtree tgettree tsendmask tgetmask; do
  [ -f "$work/$c.ftp" ] || continue
  case $c in
    sendtree) what="SENDTREE / mirror -R" ;; gettree) what="GETTREE / mirror" ;;
    sendmask) what="mask SEND / mput" ;; getmask) what="mask GET / mget" ;;
    tsendtree) what="TLS SENDTREE / mirror -R" ;; tgettree) what="TLS GETTREE / mirror" ;;
    tsendmask) what="TLS mask SEND / mput" ;; tgetmask) what="TLS mask GET / mget" ;;
  esac
  if [ -f "$work/$c.skipped" ]; then
    printf '| %s | %s | | | | | | |\n' "$what" "$(cat "$work/$c.skipped")"
    continue
  fi
  r=$(median "$c-runner") l=$(median "$c-lftp")
  printf '| %s | %.0f | %.0f | %.2f | %.2f | %.2f | %.1f MB | %.1f MB |\n' "$what" "$(calc "$FILES / $r")" \
    "$(calc "$FILES / $l")" "$(pair_ratio "$c-runner" "$c-lftp")" "$(calc "$(cat "$work/$c-runner.commands") / $FILES")" \
    "$(calc "$(cat "$work/$c-lftp.commands") / $FILES")" "$(peak_mb "$c-runner")" "$(peak_mb "$c-lftp")"
done
for c in sendtree gettree sendmask getmask tsendtree tgettree tsendmask tgetmask; do
  [ -f "$work/$c-runner.times" ] || continue
  printf '%s rounds (s):' "$c"
  for who in runner lftp; do printf ' %s: %s;' "$who" "$(cut -d' ' -f1 "$work/$c-$who.times" | tr '\n' ' ')"; done
  echo
done
