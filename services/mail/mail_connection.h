#pragma once
// One blocking line connection for the SMTP and POP3 clients: the FTP stack's
// control transport and TLS underneath, each wait a nested event loop that
// ends at the reply, at TIMEOUT, or at the run's Cancel.
#include "ftp/reply_lines.h"
#include "ftp/tls_client.h"

#include <QDeadlineTimer>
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
    // The next line, its end removed; raises at `deadline`, Cancel or a
    // closed connection. `maxLine` bounds a line that never ends;
    // `answerBegun` tells which time-out text fits.
    std::string ReadLine(const QDeadlineTimer &deadline, bool answerBegun, std::size_t maxLine);
    // A deadline TIMEOUT from now.
    QDeadlineTimer Deadline() const { return QDeadlineTimer(timeoutMs_); }
    // Drops the connection at once, saying nothing to the server, and
    // whatever it sent that was not read yet.
    void Drop();

private:
    template <class Done>
    void WaitFor(Done &&done, const char *what, const QDeadlineTimer &deadline, const std::string &timeoutText);
    std::string NoAnswerText(const char *what) const;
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

// What one answer of a server may be: its lines, and its bytes with their
// line ends. Past either the answer fails with `TooLong`.
struct TAnswerLimits
{
    std::size_t MaxLines;
    std::int64_t MaxBytes;
    const char *TooLong;
};

// A status reply (SMTP's replies, POP3's answers but a message): an honest
// server never sends one of more than 1,000 lines or 1 MiB.
inline constexpr TAnswerLimits kStatusReplyLimits{1000, std::int64_t{1} << 20, "Reply too long"};

// Reads the lines of one answer. The whole answer must arrive within
// TIMEOUT of its start, however many lines it has, and within its limits.
// Past a limit the connection is dropped with everything not read yet (the
// rest of the answer would pass for the next one) and nothing of the
// answer is kept.
class TMailAnswer
{
public:
    TMailAnswer(TMailConnection &connection, const TAnswerLimits &limits)
        : connection_(connection)
        , limits_(limits)
        , deadline_(connection.Deadline())
    { }
    std::string NextLine(std::size_t maxLine = kMaxReplyLine);

private:
    TMailConnection &connection_;
    TAnswerLimits limits_;
    QDeadlineTimer deadline_;
    std::size_t lines_ = 0;
    std::int64_t bytes_ = 0;
};

// A TLS context for a mail server: the script's verification choice
// (SSLCAFILE, SSLVERIFY) and the host name to check.
std::shared_ptr<TlsContext> MailTlsContext(TScriptKestrun &engine, const std::string &host);

} // namespace kestrun
