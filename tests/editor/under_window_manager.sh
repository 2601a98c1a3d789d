#!/usr/bin/env bash
# Runs a command on a virtual display of its own under a real window manager
# (Xvfb on a free display, openbox), with Qt's xcb platform: where focus,
# activation and window titles are the window manager's, as on a desktop.
#   tests/editor/under_window_manager.sh COMMAND [ARGUMENTS...]
# Exits with the command's status; 77 (skipped) when Xvfb, openbox or
# xdotool is missing. Every wait is bounded and both servers are stopped on
# every way out.
set -uo pipefail

skip=77
for tool in Xvfb openbox xdotool xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "under_window_manager: $tool is missing (scripts/install-test-deps.sh installs it)" >&2
    exit $skip
  fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
command_pid=""

stop_process() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  stop_process "$command_pid"
  stop_process "$wm_pid"
  stop_process "$xvfb_pid"
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Xvfb picks a free display itself and writes its number once it listens.
# -noreset: an X server resets when its last client leaves and drops a
# client that connects meanwhile (here the window manager, right after the
# first probe of the display).
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
number=""
if ! read -r -t 20 number <"$work/display" || [ -z "$number" ]; then
  echo "under_window_manager: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# openbox with its own settings folders, so no desktop's configuration of
# this user reaches the tests; it is ready when it announces itself on the root.
mkdir -p "$work/config" "$work/cache" "$work/data"
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
  openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
wm_pid=$!
ready=0
for _ in $(seq 1 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    ready=1
    break
  fi
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "under_window_manager: openbox did not start on $DISPLAY" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
export KESTRUN_WINDOW_MANAGER=openbox
# Nothing here draws with OpenGL or speaks to an accessibility bus; left on,
# both only load libraries (and their leaks) into the tests.
export QT_XCB_GL_INTEGRATION=none QT_ACCESSIBILITY=0 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
# Bounded below CTest's own limit, which would leave the servers behind.
timeout -k 5 "${UNDER_WM_TIMEOUT:-240}" "$@" </dev/null &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit $status
