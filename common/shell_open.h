#pragma once
// The desktop's "open" for files, folders and addresses.
#include <string_view>

namespace kestrun {

// Opens a file, folder or address with the desktop's default application
// (xdg-open). Pending events run before and after, and while the opener
// works. True when the opener reported success, or still runs after a few
// seconds (it then hands over to the application it started).
bool ShellOpenFile(std::string_view path);

} // namespace kestrun
