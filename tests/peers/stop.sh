#!/usr/bin/env bash
# Ends the peers started by start.sh.
PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
for f in "$PEER_DIR"/*.pid; do
  [ -f "$f" ] || continue
  kill "$(cat "$f")" 2>/dev/null || true
  rm -f "$f"
done
exit 0
