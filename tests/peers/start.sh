#!/usr/bin/env bash
# Starts the network peers the tests talk to, on 127.0.0.1 only.
# Each peer writes its pid to $PEER_DIR so that stop.sh can end it.
set -euo pipefail
PEER_DIR=${PEER_DIR:-/tmp/kestrun-peers}
mkdir -p "$PEER_DIR"
# No peer is needed yet by the tests of the engine core.
exit 0
