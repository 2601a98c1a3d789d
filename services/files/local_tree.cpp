#include "services/files/local_tree.h"

#include "common/datetime.h"
#include "common/file_ops.h"
#include "common/local_search.h"
#include "common/log_text.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "engine/windowed_dates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <cstdlib>
#include <memory>

namespace kestrun {

namespace {

int32_t NextCount(TScriptKestrun &e, const std::string &counter)
{
    int32_t n = 0;
    TextToInt(Trim(e.GetVariable(counter)), n);
    e.SetIntegerVariable(counter, n + 1);
    return n + 1;
}

std::string InFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Stopped(TScriptKestrun &e) { return e.Cancelled() || ApplicationTerminated(); }

// The path with its folder part made real ("/" for the root); the last part
// is kept as written, so a link named there is judged as the link itself.
std::string RealFolderPath(const std::string &path)
{
    const std::string trimmed = SetTrailingSlash(path, false);
    std::string folder = SearchFolder(trimmed);
    std::string name = ExtractFileName(trimmed);
    if (name == "." || name == "..") {
        folder = trimmed;
        name.clear();
    }
    std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.empty() ? "." : folder.c_str(), nullptr),
                                                     &std::free);
    if (!real)
        return {};
    const std::string base = real.get();
    if (name.empty())
        return base;
    return base == "/" ? "/" + name : base + "/" + name;
}

std::string RealPathOrEmpty(const std::string &path)
{
    if (path.empty())
        return {};
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool IsSameOrAbove(const std::string &folder, const std::string &inner)
{
    if (inner.empty())
        return false;
    if (folder == "/" || inner == folder)
        return true;
    return inner.rfind(folder + "/", 0) == 0;
}

// Why the folder may not be removed; empty when it may.
std::string RefusalReason(TScriptKestrun &e, const std::string &path)
{
    const std::string trimmed = Trim(path);
    if (trimmed.empty() || trimmed == "." || trimmed == "./")
        return "no folder named";
    const std::string real = RealFolderPath(trimmed);
    if (real.empty())
        return {}; // the removal itself reports the missing folder
    if (real == "/")
        return "the root folder";
    const char *home = std::getenv("HOME");
    if (home && real == RealPathOrEmpty(home))
        return "the home folder";
    if (IsSameOrAbove(real, RealPathOrEmpty(BackslashToSlash(e.GetVariable("CurrentLocalDir")))))
        return "it holds the current local folder";
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (cwd && IsSameOrAbove(real, RealPathOrEmpty(cwd.get())))
        return "it holds the current folder";
    return {};
}

// The user's trash folder exists, made now if need be. The file class
// falls back to it when a folder's own device has no trash, and without it
// would put the folder below the process's current folder instead.
bool HomeTrashReady()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + "/Trash";
    QDir().mkpath(trash);
    return QFileInfo(trash).isDir();
}

bool ListTree(TScriptKestrun &e, const std::string &mask, const std::string &folder, int depth)
{
    if (depth > kMaxTreeDepth) {
        e.AddLogLine(lkError,
                     "   ---> Error: " + folder + ": more than " + std::to_string(kMaxTreeDepth) +
                         " folder levels; the deeper folders are not listed");
        return false;
    }
    e.AddLogLine(lkExecution, "   ---> Searching for files: " + InFolder(folder, mask));
    e.AddLogLine(lkExecution, "   --->                    : location: " + folder + ", files: " + mask);
    const std::string searchFolder = folder.empty() ? std::string(".") : folder;
    for (const TLocalEntry &file : SearchLocal(InFolder(searchFolder, mask), skFiles)) {
        if (Stopped(e))
            return false;
        // The name as it is on disk: case forcing is for remote names, and
        // a forced local name would name no file here.
        const std::string path = InFolder(folder, file.Name);
        ProcessMessages();
        e.SetSuccess(true);
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Found " + path);
        const std::string n = std::to_string(NextCount(e, "NUMLOCALTREEFILES"));
        e.SetOutsideVariable("LOCALTREEFILES_" + n, TValue(path), vtText);
        e.SetOutsideVariable("LOCALTREEDATES_" + n, TValue::DateTime(FileDateToDateTimeWindowed(file.ModifiedSeconds)),
                             vtDateTime);
        SetSizeVariable(e, "LOCALTREESIZES_" + n, file.Size);
    }
    e.AddLogLine(lkExecution, "   ---> Searching for dirs: " + InFolder(folder, "*.*"));
    for (const TLocalEntry &sub : SearchLocal(InFolder(searchFolder, "*"), skFolders)) {
        if (Stopped(e))
            return false;
        const std::string path = InFolder(folder, sub.Name);
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Found " + path);
        const std::string n = std::to_string(NextCount(e, "NUMLOCALTREEDIRS"));
        e.SetOutsideVariable("LOCALTREEDIRS_" + n, TValue(path), vtText);
        if (!sub.IsLink && !ListTree(e, mask, path, depth + 1))
            return false;
    }
    return true;
}

} // namespace

void SetSizeVariable(TScriptKestrun &engine, const std::string &name, std::int64_t size)
{
    engine.SetVariable(name, TValue(std::to_string(size)), vtInteger, voOutside);
}

bool LocalTreeList(TScriptKestrun &e, const std::string &maskText, const std::string &folder)
{
    return ListTree(e, Trim(maskText).empty() ? std::string("*.*") : maskText, folder, 0);
}

void DeleteLocalDirectory(TScriptKestrun &e, const std::string &path)
{
    const std::string reason = RefusalReason(e, path);
    if (!reason.empty())
        throw EScriptError("Error: Refusing to remove directory: " + path + " (" + reason + ")");
    const std::string folder = SetTrailingSlash(Trim(path), false);
    struct stat info
    { };
    if (lstat(folder.c_str(), &info) != 0)
        throw EScriptError("Error: Could not remove directory: " + path);
    // The trash takes the folder as it is: a rename, which follows no link.
    if (HomeTrashReady() && QFile::moveToTrash(QString::fromStdString(folder)))
        return;
    e.AddLogLine(lkExecution, "   ---> No trash can take " + path + "; it is deleted");
    std::string error;
    if (!RemoveTree(folder, error))
        throw EScriptError("Error: Could not remove directory: " + path);
}

} // namespace kestrun
