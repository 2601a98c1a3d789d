// Local paths and probes: scripts written for the original platform name
// files with "\" and rely on bare names landing in CurrentLocalDir.

#include "engine/local_probes.h"

#include "common/datetime.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestrun {

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

// Drops trailing "/" except the root's own.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What a search compares entry names with: the lower-cased name part of a
// path whose "\\" already became "/".
std::string WantedName(const std::string &slashPath)
{
    return LowerCase(ExtractFileName(WithoutTrailingSlash(slashPath)));
}

// The first entry a search for the resolved path finds whose lower-cased
// name equals `wanted` or matches it as a ";" mask list. A name part with
// wildcards or ";" is searched in its folder (in byte order of the names).
bool FindLocalEntry(const std::string &resolved, const std::string &wanted, bool foldersOnly, struct stat &info)
{
    const std::string path = WithoutTrailingSlash(resolved);
    if (path.empty() || HoldsNul(path))
        return false;
    auto accepts = [&](const std::string &name, const struct stat &st) {
        if (foldersOnly && !S_ISDIR(st.st_mode))
            return false;
        const std::string lower = LowerCase(name);
        return wanted.empty() || lower == wanted || NameMatchesMaskList(lower, wanted);
    };
    const std::string namePart = ExtractFileName(path);
    if (stat(path.c_str(), &info) == 0 && (path == "/" || accepts(namePart, info)))
        return !foldersOnly || S_ISDIR(info.st_mode);
    if (!HasWildcards(namePart) && namePart.find(';') == std::string::npos)
        return false;

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string full = (slash == std::string::npos ? std::string() : folder) + name;
        if (stat(full.c_str(), &info) == 0 && accepts(name, info))
            return true;
    }
    return false;
}

bool ProbeLocal(TScriptKestrun &engine, const std::string &path, bool foldersOnly)
{
    const std::string resolved = engine.ProbedLocalPath(path);
    const std::string wanted = WantedName(Trim(BackslashToSlash(path)));
    struct stat info
    { };
    const bool found = FindLocalEntry(resolved, wanted, foldersOnly, info);
    const char *what = foldersOnly ? "directory " : "file ";
    if (found)
        engine.AddLogLine(lkExecution, std::string("   ---> Local ") + what + "\"" + path + "\" exists!");
    else
        engine.AddLogLine(lkExecution, std::string("   ---> No Local ") + what + "\"" + path + "\"!");
    return found;
}

} // namespace

int64_t GetLocalFileSize(const std::string &path)
{
    struct stat info
    { };
    if (path.empty() || HoldsNul(path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

std::string TScriptKestrun::ExpandLocalPath(const std::string &path)
{
    // CurrentLocalDir, joined to a bare name, may hold a NUL byte too.
    std::string joined = ProbedLocalPath(CheckedLocalName(path));
    CheckedLocalName(joined);
    return joined;
}

std::string TScriptKestrun::ProbedLocalPath(const std::string &path)
{
    const std::string name = Trim(BackslashToSlash(path));
    if (name.find('/') != std::string::npos)
        return name;
    const std::string dir = BackslashToSlash(GetVariable("CurrentLocalDir"));
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool TScriptKestrun::CheckLocalFileExists(const std::string &path) { return ProbeLocal(*this, path, false); }

bool TScriptKestrun::CheckLocalDirExists(const std::string &path) { return ProbeLocal(*this, path, true); }

std::string TScriptKestrun::GetLocalFileStamp(const std::string &path)
{
    TDateTime stamp = Now();
    std::string text = DateTimeToStrWindowed(stamp);
    struct stat info
    { };
    const std::string local = BackslashToSlash(path);
    if (FindLocalEntry(local, WantedName(local), false, info)) {
        stamp = FileDateToDateTimeWindowed(static_cast<int64_t>(info.st_mtim.tv_sec));
        text = DateTimeToStrWindowed(stamp);
    }
    Variables().SetVariable("LOCALFILEDATE", TValue::DateTime(DatePart(stamp)), vtDate);
    Variables().SetVariable("LOCALFILETIME", TValue::DateTime(TimePart(stamp)), vtTime);
    return text;
}

} // namespace kestrun
