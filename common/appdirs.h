#pragma once
// Where settings and writable data live: what sat beside the program on
// Windows lives in the user's configuration and data folders.
#include <string>

namespace kestrun {

// $KESTRUN_CONFIG_DIR, else $XDG_CONFIG_HOME/kestrun, else ~/.config/kestrun.
std::string ConfigDir();
// Writable data (downloads, temporary files): $XDG_DATA_HOME/kestrun, else
// ~/.local/share/kestrun.
std::string DataDir();
// A read-only asset installed under share/kestrun ("help/index.html",
// "samples"): beside the program (bin/../share/kestrun, also the build
// folder's layout), else under each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share). The canonical path of the first that exists;
// empty when none does.
std::string InstalledAsset(const std::string &relative);
// The script reference page F1 opens (share/kestrun/help/index.html).
std::string HelpPagePath();
// The configuration folder + the program's base name + ".ini".
std::string AppIniFileName();
// The configuration folder + the program's base name + extension (".par", ...).
std::string AppSettingsFileName(const std::string &extension);

// The folder of the running program (before the application object exists
// too), without a trailing "/".
std::string ProgramFolder();

} // namespace kestrun
