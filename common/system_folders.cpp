#include "common/system_folders.h"

namespace kestrun {

std::string GetWindowsDir() { return {}; }

std::string GetSystemDir() { return "/usr/bin"; }

} // namespace kestrun
