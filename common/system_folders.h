#pragma once
// The system folders a script may ask for.
#include <string>

namespace kestrun {

// There is no Windows folder: empty. The system folder's nearest meaning is
// where the system's programs live: "/usr/bin".
std::string GetWindowsDir();
std::string GetSystemDir();

} // namespace kestrun
