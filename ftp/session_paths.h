#pragma once
// Remote folder names as the session compares and roots them.
#include <string>
#include <string_view>

namespace kestrun {

// An absolute path is taken to be below the login folder `rootFolder`,
// unless it already lies in it: "/www" with root "/home/u" becomes
// "/home/u/www", while "/home/u" and "/home/u/www" stay. Whole folder names
// count, so "/home/user" is not inside "/home/u". A relative path, an empty
// root and the root "/" leave the path unchanged.
std::string RootedPath(std::string_view rootFolder, std::string_view path);

// Two remote folders are the same when they are equal (case counts) after
// one trailing "/" is dropped from each that is longer than one character.
bool SameRemoteFolder(std::string_view a, std::string_view b);

} // namespace kestrun
