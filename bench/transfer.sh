#!/usr/bin/env bash
# Times a 1 GiB download and upload on 127.0.0.1 with the blocking FTP client
# (bench/ftp_transfer) and with curl against the same vsftpd, alternating,
# ROUNDS times; prints MB/s (10^6 bytes) of each, the ratio client/curl and
# the peak memory of each program (/usr/bin/time -v). Needs root for vsftpd.
#
#   bench/transfer.sh                    # builds into build-bench, 3 rounds
#   ROUNDS=5 SIZE_MB=256 bench/transfer.sh
#   TLS=1 bench/transfer.sh              # adds the TLS row (curl --ssl-reqd)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-3}
SIZE_MB=${SIZE_MB:-1024} # MiB
BUILD_DIR=${BUILD_DIR:-$root/build-bench}
export PEER_DIR=${PEER_DIR:-/tmp/kestrun-bench-peers}
export PEER_PORT_BASE=${PEER_PORT_BASE:-28000}

"$root/scripts/install-deps.sh"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_BENCH=ON -DKESTRUN_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j 3 --target ftp_transfer >/dev/null
client=$BUILD_DIR/bench/ftp_transfer

work=$(mktemp -d /tmp/kestrun-transfer.XXXXXX)
served=
cleanup() {
  "$root/tests/peers/stop.sh"
  rm -rf "$work"
  [ -z "$served" ] || rm -f "$served/big.bin" "$served/up-client.bin" "$served/up-curl.bin"
}
trap cleanup EXIT
"$root/tests/peers/start.sh" >/dev/null
# shellcheck disable=SC1091
. "$PEER_DIR/ftp-peers.env"
if [ -z "${FTP_VSFTPD_PORT:-}" ]; then
  echo "transfer.sh: vsftpd is not running (it needs root)" >&2
  exit 1
fi
port=$FTP_VSFTPD_PORT user=$FTP_VSFTPD_USER pass=$FTP_VSFTPD_PASS dir=$FTP_VSFTPD_DIR
served=$FTP_VSFTPD_ROOT

echo "Making a $SIZE_MB MiB file in $work"
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom >"$work/source.bin"
cp "$work/source.bin" "$served/big.bin"
chmod 644 "$served/big.bin"
bytes=$(stat -c %s "$work/source.bin")
want=$(sha256sum <"$work/source.bin" | cut -d' ' -f1)

# run NAME COMMAND...: runs it under /usr/bin/time -v, appends "seconds kB"
# to $work/NAME.times.
run() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.out" "$@" >/dev/null
  end=$(date +%s.%N)
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.out")
  echo "$(echo "$end - $start" | bc -l) $rss" >>"$work/$name.times"
}

check() {
  local file=$1 what=$2
  local got
  got=$(sha256sum <"$file" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "transfer.sh: $what gave different bytes" >&2
    exit 1
  fi
}

url=ftp://127.0.0.1:$port$dir
for round in $(seq 1 "$ROUNDS"); do
  rm -f "$work/down.bin" "$served/up-client.bin" "$served/up-curl.bin"
  run get-client "$client" get 127.0.0.1 "$port" "$user" "$pass" "$dir/big.bin" "$work/down.bin"
  [ "$round" = 1 ] && check "$work/down.bin" "the client's download"
  rm -f "$work/down.bin"
  run get-curl curl -sS --user "$user:$pass" -o "$work/down.bin" "$url/big.bin"
  rm -f "$work/down.bin"
  run put-client "$client" put 127.0.0.1 "$port" "$user" "$pass" "$dir/up-client.bin" "$work/source.bin"
  [ "$round" = 1 ] && check "$served/up-client.bin" "the client's upload"
  run put-curl curl -sS --user "$user:$pass" -T "$work/source.bin" "$url/up-curl.bin"
  echo "round $round done"
done

# median of column 1 (seconds) and the largest column 2 (kB) of a times file
median() { sort -n "$work/$1.times" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak() { sort -n -k2 "$work/$1.times" | tail -1 | awk '{print $2}'; }
mbps() { echo "scale=1; $bytes / 1000000 / $1" | bc -l; }

printf '\n%s MiB on 127.0.0.1 (vsftpd), medians of %s rounds\n' "$SIZE_MB" "$ROUNDS"
printf '%-10s %14s %14s %7s %16s %16s\n' direction "client MB/s" "curl MB/s" ratio "client peak kB" "curl peak kB"
for dirn in get put; do
  c=$(median "$dirn-client") k=$(median "$dirn-curl")
  printf '%-10s %14s %14s %7s %16s %16s\n' "$dirn" "$(mbps "$c")" "$(mbps "$k")" \
    "$(echo "scale=2; $k / $c" | bc -l)" "$(peak "$dirn-client")" "$(peak "$dirn-curl")"
done
for dirn in get put; do
  printf '%s rounds (s, kB):' "$dirn"
  for who in client curl; do printf ' %s: %s;' "$who" "$(tr '\n' ',' <"$work/$dirn-$who.times")"; done
  echo
done

if [ "${TLS:-0}" = 1 ]; then
  if [ -z "${FTP_VSFTPD_TLS_PORT:-}" ]; then
    echo "TLS: the TLS vsftpd is not running (it needs root)" >&2
    exit 1
  fi
  tport=$FTP_VSFTPD_TLS_PORT tserved=$FTP_VSFTPD_TLS_ROOT
  cp "$work/source.bin" "$tserved/big.bin"
  chmod 644 "$tserved/big.bin"
  turl=ftp://127.0.0.1:$tport$dir
  curl_tls=(curl -sS --ssl-reqd --cacert "$FTP_TLS_CA_FILE" --user "$user:$pass")
  for round in $(seq 1 "$ROUNDS"); do
    rm -f "$work/down.bin" "$tserved/up-client.bin" "$tserved/up-curl.bin"
    run tget-client "$client" --tls "$FTP_TLS_CA_FILE" get 127.0.0.1 "$tport" "$user" "$pass" "$dir/big.bin" "$work/down.bin"
    [ "$round" = 1 ] && check "$work/down.bin" "the client's TLS download"
    rm -f "$work/down.bin"
    run tget-curl "${curl_tls[@]}" -o "$work/down.bin" "$turl/big.bin"
    rm -f "$work/down.bin"
    run tput-client "$client" --tls "$FTP_TLS_CA_FILE" put 127.0.0.1 "$tport" "$user" "$pass" "$dir/up-client.bin" "$work/source.bin"
    [ "$round" = 1 ] && check "$tserved/up-client.bin" "the client's TLS upload"
    run tput-curl "${curl_tls[@]}" -T "$work/source.bin" "$turl/up-curl.bin"
    echo "TLS round $round done"
  done
  rm -f "$tserved/big.bin" "$tserved/up-client.bin" "$tserved/up-curl.bin"
  printf '\nTLS (PROT P; curl --ssl-reqd), medians of %s rounds\n' "$ROUNDS"
  printf '%-10s %14s %14s %7s %16s %16s\n' direction "client MB/s" "curl MB/s" ratio "client peak kB" "curl peak kB"
  for dirn in tget tput; do
    c=$(median "$dirn-client") k=$(median "$dirn-curl")
    printf '%-10s %14s %14s %7s %16s %16s\n' "${dirn#t}" "$(mbps "$c")" "$(mbps "$k")" \
      "$(echo "scale=2; $k / $c" | bc -l)" "$(peak "$dirn-client")" "$(peak "$dirn-curl")"
  done
fi
