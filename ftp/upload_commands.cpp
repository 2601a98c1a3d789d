// SEND, APPEND-SEND, MOVETOSERVER, INCREMENTAL-SEND, RESUME-SEND, SENDIFNEWER,
// SENDIFOLDER, GENERATEREMOTENAME and GENERATELOCALNAME. Each leaves its
// outcome in FSuccess and logs an error line for each failure; a wildcard
// command fails when any of its files failed and says how many.

#include "common/datetime.h"
#include "common/file_ops.h"
#include "common/local_search.h"
#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/local_probes.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"
#include "ftp/session_listing.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <vector>

namespace kestrun {

namespace {

// The four commands that share sendLike; the kind decides the log verb and error prefix, whether
// the upload appends, whether a numbered remote name is generated, and whether the local file is
// deleted afterwards.
enum class TSendKind { Send, AppendSend, MoveToServer, Incremental };

const char *errorPrefix(TSendKind kind)
{
    switch (kind) {
    case TSendKind::AppendSend: return "   ---> Error during APPEND-SEND: ";
    case TSendKind::MoveToServer: return "   ---> Error during MOVETOSERVER: ";
    case TSendKind::Incremental: return "   ---> Error during INCREMENTAL-SEND: ";
    default: return "   ---> Error during SEND: ";
    }
}

std::string forced(TScriptKestrun &e, const std::string &name) { return ForcedRemoteName(e, name); }

// The name part of a remote path forced, its folder part as written.
std::string forcedPath(TScriptKestrun &e, const std::string &remote)
{
    // Only the last path part is forced: "in/data.txt" becomes "in/" plus the forced "data.txt",
    // and a name with no slash is forced whole.
    const std::size_t slash = remote.find_last_of('/');
    if (slash == std::string::npos)
        return forced(e, remote);
    return remote.substr(0, slash + 1) + forced(e, remote.substr(slash + 1));
}

// The files a mask names: no folders and no hidden (dot) files.
std::vector<TLocalEntry> maskFiles(const std::string &mask)
{
    // Entries with an empty name are dropped as well; each kept entry is moved out of the search
    // result.
    std::vector<TLocalEntry> files;
    for (TLocalEntry &entry : SearchLocal(mask, skFiles))
        if (!entry.IsDir && !entry.Name.empty() && entry.Name[0] != '.')
            files.push_back(std::move(entry));
    return files;
}

int64_t requireLocalFile(const std::string &local)
{
    // Any negative size is taken as a missing file; the size returned feeds FTransferSize and, for
    // MOVETOSERVER, the completeness check.
    const int64_t size = GetLocalFileSize(local);
    if (size < 0)
        throw EScriptError("Local file \"" + local + "\" not found");
    return size;
}

// The transfer's own outcome decides; the session has logged the replies.
void upload(TScriptFtp &s, const std::string &local, const std::string &remote, bool append, int64_t resumeAt)
{
    // The error text is cleared first so that the message raised comes from this upload and not
    // from an earlier one; an empty text falls back to a generic message.
    s.ClearFtpError();
    if (!s.FTP.Upload(local, remote, append, resumeAt))
        throw EScriptError(s.LastFtpErrorText.empty() ? "the transfer failed" : s.LastFtpErrorText);
}

// Before MOVETOSERVER deletes: the server must hold the whole file. Sizes
// are compared in binary mode; in ASCII mode line ends may differ, so the
// file's presence is all that can be checked.
void checkUploadComplete(TScriptFtp &s, const std::string &remote, int64_t localSize)
{
    // A negative size is read as the file being absent on the server. In binary mode 1000 local
    // bytes against 998 remote bytes also fails the check.
    const int64_t size = s.CheckRemoteFileSize(remote);
    if (size < 0)
        s.RaiseCheckFailure("The server does not show \"" + remote + "\"; the local file is kept");
    if (s.FBinary && size != localSize)
        s.RaiseCheckFailure("\"" + remote + "\" holds " + std::to_string(size) +
                            " bytes on the server, the local file " + std::to_string(localSize) +
                            "; the local file is kept");
}

void DeleteSourceFile(TScriptKestrun &e, const std::string &path)
{
    // std::remove reports failure as a nonzero result; the failure is logged and raised so that
    // the file counts as failed.
    if (std::remove(path.c_str()) != 0) {
        e.AddLogLine(lkError, TimedLinePrefix() + "UNABLE TO DELETE SOURCE: " + path);
        throw EScriptError("Could not delete \"" + path + "\"");
    }
}

// The names of the current listing's file entries.
std::vector<std::string> listedFileNames(TScriptFtp &s)
{
    // Reads whatever the most recent listing left in the file retainer, so it must follow a
    // ListDirectory call.
    std::vector<std::string> names;
    const TProxyFtpFiles &files = s.FTP.FileRetainer();
    for (std::size_t i = 0; i < files.FileCount(); ++i)
        names.push_back(RemoteFileName(files.Files(i)->Name));
    return names;
}

// "base.n" for the first n no remote file of base's folder carries. The
// folder is listed whole: servers differ in whether LIST takes a mask.
std::string GenerateRemoteName(TScriptFtp &s, const std::string &base)
{
    const std::string folder = ExtractRemoteDir(base);
    // A failed listing is ignored; the names then come from whatever the file retainer holds.
    try {
        s.FTP.ListDirectory(folder);
    } catch (const std::exception &) { }
    // For a base of "out/log" the prefix is "log.", so "log.1" and "log.3" are kept and "logfile"
    // is dropped.
    const std::string prefix = RemoteFileName(base) + ".";
    std::vector<std::string> names;
    for (std::string &name : listedFileNames(s))
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(std::move(name));
    const long long number = FirstFreeNameNumber(names);
    // A result of 0 from FirstFreeNameNumber is treated as no free number.
    if (number == 0)
        throw EScriptError("No free number left for \"" + base + "\"");
    const std::string result = base + "." + std::to_string(number);
    TScriptKestrun &e = s.Engine();
    // The chosen number is handed to the script as LastFileNumber.
    e.SetVariable("LastFileNumber", TValue(static_cast<int32_t>(number)), vtInteger, voOutside);
    e.AddLogLine(lkExecution, "   ---> Generated Remote name \"" + result + "\"");
    return result;
}

// One file of a SEND-like command, of `size` bytes; raises its failure.
void sendOne(TScriptFtp &s, TSendKind kind, const std::string &local, std::string remote, int64_t size)
{
    // The size and the transfer mode are set for each file before any name generation or upload
    // takes place.
    s.FTP.FTransferSize = size;
    s.SetFtpBinary(s.FBinary);
    s.ApplyTransferMode();
    if (kind == TSendKind::Incremental)
        remote = GenerateRemoteName(s, remote);
    // Only APPEND-SEND appends; no kind here resumes, so the offset is always 0.
    upload(s, local, remote, kind == TSendKind::AppendSend, 0);
    // The source is deleted only after both the upload and the check have passed; any exception
    // before this point keeps the local file.
    if (kind == TSendKind::MoveToServer) {
        checkUploadComplete(s, remote, size);
        DeleteSourceFile(s.Engine(), local);
    }
}

// SendFiles, MoveFilesToServer and IncrementalSend.
void sendFiles(TScriptKestrun &e, TScriptFtp &s, TSendKind kind, const std::string &mask, std::string remoteFolder)
{
    const char *verb = kind == TSendKind::MoveToServer ? "Moving " : "Sending ";
    e.AddLogLine(lkExecution, TimedLinePrefix() + verb + mask + " to " + remoteFolder);
    // One trailing slash is dropped so that the join adds exactly one: "in/" becomes "in", giving
    // "in/a.txt". A lone "/" is left as it is.
    if (remoteFolder.size() > 1 && remoteFolder.back() == '/')
        remoteFolder.pop_back();
    const std::vector<TLocalEntry> files = maskFiles(mask);
    std::size_t failed = 0;
    for (const TLocalEntry &file : files) {
        // Skipped for INCREMENTAL-SEND.
        if (kind != TSendKind::Incremental)
            s.ProcessMessagesLongHoldup();
        const std::string name = forced(e, file.Name);
        const std::string remote = remoteFolder.empty() ? name : remoteFolder + "/" + name;
        e.AddLogLine(lkExecution, "                       Processing:  " + file.Name + " to " + remote);
        // Each file gets its own timeout window, stopped whether the file succeeded or failed.
        s.StartTransferTimeOut(s.FTransferTimeout);
        try {
            sendOne(s, kind, file.Path, remote, file.Size);
        } catch (const std::exception &error) {
            ++failed;
            e.AddLogLine(lkError, "                       Failed:  " + file.Name + " to " + remote);
            e.AddLogLine(lkError, "                 Fail message:  " + std::string(error.what()));
        }
        s.StopTransferTimeOut();
    }
    // The total and failed counts decide the command's outcome and its summary line.
    ReportMaskFiles(e, errorPrefix(kind), mask, files.size(), failed, "local");
}

void sendLike(TScriptKestrun &e, TExecContext &ctx, TSendKind kind)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    const std::string local = e.ExpandLocalPath(Trim(ctx.FirstArgument));
    std::string remote = Trim(ctx.SecondArgument);
    // The local path is expanded before the connection check; with no connection the command
    // returns without touching the outcome here.
    if (!s.RequireConnected())
        return;
    // With wildcards the second argument names a remote folder, not a file.
    if (HasWildcards(local)) {
        sendFiles(e, s, kind, local, remote);
        return;
    }
    // An empty remote argument reuses the local file's name.
    if (remote.empty())
        remote = ExtractFileName(local);
    remote = forcedPath(e, remote);
    const char *verb = kind == TSendKind::MoveToServer ? "Moving " : "Sending ";
    e.AddLogLine(lkExecution, TimedLinePrefix() + verb + local + " to " + remote);
    s.StartTransferTimeOut(s.FTransferTimeout);
    try {
        // requireLocalFile runs inside the try, so a missing local file ends up as the command's
        // error line and a failed outcome.
        sendOne(s, kind, local, remote, requireLocalFile(local));
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, errorPrefix(kind) + std::string(error.what()));
    }
    s.StopTransferTimeOut();
}

void sendCommand(TScriptKestrun &e, TExecContext &ctx) { sendLike(e, ctx, TSendKind::Send); }
void appendSendCommand(TScriptKestrun &e, TExecContext &ctx) { sendLike(e, ctx, TSendKind::AppendSend); }
void moveToServerCommand(TScriptKestrun &e, TExecContext &ctx) { sendLike(e, ctx, TSendKind::MoveToServer); }
void incrementalSendCommand(TScriptKestrun &e, TExecContext &ctx) { sendLike(e, ctx, TSendKind::Incremental); }

void resumeSendCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string local = e.ExpandLocalPath(Trim(ctx.FirstArgument));
    std::string remote = Trim(ctx.SecondArgument);
    if (remote.empty())
        remote = ExtractFileName(local);
    remote = forcedPath(e, remote);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Sending " + local + " to " + remote);
    s.StartTransferTimeOut(s.FTransferTimeout);
    try {
        const int64_t localSize = requireLocalFile(local);
        // The remote size decides the resume point: local 5000 and remote 2000 resumes at 2000,
        // while an absent remote file (negative size) makes the offset 0, a full upload.
        const int64_t size = s.CheckRemoteFileSize(remote);
        s.SetFtpBinary(s.FBinary);
        s.ApplyTransferMode();
        s.FTP.FTransferSize = localSize;
        // A remote file larger than the local one is another file: going on
        // would leave it as it is and report success.
        if (size > localSize)
            throw EScriptError("\"" + remote + "\" on the server is larger than \"" + local + "\"");
        // ResumeOffset is session state and is passed to the upload as its start position.
        s.ResumeOffset = std::max<int64_t>(size, 0);
        if (size > 0)
            e.AddLogLine(lkExecution, "   ---> Send resuming at " + std::to_string(size));
        upload(s, local, remote, false, s.ResumeOffset);
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Error during RESUME-SEND: " + std::string(error.what()));
    }
    // Reset after success or failure alike, so that no later transfer starts from this offset.
    s.ResumeOffset = 0;
    s.StopTransferTimeOut();
}

// --- SENDIFNEWER, SENDIFOLDER ---

struct TRemoteStamp
{
    // A listed time together with the unit that ListingTimeUnit derives from the entry's raw line.
    TDateTime DateTime;
    int Unit;
};

void sendIfCommand(TScriptKestrun &e, TExecContext &ctx, bool newer)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    const std::string mask = e.ExpandLocalPath(Trim(ctx.FirstArgument));
    std::string folder = Trim(ctx.SecondArgument);
    const std::string prefix = newer ? "   ---> Error during SENDIFNEWER: " : "   ---> Error during SENDIFOLDER: ";
    // The files go into the folder named, whatever PERFORMCHECKS says; a
    // refused change raises out of the command.
    std::string kept;
    // The current folder is kept only when a folder is named, and restore returns to it
    // afterwards.
    if (!folder.empty()) {
        kept = s.FTP.CurrentDir();
        // This runs outside the try, so if the change fails there is nothing to restore.
        FtpStep(s, [&] { s.FTP.ChangeDirIfDifferent(folder); });
    }
    const char *word = newer ? "NEWER " : "OLDER ";
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Sending " + word + mask + " to " + folder);
    // The trimmed folder is used only in the log lines; the uploads go to the current folder.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    auto restore = [&] {
        if (!kept.empty())
            FtpStep(s, [&] { s.FTP.ChangeDirIfDifferent(kept); });
    };
    try {
        // One listing serves every file.
        std::unordered_map<std::string, TRemoteStamp> stamps;
        try {
            // An empty argument lists the current folder, which is now the target folder. A
            // failure here ends the command as failed after the folder has been restored.
            FtpStep(s, [&] { s.FTP.ListDirectory({}); });
        } catch (const std::exception &error) {
            e.SetSuccess(false);
            e.AddLogLine(lkError, prefix + std::string(error.what()));
            restore();
            return;
        }
        const TProxyFtpFiles &listed = s.FTP.FileRetainer();
        for (std::size_t i = 0; i < listed.FileCount(); ++i) {
            const TProxyFtpFile &entry = *listed.Files(i);
            // For a name that is listed twice, emplace keeps the first entry.
            stamps.emplace(RemoteFileName(entry.Name), TRemoteStamp{entry.DateTime, ListingTimeUnit(entry.RawLine)});
        }
        const std::vector<TLocalEntry> files = maskFiles(mask);
        std::size_t failed = 0;
        for (const TLocalEntry &file : files) {
            const TDateTime localTime = FileDateToDateTimeWindowed(file.ModifiedSeconds);
            const std::string remote = forced(e, file.Name);
            bool send = false;
            if (const auto found = stamps.find(remote); found != stamps.end()) {
                // If shifting the time fails, the remote time is taken as a year before now.
                TDateTime remoteTime = Now() - 365;
                try {
                    // HostTzDiff shifts the server's listed time by that many hours.
                    remoteTime = AddHours(ctx.HostTzDiff, found->second.DateTime);
                } catch (const std::exception &) { }
                const int unit = found->second.Unit;
                // Both times are counted in the remote entry's unit, so they are compared at the
                // same granularity; equal counts send nothing in either mode.
                const int64_t local = ListingTimeCount(localTime, unit), there = ListingTimeCount(remoteTime, unit);
                send = newer ? local > there : local < there;
            } else {
                send = newer; // a file missing on the server is newer there, never older
            }
            if (!send) {
                e.AddLogLine(lkExecution, "                       Skipped:  " + file.Name);
                continue;
            }
            e.AddLogLine(lkExecution,
                         std::string("                       Processing ") + (newer ? "NEWER:  " : "OLDER:  ") +
                             file.Name + " to " + (folder.empty() ? remote : folder + "/" + remote));
            s.StartTransferTimeOut(s.FTransferTimeout);
            try {
                s.SetFtpBinary(s.FBinary);
                s.ApplyTransferMode();
                s.FTP.FTransferSize = file.Size;
                // The remote name has no folder part, because the current folder is already the
                // target.
                upload(s, file.Path, remote, false, 0);
            } catch (const std::exception &error) {
                ++failed;
                e.AddLogLine(lkError, prefix + file.Name + ": " + error.what());
            }
            s.StopTransferTimeOut();
        }
        ReportMaskFiles(e, prefix.c_str(), mask, files.size(), failed, "local");
    } catch (...) {
        s.StopTransferTimeOut();
        restore();
        throw;
    }
    restore();
}

void sendIfNewerCommand(TScriptKestrun &e, TExecContext &ctx) { sendIfCommand(e, ctx, true); }
void sendIfOlderCommand(TScriptKestrun &e, TExecContext &ctx) { sendIfCommand(e, ctx, false); }

// --- GENERATEREMOTENAME, GENERATELOCALNAME ---

void generateRemoteNameCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string variable = Trim(ctx.FirstArgument);
    std::string base = Trim(ctx.SecondArgument);
    TScriptFtp &s = TScriptFtp::Of(e);
    // Without a connection no name is generated and the outcome is left unchanged.
    if (s.FTP.Connected()) {
        try {
            base = GenerateRemoteName(s, base);
            e.SetSuccess(true);
        } catch (const std::exception &error) {
            e.SetSuccess(false);
            e.AddLogLine(lkError, "   ---> Error during GENERATEREMOTENAME: " + std::string(error.what()));
        }
    }
    // The variable is always set: to the generated name, or to the base as written when generation
    // failed or was skipped.
    e.SetVariable(variable, TValue(base), vtText, voOutside);
}

// The numbered file is created here, empty, so that no other run picks the
// same name before the script writes it.
void generateLocalNameCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string variable = Trim(ctx.FirstArgument);
    const std::string base = e.ExpandLocalPath(Trim(ctx.SecondArgument));
    long long number = 0;
    std::string error;
    // An empty result means failure, with the reason left in `error`; on success `number` holds
    // the number that was used.
    const std::string name = CreateNumberedFile(base, number, error);
    if (name.empty()) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Error during GENERATELOCALNAME: " + error);
        return;
    }
    e.SetVariable("LastFileNumber", TValue(static_cast<int32_t>(number)), vtInteger, voOutside);
    e.AddLogLine(lkExecution, "   ---> Generated Local name \"" + name + "\"");
    e.SetVariable(variable, TValue(name), vtText, voOutside);
}

// Maps each command code to its handler; RegisterUploadCommands hands this table to the engine.
constexpr TCommandEntry kUploadCommands[] = {
    {cmdSend, sendCommand},
    {cmdAppendSend, appendSendCommand},
    {cmdMoveToServer, moveToServerCommand},
    {cmdIncrementalSend, incrementalSendCommand},
    {cmdResumeSend, resumeSendCommand},
    {cmdSendIfNewer, sendIfNewerCommand},
    {cmdSendIfOlder, sendIfOlderCommand},
    {cmdGenerateRemoteName, generateRemoteNameCommand},
    {cmdGenerateLocalName, generateLocalNameCommand},
};

} // namespace

void RegisterUploadCommands() { RegisterCommands(kUploadCommands); }

} // namespace kestrun
