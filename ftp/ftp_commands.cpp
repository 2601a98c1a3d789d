// The single-command requests: their wire texts, accepted codes and
// argument checks.
#include "ftp/ftp_cli.h"

#include "common/engine_format.h"
#include "common/text.h"

namespace kestrun {

namespace {

// A date-time below this is no real time stamp (10 days after the epoch).
constexpr double kNoModificationTime = 10.0;

// Formats a date-time value with the fourteen-letter pattern for MDTM and MFMT; callers check it
// against kNoModificationTime first.
std::string localMdtmText(double value) { return FormatDateTimeText("yyyymmddhhnnss", value); }

} // namespace

// Refuses an empty name before anything is sent; both 331 (password wanted) and 230 (already
// logged in) count as success.
void TCustomFtpCli::UserAsync()
{
    if (userName_.empty()) {
        HandleError("UserName empty");
        return;
    }
    std::string cmd = "USER " + userName_;
    // Through a proxy the target host travels in the user name, with the port only when it is not
    // the default. For example, port_ "2121" gives "USER name@host:2121", while "21" or "ftp"
    // gives "USER name@host".
    if (connectionType_ == TFtpConnectionType::ftpProxy) {
        cmd += "@" + hostName_;
        if (!SameText(port_, "ftp") && !SameText(port_, "21"))
            cmd += ":" + port_;
    }
    // Each request records its step before ExecAsync; OnControlHandshakeDone reads it back to tell
    // whether a handshake belongs to AUTH.
    currentStep_ = TFtpStep::User;
    ExecAsync(TFtpRequest::ftpUserAsync, cmd, {331, 230});
}

void TCustomFtpCli::PassAsync()
{
    if (passWord_.empty()) {
        HandleError("Password empty");
        return;
    }
    currentStep_ = TFtpStep::Pass;
    // 332 means the server also wants an account, which AcctAsync then supplies.
    ExecAsync(TFtpRequest::ftpPassAsync, "PASS " + passWord_, {230, 332});
}

void TCustomFtpCli::AcctAsync()
{
    if (account_.empty()) {
        HandleError("Account empty!");
        return;
    }
    currentStep_ = TFtpStep::Acct;
    ExecAsync(TFtpRequest::ftpAccountAsync, "ACCT " + account_, {230, 202});
}

void TCustomFtpCli::CwdAsync()
{
    if (hostDirName_.empty()) {
        HandleError("HostDirName empty");
        return;
    }
    currentStep_ = TFtpStep::Cwd;
    ExecAsync(TFtpRequest::ftpCwdAsync, "CWD " + hostDirName_, {200, 250, 257});
}

void TCustomFtpCli::PwdAsync()
{
    currentStep_ = TFtpStep::Pwd;
    ExecAsync(TFtpRequest::ftpPwdAsync, "PWD", {250, 257});
}

void TCustomFtpCli::CDupAsync()
{
    currentStep_ = TFtpStep::CDup;
    ExecAsync(TFtpRequest::ftpCDupAsync, "CDUP", {250, 257});
}

void TCustomFtpCli::SystAsync()
{
    currentStep_ = TFtpStep::Syst;
    ExecAsync(TFtpRequest::ftpSystAsync, "SYST", {215});
}

void TCustomFtpCli::TypeSetAsync()
{
    currentStep_ = TFtpStep::TypeSet;
    // Keeps the letter actually sent, separate from typeLetter_, which may change afterwards.
    sentType_ = typeLetter_;
    ExecAsync(TFtpRequest::ftpTypeSetAsync, std::string("TYPE ") + typeLetter_, {200});
}

void TCustomFtpCli::TypeBinaryAsync()
{
    // SetBinary must run first, because TypeSetAsync reads typeLetter_ when it builds the command.
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::SizeAsync()
{
    // Cleared before sending, so a failed SIZE leaves 0 rather than the size from an earlier file.
    sizeResult_ = 0;
    currentStep_ = TFtpStep::Size;
    ExecAsync(TFtpRequest::ftpSizeAsync, "SIZE " + hostFileName_, {213});
}

void TCustomFtpCli::MkdAsync()
{
    currentStep_ = TFtpStep::Mkd;
    ExecAsync(TFtpRequest::ftpMkdAsync, "MKD " + hostFileName_, {250, 257});
}

void TCustomFtpCli::RmdAsync()
{
    currentStep_ = TFtpStep::Rmd;
    ExecAsync(TFtpRequest::ftpRmdAsync, "RMD " + hostFileName_, {250, 257});
}

void TCustomFtpCli::DeleAsync()
{
    currentStep_ = TFtpStep::Dele;
    ExecAsync(TFtpRequest::ftpDeleAsync, "DELE " + hostFileName_, {250, 257});
}

void TCustomFtpCli::RenFromAsync()
{
    currentStep_ = TFtpStep::RenFrom;
    // The first half of a rename: the old name comes from hostFileName_, and 350 means the server
    // waits for RNTO.
    ExecAsync(TFtpRequest::ftpRenFromAsync, "RNFR " + hostFileName_, {350});
}

void TCustomFtpCli::RenToAsync()
{
    currentStep_ = TFtpStep::RenTo;
    // The new name for the rename is taken from localFileName_, not from hostFileName_.
    ExecAsync(TFtpRequest::ftpRenToAsync, "RNTO " + localFileName_, {200, 250, 257});
}

void TCustomFtpCli::QuoteAsync()
{
    currentStep_ = TFtpStep::Quote;
    // localFileName_ is sent unchanged as the whole command line.
    ExecAsync(TFtpRequest::ftpQuoteAsync, localFileName_, {});
}

void TCustomFtpCli::AbortXferAsync()
{
    currentStep_ = TFtpStep::AbortXfer;
    ExecAsync(TFtpRequest::ftpAbortXferAsync, "ABOR", {});
}

void TCustomFtpCli::QuitAsync()
{
    // The local file is closed before QUIT, so no transfer keeps writing to it.
    CloseLocalFile();
    currentStep_ = TFtpStep::Quit;
    ExecAsync(TFtpRequest::ftpQuitAsync, "QUIT", {221}, [this] {
        // Marks the coming close as expected only when QUIT succeeded; the control connection is
        // closed either way.
        closingAfterQuit_ = requestResult_ == 0;
        CloseControl();
        // Already closed by the server: the request still ends here.
        if (RequestRunning() && !Connected()) {
            closingAfterQuit_ = false;
            FinishRequest(requestResult_);
        }
    });
}

void TCustomFtpCli::MlstAsync()
{
    mlstFacts_.clear();
    currentStep_ = TFtpStep::Mlst;
    ExecAsync(TFtpRequest::ftpMlstAsync, "MLST " + hostFileName_, {250});
}

void TCustomFtpCli::FeatAsync()
{
    currentStep_ = TFtpStep::Feat;
    ExecAsync(TFtpRequest::ftpFeatAsync, "FEAT", {211});
}

void TCustomFtpCli::MdtmAsync()
{
    currentStep_ = TFtpStep::Mdtm;
    ExecAsync(TFtpRequest::ftpMdtmAsync, "MDTM " + hostFileName_, {213});
}

void TCustomFtpCli::MdtmYYAsync()
{
    // Values under ten days count as unset; a modificationTime_ of 0, for example, stops here with
    // an error.
    if (modificationTime_ < kNoModificationTime) {
        HandleError("Modification date empty");
        return;
    }
    currentStep_ = TFtpStep::MdtmYY;
    // Sends "MDTM <14 digits>+0 <name>", the form that sets a time stamp; 213 and 253 both count
    // as success.
    ExecAsync(TFtpRequest::ftpMdtmyyAsync, "MDTM " + localMdtmText(modificationTime_) + "+0 " + hostFileName_,
              {213, 253});
}

void TCustomFtpCli::MfmtAsync()
{
    if (modificationTime_ < kNoModificationTime) {
        HandleError("Modification date empty");
        return;
    }
    currentStep_ = TFtpStep::Mfmt;
    // Sends the same time text as MdtmYYAsync but in the form "MFMT <digits> <name>", without the
    // "+0".
    ExecAsync(TFtpRequest::ftpMfmtAsync, "MFMT " + localMdtmText(modificationTime_) + " " + hostFileName_, {213});
}

void TCustomFtpCli::Md5Async()
{
    currentStep_ = TFtpStep::Md5;
    ExecAsync(TFtpRequest::ftpMd5Async, "MD5 " + hostFileName_, {251});
}

// Without the TLS layer these three cannot run.
void TCustomFtpCli::AuthAsync() { throw FtpException("AUTH SSL require ICS-SSL version"); }

// These three always throw; StartAuthCommand is the path that actually sends AUTH SSL.
void TCustomFtpCli::ProtAsync() { throw FtpException("PROT require ICS-SSL version"); }

void TCustomFtpCli::PbszAsync() { throw FtpException("PBSZ require ICS-SSL version"); }

void TCustomFtpCli::StartAuthCommand()
{
    // The flag is set before the reply comes, whatever that reply turns out to be.
    options_ |= ftpAuthSsl;
    currentStep_ = TFtpStep::Auth;
    ExecAsync(TFtpRequest::ftpAuthSslAsync, "AUTH SSL", {234, 334});
}

void TCustomFtpCli::StartControlTls()
{
    std::string error;
    // Passes a null context; on success the request stays open until OnControlHandshakeDone runs.
    if (transport_->StartClientTls(nullptr, error)) {
        TriggerDisplay("> Starting SSL handshake");
        return; // the request ends when the handshake ends
    }
    // Builds its own 535 reply text so that the failure reads like a server answer, with the same
    // code in both status and result.
    lastResponse_ = "535 SSL handshake failed. TLS is not available on this connection";
    TriggerDisplay("< " + lastResponse_);
    statusCode_ = kFtpCodeTlsFailure;
    requestResult_ = kFtpCodeTlsFailure;
    SetErrorMessage();
    FinishRequest(kFtpCodeTlsFailure);
}

void TCustomFtpCli::StartControlHandshake(const std::shared_ptr<TlsContext> &context, std::string error)
{
    // A null context fails straight away, using the error text the caller passed in.
    if (context && transport_->StartClientTls(context, error)) {
        TriggerDisplay("> Starting SSL handshake");
        return; // the request ends when the handshake ends
    }
    TriggerDisplay("> SSL Handshare failed " + error);
    statusCode_ = kFtpCodeLocalRefusal;
    requestResult_ = kFtpCodeLocalRefusal;
    lastResponse_ = "550 " + error;
    SetErrorMessage();
    // Unlike StartControlTls, this ends through RunAfterReply, so a pending after-reply handler
    // still runs.
    RunAfterReply();
}

// A handshake that failed leaves a connection nobody can trust: it is
// closed, so no command (a password least of all) goes out in clear text.
void TCustomFtpCli::OnControlHandshakeDone(int error, const std::string &message)
{
    // Handshake events that arrive outside a running AUTH request are ignored.
    if (!RequestRunning() || currentStep_ != TFtpStep::Auth)
        return;
    if (error == 0) {
        TriggerDisplay("< SSL handshake succesful");
        RunAfterReply();
        return;
    }
    if (!message.empty())
        TriggerDisplay("! SSL: " + message);
    // The reason (the verification's own text) stays in the reply text, so
    // the failure the script reads in LASTERRORTEXT says why.
    lastResponse_ = "535 SSL handshake failed. Error #" + std::to_string(error);
    if (!message.empty())
        lastResponse_ += ": " + message;
    DisplayLastResponse();
    // Order matters here: the request is marked failed, the after-reply step runs, and only then
    // is the connection closed.
    AbandonRequest(kFtpCodeTlsFailure);
    RunAfterReply();
    CloseControl();
}

void TCustomFtpCli::RunAfterReply()
{
    if (afterReply_) {
        // The handler is moved out and the member cleared before the call, so a handler that
        // installs the next one keeps it, and none runs twice.
        ReplyHandler after = std::move(afterReply_);
        afterReply_ = nullptr;
        after();
        return;
    }
    // With no handler left, the request ends with whatever result the reply produced.
    FinishRequest(requestResult_);
}

} // namespace kestrun
