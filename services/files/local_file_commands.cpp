// The commands that work on local files and folders. Names resolve against
// CurrentLocalDir through ExpandLocalPath; a mask is listed whole before the
// first file is touched, and no command replaces a file by renaming onto it.

#include "common/datetime.h"
#include "common/engine_format.h"
#include "common/file_ops.h"
#include "common/files.h"
#include "common/local_search.h"
#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "engine/variable_store.h"
#include "engine/windowed_dates.h"
#include "services/files/file_operation.h"
#include "services/files/local_tree.h"
#include "services/service_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace kestrun {

namespace {

std::string ErrnoText(const std::string &path) { return InQuotes(path) + ": " + std::strerror(errno); }

std::string CurrentFolder()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// Folder commands name their folder unresolved, relative to the process's
// current folder, which LOCAL-CD keeps equal to CurrentLocalDir.
std::string Unresolved(const std::string &argument) { return BackslashToSlash(Trim(CheckedLocalName(argument))); }

void localCd(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = Unresolved(ctx.FirstArgument);
    if (chdir(folder.c_str()) == 0) {
        e.SetSuccess(true);
    } else {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Error during Local-CD: " + ErrnoText(folder));
    }
    e.SetOutsideVariable("CurrentLocalDir", TValue(CurrentFolder()), vtText);
}

void localMd(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = e.ExpandLocalPath(ctx.FirstArgument);
    e.AddLogLine(lkExecution, "   ---> Local Make Directory: " + InQuotes(folder));
    const bool made = mkdir(folder.c_str(), 0777) == 0;
    e.SetSuccess(made);
    if (!made)
        e.AddLogLine(lkError, "   ---> Error: Local Make Directory: " + ErrnoText(folder));
}

void localRd(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = Unresolved(ctx.FirstArgument);
    if (rmdir(folder.c_str()) == 0) {
        e.SetSuccess(true);
        return;
    }
    e.SetSuccess(false);
    e.AddLogLine(lkError, "   ---> Error during Local-RD: " + ErrnoText(folder));
}

void localDelete(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string mask = e.ExpandLocalPath(ctx.FirstArgument);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting " + ctx.FirstArgument);
    e.SetSuccess(true);
    for (const TLocalEntry &file : SearchLocal(mask, skFiles)) {
        if (unlink(file.Path.c_str()) == 0) {
            e.AddLogLine(lkExecution, "   ---> Local deleted: " + file.Path);
            e.SetSuccess(true);
        } else {
            e.AddLogLine(lkError, "   ---> Local unable to delete: " + file.Path);
            e.SetSuccess(false);
        }
    }
}

void localRename(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string oldName = e.ExpandLocalPath(ctx.FirstArgument);
    const std::string newName = e.ExpandLocalPath(ctx.SecondArgument);
    bool renamed = false;
    std::string reason;
    if (oldName.find('*') != std::string::npos) {
        TFileOperation op;
        op.Operation = TFileOp::foRename;
        op.FilesFrom = oldName;
        op.FilesTo = newName;
        renamed = op.Execute();
        reason = op.ErrorText();
    } else {
        renamed = RenameNoReplace(oldName, newName, reason);
        if (renamed)
            e.AddLogLine(lkExecution, "   ---> Local renamed: " + oldName + " to " + newName);
    }
    e.SetSuccess(renamed);
    if (!renamed)
        e.AddLogLine(lkError, "   ---> Local unable to rename: " + oldName + " to " + newName);
}

// The shell copy's behaviour on a collision: replace while dialogs are on,
// else a free new name unless FORCEOVERWRITE asks to replace.
TFileOpFlags ShellCopyFlags(TScriptKestrun &e)
{
    if (e.ShowDialogs())
        return fofNoConfirmation | fofNoConfirmMkDir | fofSilent;
    TFileOpFlags flags = fofFilesOnly | fofNoConfirmation | fofNoConfirmMkDir | fofSilent;
    if (UpperCase(e.GetVariable("FORCEOVERWRITE")) != "-1")
        flags |= fofRenameOnCollision | fofSimpleProgress;
    return flags;
}

void localCopy(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string source = e.ExpandLocalPath(ctx.FirstArgument);
    const std::string target = e.ExpandLocalPath(ctx.SecondArgument);
    e.AddLogLine(lkExecution, "   ---> Local Copy: " + InQuotes(source) + " to " + InQuotes(target));
    TFileOperation op;
    op.Operation = TFileOp::foCopy;
    op.FilesFrom = source;
    if (LocalDirExists(source, true) || HasWildcards(source)) {
        op.FilesTo = target;
        op.Flags = ShellCopyFlags(e);
    } else {
        // One file overwrites what it meets, as a plain file copy does.
        op.FilesTo =
            LocalDirExists(target, true) ? AdjustTrailingSlash(target, true) + ExtractFileName(source) : target;
        op.Flags = fofNoConfirmation;
    }
    // A large file or tree must not hold up Cancel or an end signal.
    op.StopRequested = [&e] { return e.LongWorkStopped(); };
    const bool copied = op.Execute();
    e.SetSuccess(copied);
    if (!copied)
        e.AddLogLine(lkError, "   ---> Error during Local-Copy: " + op.ErrorText());
}

void localDelTree(TScriptKestrun &e, TExecContext &ctx)
{
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting Local Tree " + ctx.FirstArgument);
    try {
        DeleteLocalDirectory(e, e.ExpandLocalPath(ctx.FirstArgument));
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting Local Tree - Success!");
        e.SetSuccess(true);
    } catch (const std::exception &ex) {
        e.SetSuccess(false);
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting Local Tree - FAILED: " + ex.what());
    }
}

struct TListedFile
{
    std::string Name;
    std::int64_t Size = 0;
    std::int64_t Seconds = 0;
};

// Names compare without regard to letter case, then by their bytes so that
// the order never depends on the search.
bool NameBefore(const TListedFile &a, const TListedFile &b)
{
    const int folded = CompareText(a.Name, b.Name);
    return folded != 0 ? folded < 0 : a.Name < b.Name;
}

void SortListing(std::vector<TListedFile> &files, const std::string &order)
{
    if (order == "s")
        std::sort(files.begin(), files.end(), [](const TListedFile &a, const TListedFile &b) {
            return a.Size != b.Size ? a.Size < b.Size : NameBefore(a, b);
        });
    else if (order == "d")
        std::sort(files.begin(), files.end(), [](const TListedFile &a, const TListedFile &b) {
            return a.Seconds != b.Seconds ? a.Seconds < b.Seconds : NameBefore(a, b);
        });
    else if (!std::is_sorted(files.begin(), files.end(), NameBefore)) {
        // By name (mostly so already: the folder's names come sorted by their
        // bytes): each name folded once, the files moved once into their order.
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            keys.emplace_back(LowerCase(files[i].Name), i);
        std::sort(keys.begin(), keys.end(), [&files](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first : files[a.second].Name < files[b.second].Name;
        });
        std::vector<TListedFile> sorted;
        sorted.reserve(files.size());
        for (const auto &key : keys)
            sorted.push_back(std::move(files[key.second]));
        files = std::move(sorted);
    }
}

void localList(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string mask = e.ExpandLocalPath(Trim(ctx.FirstArgument).empty() ? "*.*" : ctx.FirstArgument);
    e.AddLogLine(lkExecution, "   ---> Reading local filelist " + mask + "!");
    int32_t dirs = 0;
    std::vector<TListedFile> files;
    for (const TLocalEntry &entry : SearchLocal(mask, skAll, true)) {
        if (entry.IsDir)
            e.SetOutsideVariable("LOCALDIRS_" + std::to_string(++dirs), TValue(entry.Name), vtText);
        else
            files.push_back({entry.Name, entry.Size, entry.ModifiedSeconds});
    }
    SortListing(files, LowerCase(Trim(ctx.SecondArgument)));
    e.SetIntegerVariable("NUMLOCALDIRS", dirs);
    e.SetIntegerVariable("NUMLOCALFILES", static_cast<int32_t>(files.size()));
    // The files of a folder share few days: each day's text is made once.
    const TFileStamps fileStamp;
    TDateTime textDay = std::numeric_limits<double>::quiet_NaN();
    std::string dayText;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        e.SetOutsideVariable("LOCALFILES_" + n, TValue(files[i].Name), vtText);
        const TDateTime stamp = fileStamp(files[i].Seconds);
        if (const TDateTime day = DatePart(stamp); day != textDay) {
            textDay = day;
            dayText = DateToStrWindowed(stamp);
        }
        e.SetOutsideVariable("LOCALDATES_" + n, TValue(dayText), vtText);
        SetSizeVariable(e, "LOCALSIZES_" + n, files[i].Size);
    }
    e.AddLogLine(lkExecution,
                 "   ---> Local filelist contains " + std::to_string(files.size()) + " files and " +
                     std::to_string(dirs) + " dirs !");
}

void localTreeList(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetIntegerVariable("NUMLOCALTREEFILES", 0);
    e.SetIntegerVariable("NUMLOCALTREEDIRS", 0);
    std::string folder = e.ExpandLocalPath(ctx.FirstArgument);
    std::string mask = CheckedLocalName(ctx.SecondArgument);
    if (!LocalDirExists(folder, true)) {
        mask = ExtractFileName(folder);
        folder = ExtractFileDir(folder);
    }
    if (folder.empty())
        folder = CurrentFolder();
    if (folder.size() > 1)
        folder = SetTrailingSlash(folder, false);
    e.AddLogLine(lkExecution, "   ---> Reading local file tree list " + folder + "!");
    try {
        if (!LocalTreeList(e, mask, folder))
            e.SetSuccess(false);
    } catch (const std::exception &) {
        e.SetSuccess(false);
    }
    auto count = [&e](const char *name) {
        return std::to_string(static_cast<int64_t>(e.NumericMirror().GetVariable(name)));
    };
    e.AddLogLine(lkExecution,
                 "   ---> Local file tree list contains " + count("NUMLOCALTREEFILES") + " files and " +
                     count("NUMLOCALTREEDIRS") + " dirs !");
}

TDateTime TouchMoment(TScriptKestrun &e, const std::string &argument)
{
    const std::string text = Trim(argument);
    if (e.VariableExists(text)) {
        if (TVariable *v = Variables().FindVariable(text))
            return v->Value.ToDateTime();
    }
    double moment = 0;
    if (!TextToDateTime(text, moment))
        throw EScriptError("'" + text + "' is not a valid date and time");
    return moment;
}

void touchFile(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string file = Unresolved(ctx.FirstArgument);
    const TDateTime moment = TouchMoment(e, ctx.SecondArgument);
    struct stat info
    { };
    if (stat(file.c_str(), &info) != 0) {
        e.AddLogLine(lkError, "   ---> Error: Could not stamp local time of file: " + ErrnoText(file));
        return;
    }
    std::string error;
    if (!SetFileDateTime(file, moment, error))
        e.AddLogLine(lkError, "   ---> Error: " + error);
}

constexpr TCommandEntry kLocalFileCommands[] = {
    {cmdLocalCd, localCd},           {cmdLocalMd, localMd},         {cmdLocalRd, localRd},
    {cmdLocalDelete, localDelete},   {cmdLocalRename, localRename}, {cmdLocalCopy, localCopy},
    {cmdLocalDelTree, localDelTree}, {cmdLocalList, localList},     {cmdLocalTreeList, localTreeList},
    {cmdTouchFile, touchFile},
};

} // namespace

void RegisterLocalFileCommands() { RegisterCommands(kLocalFileCommands); }

} // namespace kestrun
