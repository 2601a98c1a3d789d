// SENDTREE and SENDTREENEW: a local folder tree sent into a remote folder,
// folder by folder. A linked local folder is never entered and the walk is
// bounded in depth, so a link loop or a mount inside the tree cannot keep it
// going. SENDTREENEW lists each remote folder once and sends only the files
// missing there or larger locally.

#include "common/datetime.h"
#include "common/files.h"
#include "common/local_search.h"
#include "common/log_text.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"

#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrun {

namespace {

const char *errorPrefix(bool onlyNew)
{
    return onlyNew ? "   ---> Error during SENDTREENEW: " : "   ---> Error during SENDTREE: ";
}

class TTreeSender
{
public:
    TTreeSender(TScriptFtp &s, std::string mask, bool onlyNew, const char *errorPrefix)
        : s_(s)
        , e_(s.Engine())
        , mask_(std::move(mask))
        , onlyNew_(onlyNew)
        , errorPrefix_(errorPrefix)
    { }

    // `remoteFolder` is taken from the current remote folder, as a relative
    // name reaches the server; the session ends where it started.
    bool Send(const std::string &localFolder, const std::string &remoteFolder, int depth)
    {
        if (depth > kMaxTreeDepth)
            return Fail(localFolder + ": more than " + std::to_string(kMaxTreeDepth) +
                        " folder levels; the deeper folders are not sent");
        const std::string kept = s_.FTP.CurrentDir();
        e_.AddLogLine(lkExecution, "   ---> Remote Directory " + remoteFolder);
        if (!knownToExist_) {
            try {
                FtpStep(s_, [&] { s_.FTP.MakeDir(remoteFolder); });
            } catch (const std::exception &) {
                // Mostly there already; entering it tells.
            }
        }
        try {
            FtpStep(s_, [&] { s_.FTP.ChangeDirIfDifferent(remoteFolder); });
        } catch (const std::exception &error) {
            return Fail("cannot enter the remote folder " + remoteFolder + ": " + error.what());
        }
        bool result = SendFolder(localFolder, depth);
        try {
            FtpStep(s_, [&] { s_.FTP.ChangeDirIfDifferent(kept); });
        } catch (const std::exception &error) {
            result = Fail("cannot go back to the remote folder " + kept + ": " + error.what());
        }
        return result;
    }

private:
    // The files of the current remote folder by name, and its folders; no
    // value when the folder could not be listed.
    struct TRemoteFolder
    {
        std::unordered_map<std::string, int64_t> files;
        std::unordered_set<std::string> folders;
    };

    std::optional<TRemoteFolder> ListCurrent()
    {
        try {
            FtpStep(s_, [&] { s_.FTP.ListDirectory({}); });
        } catch (const std::exception &error) {
            e_.AddLogLine(lkExecution, TimedLinePrefix() + "*** File Size Evalutaion error: " + error.what());
            return std::nullopt;
        }
        TRemoteFolder listed;
        const TProxyFtpFiles &entries = s_.FTP.FileRetainer();
        for (std::size_t i = 0; i < entries.Count(); ++i) {
            const TProxyFtpFile &entry = entries.Items(i);
            const std::string name = RemoteFileName(entry.Name);
            if (entry.Kind == fkFile)
                listed.files.emplace(name, entry.Size);
            else if (entry.Kind == fkFolder)
                listed.folders.insert(name);
        }
        return listed;
    }

    // The size the folder's listing shows, -1 for a missing file. Many
    // servers leave names beginning with "." out of a listing: SIZE asks
    // for those.
    int64_t RemoteSize(const TRemoteFolder &listed, const std::string &name)
    {
        if (const auto found = listed.files.find(name); found != listed.files.end())
            return found->second;
        if (name.empty() || name[0] != '.')
            return -1;
        // In bytes, as the local size is; some servers answer only then.
        s_.FTP.SetBinary(true);
        s_.FTP.TypeSet();
        s_.FTP.SetHostFileName(name);
        const bool answered = s_.FTP.Size();
        s_.FTP.SetHostFileName({});
        s_.ClearFtpError();
        return answered ? s_.FTP.SizeResult() : -1;
    }

    bool Stopped() { return e_.Cancelled() || ApplicationTerminated(); }

    bool SendFolder(const std::string &localFolder, int depth)
    {
        const std::string here = s_.FTP.CurrentDir();
        std::optional<TRemoteFolder> remote;
        if (onlyNew_)
            remote = ListCurrent();
        for (const TLocalEntry &file : SearchLocal(JoinPath(localFolder, mask_), skFiles)) {
            if (Stopped())
                return Fail("stopped before " + file.Path);
            const std::string name = ForcedRemoteName(e_, file.Name);
            const bool skip = remote && RemoteSize(*remote, name) >= file.Size;
            s_.ProcessMessagesLongHoldup();
            if (skip) {
                e_.AddLogLine(lkExecution, TimedLinePrefix() + "File already existing: " + JoinPath(here, name));
                continue;
            }
            e_.AddLogLine(lkExecution, TimedLinePrefix() + "Uploading " + JoinPath(here, name));
            if (!SendFile(file, name))
                return false;
        }
        for (const TLocalEntry &sub : SearchLocal(JoinPath(localFolder, "*"), skFolders)) {
            if (Stopped())
                return Fail("stopped before " + sub.Path);
            if (sub.IsLink) {
                e_.AddLogLine(lkExecution, TimedLinePrefix() + "Linked folder not entered: " + sub.Path);
                continue;
            }
            knownToExist_ = remote && remote->folders.count(sub.Name) != 0;
            if (!Send(sub.Path, sub.Name, depth + 1))
                return false;
        }
        return true;
    }

    bool SendFile(const TLocalEntry &file, const std::string &remote)
    {
        e_.SetSuccess(true);
        bool sent = false;
        try {
            // Each upload sets the type on the server itself.
            s_.SetFtpBinary(s_.FBinary);
            s_.StartTransferTimeOut(s_.FTransferTimeout);
            s_.FTP.FTransferSize = file.Size;
            s_.ClearFtpError();
            sent = s_.FTP.Upload(file.Path, remote, false, 0);
            if (!sent)
                Fail(file.Path + ": " + (s_.LastFtpErrorText.empty() ? "the transfer failed" : s_.LastFtpErrorText));
        } catch (const std::exception &error) {
            sent = Fail(file.Path + ": " + error.what());
        }
        s_.StopTransferTimeOut();
        return sent;
    }

    // One error line per failure; the walk ends with it.
    bool Fail(const std::string &text)
    {
        e_.SetSuccess(false);
        e_.AddLogLine(lkError, errorPrefix_ + text);
        return false;
    }

    TScriptFtp &s_;
    TScriptKestrun &e_;
    const std::string mask_;
    const bool onlyNew_;
    const char *errorPrefix_;
    bool knownToExist_ = false; // the listing of the parent folder showed the next folder
};

// A local tree sent into `remoteFolder` (made when missing), each folder's
// files that match `mask` and then its sub-folders; with `onlyNew` only the
// files missing remotely or larger locally. Stops at the first failure with
// its error line; true when the whole tree went.
bool SendTree(TScriptFtp &s, const std::string &mask, const std::string &localFolder, const std::string &remoteFolder,
              bool onlyNew)
{
    TTreeSender sender(s, Trim(mask).empty() ? std::string("*.*") : mask, onlyNew, errorPrefix(onlyNew));
    s.SetFtpBinary(s.FBinary);
    s.ApplyTransferMode();
    return sender.Send(localFolder, remoteFolder, 0);
}

void sendTreeLike(TScriptKestrun &e, TExecContext &ctx, bool onlyNew)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    std::string folder = e.ExpandLocalPath(Trim(ctx.FirstArgument));
    std::string mask;
    // A folder named without a mask is sent whole, as LOCAL-TREELIST reads it.
    if (!LocalDirExists(folder, true)) {
        mask = ExtractFileName(folder);
        folder = ExtractFileDir(folder);
    }
    const std::string local = folder.empty() ? std::string(".") : SetTrailingSlash(folder, false);
    // Nothing to send is no success when the folder itself is missing.
    if (!LocalDirExists(local, true)) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, std::string(errorPrefix(onlyNew)) + "no local folder \"" + local + "\"");
        return;
    }
    const std::string remote = Trim(ctx.SecondArgument);
    e.SetSuccess(SendTree(s, mask, local, remote.empty() ? std::string(".") : remote, onlyNew));
}

void sendTreeCommand(TScriptKestrun &e, TExecContext &ctx) { sendTreeLike(e, ctx, false); }
void sendTreeNewCommand(TScriptKestrun &e, TExecContext &ctx) { sendTreeLike(e, ctx, true); }

constexpr TCommandEntry kSendTreeCommands[] = {
    {cmdSendTree, sendTreeCommand},
    {cmdSendTreeNew, sendTreeNewCommand},
};

} // namespace

void RegisterSendTreeCommands() { RegisterCommands(kSendTreeCommands); }

} // namespace kestrun
