#!/usr/bin/env bash
# HTTPGET against curl -o on one large file from nginx on loopback, side by
# side, alternating; prints the median of each and their ratio. Run by hand
# with the test peers up (tests/peers/start.sh):
#   PEER_DIR=/tmp/kestrun-peers bench/http_download.sh
#   SIZE=256M ROUNDS=3 bench/http_download.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
size=${SIZE:-1G}
export PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
build=${BUILD_DIR:-$root/build}
runner=$build/bin/vorrix
[ -x "$runner" ] || { echo "no runner at $runner (build it first)" >&2; exit 1; }
# shellcheck disable=SC1091
. "$PEER_DIR/net-peers.env"
[ -n "${HTTP_NGINX_PORT:-}" ] || { echo "no nginx in $PEER_DIR/net-peers.env (run tests/peers/start.sh)" >&2; exit 1; }

work=$(mktemp -d)
served="$HTTP_NGINX_ROOT/bench-$$.bin"
trap 'rm -rf "$work" "$served"' EXIT
# A sparse file: the server reads it from memory, so the client is what is measured.
truncate -s "$size" "$served"
url="http://127.0.0.1:$HTTP_NGINX_PORT/$(basename "$served")"
printf 'HTTPGET %s %s/vorrix.bin\r\n' "$url" "$work" >"$work/get.ftp"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" KESTRUN_CONFIG_DIR="$work/config"

seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "scale=3; ($t1 - $t0) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

curl_times=() vorrix_times=()
for _ in $(seq 1 "$rounds"); do
  curl_times+=("$(seconds curl -s -o "$work/curl.bin" "$url")")
  rm -f "$work/curl.bin"
  vorrix_times+=("$(seconds "$runner" "$work/get.ftp")")
  [ "$(stat -c %s "$work/vorrix.bin")" = "$(stat -c %s "$served")" ] || { echo "HTTPGET saved a short file" >&2; exit 1; }
  rm -f "$work/vorrix.bin"
done
c=$(printf '%s\n' "${curl_times[@]}" | median)
v=$(printf '%s\n' "${vorrix_times[@]}" | median)
printf 'size %s, median of %s\n' "$size" "$rounds"
printf '%-12s %8s s\n' "curl -o" "$c" "HTTPGET" "$v"
# The runner's own start and end, timed on a one-line script, for reference.
printf 'LOG x\r\n' >"$work/one.ftp"
printf '%-12s %8s s\n' "(LOG only)" "$(seconds "$runner" "$work/one.ftp")"
printf 'HTTPGET / curl: %s (time; 1.0 or less: HTTPGET is as fast)\n' "$(echo "scale=2; $v / $c" | bc)"
