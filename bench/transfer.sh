#!/usr/bin/env bash
# One large file down and up on 127.0.0.1: a script run by the runner
# (`GET`, `SEND`) against curl and the same vsftpd, plain and with TLS
# (`SSLON` against `curl --ssl-reqd`), alternating, ROUNDS times. Prints
# MB/s (10^6 bytes) of each, the ratio runner/curl and the peak memory of
# each whole process (/usr/bin/time -v). Needs root for vsftpd.
#
#   bench/transfer.sh                    # 1 GiB, 3 rounds, plain and TLS
#   ROUNDS=5 SIZE_MB=256 TLS=0 bench/transfer.sh
set -euo pipefail
# shellcheck source=bench/ftp_bench_lib.sh
. "$(dirname "$0")/ftp_bench_lib.sh"
SIZE_MB=${SIZE_MB:-1024} # MiB
TLS=${TLS:-1}
bench_setup

echo "Making a $SIZE_MB MiB file in $work" >&2
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom >"$work/source.bin"
bytes=$(stat -c %s "$work/source.bin")
want=$(sha256sum <"$work/source.bin" | cut -d' ' -f1)

check() {
  [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$want" ] || { echo "transfer.sh: $2 gave different bytes" >&2; exit 1; }
}

# rounds_of MODE ROOT PORT: the cases of one server, alternating.
rounds_of() {
  local mode=$1 tree=$2 p=$3 t=
  [ "$mode" = tls ] && t=t
  cp "$work/source.bin" "$tree/big.bin"
  chmod 644 "$tree/big.bin"
  served_extra+=("$tree/big.bin" "$tree/up-runner.bin" "$tree/up-curl.bin")
  { connect_lines "$mode"; printf 'GET %s/big.bin %s/down.bin\r\nDISCONNECT\r\n' "$dir" "$work"; } >"$work/${t}get.ftp"
  { connect_lines "$mode"; printf 'SEND %s/source.bin %s/up-runner.bin\r\nDISCONNECT\r\n' "$work" "$dir"; } >"$work/${t}put.ftp"
  local curl=(curl -sS --user "$user:$pass")
  [ "$mode" = tls ] && curl+=(--ssl-reqd --cacert "$FTP_TLS_CA_FILE")
  local url=ftp://127.0.0.1:$p$dir
  for round in $(seq 1 "$rounds"); do
    rm -f "$work/down.bin" "$tree/up-runner.bin" "$tree/up-curl.bin"
    run "${t}get-runner" "$runner" "$work/${t}get.ftp"
    [ "$round" = 1 ] && check "$work/down.bin" "the runner's $mode download"
    rm -f "$work/down.bin"
    run "${t}get-curl" "${curl[@]}" -o "$work/down.bin" "$url/big.bin"
    rm -f "$work/down.bin"
    run "${t}put-runner" "$runner" "$work/${t}put.ftp"
    [ "$round" = 1 ] && check "$tree/up-runner.bin" "the runner's $mode upload"
    run "${t}put-curl" "${curl[@]}" -T "$work/source.bin" "$url/up-curl.bin"
    echo "$mode round $round done" >&2
  done
  rm -f "$tree/big.bin" "$tree/up-runner.bin" "$tree/up-curl.bin"
}

rounds_of plain "$served" "$port"
if [ "$TLS" = 1 ]; then
  [ -n "${FTP_VSFTPD_TLS_PORT:-}" ] || { echo "transfer.sh: the TLS vsftpd is not running" >&2; exit 1; }
  rounds_of tls "$FTP_VSFTPD_TLS_ROOT" "$FTP_VSFTPD_TLS_PORT"
fi

mbps() { calc "$bytes / 1e6 / $1"; }
printf '\n%s MiB on 127.0.0.1 (vsftpd), whole processes, medians of %s rounds, MB = 10^6 bytes\n\n' "$SIZE_MB" "$rounds"
printf '| case | runner | curl | runner time / curl time, pairs | peak memory, runner | peak memory, curl |\n|---|---|---|---|---|---|\n'
for c in get put tget tput; do
  [ -f "$work/$c-runner.times" ] || continue
  r=$(median "$c-runner") k=$(median "$c-curl")
  case $c in get) what="download (GET)" ;; put) what="upload (SEND)" ;; tget) what="TLS download" ;; tput) what="TLS upload" ;; esac
  printf '| %s | %.0f MB/s | %.0f MB/s | %.2f | %.1f MB | %.1f MB |\n' "$what" "$(mbps "$r")" "$(mbps "$k")" \
    "$(pair_ratio "$c-runner" "$c-curl")" "$(peak_mb "$c-runner")" "$(peak_mb "$c-curl")"
done
