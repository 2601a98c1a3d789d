#!/usr/bin/env bash
# Installs, builds, starts the test peers, runs every test, stops the peers.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DKESTRUN_TESTS=ON
build=${BUILD_DIR:-$root/build}

"$root/tests/peers/start.sh"
trap '"$root/tests/peers/stop.sh"' EXIT

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
