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
// The configuration folder + the program's base name + ".ini".
std::string AppIniFileName();
// The configuration folder + the program's base name + extension (".par", ...).
std::string AppSettingsFileName(const std::string &extension);

// The folder of the running program (before the application object exists
// too), without a trailing "/".
std::string ProgramFolder();
// The command reference, share/kestrun/help/index.html: beside the program's
// folder (an installed tree, and a build tree, which has the same layout),
// else under $XDG_DATA_DIRS; empty when there is none.
std::string HelpPageFileName();

} // namespace kestrun
