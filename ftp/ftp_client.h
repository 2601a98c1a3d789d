#pragma once
// TFtpClient: the blocking calls over the event-driven client. Each call
// starts one request and waits for its end in a nested event loop, so
// timers, buttons and the debugger keep running inside an FTP call.
#include "ftp/ftp_cli.h"

#include <cstdint>
#include <memory>

namespace kestrun {

class TFtpClient : public TCustomFtpCli
{
    Q_OBJECT
public:
    // Over a TCP socket.
    explicit TFtpClient(QObject *parent = nullptr);
    // Over the given transport, which the client owns from now on.
    explicit TFtpClient(std::unique_ptr<ControlTransport> transport, QObject *parent = nullptr);

    // Refused while connected; every type but ftpDirect forces Passive.
    void SetConnectionType(TFtpConnectionType value);
    // Only ftpDirect may switch passive mode off.
    void SetPassive(bool value);

    // The blocking calls: true when the request ended with RequestResult 0.
    bool Open() { return RunSynchronous(&TCustomFtpCli::OpenAsync); }
    bool User() { return RunSynchronous(&TCustomFtpCli::UserAsync); }
    bool Pass() { return RunSynchronous(&TCustomFtpCli::PassAsync); }
    bool Cwd() { return RunSynchronous(&TCustomFtpCli::CwdAsync); }
    bool Pwd() { return RunSynchronous(&TCustomFtpCli::PwdAsync); }
    bool CDup() { return RunSynchronous(&TCustomFtpCli::CDupAsync); }
    // TYPE goes out only when the server is not in that type already.
    bool TypeSet() { return (!RequestRunning() && TypeInEffect()) || RunSynchronous(&TCustomFtpCli::TypeSetAsync); }
    bool Get() { return RunSynchronous(&TCustomFtpCli::GetAsync); }
    bool Put() { return RunSynchronous(&TCustomFtpCli::PutAsync); }
    bool RestPut() { return RunSynchronous(&TCustomFtpCli::RestPutAsync); }
    bool Append() { return RunSynchronous(&TCustomFtpCli::AppendAsync); }
    bool RestGet() { return RunSynchronous(&TCustomFtpCli::RestGetAsync); }
    bool Quit() { return RunSynchronous(&TCustomFtpCli::QuitAsync); }
    bool Abort() { return RunSynchronous(&TCustomFtpCli::AbortAsync); }
    // LIST into LocalFileName.
    bool Dir() { return RunSynchronous(&TCustomFtpCli::DirAsync); }
    bool Mkd() { return RunSynchronous(&TCustomFtpCli::MkdAsync); }
    // RNFR HostFileName, RNTO LocalFileName.
    bool Ren() { return RunSynchronous(&TCustomFtpCli::RenAsync); }
    bool Dele() { return RunSynchronous(&TCustomFtpCli::DeleAsync); }
    bool Rmd() { return RunSynchronous(&TCustomFtpCli::RmdAsync); }
    bool Auth() { return RunSynchronous(&TCustomFtpCli::AuthAsync); }
    bool Prot() { return RunSynchronous(&TCustomFtpCli::ProtAsync); }
    bool Pbsz() { return RunSynchronous(&TCustomFtpCli::PbszAsync); }
    bool Size() { return RunSynchronous(&TCustomFtpCli::SizeAsync); }
    bool Quote() { return RunSynchronous(&TCustomFtpCli::QuoteAsync); }

protected:
    using Routine = void (TCustomFtpCli::*)();

    // Runs `routine` and waits for its request; false when it raised (its
    // text stays in ErrorMessage), was refused, failed or timed out.
    virtual bool RunSynchronous(Routine routine);
    // Waits until the request ends, Timeout seconds pass without progress
    // (0: no limit) or the application ends; the last two abort the request
    // with "426 Timeout".
    virtual bool WaitUntilReady();
    // Every block moved re-arms the deadline.
    bool Progress() override;

private:
    bool RequestEnded() const;
    void ArmDeadline();

    std::int64_t deadline_ = 0; // steady clock, milliseconds
};

} // namespace kestrun
