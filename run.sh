#!/usr/bin/env bash
# Runs one script with the runner: installs what is missing, builds, runs.
# Usage: ./run.sh SCRIPT.ftp [parameters and switches...]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: ./run.sh SCRIPT.ftp [parameters...] [/hide] [/tray] [/logdir:FOLDER]" >&2
  exit 2
fi
"$root/scripts/install-deps.sh" >&2
BUILD_TARGET=vorrix "$root/scripts/build.sh" >&2
exec "${BUILD_DIR:-$root/build}/bin/vorrix" "$@"
