#!/usr/bin/env bash
# Runs the cost cases of bench/harden_bench.cpp, each size in a process of
# its own (so that peak_MB is that case's), from a built tree. The function
# and include cases also run with no call (".../0"): their time is the
# script's own, to take off the one with calls.
# Usage: bench/harden.sh [build folder, default: build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench="$build/bench/harden_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
for case in 'BM_GosubReturnPair/10000' 'BM_GosubReturnPair/100000' \
            'BM_GosubNested/100' 'BM_GosubNested/900' \
            'BM_FunctionCall/10000/0' 'BM_FunctionCall/10000/200' \
            'BM_FunctionCall/100000/0' 'BM_FunctionCall/100000/200' \
            'BM_FunctionCallStore/10000/0' 'BM_FunctionCallStore/10000/200' \
            'BM_FunctionCallStore/100000/0' 'BM_FunctionCallStore/100000/200' \
            'BM_RunTimeInclude/10000/0' 'BM_RunTimeInclude/10000/200' \
            'BM_RunTimeInclude/100000/0' 'BM_RunTimeInclude/100000/200'; do
  "$bench" --benchmark_filter="^${case}/" 2>/dev/null | grep '^BM_'
done
