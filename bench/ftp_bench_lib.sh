# Shared by the FTP bench scripts (sourced, not run): the runner, the test
# peers on their own ports, a scratch folder, timing and peak memory.
#   BUILD_DIR       where the runner is built (default: build)
#   PEER_DIR        the peers' folder (default: /tmp/kestrun-bench-peers)
#   PEER_PORT_BASE  the peers' ports (default: 28000)
#   ROUNDS          rounds of each case, alternating (default: 3)
#   RUNNER          another runner to time (an older build, say)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${ROUNDS:-3}
export PEER_DIR=${PEER_DIR:-/tmp/kestrun-bench-peers}
export PEER_PORT_BASE=${PEER_PORT_BASE:-28000}

bench_setup() {
  "$root/scripts/install-bench-deps.sh" >&2
  if [ -z "${SKIP_BUILD:-}" ]; then
    BUILD_TARGET=vorrix "$root/scripts/build.sh" >&2
  fi
  local build=${BUILD_DIR:-$root/build}
  runner=${RUNNER:-$(find "$build" -maxdepth 2 -name vorrix -type f -perm -u+x | head -n 1)}
  [ -x "$runner" ] || { echo "no runner in $build" >&2; exit 1; }
  # No display: the runner works as it does from cron.
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  work=$(mktemp -d /tmp/kestrun-bench.XXXXXX)
  served_extra=()
  trap bench_cleanup EXIT
  "$root/tests/peers/start.sh" >/dev/null
  # shellcheck disable=SC1091
  . "$PEER_DIR/ftp-peers.env"
  if [ -z "${FTP_VSFTPD_PORT:-}" ]; then
    echo "$(basename "$0"): vsftpd is not running (it needs root)" >&2
    exit 1
  fi
  port=$FTP_VSFTPD_PORT user=$FTP_VSFTPD_USER pass=$FTP_VSFTPD_PASS dir=$FTP_VSFTPD_DIR
  served=$FTP_VSFTPD_ROOT
}

bench_cleanup() {
  "$root/tests/peers/stop.sh" >/dev/null 2>&1 || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  local f
  for f in "${served_extra[@]}"; do rm -rf "$f"; done
}

# The lines that connect a script to vsftpd; $1 "tls" adds SSLON.
connect_lines() {
  local p=$port
  if [ "${1:-}" = tls ]; then
    p=$FTP_VSFTPD_TLS_PORT
    printf 'SSLON\r\nLET SSLCAFILE=%s\r\n' "$FTP_TLS_CA_FILE"
  fi
  printf 'NODIALOGS\r\nHOST=127.0.0.1\r\nPORT=%s\r\nUSER=%s\r\nPASSWORD=%s\r\nCONNECT\r\n' "$p" "$user" "$pass"
}

# run NAME COMMAND...: runs it under /usr/bin/time -v and appends
# "seconds peak-kB" to $work/NAME.times.
run() {
  local name=$1
  shift
  local start end rss
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.out" "$@" >"$work/$name.out" 2>&1 || {
    echo "$(basename "$0"): $name failed:" >&2
    tail -5 "$work/$name.out" >&2
  }
  end=$(date +%s%N)
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.out")
  echo "$(calc "($end - $start) / 1e9") $rss" >>"$work/$name.times"
}

calc() { awk "BEGIN {print $1}"; }
# The median seconds and the largest peak of a case.
median() { sort -g "$work/$1.times" | awk '{a[NR]=$1} END {m=(NR+1)/2; if (NR%2) print a[m]; else print (a[NR/2]+a[NR/2+1])/2}'; }
# The median of the rounds' ratios A time / B time (the runner's first): each
# round's pair ran back to back, so the load they met was nearly the same.
pair_ratio() {
  paste -d' ' <(cut -d' ' -f1 "$work/$1.times") <(cut -d' ' -f1 "$work/$2.times") | awk '{print $1 / $2}' |
    sort -g | awk '{a[NR]=$1} END {m=(NR+1)/2; if (NR%2) print a[m]; else print (a[NR/2]+a[NR/2+1])/2}'
}
peak() { sort -n -k2 "$work/$1.times" | tail -1 | awk '{print $2}'; }
peak_mb() { calc "$(peak "$1") / 1024"; }

# The commands a run's history shows sent to the server: its protocol lines
# that are no reply ("<"), no result ("!") and no echoed script line.
history_commands() {
  sed -e 's/\r$//' -e 's/^ \{12\}|//' "$1" | grep -cE '^(USER|PASS|ACCT|CWD|CDUP|PWD|TYPE|PASV|EPSV|PORT|EPRT|SIZE|MDTM|MFMT|LIST|NLST|MLSD|MLST|RETR|STOR|APPE|REST|MKD|RMD|DELE|RNFR|RNTO|SYST|FEAT|AUTH|PBSZ|PROT|QUIT|NOOP|OPTS|SITE|ABOR)( |$)' || true
}

# The commands lftp sent, from its debug output ("---> CMD").
lftp_commands() { grep -c -- '---> ' "$1" || true; }
