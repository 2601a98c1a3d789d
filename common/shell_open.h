#pragma once
// The desktop's "open" for files, folders and addresses.
#include <string_view>

namespace kestrun {

// Opens a file, folder or address with the desktop's default application.
// Pending events run before and after; the outcome is not reported.
void ShellOpenFile(std::string_view path);

} // namespace kestrun
