// The engine's FTP session: event handlers, error latch, time-out, progress
// and the remote probes.

#include "ftp/script_session.h"

#include "common/log_text.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/tick_count.h"
#include "engine/arguments.h"
#include "engine/script_engine.h"
#include "ftp/transfer_view.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace kestrun {

namespace {

constexpr const char *kNotConnected = "   ---> Error: Not connected to a server!";

std::string replaceAll(std::string text, const std::string &search, const std::string &replacement)
{
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
    return text;
}

// A reply text as the script sees it: a password the session holds, or one
// written into an address, never stands in it, whatever the server echoed.
std::string withoutSecrets(const TProxyFtpClient &ftp, std::string text)
{
    text = HideAddressPasswords(PassCommandShown(text));
    for (const std::string *secret : {&ftp.PassWord(), &ftp.ProxyPass()})
        if (secret->size() >= kShortestMaskedPassword)
            text = replaceAll(text, *secret, "<hidden>");
    return text;
}

// A line the client shows (a reply, possibly of several lines, or a command):
// one log line per line the server sent, each with the margin; what is left
// of CR and NUL is escaped.
void logServerText(TScriptKestrun &e, const std::string &text)
{
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        e.AddLogLine(lkResult, HidePassCommand(text));
        return;
    }
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        e.AddLogLine(lkResult, EscapeControlBytes(HidePassCommand(std::string(line))));
        if (end == std::string_view::npos || end + 1 == rest.size())
            return;
        rest.remove_prefix(end + 1);
    }
}

bool hidesWindowWhenDone(TFtpRequest request)
{
    switch (request) {
    case TFtpRequest::ftpGetAsync:
    case TFtpRequest::ftpQuitAsync:
    case TFtpRequest::ftpAbortXferAsync:
    case TFtpRequest::ftpPutAsync:
    case TFtpRequest::ftpAppendAsync:
    case TFtpRequest::ftpRqAbort:
    case TFtpRequest::ftpRestAsync:
    case TFtpRequest::ftpRestGetAsync:
    case TFtpRequest::ftpRestartGetAsync:
    case TFtpRequest::ftpRestPutAsync:
    case TFtpRequest::ftpRestartPutAsync: return true;
    default: return false;
    }
}

void setStampVariables(TScriptKestrun &e, TDateTime stamp)
{
    e.SetVariable("REMOTEFILEDATE", TValue::DateTime(DatePart(stamp)), vtDate, voOutside);
    e.SetVariable("REMOTEFILETIME", TValue::DateTime(TimePart(stamp)), vtTime, voOutside);
}

} // namespace

bool PerformChecks(TScriptKestrun &engine, const char *off)
{
    return UpperCase(engine.GetVariable("PERFORMCHECKS")) != off;
}

std::string ForcedRemoteName(TScriptKestrun &engine, const std::string &localName)
{
    if (engine.ForceLower())
        return LowerCase(localName);
    if (engine.ForceUpper())
        return UpperCase(localName);
    return localName;
}

void ReportMaskFiles(TScriptKestrun &engine, const std::string &prefix, const std::string &mask, std::size_t matched,
                     std::size_t failed, const char *side)
{
    if (matched == 0) {
        engine.SetSuccess(true);
        engine.AddLogLine(lkExecution, std::string("   ---> No ") + side + " file matches \"" + mask + "\"");
        return;
    }
    engine.SetSuccess(failed == 0);
    if (failed > 0)
        engine.AddLogLine(lkError,
                          prefix + std::to_string(failed) + " of " + std::to_string(matched) + " file(s) failed");
}

namespace {

// The session's key among the engine's family states.
constexpr std::string_view kStateKey = "ftp";

} // namespace

TScriptFtp *TScriptFtp::Find(TScriptKestrun &engine)
{
    return static_cast<TScriptFtp *>(engine.FindFamilyState(kStateKey));
}

TScriptFtp &TScriptFtp::Of(TScriptKestrun &engine)
{
    return engine.FamilyState<TScriptFtp>(kStateKey, [&engine] {
        return std::unique_ptr<TScriptFtp>(new TScriptFtp(engine)); // owned by the engine
    });
}

TScriptFtp::TScriptFtp(TScriptKestrun &engine)
    : QObject(&engine)
    , FTP(this)
    , engine_(engine)
{
    FTP.UseEngineFormValues();
    FTP.SetPort("ftp");
    FTP.SetBinary(true);
    FTP.SetASCIIFiles(".TXT;.HTML;.PHP;.C;.PAS");
    // ASCII and BINARY decide every transfer's type (ApplyTransferMode):
    // the session must not choose by the file's extension.
    FTP.SetTransferType(ttNone);
    BindEvents();

    TFtpSessionHooks &hooks = engine.FtpSession;
    hooks.Connected = [this](TScriptKestrun &) { return FTP.Connected(); };
    hooks.ClearError = [this](TScriptKestrun &) { ClearFtpError(); };
    hooks.CheckError = [this](TScriptKestrun &) { CheckFtpError(); };
    hooks.LastReplyText = [this](TScriptKestrun &) { return withoutSecrets(FTP, FTP.LastResponse()); };
    // The waiting transfer call ends with a failure once the connection is
    // gone; the session's reconnect-and-resend must not start it again.
    hooks.TransferTimeout = [this](TScriptKestrun &) {
        abortedByTimeOut_ = true;
        FTP.AbortAsync();
    };
    auto tearDown = [this](TScriptKestrun &) {
        if (FTP.RequestRunning())
            FTP.AbortAsync();
        else if (FTP.Connected())
            FTP.Disconnect();
    };
    hooks.DisconnectAfterError = tearDown;
    hooks.ShutDown = tearDown;

    TConditionProbes &probes = engine.ConditionProbes;
    probes.RemoteFileExists = [this](TScriptKestrun &, const std::string &p) { return CheckRemoteFileExists(p); };
    probes.RemoteDirExists = [this](TScriptKestrun &, const std::string &p) { return CheckRemoteDirExists(p); };
    probes.RemoteFileSize = [this](TScriptKestrun &, const std::string &p) { return CheckRemoteFileSize(p); };
    probes.RemoteFileStamp = [this](TScriptKestrun &, const std::string &p) { return GetRemoteFileTimeStamp(p); };
}

TScriptFtp::~TScriptFtp()
{
    FTP.OnDisplay = nullptr;
    FTP.OnCommand = nullptr;
    FTP.OnSessionConnected = nullptr;
    FTP.OnSessionClosed = nullptr;
    FTP.OnRequestDone = nullptr;
    FTP.OnReadyToTransmit = nullptr;
    FTP.OnProgress = nullptr;
    FTP.OnBgException = nullptr;
    FTP.OnNotifyException = nullptr;
    FTP.OnStartDownload = nullptr;
    FTP.OnStartUpload = nullptr;
    FTP.OnDirectorySync = nullptr;
    FTP.OnFileFinished = nullptr;
    FTP.OnNameSkipped = nullptr;
}

void TScriptFtp::BindEvents()
{
    TScriptKestrun &e = engine_;
    // Commands come through OnCommand; the client's own "> " echo of them
    // would stand in the log twice.
    FTP.OnDisplay = [&e](TCustomFtpCli &, std::string &msg) {
        if (msg.compare(0, 2, "> ") != 0)
            logServerText(e, msg);
    };
    FTP.OnCommand = [&e](TCustomFtpCli &, std::string &cmd) { logServerText(e, cmd); };
    FTP.OnSessionConnected = [this](TCustomFtpCli &, int error) {
        // A transfer given up by its time-out or by the run's cancel (the
        // Cancel button, a closed window, an end signal) is not sent again
        // over a new connection.
        if (abortedByTimeOut_ || engine_.Cancelled()) {
            FTP.AbortAsync();
            return;
        }
        engine_.AddLogLine(lkResult, "   ---> Connected to " + FTP.HostName());
        SetFtpLastError(error);
    };
    // The failure that led to a disconnect stays the one LASTERROR and
    // LASTERRORTEXT report: what the closing's own ABOR, QUIT and close meet
    // comes after it and would otherwise replace it.
    FTP.OnSessionClosed = [this](TCustomFtpCli &, int error) {
        HideTransferWindow();
        if (!FTP.Closing())
            SetFtpLastError(error);
    };
    FTP.OnRequestDone = [this](TCustomFtpCli &, TFtpRequest request, int error) {
        if (!FTP.Closing())
            SetFtpLastError(error);
        if (hidesWindowWhenDone(request))
            HideTransferWindow();
    };
    FTP.OnReadyToTransmit = [this](TCustomFtpCli &, bool &) { HideTransferWindow(); };
    FTP.OnProgress = [this](TCustomFtpCli &, int64_t count, bool &) { Progress(count); };
    FTP.OnBgException = [this](TCustomFtpCli &, const std::exception &error, bool &) {
        FTP.FErrorLatch = true;
        LastFtpErrorText = FailureOf(error.what());
        engine_.SetVariable("LASTERRORTEXT", TValue(LastFtpErrorText), vtText, voOutside);
        engine_.SetVariable("LASTERROR", TValue(int32_t(1000)), vtInteger, voOutside);
    };
    FTP.OnNotifyException = [this](TProxyFtpClient &, int error, const std::string &msg) {
        FTP.FErrorLatch = true;
        LastFtpErrorText = FailureOf(msg);
        engine_.SetVariable("LASTERRORTEXT", TValue(LastFtpErrorText), vtText, voOutside);
        // A failure never reads as "no error": the session's own failures
        // carry no code, the last reply's stands in.
        const int code = error != 0 ? error : FTP.StatusCode() != 0 ? FTP.StatusCode() : 1000;
        engine_.SetVariable("LASTERROR", TValue(int32_t(code)), vtInteger, voOutside);
    };
    FTP.OnNameSkipped = [&e](TProxyFtpClient &, const std::string &name) {
        e.AddLogLine(lkError,
                     "   ---> Error: Skipped the listed name \"" + EscapeControlBytes(name) +
                         "\": it is no plain file name");
    };
    FTP.OnStartDownload = [this](TProxyFtpClient &) { throttle_.Reset(); };
    FTP.OnStartUpload = [this](TProxyFtpClient &) { throttle_.Reset(); };
    FTP.OnDirectorySync = [&e](TProxyFtpClient &, TSyncList &localFiles, TSyncList &remoteFiles, bool &) {
        auto list = [&e](const char *heading, const TSyncList &lines) {
            if (lines.empty())
                return;
            e.AddLogLine(lkExecution, heading);
            for (const auto &line : lines)
                e.AddLogLine(lkExecution, "   --> " + line);
        };
        list("Downloading the following files:", remoteFiles);
        list("Uploading the following files:", localFiles);
    };
    FTP.OnFileFinished = [&e](TProxyFtpClient &, const std::string &localFile, const std::string &remoteFile,
                              bool skipped, bool upload) {
        if (upload)
            e.AddLogLine(lkExecution,
                         skipped ? "Skipped uploading " + localFile + " to " + remoteFile
                                 : localFile + " uploaded to " + remoteFile);
        else
            e.AddLogLine(lkExecution,
                         skipped ? "Skipped downloading " + remoteFile + " to " + localFile
                                 : remoteFile + " downloaded to " + localFile);
    };
}

void TScriptFtp::CheckFtpError()
{
    if (FTP.FErrorLatch)
        throw EScriptError(LastFtpErrorText);
}

std::string TScriptFtp::TimeOutText() const
{
    // Milliseconds as seconds, without trailing zeros: "2 s", "1.5 s".
    std::string seconds = std::to_string(FTransferTimeout / 1000);
    if (const int rest = FTransferTimeout % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        seconds += "." + fraction;
    }
    return "Transfer timed out after " + seconds + " s";
}

// A transfer the time-out ended fails with that reason, whatever the abort
// met on the way.
std::string TScriptFtp::FailureOf(const std::string &text) const
{
    // One line wherever it is logged: the server's (and the session's own)
    // CR, LF and NUL are escaped.
    return abortedByTimeOut_ ? TimeOutText() : EscapeControlBytes(withoutSecrets(FTP, text));
}

void TScriptFtp::SetFtpLastError(int code)
{
    if (code == 0)
        return;
    FTP.FErrorLatch = true;
    LastFtpErrorText = FailureOf(FTP.ErrorMessage());
    engine_.SetVariable("LASTERRORTEXT", TValue(LastFtpErrorText), vtText, voOutside);
    try {
        engine_.SetVariable("LASTERROR", TValue(int32_t(code)), vtInteger, voOutside);
    } catch (const std::exception &) { }
}

void TScriptFtp::RaiseCheckFailure(const std::string &text)
{
    LastFtpErrorText = withoutSecrets(FTP, text);
    engine_.SetVariable("LASTERRORTEXT", TValue(LastFtpErrorText), vtText, voOutside);
    engine_.SetVariable("LASTERROR", TValue(int32_t(kFtpCodeLocalFailure)), vtInteger, voOutside);
    throw EScriptError(text);
}

void TScriptFtp::StartTransferTimeOut(int milliseconds)
{
    abortedByTimeOut_ = false;
    engine_.TTimeOut.setInterval(milliseconds);
    engine_.SetVariable("TIMEOUTSET", TValue(false), vtLogical, voOutside);
    engine_.SetSuccess(true);
    engine_.TTimeOut.start();
}

void TScriptFtp::StopTransferTimeOut()
{
    engine_.TTimeOut.stop();
    abortedByTimeOut_ = false;
}

void TScriptFtp::ApplyTransferMode()
{
    FTP.SetBinary(FBinary);
    FTP.TypeSet();
    engine_.AddLogLine(lkExecution, FBinary ? "  ---> BINARY mode transfer: " : "  ---> ASCII mode transfer: ");
}

void TScriptFtp::HideTransferWindow()
{
    if (TTransferView *view = TransferView(); view && view->TransferVisible())
        view->HideTransfer();
}

// Every progress event of a transfer: the throttle, the status line, the
// transfer window, and the time-out measured from the last progress.
void TScriptFtp::Progress(int64_t count)
{
    if (BandwidthLimit > 0) {
        const int64_t pause = throttle_.Throttle(ResumeOffset + count, BandwidthLimit);
        if (pause > 0)
            QThread::msleep(static_cast<unsigned long>(pause));
    }
    if (TRunView *view = engine_.View())
        view->SetStatus(std::to_string(ResumeOffset + count) + " bytes transferred...");
    if (engine_.ShowTransferDialogs())
        if (TTransferView *window = TransferView())
            progress_.Update(*window, FTP.FTransferFileName, count, FTP.FTransferSize, ResumeOffset, TickCountMs());
    if (engine_.TTimeOut.isActive()) {
        StopTransferTimeOut();
        StartTransferTimeOut(FTransferTimeout);
    }
}

void TScriptFtp::ProcessMessagesLongHoldup()
{
    QTimer &holdup = engine_.Holdup;
    const bool active = holdup.isActive();
    holdup.setInterval(100000);
    QCoreApplication::processEvents();
    holdup.setInterval(30000);
    if (active && !holdup.isActive())
        holdup.start();
    else if (!active)
        holdup.stop();
}

bool TScriptFtp::RequireConnected()
{
    if (FTP.Connected())
        return true;
    engine_.SetSuccess(false);
    engine_.AddLogLine(lkError, kNotConnected);
    return false;
}

std::string TScriptFtp::EnterFolderOf(std::string &path, const char *off)
{
    if (!PerformChecks(engine_, off) || path.find('/') == std::string::npos)
        return {};
    std::string kept = FTP.CurrentDir();
    FtpStep(*this, [&] { FTP.ChangeDirIfDifferent(ExtractRemoteDir(path)); });
    path = RemoteFileName(path);
    return kept;
}

void TScriptFtp::LeaveFolder(const std::string &kept, const char *off)
{
    if (!kept.empty() && PerformChecks(engine_, off))
        FtpStep(*this, [&] { FTP.ChangeDirIfDifferent(kept); });
}

int64_t TScriptFtp::CheckRemoteFileSize(const std::string &remotePath)
{
    if (!RequireConnected())
        return -1;
    std::string path = remotePath;
    return InFolderOf(path, [&] {
        int64_t size = -1;
        engine_.AddLogLine(lkExecution, "   ---> Check " + InQuotes(path) + " existence and size...");
        SetFtpBinary(FBinary);
        ApplyTransferMode();
        const std::string keptName = FTP.HostFileName();
        FTP.SetHostFileName(path);
        const bool answered = FTP.Size();
        FTP.SetHostFileName(keptName);
        if (answered) {
            size = FTP.SizeResult();
        } else if (FTP.Connected()) {
            // Some servers refuse SIZE in ASCII mode: the listing's size stands in.
            try {
                FTP.ListDirectory(path);
            } catch (const std::exception &) { }
            const std::string name = RemoteFileName(path);
            const TProxyFtpFiles &files = FTP.FileRetainer();
            for (std::size_t i = 0; i < files.FileCount(); ++i)
                if (RemoteFileName(files.Files(i)->Name) == name) {
                    size = files.Files(i)->Size;
                    break;
                }
        }
        return size;
    });
}

std::string TScriptFtp::GetRemoteFileTimeStamp(const std::string &remotePath)
{
    engine_.AddLogLine(lkExecution, "Checking TimeStamp for " + remotePath);
    TDateTime now = Now();
    std::string text = DateToStrWindowed(now);
    setStampVariables(engine_, now);
    if (!RequireConnected())
        return text;
    std::string path = remotePath;
    const std::string kept = EnterFolderOf(path);
    try {
        try {
            FTP.ListDirectory(path);
        } catch (const std::exception &error) {
            engine_.AddLogLine(lkError, std::string("Get-List for Date-Parse Failed:  ") + error.what());
        }
        const std::string name = RemoteFileName(path);
        const TProxyFtpFiles &files = FTP.FileRetainer();
        const TProxyFtpFile *found = nullptr;
        for (std::size_t i = 0; i < files.FileCount() && !found; ++i)
            if (NameMatchesMaskList(RemoteFileName(files.Files(i)->Name), name))
                found = files.Files(i);
        if (found) {
            text = DateToStrWindowed(found->DateTime);
            engine_.AddLogLine(lkExecution, "Found timestamp for file:  " + text);
            setStampVariables(engine_, found->DateTime);
        } else {
            engine_.AddLogLine(lkError,
                               "   ---> Error: No remote file " + InQuotes(remotePath) +
                                   " to take a time stamp from; the current date stands in");
        }
    } catch (const std::exception &error) {
        engine_.AddLogLine(lkError, std::string("Exception [1] during Date-Parsing:  ") + error.what());
        now = Now();
        text = DateToStrWindowed(now);
        setStampVariables(engine_, now);
    }
    LeaveFolder(kept);
    return text;
}

bool TScriptFtp::CheckRemoteFileExists(const std::string &remotePath)
{
    if (!RequireConnected())
        return false;
    std::string path = remotePath;
    return InFolderOf(path, [&] {
        bool exists = false;
        try {
            if (HasWildcards(path)) {
                FTP.ListDirectory(path);
            } else {
                FTP.ListDirectory(path + "*");
                if (FTP.FileRetainer().FileCount() == 0)
                    FTP.ListDirectory(path);
            }
        } catch (const std::exception &) { }
        const TProxyFtpFiles &files = FTP.FileRetainer();
        const std::string name = RemoteFileName(path);
        if (files.FileCount() + files.FolderCount() == 0) {
            engine_.AddLogLine(lkExecution, "   ---> No Remote file " + InQuotes(path) + "!");
        } else {
            for (std::size_t i = 0; i < files.FileCount() && !exists; ++i)
                exists = NameMatchesMaskList(RemoteFileName(files.Files(i)->Name), name);
            for (std::size_t i = 0; i < files.FolderCount() && !exists; ++i)
                exists = NameMatchesMaskList(RemoteFileName(files.Folders(i)->Name), name);
            engine_.AddLogLine(lkExecution,
                               exists ? "   ---> Remote file " + InQuotes(name) + " exists!"
                                      : "   ---> No Remote " + InQuotes(path) + "!");
        }
        return exists;
    });
}

bool TScriptFtp::CheckRemoteDirExists(const std::string &remotePath)
{
    if (!RequireConnected())
        return false;
    std::string path = remotePath;
    return InFolderOf(path, [&] {
        bool exists = false;
        try {
            FTP.ListDirectory({});
        } catch (const std::exception &) { }
        const TProxyFtpFiles &files = FTP.FileRetainer();
        const std::string name = RemoteFileName(path);
        for (std::size_t i = 0; i < files.FolderCount() && !exists; ++i)
            exists = NameMatchesMaskList(RemoteFileName(files.Folders(i)->Name), name);
        engine_.AddLogLine(lkExecution,
                           exists ? "   ---> Remote directory " + InQuotes(name) + " exists!"
                                  : "   ---> No Remote directory " + InQuotes(path) + "!");
        return exists;
    });
}

} // namespace kestrun
