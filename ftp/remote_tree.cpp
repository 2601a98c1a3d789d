// The remote tree walk and what is built on it: the engine's tree list, the
// tree's removal, its variables and its download.

#include "ftp/remote_tree.h"

#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"
#include "ftp/script_session.h"
#include "ftp/session_listing.h"
#include "ftp/session_paths.h"

#include <sys/stat.h>

#include <QDir>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace kestrun {

namespace {

bool isLink(const TProxyFtpFile &entry)
{
    return !entry.Permissions.empty() && AsciiLower(entry.Permissions.front()) == 'l';
}

// Changes the session's folder to `path` (relative to the current one, or
// absolute); raises the refusal.
void enter(TScriptFtp &s, const std::string &path)
{
    FtpStep(s, [&] { s.FTP.ChangeDir(path); });
}

// Back to `kept` after a walk, by the name the server gave it.
void leaveTo(TScriptFtp &s, const std::string &kept)
{
    FtpStep(s, [&] { s.FTP.ChangeDirIfDifferent(kept); });
}

class TreeWalker
{
public:
    TreeWalker(TScriptFtp &s, const std::string &mask, TRemoteTreeWalk &out)
        : s_(s)
        , mask_(mask)
        , out_(out)
    { }

    // Lists the current folder, `path`, and walks into its folders.
    void Walk(const std::string &path, const std::string &relative, int depth)
    {
        s_.ProcessMessagesLongHoldup();
        if (s_.Engine().Cancelled())
            throw EScriptError("The remote tree walk was cancelled");
        FtpStep(s_, [&] { s_.FTP.ListDirectory({}); });
        // The next listing replaces the session's entries.
        std::vector<TProxyFtpFile> listed;
        const TProxyFtpFiles &files = s_.FTP.FileRetainer();
        listed.reserve(files.Count());
        for (std::size_t i = 0; i < files.Count(); ++i)
            listed.push_back(files.Items(i));
        // Servers list in their own order; the walk's is the names'.
        std::sort(listed.begin(), listed.end(),
                  [](const TProxyFtpFile &a, const TProxyFtpFile &b) { return a.Name < b.Name; });
        for (const TProxyFtpFile &entry : listed)
            if (!entry.IsFolder() && NameMatchesMaskList(entry.Name, mask_))
                out_.Entries.push_back(entryOf(entry, path, relative));
        for (const TProxyFtpFile &entry : listed) {
            if (!entry.IsFolder())
                continue;
            out_.Entries.push_back(entryOf(entry, path, relative));
            if (!out_.Entries.back().Link)
                WalkInto(entry.Name, path, JoinPath(relative, entry.Name), depth + 1);
        }
    }

private:
    TRemoteTreeEntry entryOf(const TProxyFtpFile &entry, const std::string &path, const std::string &relative) const
    {
        TRemoteTreeEntry e;
        e.Path = JoinPath(path, entry.Name);
        e.Relative = JoinPath(relative, entry.Name);
        e.Folder = entry.IsFolder();
        e.Link = isLink(entry);
        e.Size = entry.Size;
        e.DateTime = entry.DateTime;
        e.TimeUnit = ListingTimeUnit(entry.RawLine);
        return e;
    }

    void WalkInto(const std::string &name, const std::string &parent, const std::string &relative, int depth)
    {
        const std::string expected = JoinPath(parent, name);
        if (depth > kMaxTreeDepth)
            throw EScriptError("The remote tree holds more than " + std::to_string(kMaxTreeDepth) +
                               " levels of folders at " + InQuotes(expected));
        s_.ClearFtpError();
        s_.FTP.ChangeDir(name);
        if (s_.FTP.FErrorLatch) {
            // 550: the server keeps the folder to itself; it is skipped.
            if (s_.LastFtpErrorText.rfind("550", 0) != 0)
                s_.CheckFtpError();
            out_.Denied.push_back(expected);
            return;
        }
        // A server that shows a link as a plain folder names the folder it
        // reached otherwise: it is not walked.
        if (SameRemoteFolder(s_.FTP.CurrentDir(), expected))
            Walk(expected, relative, depth);
        else
            out_.Entries.back().Link = true; // still the folder's own entry
        enter(s_, "..");
        if (!SameRemoteFolder(s_.FTP.CurrentDir(), parent))
            enter(s_, parent);
    }

    TScriptFtp &s_;
    const std::string &mask_;
    TRemoteTreeWalk &out_;
};

// A folder's path split at its last "/" (the parent keeps "/" when it is
// the root), without trailing "/".
void splitFolder(std::string path, std::string &parent, std::string &name)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = path;
        return;
    }
    parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// The refusal of one session call, naming what it was about.
template <class Call>
void removeStep(TScriptFtp &s, const std::string &what, Call &&call)
{
    try {
        FtpStep(s, call);
    } catch (const std::exception &error) {
        throw EScriptError(what + ": " + error.what());
    }
}

// Removes the walked entries by their absolute paths, deepest first (a
// folder's entry comes before its contents).
void removeContents(TScriptFtp &s, const std::vector<TFiles> &tree)
{
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const MFtpFileInfo &entry = it->Info();
        if (entry.IsFile)
            removeStep(s, "Could not delete " + InQuotes(entry.Name), [&] { s.FTP.DeleteFile(entry.Name); });
        else
            removeStep(s, "Could not remove " + InQuotes(entry.Name), [&] { s.FTP.RemoveDir(entry.Name); });
    }
}

} // namespace

TRemoteTreeWalk WalkRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder)
{
    TRemoteTreeWalk walk;
    const std::string kept = s.FTP.CurrentDir();
    if (!folder.empty())
        enter(s, folder);
    walk.Top = s.FTP.CurrentDir();
    try {
        TreeWalker(s, mask, walk).Walk(walk.Top, {}, 0);
    } catch (...) {
        try {
            leaveTo(s, kept);
        } catch (const std::exception &) { }
        throw;
    }
    leaveTo(s, kept);
    return walk;
}

void CollectRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder)
{
    const TRemoteTreeWalk walk = WalkRemoteTree(s, mask, folder);
    if (!walk.Denied.empty())
        throw EScriptError("Access denied " + InQuotes(walk.Denied.front()));
    for (const TRemoteTreeEntry &entry : walk.Entries) {
        const bool folderEntry = entry.Folder && !entry.Link;
        s.FRemoteTree.emplace_back(MFtpFileInfo{folderEntry ? "d--------" : "---------",
                                                DateTimeToStrWindowed(entry.DateTime), entry.Path,
                                                std::to_string(entry.Size), !folderEntry});
    }
}

void BuildRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder)
{
    s.ClearRemoteTree();
    CollectRemoteTree(s, mask, folder);
}

void DeleteRemoteTree(TScriptFtp &s, const std::string &folderOperand)
{
    std::string folder = Trim(folderOperand);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.empty())
        throw EScriptError("No remote folder named");
    if (folder.find_first_not_of('/') == std::string::npos)
        throw EScriptError("You can not remove the root folder !");
    std::string parent, name;
    splitFolder(folder, parent, name);
    if (name == "." || name == "..")
        throw EScriptError("You can not remove the current folder or its parent: name the folder itself");
    if (!s.FTP.Connected())
        throw EScriptError("Not connected to a server!");

    const std::string kept = s.FTP.CurrentDir();
    try {
        if (!parent.empty())
            enter(s, parent);
        const std::string parentPath = s.FTP.CurrentDir();
        FtpStep(s, [&] { s.FTP.ListDirectory({}); });
        const TProxyFtpFile *listed = s.FTP.FileRetainer().FindByName(name);
        if (!listed)
            throw EScriptError("No remote folder " + InQuotes(folder));
        if (isLink(*listed)) {
            // A link is removed, never what it leads to.
            removeStep(s, "Could not delete " + InQuotes(folder), [&] { s.FTP.DeleteFile(name); });
        } else {
            if (!listed->IsFolder())
                throw EScriptError(InQuotes(folder) + " is no folder");
            enter(s, name);
            const std::string path = s.FTP.CurrentDir();
            if (path == "/")
                throw EScriptError("You can not remove the root folder !");
            if (SameRemoteFolder(path, s.FTP.RootFolder()))
                throw EScriptError("You can not remove the login folder !");
            if (!SameRemoteFolder(path, JoinPath(parentPath, name)))
                throw EScriptError(InQuotes(folder) + " leads to " + InQuotes(path) + "; it is not removed");
            BuildRemoteTree(s, {}, {});
            removeContents(s, s.FRemoteTree);
            enter(s, "..");
            removeStep(s, "Could not remove " + InQuotes(path), [&] { s.FTP.RemoveDir(path); });
        }
    } catch (...) {
        try {
            leaveTo(s, kept);
        } catch (const std::exception &) { }
        throw;
    }
    // The folder the script was in may have been inside the tree.
    try {
        leaveTo(s, kept);
    } catch (const std::exception &) { }
}

bool RemoteTreeList(TScriptFtp &s, const std::string &mask, const std::string &folder)
{
    TScriptKestrun &e = s.Engine();
    TRemoteTreeWalk walk;
    try {
        walk = WalkRemoteTree(s, mask, folder);
    } catch (const std::exception &error) {
        e.AddLogLine(lkError, "   ---> Error during REMOTE-TREELIST: " + std::string(error.what()));
        return false;
    }
    int32_t files = 0, folders = 0;
    for (const TRemoteTreeEntry &entry : walk.Entries) {
        if (!entry.Folder) {
            e.AddLogLine(lkExecution, TimedLinePrefix() + "Found " + entry.Path);
            const std::string n = std::to_string(++files);
            e.SetVariable("REMOTETREEFILES_" + n, TValue(entry.Path), vtText, voOutside);
            e.SetVariable("REMOTETREEDATES_" + n, TValue::DateTime(entry.DateTime), vtDateTime, voOutside);
            e.SetVariable("REMOTETREESIZES_" + n, TValue(std::to_string(entry.Size)), vtInteger, voOutside);
        } else {
            e.AddLogLine(lkExecution, TimedLinePrefix() + "Found dir " + entry.Path);
            e.SetVariable("REMOTETREEDIRS_" + std::to_string(++folders), TValue(entry.Path), vtText, voOutside);
        }
    }
    e.SetIntegerVariable("NUMREMOTETREEFILES", files);
    e.SetIntegerVariable("NUMREMOTETREEDIRS", folders);
    for (const std::string &denied : walk.Denied)
        e.AddLogLine(lkError, TimedLinePrefix() + "Access denied " + InQuotes(denied));
    return walk.Denied.empty();
}

namespace {

// GETTREENEW's test: the local file is missing, or the server's is newer at
// the precision its listing shows.
bool wantedFromTree(const TRemoteTreeEntry &entry, const std::string &local, double hostTzDiff)
{
    struct stat info
    { };
    if (lstat(local.c_str(), &info) != 0)
        return true;
    TDateTime remote = Now();
    try {
        remote = AddHours(hostTzDiff, entry.DateTime);
    } catch (const std::exception &) { }
    const TDateTime localTime = FileDateToDateTimeWindowed(static_cast<int64_t>(info.st_mtim.tv_sec));
    return ListingTimeCount(remote, entry.TimeUnit) > ListingTimeCount(localTime, entry.TimeUnit);
}

bool makeLocalFolder(const std::string &path) { return QDir().mkpath(QString::fromStdString(path)); }

// The first local path of `relative` below `top` that is a symbolic link
// (empty: none). A tree download never writes through a link: a folder that
// is one is not entered and a file that is one is not replaced, so nothing
// lands outside the target folder. Folders found plain are remembered.
std::string localLinkOnPath(const std::string &top, const std::string &relative,
                            std::unordered_set<std::string> &plainFolders)
{
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = relative.find('/', from);
        const std::string part = relative.substr(0, slash);
        const bool folder = slash != std::string::npos;
        if (!folder || plainFolders.count(part) == 0) {
            const std::string path = JoinPath(top, part);
            struct stat info
            { };
            if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                return path;
            if (folder)
                plainFolders.insert(part);
        }
        if (!folder)
            return {};
        from = slash + 1;
    }
}

} // namespace

bool DownloadChangedTree(TScriptFtp &s, const std::string &mask, const std::string &remoteFolder,
                         const std::string &localFolder, bool onlyNew, double hostTzDiff,
                         const std::string &errorPrefix)
{
    TScriptKestrun &e = s.Engine();
    TRemoteTreeWalk walk;
    try {
        walk = WalkRemoteTree(s, mask, remoteFolder);
    } catch (const std::exception &error) {
        e.AddLogLine(lkError, errorPrefix + error.what());
        return false;
    }
    std::size_t failed = 0;
    for (const std::string &denied : walk.Denied) {
        ++failed;
        e.AddLogLine(lkError, errorPrefix + "Access denied " + InQuotes(denied));
    }
    if (!makeLocalFolder(localFolder)) {
        e.AddLogLine(lkError, errorPrefix + "Could not make the local folder " + InQuotes(localFolder));
        return false;
    }
    s.SetFtpBinary(s.FBinary);
    s.ApplyTransferMode();
    std::unordered_set<std::string> plainFolders, linksMet;
    for (const TRemoteTreeEntry &entry : walk.Entries) {
        const std::string local = JoinPath(localFolder, entry.Relative);
        if (const std::string link = localLinkOnPath(localFolder, entry.Relative, plainFolders); !link.empty()) {
            // One line per link, however much of the tree lies behind it.
            if (linksMet.insert(link).second) {
                ++failed;
                e.AddLogLine(lkError, errorPrefix + "A local link, not written through: " + InQuotes(link));
            }
            continue;
        }
        if (entry.Folder) {
            if (entry.Link) {
                e.AddLogLine(lkExecution, TimedLinePrefix() + "Not entered, a link: " + entry.Path);
            } else if (!makeLocalFolder(local)) {
                ++failed;
                e.AddLogLine(lkError, errorPrefix + "Could not make the local folder " + InQuotes(local));
            }
            continue;
        }
        if (onlyNew && !wantedFromTree(entry, local, hostTzDiff)) {
            e.AddLogLine(lkExecution, "   ---> Skipped: " + entry.Relative);
            continue;
        }
        if (!s.FTP.Connected()) {
            ++failed;
            e.AddLogLine(lkError, errorPrefix + entry.Path + ": not connected to a server");
            continue;
        }
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Retrieving " + entry.Path + " to " + local);
        s.StartTransferTimeOut(s.FTransferTimeout);
        s.FTP.FTransferSize = entry.Size;
        s.ClearFtpError();
        if (!s.FTP.Download(entry.Path, local, 0)) {
            ++failed;
            e.AddLogLine(lkError,
                         errorPrefix + entry.Path + ": " +
                             (s.LastFtpErrorText.empty() ? "the transfer failed" : s.LastFtpErrorText));
        }
        s.StopTransferTimeOut();
    }
    if (failed > 0)
        e.AddLogLine(lkError, errorPrefix + std::to_string(failed) + " failure(s)");
    return failed == 0;
}

} // namespace kestrun
