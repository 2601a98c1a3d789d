#include "ftp/tls_client.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

namespace kestrun {

namespace {

// Records are at most 16 KiB; reading the socket in larger pieces keeps the
// number of calls low on a fast link.
constexpr qint64 kSocketChunk = 64 * 1024;
// How long an upload's end waits for the server's session tickets.
constexpr int kTicketWaitMs = 1000;
// Tickets kept for data connections to come.
constexpr std::size_t kKeptSessions = 8;

std::string LastSslError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string NameText(X509_NAME *name)
{
    if (!name)
        return {};
    char text[512];
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

TlsContext *ContextOf(SSL *ssl) { return static_cast<TlsContext *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))); }

// The handler sees every certificate of the chain and may refuse one; a
// certificate the checks refused stays refused.
int VerifyCertificate(int preverified, X509_STORE_CTX *store)
{
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const TlsContext *context = ssl ? ContextOf(ssl) : nullptr;
    if (!context || !context->Settings().onVerify)
        return preverified;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    const int error = X509_STORE_CTX_get_error(store);
    const long serial = cert ? ASN1_INTEGER_get(X509_get_serialNumber(cert)) : 0;
    int ok = preverified;
    context->Settings().onVerify(ok, X509_STORE_CTX_get_error_depth(store),
                                 cert ? NameText(X509_get_issuer_name(cert)) : std::string(),
                                 cert ? NameText(X509_get_subject_name(cert)) : std::string(), serial, error,
                                 X509_verify_cert_error_string(error));
    if (preverified && !ok) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return preverified;
}

int PassPhrase(char *buffer, int size, int, void *user)
{
    const std::string &phrase = static_cast<TlsContext *>(user)->Settings().passPhrase;
    const int length = static_cast<int>(std::min<std::size_t>(phrase.size(), static_cast<std::size_t>(size)));
    std::memcpy(buffer, phrase.data(), static_cast<std::size_t>(length));
    return length;
}

} // namespace

TlsContext::TlsContext(const TlsSettings &settings)
    : settings_(settings)
{ }

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

std::shared_ptr<TlsContext> TlsContext::Create(const TlsSettings &settings, std::string &error)
{
    ERR_clear_error();
    std::shared_ptr<TlsContext> context(new TlsContext(settings));
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "Unable to set up TLS: " + LastSslError();
        return nullptr;
    }
    context->ctx_ = ctx;
    SSL_CTX_set_app_data(ctx, context.get());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Sessions are kept by the context, not the library's cache: the newest
    // one is what a data connection offers.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsContext::OnNewSession);
    if (!settings.cipherList.empty() && SSL_CTX_set_cipher_list(ctx, settings.cipherList.c_str()) != 1) {
        error = "Unusable cipher list " + settings.cipherList + ": " + LastSslError();
        return nullptr;
    }
    if (settings.verifyPeer) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            error = "Unable to load the system's trusted certificates: " + LastSslError();
            return nullptr;
        }
        if ((!settings.caFile.empty() || !settings.caPath.empty()) &&
            SSL_CTX_load_verify_locations(ctx, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
                                          settings.caPath.empty() ? nullptr : settings.caPath.c_str()) != 1) {
            error = "Unable to load the trusted certificates of " +
                (settings.caFile.empty() ? settings.caPath : settings.caFile) + ": " + LastSslError();
            return nullptr;
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &VerifyCertificate);
        if (settings.verifyDepth > 0)
            SSL_CTX_set_verify_depth(ctx, settings.verifyDepth);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    if (!settings.certFile.empty()) {
        SSL_CTX_set_default_passwd_cb(ctx, &PassPhrase);
        SSL_CTX_set_default_passwd_cb_userdata(ctx, context.get());
        const std::string &keyFile = settings.privKeyFile.empty() ? settings.certFile : settings.privKeyFile;
        if (SSL_CTX_use_certificate_chain_file(ctx, settings.certFile.c_str()) != 1) {
            error = "Unable to load the client certificate " + settings.certFile + ": " + LastSslError();
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            error = "Unable to load the private key " + keyFile + ": " + LastSslError();
            return nullptr;
        }
    }
    return context;
}

int TlsContext::OnNewSession(SSL *ssl, SSL_SESSION *session)
{
    TlsContext *context = ContextOf(ssl);
    if (!context || !SSL_SESSION_is_resumable(session))
        return 0;
    context->sessions_.emplace_back(session, &SSL_SESSION_free);
    if (context->sessions_.size() > kKeptSessions)
        context->sessions_.pop_front();
    if (auto *client = static_cast<TlsClient *>(SSL_get_app_data(ssl)))
        client->OnSessionTicket();
    return 1; // the reference is kept
}

// A TLS 1.3 ticket serves one connection (servers such as vsftpd refuse a
// second use); a TLS 1.2 session may be resumed again and again.
std::shared_ptr<SSL_SESSION> TlsContext::TakeSession()
{
    if (sessions_.empty())
        return nullptr;
    std::shared_ptr<SSL_SESSION> newest = sessions_.back();
    if (SSL_SESSION_get_protocol_version(newest.get()) == TLS1_3_VERSION)
        sessions_.pop_back();
    return newest;
}

TlsClient::TlsClient(QTcpSocket &socket, std::shared_ptr<TlsContext> context, QObject *parent)
    : DataStream(parent)
    , socket_(socket)
    , context_(std::move(context))
{ }

// The socket's connections end with either object; nothing here touches the
// socket, which may be gone already.
TlsClient::~TlsClient() { SSL_free(ssl_); }

bool TlsClient::Start(bool resume, std::string &error)
{
    ERR_clear_error();
    ssl_ = SSL_new(context_->Handle());
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    if (!ssl_ || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        error = "Unable to set up TLS: " + LastSslError();
        return false;
    }
    SSL_set_bio(ssl_, in, out);
    SSL_set_connect_state(ssl_);
    const TlsSettings &settings = context_->Settings();
    const std::string &host = settings.hostName;
    const bool isAddress = QHostAddress().setAddress(QString::fromStdString(host));
    if (!host.empty() && !isAddress)
        SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (settings.verifyPeer && !host.empty()) {
        // An address is matched against the certificate's IP entries, a
        // name against its DNS entries.
        const bool set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                                   : SSL_set1_host(ssl_, host.c_str()) == 1;
        if (!set) {
            error = "Unusable host name " + host + " for the certificate check";
            return false;
        }
        for (const std::string &other : settings.acceptableHosts)
            SSL_add1_host(ssl_, other.c_str());
    }
    SSL_set_app_data(ssl_, this);
    if (resume) {
        if (const std::shared_ptr<SSL_SESSION> session = context_->TakeSession())
            SSL_set_session(ssl_, session.get());
    }
    connect(&socket_, &QTcpSocket::readyRead, this, &TlsClient::OnSocketReadyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, &TlsClient::OnSocketDisconnected);
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (encrypted_)
            emit BytesWritten();
    });
    return true;
}

void TlsClient::Begin()
{
    if (!ssl_ || handshaking_ || encrypted_ || closed_)
        return;
    handshaking_ = true;
    ContinueHandshake();
}

bool TlsClient::SessionReused() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

void TlsClient::Feed()
{
    char buffer[16 * 1024];
    while (socket_.bytesAvailable() > 0) {
        const qint64 count = socket_.read(buffer, std::min<qint64>(sizeof buffer, kSocketChunk));
        if (count <= 0)
            break;
        BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(count));
    }
}

void TlsClient::Flush()
{
    BIO *out = SSL_get_wbio(ssl_);
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    if (size <= 0)
        return;
    socket_.write(data, size);
    (void)BIO_reset(out);
}

void TlsClient::OnSocketReadyRead()
{
    if (!ssl_)
        return;
    if (handshaking_) {
        Feed();
        ContinueHandshake();
        return;
    }
    if (closePending_) {
        // Only the server's session tickets are awaited now.
        char scratch[2048];
        while (Read(scratch, sizeof scratch) > 0) { }
        return;
    }
    if (encrypted_ && !closed_)
        emit ReadyRead();
}

void TlsClient::OnSocketDisconnected()
{
    if (!ssl_)
        return;
    Feed();
    if (handshaking_) {
        ContinueHandshake();
        if (handshaking_)
            FailHandshake(0, "the server closed the connection during the TLS handshake");
        return;
    }
    if (!encrypted_ || closed_)
        return;
    if (BytesAvailable() > 0)
        emit ReadyRead();
    EmitClosedOnce();
}

void TlsClient::ContinueHandshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    Flush();
    if (result == 1) {
        handshaking_ = false;
        encrypted_ = true;
        emit HandshakeDone(0, {});
        emit BytesWritten(); // writing may begin
        if (BytesAvailable() > 0)
            emit ReadyRead();
        return;
    }
    const int reason = SSL_get_error(ssl_, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
        return;
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
        FailHandshake(static_cast<int>(verified),
                      std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified));
        return;
    }
    const unsigned long code = ERR_peek_last_error();
    FailHandshake(code ? ERR_GET_REASON(code) : reason, LastSslError());
}

void TlsClient::FailHandshake(int error, const std::string &message)
{
    handshaking_ = false;
    closed_ = true;
    // Some number always goes with a failure.
    const int code = error != 0 ? error : -1;
    emit HandshakeDone(code, message);
    emit Failed(code, message);
}

qint64 TlsClient::Read(char *data, qint64 max)
{
    if (!encrypted_ || max <= 0)
        return 0;
    Feed();
    qint64 total = 0;
    while (total < max) {
        ERR_clear_error();
        const int want = static_cast<int>(std::min<qint64>(max - total, INT_MAX));
        const int count = SSL_read(ssl_, data + total, want);
        if (count > 0) {
            total += count;
            continue;
        }
        const int reason = SSL_get_error(ssl_, count);
        if (reason == SSL_ERROR_ZERO_RETURN && !closed_) {
            // The server's close_notify gets ours in return: some servers
            // (vsftpd) wait for it before they send the final reply.
            SendCloseNotify();
            // Reported after the caller's read loop ends.
            QMetaObject::invokeMethod(
                this, [this] { EmitClosedOnce(); }, Qt::QueuedConnection);
        } else if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE && reason != SSL_ERROR_ZERO_RETURN &&
                   !closed_) {
            closed_ = true;
            const unsigned long code = ERR_peek_last_error();
            const int error = code ? ERR_GET_REASON(code) : reason;
            const std::string message = LastSslError();
            QMetaObject::invokeMethod(
                this, [this, error, message] { emit Failed(error, message); }, Qt::QueuedConnection);
        }
        break;
    }
    Flush(); // a read can produce an answer (a key update)
    return total;
}

qint64 TlsClient::BytesAvailable() const
{
    if (!encrypted_)
        return 0;
    return SSL_pending(ssl_) + static_cast<qint64>(BIO_ctrl_pending(SSL_get_rbio(ssl_))) + socket_.bytesAvailable();
}

bool TlsClient::Write(const char *data, qint64 size)
{
    if (!CanWrite())
        return false;
    ERR_clear_error();
    // A memory BIO never pushes back: the whole block becomes records now.
    const bool written = SSL_write(ssl_, data, static_cast<int>(size)) == size;
    Flush();
    return written;
}

qint64 TlsClient::BytesToWrite() const { return socket_.bytesToWrite(); }

void TlsClient::SendCloseNotify()
{
    if (!ssl_ || !encrypted_ || shutdownSent_)
        return;
    shutdownSent_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    Flush();
}

// Under TLS 1.3 the server sends the tickets for the next data connection
// after the handshake; an upload that ends at once waits for them (bounded),
// or the next connection would find no session to resume.
void TlsClient::CloseWhenWritten()
{
    if (closePending_)
        return;
    if (encrypted_ && !closed_ && !ticketSeen_ && SSL_version(ssl_) == TLS1_3_VERSION) {
        closePending_ = true;
        QTimer::singleShot(kTicketWaitMs, this, [this] { FinishClose(); });
        return;
    }
    closePending_ = true;
    FinishClose();
}

void TlsClient::OnSessionTicket()
{
    ticketSeen_ = true;
    if (closePending_)
        // Not inside the library's callback.
        QMetaObject::invokeMethod(
            this, [this] { FinishClose(); }, Qt::QueuedConnection);
}

void TlsClient::FinishClose()
{
    if (!closePending_)
        return;
    closePending_ = false;
    SendCloseNotify();
    socket_.disconnectFromHost();
}

void TlsClient::EmitClosedOnce()
{
    if (closed_)
        return;
    closed_ = true;
    emit Closed();
}

} // namespace kestrun
