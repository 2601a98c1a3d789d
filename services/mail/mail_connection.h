#pragma once
// One blocking line connection for the SMTP and POP3 clients: the FTP stack's
// control transport and TLS underneath, each wait a nested event loop that
// ends at the reply, at TIMEOUT, or at the run's Cancel.
#include "ftp/reply_lines.h"
#include "ftp/tls_client.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrun {

class ControlTransport;
class TScriptKestrun;

// A mail conversation failed; the text is what the script sees.
class EMailError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How a connection gets TLS. Auto: implicit on the protocol's TLS port,
// else upgraded whenever the server offers it.
enum class TMailTls { Auto, Implicit, StartTls, Off };

// EmailTLS / POP3TLS as a script writes them; raises on an unknown word.
TMailTls MailTlsMode(const std::string &text, const char *variable);

// This machine's name as the mail clients give it (EHLO, Message-ID);
// asked of the system once per process, not once per mail.
const std::string &MailHostName();

// True when `text` could add a line of its own to a protocol command or a
// header (CR, LF or NUL in it).
bool BreaksLine(const std::string &text);

class TMailConnection : public QObject
{
public:
    // `engine` (may be null) is asked for Cancel while waiting.
    explicit TMailConnection(TScriptKestrun *engine, QObject *parent = nullptr);
    ~TMailConnection() override;

    // Seconds each wait may last; 0 or less: 60.
    void SetTimeout(int seconds) { timeoutMs_ = (seconds > 0 ? seconds : 60) * 1000LL; }
    // Connects, with a TLS handshake at once when `implicitTls` is given.
    void Open(const std::string &host, std::uint16_t port, const std::shared_ptr<TlsContext> &implicitTls);
    // Upgrades the open connection (after the server agreed to STARTTLS/STLS).
    void StartTls(const std::shared_ptr<TlsContext> &context);
    bool Encrypted() const { return encrypted_; }
    bool IsOpen() const;

    // A command line; raises without sending when it holds CR, LF or NUL.
    void SendLine(const std::string &line);
    // Bytes as they are (a message's data, already framed).
    void SendRaw(const std::string &bytes);
    // The next line, its end removed; raises at TIMEOUT, Cancel or a closed
    // connection. `maxLine` bounds a line that never ends.
    std::string ReadLine(std::size_t maxLine = kMaxReplyLine);
    // Drops the connection at once, saying nothing to the server.
    void Drop();

private:
    template <class Done>
    void WaitFor(Done &&done, const char *what);
    void OnClosed(int error);

    TScriptKestrun *engine_;
    std::unique_ptr<ControlTransport> transport_;
    ControlLineBuffer lines_;
    std::int64_t timeoutMs_ = 60000;
    int connectError_ = -1;   // -1 while connecting
    int handshakeError_ = -1; // -1 while the handshake runs
    std::string handshakeText_;
    bool closed_ = false;
    bool encrypted_ = false;
};

// A TLS context for a mail server: the script's verification choice
// (SSLCAFILE, SSLVERIFY) and the host name to check.
std::shared_ptr<TlsContext> MailTlsContext(TScriptKestrun &engine, const std::string &host);

} // namespace kestrun
