#pragma once
// The script engine's FTP session and what the FTP commands share around it:
// the error latch that turns notified failures into failures of the current
// step, the transfer time-out, the transfer mode, the progress display and
// the remote probes of IF conditions and file functions. The object is
// attached to the engine the first time an FTP command or probe needs it and
// fills the engine's hooks then; until that moment the engine runs without a
// session.
#include "common/datetime.h"
#include "ftp/ftp_files.h"
#include "ftp/session_client.h"
#include "ftp/throttle.h"
#include "ftp/transfer_progress.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrun {

class TScriptKestrun;

class TScriptFtp : public QObject
{
public:
    // The engine's session; created, attached and hooked up on first use.
    static TScriptFtp &Of(TScriptKestrun &engine);
    // The engine's session when one is attached; nullptr otherwise.
    static TScriptFtp *Find(TScriptKestrun &engine);

    // The engine is mostly gone when its children go: nothing reports to it.
    ~TScriptFtp() override;

    TScriptKestrun &Engine() { return engine_; }
    TProxyFtpClient FTP;

    bool FBinary = true;               // ASCII / BINARY
    int32_t FTransferTimeout = 120000; // milliseconds
    int64_t ResumeOffset = 0;          // bytes present before a resumed transfer
    int64_t BandwidthLimit = 0;        // bytes per second; 0: no limit
    std::string LastFtpErrorText;
    // The entries of the last remote tree walk (BuildRemoteTree), kept until
    // the next one.
    std::vector<TFiles> FRemoteTree;
    void ClearRemoteTree() { FRemoteTree.clear(); }

    // The step pattern's two ends.
    void ClearFtpError() { FTP.FErrorLatch = false; }
    // Raises the last notified failure when one came since ClearFtpError.
    void CheckFtpError();
    void SetFtpLastError(int code);
    // A failure the command finds itself (a size check): LASTERROR and
    // LASTERRORTEXT say it as they say the server's, then it is raised.
    [[noreturn]] void RaiseCheckFailure(const std::string &text);

    void StartTransferTimeOut(int milliseconds);
    void StopTransferTimeOut();
    // TYPE as the script chose it (ASCII or BINARY).
    void ApplyTransferMode();
    void SetFtpBinary(bool value) { FTP.SetBinary(value); }

    // The probes. Size: -1 for a missing file.
    int64_t CheckRemoteFileSize(const std::string &path);
    std::string GetRemoteFileTimeStamp(const std::string &path);
    bool CheckRemoteFileExists(const std::string &path);
    bool CheckRemoteDirExists(const std::string &path);

    // Stretches the hold-up watchdog while messages are processed once.
    void ProcessMessagesLongHoldup();

    // False, with the error line and FSuccess cleared, when not connected.
    bool RequireConnected();

    // The folder rule: with PERFORMCHECKS other than `off` and a path that
    // holds "/", the session changes to the path's folder (a refusal raises)
    // and the path becomes its name. Returns the folder to go back to, or
    // an empty text; LeaveFolder goes back (again only while PERFORMCHECKS
    // is other than `off`).
    std::string EnterFolderOf(std::string &path, const char *off = "0");
    void LeaveFolder(const std::string &kept, const char *off = "0");
    // `body()` run in the folder of `path` (which becomes its name), and the
    // way back taken afterwards, also when `body` raises.
    template <class F>
    auto InFolderOf(std::string &path, F &&body) -> decltype(body())
    {
        const std::string kept = EnterFolderOf(path);
        decltype(body()) result{};
        try {
            result = body();
        } catch (...) {
            LeaveFolder(kept);
            throw;
        }
        LeaveFolder(kept);
        return result;
    }

private:
    explicit TScriptFtp(TScriptKestrun &engine);
    void BindEvents();
    void Progress(int64_t count);
    void HideTransferWindow();

    TScriptKestrun &engine_;
    bool abortedByTimeOut_ = false; // the transfer time-out fired in this transfer
    std::string TimeOutText() const;
    std::string FailureOf(const std::string &text) const;
    TSMThrottle throttle_;
    TTransferProgress progress_;
};

// The step pattern around one session call.
template <typename Call>
void FtpStep(TScriptFtp &ftp, Call &&call)
{
    ftp.ClearFtpError();
    call();
    ftp.CheckFtpError();
}

// True when a script variable's text, upper-cased, differs from `off`.
bool PerformChecks(TScriptKestrun &engine, const char *off);

// A remote file name taken from a local name, as FORCELOWERON and
// FORCEUPPERON want it; local names themselves are never changed.
std::string ForcedRemoteName(TScriptKestrun &engine, const std::string &localName);

// The end of a loop over the files a mask matched: no match is a success
// with a line saying so ("local" or "remote" files), any failed file fails
// the command with a count after `prefix`.
void ReportMaskFiles(TScriptKestrun &engine, const std::string &prefix, const std::string &mask, std::size_t matched,
                     std::size_t failed, const char *side);

} // namespace kestrun
