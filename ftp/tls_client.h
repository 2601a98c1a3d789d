#pragma once
// Client TLS over a connected QTcpSocket, with OpenSSL driven through memory
// BIOs: the socket moves the bytes, OpenSSL only sees buffers. One context
// serves the control connection and every data connection of a session, so
// a data connection can resume the control connection's newest session.
#include "ftp/data_stream.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace kestrun {

// Called for each certificate of the server's chain. `ok` holds the
// library's verdict; a handler may refuse a certificate (ok := 0) but never
// accept one the checks refused.
using TlsVerifyHandler = std::function<void(int &ok, int depth, const std::string &issuer, const std::string &subject,
                                            long serialNum, int errCode, const std::string &errMsg)>;

struct TlsSettings
{
    // The server name or address the certificate must carry.
    std::string hostName;
    bool verifyPeer = true;
    std::string caFile;
    std::string caPath;
    std::string certFile;
    std::string privKeyFile;
    std::string passPhrase;
    std::string cipherList;
    int verifyDepth = 0; // 0: the library's default
    // Further names the certificate may carry instead of `hostName`.
    std::vector<std::string> acceptableHosts;
    TlsVerifyHandler onVerify;
};

class TlsContext
{
public:
    // Null and `error` set when a file cannot be loaded or the library
    // refuses a setting.
    static std::shared_ptr<TlsContext> Create(const TlsSettings &settings, std::string &error);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    const TlsSettings &Settings() const { return settings_; }
    SSL_CTX *Handle() const { return ctx_; }
    // The newest session the server handed out, on any connection; a
    // TLS 1.3 ticket is handed out once.
    std::shared_ptr<SSL_SESSION> TakeSession();

private:
    explicit TlsContext(const TlsSettings &settings);
    static int OnNewSession(SSL *ssl, SSL_SESSION *session);

    TlsSettings settings_;
    SSL_CTX *ctx_ = nullptr;
    std::deque<std::shared_ptr<SSL_SESSION>> sessions_; // oldest first
};

class TlsClient : public DataStream
{
    Q_OBJECT
public:
    // Works on `socket`, which must outlive it.
    TlsClient(QTcpSocket &socket, std::shared_ptr<TlsContext> context, QObject *parent = nullptr);
    ~TlsClient() override;

    // Sets the connection up; with `resume` the context's newest session
    // will be offered. False and `error` when that fails.
    bool Start(bool resume, std::string &error);
    // Sends the client hello (see DataStream::Begin).
    void Begin() override;
    // A session ticket arrived on this connection.
    void OnSessionTicket();
    bool Encrypted() const { return encrypted_; }
    bool SessionReused() const;
    // Decrypted bytes: up to `max`, 0 when none are ready.
    qint64 Read(char *data, qint64 max) override;
    // Bytes that may be ready (a partial record counts too).
    qint64 BytesAvailable() const override;
    bool CanWrite() const override { return encrypted_ && !shutdownSent_; }
    // Encrypts and queues on the socket; only once the handshake is done.
    bool Write(const char *data, qint64 size) override;
    // Encrypted bytes still queued on their way to the server.
    qint64 BytesToWrite() const override;
    // Sends close_notify and ends the connection once everything queued
    // has left.
    void CloseWhenWritten() override;
    // Sends close_notify now, without ending the connection.
    void SendCloseNotify();

signals:
    // 0 on success, else a library or certificate error number and its
    // text. Closed follows the server's close_notify or the end of the TCP
    // stream; Failed a damaged record.
    void HandshakeDone(int error, const std::string &message);

private:
    void OnSocketReadyRead();
    void OnSocketDisconnected();
    void ContinueHandshake();
    void FailHandshake(int error, const std::string &message);
    void Flush();
    void EmitClosedOnce();
    void FinishClose();
    void Feed();

    QTcpSocket &socket_;
    std::shared_ptr<TlsContext> context_;
    SSL *ssl_ = nullptr;
    bool handshaking_ = false;
    bool encrypted_ = false;
    bool closed_ = false;
    bool shutdownSent_ = false;
    bool ticketSeen_ = false;
    bool closePending_ = false;
};

} // namespace kestrun
