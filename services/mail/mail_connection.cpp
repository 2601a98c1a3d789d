#include "services/mail/mail_connection.h"

#include "common/text.h"
#include "engine/script_engine.h"
#include "ftp/script_tls_settings.h"
#include "ftp/socket_errors.h"
#include "ftp/tcp_control_transport.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace kestrun {

namespace {

constexpr std::int64_t kWakeMs = 1000;

} // namespace

TMailTls MailTlsMode(const std::string &text, const char *variable)
{
    const std::string word = LowerCase(Trim(text));
    if (word.empty())
        return TMailTls::Auto;
    if (word == "implicit")
        return TMailTls::Implicit;
    if (word == "starttls")
        return TMailTls::StartTls;
    if (word == "off")
        return TMailTls::Off;
    throw EMailError(std::string(variable) + " \"" + text + "\" is none of implicit, starttls, off or empty");
}

const std::string &MailHostName()
{
    static const std::string name = QSysInfo::machineHostName().toStdString();
    return name;
}

bool BreaksLine(const std::string &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

std::shared_ptr<TlsContext> MailTlsContext(TScriptKestrun &engine, const std::string &host)
{
    const TScriptTlsSettings chosen = ReadScriptTlsSettings(engine);
    TlsSettings settings;
    settings.hostName = host;
    settings.caFile = chosen.CAFile;
    settings.verifyPeer = chosen.VerifyPeer;
    std::string error;
    std::shared_ptr<TlsContext> context = TlsContext::Create(settings, error);
    if (!context)
        throw EMailError(error);
    if (!settings.verifyPeer)
        engine.AddLogLine(lkResult,
                          "! Warning: SSL certificate verification is switched off, the server is not authenticated");
    return context;
}

TMailConnection::TMailConnection(TScriptKestrun *engine, QObject *parent)
    : QObject(parent)
    , engine_(engine)
{ }

TMailConnection::~TMailConnection() { Drop(); }

bool TMailConnection::IsOpen() const { return transport_ && transport_->IsOpen() && !closed_; }

// Waits in a loop of its own (so an ending application ends it too) until
// `done()` holds; the deadline and Cancel are looked at each time the
// dispatcher is about to sleep, and the wake timer bounds that sleep.
template <class Done>
void TMailConnection::WaitFor(Done &&done, const char *what, const QDeadlineTimer &deadline,
                              const std::string &timeoutText)
{
    const auto cancelled = [this] { return engine_ && engine_->Cancelled(); };
    bool ready = done();
    if (ready)
        return;
    bool timedOut = false;
    if (!QCoreApplication::closingDown()) {
        QEventLoop loop;
        QTimer wake;
        const auto nextWake = [&] {
            return static_cast<int>(std::clamp<std::int64_t>(deadline.remainingTime(), 0, kWakeMs));
        };
        // The loop may look once more before it ends (a timer and the
        // dispatcher's sleep both ask). `done` takes the line it finds, so
        // after the first yes it is asked no more: a second ask would take
        // the next line, or none, in place of the one found.
        bool settled = false;
        const auto settle = [&] {
            settled = true;
            loop.exit();
        };
        const auto check = [&] {
            if (settled)
                return;
            if (done()) {
                ready = true;
                settle();
            } else if (cancelled()) {
                settle();
            } else if (deadline.hasExpired()) {
                timedOut = true;
                settle();
            } else {
                // The next look falls on the deadline, not up to a wake later.
                wake.start(nextWake());
            }
        };
        connect(&wake, &QTimer::timeout, &loop, check);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
        wake.start(nextWake());
        loop.exec();
    }
    if (ready)
        return;
    Drop();
    if (cancelled())
        throw EMailError(std::string("Cancelled while waiting for ") + what);
    if (timedOut)
        throw EMailError(timeoutText);
    throw EMailError(std::string("The program is ending while waiting for ") + what);
}

std::string TMailConnection::NoAnswerText(const char *what) const
{
    return "Timeout: no answer within " + std::to_string(timeoutMs_ / 1000) + " seconds while waiting for " + what;
}

void TMailConnection::Open(const std::string &host, std::uint16_t port, const std::shared_ptr<TlsContext> &implicitTls)
{
    Drop();
    auto *tcp = new TcpControlTransport;
    transport_.reset(tcp);
    lines_.Clear();
    closed_ = false;
    encrypted_ = false;
    connectError_ = -1;
    connect(tcp, &ControlTransport::Connected, this, [this](int error) { connectError_ = error; });
    connect(tcp, &ControlTransport::Closed, this, &TMailConnection::OnClosed);
    connect(tcp, &ControlTransport::ReadyRead, this, [this] {
        if (transport_)
            lines_.Append(transport_->ReadAll());
    });
    connect(tcp, &ControlTransport::HandshakeDone, this, [this](int error, const std::string &text) {
        handshakeError_ = error;
        handshakeText_ = text;
    });
    tcp->ConnectToHost(host, std::to_string(port), {});
    WaitFor([this] { return connectError_ >= 0; }, "the connection", Deadline(), NoAnswerText("the connection"));
    if (connectError_ != 0) {
        const std::string reason = tcp->FailureText().empty() ? DescribeSocketError(connectError_) : tcp->FailureText();
        Drop();
        throw EMailError("Cannot connect to " + host + ":" + std::to_string(port) + ": " + reason);
    }
    if (implicitTls)
        StartTls(implicitTls);
}

void TMailConnection::StartTls(const std::shared_ptr<TlsContext> &context)
{
    if (!IsOpen())
        throw EMailError("The connection is closed");
    handshakeError_ = -1;
    handshakeText_.clear();
    // Anything the server sent before the handshake is not part of the
    // protected conversation.
    lines_.Clear();
    std::string error;
    if (!transport_->StartClientTls(context, error))
        throw EMailError(error);
    WaitFor([this] { return handshakeError_ >= 0 || closed_; }, "the TLS handshake", Deadline(),
            NoAnswerText("the TLS handshake"));
    if (handshakeError_ != 0) {
        const std::string text = handshakeText_.empty() ? "the server closed the connection" : handshakeText_;
        Drop();
        throw EMailError("TLS handshake failed: " + text);
    }
    encrypted_ = true;
}

void TMailConnection::SendLine(const std::string &line)
{
    if (BreaksLine(line))
        throw EMailError("A command may not hold CR, LF or NUL");
    SendRaw(line + "\r\n");
}

void TMailConnection::SendRaw(const std::string &bytes)
{
    if (!IsOpen())
        throw EMailError("The connection is closed");
    transport_->Send(bytes);
}

std::string TMailConnection::ReadLine(const QDeadlineTimer &deadline, bool answerBegun, std::size_t maxLine)
{
    const char *what = "the server's answer";
    // A server that never stops sending has a line ready at every look, so
    // Cancel is looked at before each one.
    if (engine_ && engine_->Cancelled()) {
        Drop();
        throw EMailError(std::string("Cancelled while waiting for ") + what);
    }
    std::string line;
    ControlLineBuffer::Result result = ControlLineBuffer::Result::NeedMore;
    WaitFor(
        [&] {
            result = lines_.NextLine(true, line, maxLine);
            return result != ControlLineBuffer::Result::NeedMore || closed_;
        },
        what, deadline,
        answerBegun
            ? "Timeout: the server's answer did not end within " + std::to_string(timeoutMs_ / 1000) + " seconds"
            : NoAnswerText(what));
    if (result == ControlLineBuffer::Result::Line)
        return line;
    Drop();
    if (result == ControlLineBuffer::Result::Overlong)
        throw EMailError("The server sent a line longer than " + std::to_string(maxLine) + " bytes");
    throw EMailError("The server closed the connection");
}

std::string TMailAnswer::NextLine(std::size_t maxLine)
{
    std::string line = connection_.ReadLine(deadline_, lines_ > 0, maxLine);
    ++lines_;
    bytes_ += static_cast<std::int64_t>(line.size()) + 2;
    if (lines_ > limits_.MaxLines || bytes_ > limits_.MaxBytes) {
        connection_.Drop();
        throw EMailError(limits_.TooLong);
    }
    return line;
}

void TMailConnection::OnClosed(int) { closed_ = true; }

void TMailConnection::Drop()
{
    // The capacity too: a flood may have left a large buffer behind.
    lines_ = ControlLineBuffer{};
    if (!transport_)
        return;
    std::unique_ptr<ControlTransport> transport = std::move(transport_);
    transport->disconnect(this);
    transport->Close();
    closed_ = true;
    // It may be inside one of its own signals.
    transport.release()->deleteLater();
}

} // namespace kestrun
