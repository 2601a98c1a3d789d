#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build).
# Usage: scripts/build.sh [extra cmake options...]
# A build folder that is configured already is configured again only when
# an option given here differs from what its cache holds: the build tool
# itself runs CMake again when a list file changed. A build with nothing to
# do prints nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

# True when every option is a -DNAME=VALUE (or -DNAME:TYPE=VALUE) that the
# cache holds with that very value.
cache_holds() {
  local option name value
  for option in "$@"; do
    [[ $option == -D?*=* ]] || return 1
    name=${option#-D}
    value=${name#*=}
    name=${name%%=*}
    name=${name%%:*}
    grep -qxF -- "$value" <(sed -n "s/^$name:[A-Z]*=//p" "$build/CMakeCache.txt") || return 1
  done
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
elif ! cache_holds "$@"; then
  cmake "$build" "$@" >/dev/null
fi
# Ninja straight away where it builds the folder: the build tool's own start
# is most of what a build with nothing to do costs.
if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null; then
  build_command=(ninja -C "$build" -j "$(nproc)" ${BUILD_TARGET:+"$BUILD_TARGET"})
else
  build_command=(cmake --build "$build" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"})
fi
# The check of the source folders runs every time; it and "no work to do"
# are no news.
"${build_command[@]}" |
  sed -u -e '/^\[0\/[0-9]*\] Re-checking globbed directories\.\.\.$/d' -e '/^ninja: no work to do\.$/d' \
    -e "/^ninja: Entering directory/d"
