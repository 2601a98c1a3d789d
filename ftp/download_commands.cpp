// GET, APPEND-GET, MOVETOLOCAL, INCREMENTAL-GET, RESUME-GET, GETIFNEWER,
// GETIFOLDER and GETIFNEW. Each leaves its outcome in FSuccess and logs one
// error line for each failure; a wildcard command fails when any of its files
// failed and says how many.

#include "common/datetime.h"
#include "common/file_ops.h"
#include "common/files.h"
#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/local_probes.h"
#include "engine/package/file_io.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"
#include "ftp/download_part.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace kestrun {

namespace {

// The folder rule of these commands is switched off by PERFORMCHECKS's false.
constexpr const char *kChecksOff = "FALSE";

enum class TGetKind { Get, AppendGet, MoveToLocal, Incremental };

const char *errorPrefix(TGetKind kind)
{
    switch (kind) {
    case TGetKind::AppendGet: return "   ---> Error during Append-GET: ";
    case TGetKind::Incremental: return "   ---> Error during INCREMENTAL-GET: ";
    default: return "   ---> Error during GET: ";
    }
}

bool isFolder(const std::string &path)
{
    struct stat info
    { };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool localEntryExists(const std::string &path, struct stat &info) { return lstat(path.c_str(), &info) == 0; }

// A listed name becomes a local name only when it is one plain name.
bool usableListedName(TScriptKestrun &e, const std::string &name)
{
    const bool plain = !name.empty() && name != "." && name != ".." &&
        name.find_first_of(std::string("/\\\r\n\0", 5)) == std::string::npos;
    if (!plain)
        e.AddLogLine(lkError,
                     "   ---> Error: Skipped the listed name \"" + EscapeControlBytes(name) +
                         "\": it is no plain file name");
    return plain;
}

// The local file of a single-file command: the operand, a file of that name
// inside it when it is a folder, or the remote name in the current local folder.
std::string singleTarget(TScriptKestrun &e, const std::string &remote, const std::string &local)
{
    if (local.empty())
        return e.ExpandLocalPath(RemoteFileName(remote));
    const std::string path = e.ExpandLocalPath(local);
    return isFolder(path) ? AdjustTrailingSlash(path, true) + RemoteFileName(remote) : path;
}

// The local folder of a wildcard command; an empty operand is the current
// local folder.
std::string folderTarget(TScriptKestrun &e, const std::string &local)
{
    std::string path = e.ExpandLocalPath(Trim(local));
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The file's arrival decides: a refusal after it (the time stamp the session
// asks for quietly) does not undo a complete download.
void download(TScriptFtp &s, const std::string &remote, const std::string &local, int64_t resumeAt,
              int64_t expected = -1)
{
    s.ClearFtpError();
    if (!s.FTP.Download(remote, local, resumeAt, expected))
        throw EScriptError(s.LastFtpErrorText.empty() ? "the transfer failed" : s.LastFtpErrorText);
}

// Adds the bytes of `from` to the end of `to`; raises with the reason. `to`
// is opened and written without waiting: a pipe nobody reads holds the run
// only until it is cancelled or told to end.
void appendFile(TScriptKestrun &e, const std::string &from, const std::string &to)
{
    const std::string failed = "Could not append to \"" + to + "\": ";
    std::string reason;
    const UniqueFd in(OpenRegularFile(from, O_RDONLY, reason));
    if (!in.valid())
        throw EScriptError(failed + reason);
    const UniqueFd out(OpenWithoutWaiting(to, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, reason));
    if (!out.valid())
        throw EScriptError(failed + reason);
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(in.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EScriptError(failed + std::strerror(errno));
        if (got == 0)
            return;
        if (!WriteAll(out.get(), std::string_view(block.data(), static_cast<std::size_t>(got)),
                      [&e] { return e.LongWorkStopped(); }))
            throw EScriptError(failed + std::strerror(errno));
    }
}

// APPEND-GET: the file comes whole into a temporary file beside the target,
// then its bytes are added to the end of the target.
void appendDownload(TScriptFtp &s, const std::string &remote, const std::string &local, int64_t expected)
{
    QTemporaryFile part(QString::fromStdString(AdjustTrailingSlash(ExtractFileDir(local), true) + ".append-XXXXXX"));
    if (!part.open())
        throw EScriptError("Could not create a temporary file beside \"" + local + "\"");
    part.close();
    const std::string partName = part.fileName().toStdString();
    download(s, remote, partName, 0, expected);
    appendFile(s.Engine(), partName, local);
}

// The size check before MOVETOLOCAL deletes: in binary mode the local copy
// must hold as many bytes as the server said.
void checkDownloadComplete(TScriptFtp &s, const std::string &local, int64_t expected)
{
    const int64_t size = GetLocalFileSize(local);
    if (size < 0)
        s.RaiseCheckFailure("\"" + local + "\" was not written; the remote file is kept");
    if (s.FBinary && expected >= 0 && size != expected)
        s.RaiseCheckFailure("\"" + local + "\" holds " + std::to_string(size) + " bytes, the server's file " +
                            std::to_string(expected) + "; the remote file is kept");
}

// A new numbered name "base.n", created empty so no other run takes it.
std::string numberedName(TScriptFtp &s, const std::string &base)
{
    long long number = 0;
    std::string error;
    const std::string name = CreateNumberedFile(base, number, error);
    if (name.empty())
        throw EScriptError(error);
    TScriptKestrun &e = s.Engine();
    e.AddLogLine(lkExecution, "   ---> Generated Local name \"" + name + "\"");
    e.SetVariable("LastFileNumber", TValue(static_cast<int32_t>(number)), vtInteger, voOutside);
    return name;
}

// One file of a GET-like command; raises its failure. `expected` is the
// file's size, from SIZE when `announced`, else from the listing: a listed
// size (a link's, a VMS block count) need not be the bytes RETR sends, so
// only MOVETOLOCAL, which must not delete an incomplete file, holds a
// download to it.
void fetchInto(TScriptFtp &s, TGetKind kind, const std::string &remote, const std::string &local, int64_t listed,
               bool announced)
{
    const int64_t expected = announced || kind == TGetKind::MoveToLocal ? listed : -1;
    switch (kind) {
    case TGetKind::Get: download(s, remote, local, 0, expected); return;
    case TGetKind::AppendGet: appendDownload(s, remote, local, expected); return;
    case TGetKind::MoveToLocal:
        // Checked before the temporary file replaces the local one, and again
        // before the server's file goes.
        download(s, remote, local, 0, expected);
        checkDownloadComplete(s, local, listed);
        FtpStep(s, [&] { s.FTP.DeleteFile(remote); });
        return;
    case TGetKind::Incremental: {
        const std::string target = numberedName(s, local);
        try {
            download(s, remote, target, 0, expected);
        } catch (...) {
            std::remove(target.c_str()); // the empty placeholder
            throw;
        }
        s.Engine().SetVariable("LastFileName", TValue(target), vtText, voOutside);
        return;
    }
    }
}

struct TListedFile
{
    std::string Name;
    int64_t Size;
    TDateTime DateTime;
};

// The current remote folder's file entries that pass the mask; raises when
// the listing failed.
std::vector<TListedFile> listFiles(TScriptFtp &s, const std::string &mask)
{
    FtpStep(s, [&] { s.FTP.ListDirectory({}); });
    std::vector<TListedFile> files;
    const TProxyFtpFiles &listed = s.FTP.FileRetainer();
    for (std::size_t i = 0; i < listed.FileCount(); ++i) {
        const TProxyFtpFile &entry = *listed.Files(i);
        if (NameMatchesMaskList(entry.Name, mask))
            files.push_back({entry.Name, entry.Size, entry.DateTime});
    }
    return files;
}

void wildcardGet(TScriptKestrun &e, TScriptFtp &s, TGetKind kind, std::string remote, const std::string &localOperand)
{
    const char *prefix = errorPrefix(kind);
    const std::string local = folderTarget(e, localOperand);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Retrieving " + remote + " to " + local);
    const std::string kept = s.EnterFolderOf(remote, kChecksOff);
    try {
        std::vector<TListedFile> files;
        try {
            // Servers differ in whether LIST takes a mask, so the mask is
            // matched here.
            files = listFiles(s, remote);
        } catch (const std::exception &error) {
            e.SetSuccess(false);
            e.AddLogLine(lkError, prefix + std::string(error.what()));
            s.LeaveFolder(kept, kChecksOff);
            return;
        }
        std::size_t failed = 0, next = 0;
        for (; next < files.size(); ++next) {
            const TListedFile &file = files[next];
            if (!usableListedName(e, file.Name)) {
                ++failed;
                continue;
            }
            if (!s.FTP.Connected()) // a time-out or a lost connection ends the loop
                break;
            s.StartTransferTimeOut(s.FTransferTimeout);
            s.FTP.FTransferSize = file.Size;
            s.SetFtpBinary(s.FBinary);
            s.ApplyTransferMode();
            try {
                fetchInto(s, kind, file.Name, local + "/" + file.Name, file.Size, false);
            } catch (const std::exception &error) {
                ++failed;
                e.AddLogLine(lkError, prefix + std::string(error.what()));
            }
            s.StopTransferTimeOut();
        }
        failed += files.size() - next; // not reached
        ReportMaskFiles(e, prefix, remote, files.size(), failed, "remote");
    } catch (...) {
        s.StopTransferTimeOut();
        s.LeaveFolder(kept, kChecksOff);
        throw;
    }
    s.LeaveFolder(kept, kChecksOff);
}

void getLike(TScriptKestrun &e, TExecContext &ctx, TGetKind kind)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    std::string remote = Trim(ctx.FirstArgument);
    const std::string localOperand = Trim(ctx.SecondArgument);
    if (HasWildcards(remote)) {
        wildcardGet(e, s, kind, remote, localOperand);
        return;
    }
    const std::string local = singleTarget(e, remote, localOperand);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Retrieving " + remote + " to " + local);
    // INCREMENTAL-GET sends the path as written.
    const std::string kept = kind == TGetKind::Incremental ? std::string() : s.EnterFolderOf(remote, kChecksOff);
    s.StartTransferTimeOut(s.FTransferTimeout);
    try {
        const int64_t size = s.CheckRemoteFileSize(remote);
        s.FTP.FTransferSize = std::max<int64_t>(size, 0);
        fetchInto(s, kind, remote, local, size, true);
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, errorPrefix(kind) + std::string(error.what()));
    }
    s.StopTransferTimeOut();
    s.LeaveFolder(kept, kChecksOff);
}

void getCommand(TScriptKestrun &e, TExecContext &ctx) { getLike(e, ctx, TGetKind::Get); }
void appendGetCommand(TScriptKestrun &e, TExecContext &ctx) { getLike(e, ctx, TGetKind::AppendGet); }
void moveToLocalCommand(TScriptKestrun &e, TExecContext &ctx) { getLike(e, ctx, TGetKind::MoveToLocal); }
void incrementalGetCommand(TScriptKestrun &e, TExecContext &ctx) { getLike(e, ctx, TGetKind::Incremental); }

void resumeGetCommand(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptFtp &s = TScriptFtp::Of(e);
    std::string remote = Trim(ctx.FirstArgument);
    const std::string local = singleTarget(e, remote, Trim(ctx.SecondArgument));
    const std::string what = remote + " to " + local;
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Retrieving " + what);
    if (!s.RequireConnected())
        return;
    const std::string kept = s.EnterFolderOf(remote, kChecksOff);
    s.StartTransferTimeOut(s.FTransferTimeout);
    try {
        const int64_t size = s.CheckRemoteFileSize(remote);
        s.FTP.FTransferSize = std::max<int64_t>(size, 0);
        // What a cut GET left in the target's part file, else the target itself.
        s.ResumeOffset = std::max<int64_t>(ResumableSize(local), 0);
        e.AddLogLine(lkExecution, "   ---> Retrieve resuming at " + std::to_string(s.ResumeOffset));
        download(s, remote, local, s.ResumeOffset, size);
        e.SetSuccess(true);
    } catch (const std::exception &) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, TimedLinePrefix() + "FAILED Retrieving " + what);
    }
    s.ResumeOffset = 0;
    s.StopTransferTimeOut();
    s.LeaveFolder(kept, kChecksOff);
}

// --- GETIFNEWER, GETIFOLDER, GETIFNEW ---

enum class TCompareKind { Newer, Older, New };

// yyyymmddhhnn as a number: times compare to the minute.
int64_t minuteKey(TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    return ((((int64_t(year) * 100 + month) * 100 + day) * 100 + hour) * 100) + minute;
}

bool wanted(double hostTzDiff, TCompareKind kind, const TListedFile &file, const std::string &localFile)
{
    struct stat info
    { };
    const bool present = localEntryExists(localFile, info);
    if (kind == TCompareKind::New)
        return !present;
    const TDateTime localTime =
        present ? FileDateToDateTimeWindowed(static_cast<int64_t>(info.st_mtim.tv_sec)) : file.DateTime - 1;
    TDateTime remoteTime = Now();
    try {
        remoteTime = AddHours(hostTzDiff, file.DateTime);
    } catch (const std::exception &) { }
    const int64_t remoteKey = minuteKey(remoteTime), localKey = minuteKey(localTime);
    return kind == TCompareKind::Newer ? remoteKey > localKey : remoteKey < localKey;
}

void getIfCommand(TScriptKestrun &e, TExecContext &ctx, TCompareKind kind)
{
    const std::string kPrefix = kind == TCompareKind::Newer ? "   ---> Error during GETIFNEWER: "
        : kind == TCompareKind::Older                       ? "   ---> Error during GETIFOLDER: "
                                                            : "   ---> Error during GETIFNEW: ";
    TScriptFtp &s = TScriptFtp::Of(e);
    std::string remote = ctx.FirstArgument;
    const std::string mask = RemoteFileName(remote);
    if (!s.RequireConnected())
        return;
    const std::string local = folderTarget(e, ctx.SecondArgument);
    const std::string kept = s.EnterFolderOf(remote, kChecksOff);
    std::string kept2;
    try {
        if (remote.find('/') != std::string::npos) {
            kept2 = s.FTP.CurrentDir();
            FtpStep(s, [&] { s.FTP.ChangeDirIfDifferent(RemoteParentDir(remote)); });
        }
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, kPrefix + std::string(error.what()));
        s.LeaveFolder(kept, kChecksOff);
        return;
    }
    const char *word = kind == TCompareKind::Newer ? "NEWER " : kind == TCompareKind::Older ? "OLDER " : "NEW ";
    e.AddLogLine(kind == TCompareKind::Newer ? lkError : lkExecution,
                 TimedLinePrefix() + "Retrieving " + word + remote + " to " + local);
    auto restore = [&] {
        if (!kept2.empty())
            FtpStep(s, [&] { s.FTP.ChangeDirIfDifferent(kept2); });
        s.LeaveFolder(kept, kChecksOff);
    };
    try {
        std::vector<TListedFile> files;
        try {
            files = listFiles(s, mask);
        } catch (const std::exception &error) {
            e.SetSuccess(false);
            e.AddLogLine(lkError, kPrefix + std::string(error.what()));
            restore();
            return;
        }
        std::size_t failed = 0;
        for (const TListedFile &file : files) {
            if (!usableListedName(e, file.Name)) {
                ++failed;
                continue;
            }
            const std::string localFile = local + "/" + file.Name;
            if (!wanted(ctx.HostTzDiff, kind, file, localFile)) {
                e.AddLogLine(lkExecution, "   ---> Skipped: " + file.Name);
                continue;
            }
            if (!s.FTP.Connected()) {
                ++failed;
                continue;
            }
            if (kind == TCompareKind::New)
                e.AddLogLine(lkExecution,
                             "            > " + DateTimeToStrWindowed(Now()) + ": Retrieving NEW " + localFile);
            s.StartTransferTimeOut(s.FTransferTimeout);
            s.FTP.FTransferSize = file.Size;
            s.SetFtpBinary(s.FBinary);
            s.ApplyTransferMode();
            try {
                download(s, file.Name, localFile, 0);
            } catch (const std::exception &error) {
                ++failed;
                e.AddLogLine(lkError, kPrefix + std::string(error.what()));
            }
            s.StopTransferTimeOut();
        }
        ReportMaskFiles(e, kPrefix.c_str(), mask, files.size(), failed, "remote");
    } catch (...) {
        s.StopTransferTimeOut();
        restore();
        throw;
    }
    restore();
}

void getIfNewerCommand(TScriptKestrun &e, TExecContext &ctx) { getIfCommand(e, ctx, TCompareKind::Newer); }
void getIfOlderCommand(TScriptKestrun &e, TExecContext &ctx) { getIfCommand(e, ctx, TCompareKind::Older); }
void getIfNewCommand(TScriptKestrun &e, TExecContext &ctx) { getIfCommand(e, ctx, TCompareKind::New); }

constexpr TCommandEntry kDownloadCommands[] = {
    {cmdGet, getCommand},
    {cmdAppendGet, appendGetCommand},
    {cmdMoveToLocal, moveToLocalCommand},
    {cmdIncrementalGet, incrementalGetCommand},
    {cmdResumeGet, resumeGetCommand},
    {cmdGetIfNewer, getIfNewerCommand},
    {cmdGetIfOlder, getIfOlderCommand},
    {cmdGetIfNew, getIfNewCommand},
};

} // namespace

void RegisterDownloadCommands() { RegisterCommands(kDownloadCommands); }

} // namespace kestrun
