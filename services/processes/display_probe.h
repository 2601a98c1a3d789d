#pragma once
// Whether the display the environment names can be reached, asked before the
// application is built: Qt aborts the program when its platform cannot
// connect, and a DISPLAY left over from a closed session (cron, systemd user
// units) is common. Each probe is one connect, bounded in time.

#include <string>

namespace kestrun {

// An X11 display as DISPLAY writes it ("[host][/unix]:number[.screen]"): the
// X server's socket for a local one (the abstract name first, as Xlib
// does), TCP port 6000 + number on the host otherwise. A text that names
// no display in these forms counts as reachable: the probe does not know it.
bool X11DisplayReachable(const std::string &display, int timeoutMs);

// A Wayland display as WAYLAND_DISPLAY writes it: a socket in runtimeDir
// ($XDG_RUNTIME_DIR) or an absolute path.
bool WaylandDisplayReachable(const std::string &display, const std::string &runtimeDir);

// The display the environment names when none it names answers, as the
// user would write it ("DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0"); empty
// when one answers, when none is named, or when QT_QPA_PLATFORM chose a
// platform that needs none.
std::string UnreachableDisplayOfEnvironment();

} // namespace kestrun
