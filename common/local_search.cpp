/*
 * Finds directory entries for a path: a path without wildcards in its name part is looked up on
 * its own, while a masked path lists its folder, keeps the names the mask matches, sorts them and
 * looks each one up relative to the open folder. FillEntry fills one TLocalEntry from the entry's
 * own status and, for a link, its target's status. KindWanted then filters by the
 * skFiles/skFolders bits. A name that can't be looked up by the time FillEntry runs is dropped
 * without an error.
 */
#include "common/local_search.h"

#include "common/dir_handle.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace kestrun {

namespace {

// `at` is the open folder the name is in (AT_FDCWD: the path alone), so
// the kernel need not walk the folder's path again for every name.
bool FillEntry(int at, const std::string &name, const std::string &path, TLocalEntry &entry)
{
    const char *relative = at == AT_FDCWD ? path.c_str() : name.c_str();
    struct stat link
    { };
    // AT_SYMLINK_NOFOLLOW reports the link itself, so a link whose target is missing still
    // produces an entry.
    if (fstatat(at, relative, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry.Name = name;
    entry.Path = path;
    entry.IsLink = S_ISLNK(link.st_mode);
    struct stat target = link;
    // When the link's target can't be looked up, the link's own status stands, so IsDir stays
    // false and the dangling link counts as a file.
    if (entry.IsLink && fstatat(at, relative, &target, 0) != 0)
        target = link;
    entry.IsDir = S_ISDIR(target.st_mode);
    entry.IsRegular = S_ISREG(target.st_mode);
    entry.Size = entry.IsDir ? 0 : static_cast<std::int64_t>(target.st_size);
    entry.ModifiedSeconds = static_cast<std::int64_t>(target.st_mtim.tv_sec);
    return true;
}

bool KindWanted(const TLocalEntry &entry, unsigned kinds)
{
    // `kinds` is a bit set: skAll (3) accepts both kinds, and 0 accepts nothing.
    return (entry.IsDir && (kinds & skFolders)) || (!entry.IsDir && (kinds & skFiles));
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
    // A NUL would cut the path short for the C calls below, so such a path finds nothing.
    if (text.empty() || HoldsNul(text))
        return found;
    if (!IsLocalMask(text)) {
        TLocalEntry entry;
        if (FillEntry(AT_FDCWD, ExtractFileName(text), text, entry) && KindWanted(entry, kinds))
            found.push_back(entry);
        return found;
    }
    const std::string folder = SearchFolder(text);
    // An empty folder means a bare mask, so the current folder is listed.
    DirHandle dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return found;
    // The whole name part is one mask, not split at ";". It is lower-cased here and MatchMaskList
    // lower-cases each name, so letter case is ignored.
    const MaskList mask{LowerCase(ExtractFileName(text))};
    std::vector<std::string> names;
    while (const dirent *item = readdir(dir.get())) {
        const std::string name = item->d_name;
        const bool dots = name == "." || name == "..";
        if ((!dots || withDots) && MatchMaskList(name, mask))
            names.push_back(name);
    }
    // "." and ".." sort before every other name only by this rule, not by bytes.
    const auto others = std::partition(names.begin(), names.end(),
                                       [](const std::string &name) { return name == "." || name == ".."; });
    // std::partition gives no order, so both halves are sorted; "." sorts before "..".
    std::sort(names.begin(), others);
    std::sort(others, names.end());
    for (const std::string &name : names) {
        TLocalEntry entry;
        // dirfd lets fstatat resolve the bare name inside the open folder. With an empty folder,
        // JoinPath leaves Path as the bare name.
        if (FillEntry(dirfd(dir.get()), name, JoinPath(folder, name), entry) && KindWanted(entry, kinds))
            found.push_back(entry);
    }
    return found;
}

} // namespace kestrun
