#include "common/local_search.h"

#include "common/dir_handle.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace kestrun {

namespace {

bool FillEntry(const std::string &name, const std::string &path, TLocalEntry &entry)
{
    struct stat link
    { };
    if (lstat(path.c_str(), &link) != 0)
        return false;
    entry.Name = name;
    entry.Path = path;
    entry.IsLink = S_ISLNK(link.st_mode);
    struct stat target = link;
    if (entry.IsLink && stat(path.c_str(), &target) != 0)
        target = link;
    entry.IsDir = S_ISDIR(target.st_mode);
    entry.Size = entry.IsDir ? 0 : static_cast<std::int64_t>(target.st_size);
    entry.ModifiedSeconds = static_cast<std::int64_t>(target.st_mtim.tv_sec);
    return true;
}

bool KindWanted(const TLocalEntry &entry, unsigned kinds)
{
    return (entry.IsDir && (kinds & skFolders)) || (!entry.IsDir && (kinds & skFiles));
}

std::string JoinSearchPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

bool IsLocalMask(std::string_view path) { return HasWildcards(ExtractFileName(path)); }

std::string SearchFolder(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::vector<TLocalEntry> SearchLocal(std::string_view path, unsigned kinds, bool withDots)
{
    std::vector<TLocalEntry> found;
    const std::string text(path);
    if (text.empty())
        return found;
    if (!IsLocalMask(text)) {
        TLocalEntry entry;
        if (FillEntry(ExtractFileName(text), text, entry) && KindWanted(entry, kinds))
            found.push_back(entry);
        return found;
    }
    const std::string folder = SearchFolder(text);
    DirHandle dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return found;
    const MaskList mask{LowerCase(ExtractFileName(text))};
    std::vector<std::string> names;
    while (const dirent *item = readdir(dir.get())) {
        const std::string name = item->d_name;
        const bool dots = name == "." || name == "..";
        if ((!dots || withDots) && MatchMaskList(name, mask))
            names.push_back(name);
    }
    // "." and ".." sort before every other name only by this rule, not by bytes.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const bool aDots = a == "." || a == "..";
        const bool bDots = b == "." || b == "..";
        if (aDots != bDots)
            return aDots;
        return a < b;
    });
    for (const std::string &name : names) {
        TLocalEntry entry;
        if (FillEntry(name, JoinSearchPath(folder, name), entry) && KindWanted(entry, kinds))
            found.push_back(entry);
    }
    return found;
}

} // namespace kestrun
