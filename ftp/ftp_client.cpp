// The blocking calls: one request each, waited for in a nested event loop.
#include "ftp/ftp_client.h"

#include "common/tick_count.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

namespace kestrun {

namespace {

// The wait wakes at least this often to look at its deadline.
constexpr int kWakeMs = 1000;

} // namespace

TFtpClient::TFtpClient(QObject *parent)
    : TCustomFtpCli(parent)
{ }

TFtpClient::TFtpClient(std::unique_ptr<ControlTransport> transport, QObject *parent)
    : TCustomFtpCli(std::move(transport), parent)
{ }

void TFtpClient::SetConnectionType(TFtpConnectionType value)
{
    if (Connected()) {
        HandleError("FTP component connected");
        return;
    }
    switch (value) {
    case TFtpConnectionType::ftpDirect: connectionType_ = value; return;
    case TFtpConnectionType::ftpProxy:
    case TFtpConnectionType::ftpSocks4:
    case TFtpConnectionType::ftpSocks4A:
    case TFtpConnectionType::ftpSocks5:
        connectionType_ = value;
        passive_ = true;
        return;
    }
    connectionType_ = TFtpConnectionType::ftpDirect;
}

void TFtpClient::SetPassive(bool value) { passive_ = connectionType_ == TFtpConnectionType::ftpDirect ? value : true; }

bool TFtpClient::RunSynchronous(Routine routine)
{
    // A handler of OnError turns an argument or state error into a normal
    // return; the call must fail all the same.
    // A call refused while another request runs (a handler during a wait)
    // leaves that request's ErrorMessage alone.
    const bool othersRunning = RequestRunning();
    bool refused = false;
    TFtpDisplay userOnError = OnError;
    if (userOnError) {
        OnError = [&refused, othersRunning, userOnError](TCustomFtpCli &sender, std::string &msg) {
            refused = true;
            if (!othersRunning)
                static_cast<TFtpClient &>(sender).KeepErrorMessage(msg);
            userOnError(sender, msg);
        };
    }
    try {
        (this->*routine)();
    } catch (const std::exception &e) {
        OnError = userOnError;
        if (!othersRunning)
            KeepErrorMessage(e.what());
        return false;
    } catch (...) {
        OnError = userOnError;
        if (!othersRunning)
            KeepErrorMessage("Unknown failure in the FTP client");
        return false;
    }
    OnError = userOnError;
    if (refused)
        return false;
    return WaitUntilReady();
}

bool TFtpClient::RequestEnded() const
{
    const TFtpState state = State();
    return (state == TFtpState::ftpReady || state == TFtpState::ftpInternalReady) && !RequestRunning();
}

void TFtpClient::ArmDeadline() { deadline_ = SteadyMs() + std::int64_t{Timeout()} * 1000; }

bool TFtpClient::WaitUntilReady()
{
    // A handler that runs during this wait may start a wait of its own (a
    // timer that calls Abort); this wait's deadline survives it. The wait
    // always sleeps in the dispatcher: ftpWaitUsingSleep (a spinning wait)
    // and MultiThreaded (a socket loop of its own) have nothing to select.
    const std::int64_t outerDeadline = deadline_;
    ArmDeadline();
    bool ended = RequestEnded();
    if (!ended && !QCoreApplication::closingDown()) {
        // A loop of its own, so that QCoreApplication::exit and quit end it
        // as they end every running loop: an ending application ends the
        // wait. The request's end and the deadline are looked at each time
        // the dispatcher is about to sleep; the timer bounds that sleep.
        QEventLoop loop;
        QTimer wake;
        wake.setInterval(Timeout() > 0 ? std::min(kWakeMs, Timeout() * 1000) : kWakeMs);
        const auto check = [&] {
            if (RequestEnded()) {
                ended = true;
                loop.exit();
            } else if (Timeout() > 0 && SteadyMs() >= deadline_) {
                loop.exit();
            }
        };
        connect(&wake, &QTimer::timeout, &loop, check);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
        wake.start();
        loop.exec();
    }
    deadline_ = outerDeadline;
    if (ended) {
        FlushRequestDone();
        if (RequestResult() == 0)
            return true;
        // Every failure leaves a text for the script to read.
        if (ErrorMessage().empty())
            KeepErrorMessage("Request failed with code " + std::to_string(RequestResult()));
        return false;
    }
    // Out of time, or the application is ending: the request is aborted.
    try {
        AbortRequest("426 Timeout");
    } catch (...) { }
    KeepErrorMessage("426 Timeout");
    SetStatusCode(kFtpCodeAborted);
    FlushRequestDone();
    return false;
}

bool TFtpClient::Progress()
{
    const bool goOn = TCustomFtpCli::Progress();
    if (Timeout() > 0)
        ArmDeadline();
    return goOn;
}

} // namespace kestrun
