#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build).
# Usage: scripts/build.sh [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
else
  cmake "$build" "$@" >/dev/null
fi
if [ -n "${BUILD_TARGET:-}" ]; then
  cmake --build "$build" -j "$(nproc)" --target "$BUILD_TARGET"
else
  cmake --build "$build" -j "$(nproc)"
fi
