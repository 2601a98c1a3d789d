#!/usr/bin/env bash
# Installs, builds, starts the test peers, runs every test, stops the peers.
# Then builds again with AddressSanitizer and UBSan and runs every test there
# too (KESTRUN_ASAN=0 skips that pass). Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-test-deps.sh"
"$root/scripts/build.sh" -DKESTRUN_TESTS=ON
build=${BUILD_DIR:-$root/build}

# Set first, so peers that did start are stopped when another one fails to.
trap '"$root/tests/peers/stop.sh"' EXIT
"$root/tests/peers/start.sh"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
echo "== tests (release build)"
ctest --test-dir "$build" --no-tests=error --output-on-failure -j "$jobs" --timeout 300

if [ "${KESTRUN_ASAN:-1}" != "0" ]; then
  echo "== tests (AddressSanitizer + UBSan build)"
  # -O1 with line tables only: what the sanitizers' reports need, at a
  # fraction of the compile and link time of -O2 -g.
  BUILD_DIR="$root/build-asan" BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" -DKESTRUN_TESTS=ON -DKESTRUN_SANITIZE=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  # tests/lsan.supp: what Qt itself may leave at an exit; the test programs
  # hand it on to the runners and editors they start.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
    ctest --test-dir "$root/build-asan" --no-tests=error --output-on-failure -j "$jobs" --timeout 300
fi
