#include "ftp/session_paths.h"

namespace kestrun {

namespace {

std::string_view withoutTrailingSlashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

std::string_view withoutOneTrailingSlash(std::string_view text)
{
    if (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string RootedPath(std::string_view rootFolder, std::string_view path)
{
    const std::string_view root = withoutTrailingSlashes(rootFolder);
    if (root.empty() || path.empty() || path.front() != '/')
        return std::string(path);
    const bool inside = path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
    if (inside)
        return std::string(path);
    std::string rooted(root);
    rooted += path;
    return rooted;
}

bool SameRemoteFolder(std::string_view a, std::string_view b)
{
    return withoutOneTrailingSlash(a) == withoutOneTrailingSlash(b);
}

} // namespace kestrun
