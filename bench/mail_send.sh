#!/usr/bin/env bash
# One script sends COUNT mails (1,000), one SMTP connection each, to the test
# peers' SMTP sink; msmtp sends as many from a shell loop, side by side.
# Run by hand with the peers started:
#   PEER_PORT_BASE=29000 tests/peers/start.sh && bench/mail_send.sh
#   COUNT=200 bench/mail_send.sh
# Ratios are what count: the machines are shared and absolute times vary.
# The ratio is runner time / msmtp time: below 1, the runner is faster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-1000}
peer_dir=${PEER_DIR:-/tmp/kestrun-peers}
# shellcheck disable=SC1091
. "$peer_dir/net-peers.env"
"$root/scripts/install-bench-deps.sh" >&2
BUILD_TARGET=vorrix "$root/scripts/build.sh" >&2
build=${BUILD_DIR:-$root/build}
runner=$(find "$build" -maxdepth 2 -name vorrix -type f -perm -u+x | head -n 1)
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  printf 'SKIPCOMMANDLOG\r\nSKIPRESULTLOG\r\n'
  printf 'LET EmailServer=127.0.0.1\r\nLET EmailPort=%s\r\nLET EmailSender=bench@sender.test\r\n' "$SMTP_PLAIN_PORT"
  printf 'LET EmailSubject=bench\r\nLET EmailText=A short line of text.\r\n'
  printf 'FOR i = 1 to %s\r\nADDRECIPIENT to@example.org\r\nSENDEMAIL\r\nNEXT i\r\n' "$count"
} >"$work/send.ftp"
printf 'Subject: bench\nFrom: bench@sender.test\nTo: to@example.org\n\nA short line of text.\n' >"$work/mail.txt"

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1; }
ours=$(seconds "$runner" "$work/send.ftp" /hide)
theirs=$(seconds bash -c "for i in \$(seq $count); do msmtp --host=127.0.0.1 --port=$SMTP_PLAIN_PORT \
  --from=bench@sender.test to@example.org <'$work/mail.txt' || exit 1; done")
grep -c 'sent... !' "$work/send.History.txt" | xargs printf 'runner: %s mails sent\n'
printf 'mails: %s  vorrix: %s s (%.1f ms/mail)  msmtp loop: %s s (%.1f ms/mail)  runner / msmtp: %.3f\n' "$count" \
  "$ours" "$(echo "$ours * 1000 / $count" | bc -l)" "$theirs" "$(echo "$theirs * 1000 / $count" | bc -l)" \
  "$(echo "$ours / $theirs" | bc -l)"
rm -f "$peer_dir"/smtp-sink/*
