#pragma once
// The byte pipe under the control connection. The client talks to this
// small interface only, so a TLS layer can wrap the TCP socket later and
// tests can script a server in memory.
#include <QObject>

#include <memory>
#include <string>

namespace kestrun {

class TlsContext;
struct SocksSettings;

class ControlTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Resolves `host` and connects; HostFound and then Connected follow.
    virtual void ConnectToHost(const std::string &host, const std::string &port, const std::string &localAddr) = 0;
    virtual void Send(const std::string &bytes) = 0;
    // Everything received and not read yet.
    virtual std::string ReadAll() = 0;
    // Ends the connection (or the attempt) at once. When the connection was
    // open, Closed is emitted before Close returns.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Starts a client TLS handshake on the open connection with `context`;
    // HandshakeDone follows. False (and `error`) when it cannot start.
    virtual bool StartClientTls(const std::shared_ptr<TlsContext> &context, std::string &error)
    {
        (void)context;
        error = "TLS is not available on this connection";
        return false;
    }
    // The server's address as connected (dotted IPv4 or IPv6 text); through
    // a SOCKS proxy, the server as the proxy was asked to reach it (an
    // address, or a name the proxy resolved). Empty when this transport has
    // no network address.
    virtual std::string PeerAddress() const { return {}; }
    // This end's address of the connection (dotted IPv4 or IPv6 text);
    // empty when this transport has no network address.
    virtual std::string LocalAddress() const { return {}; }
    // Routes the next ConnectToHost through a SOCKS proxy (a level of None:
    // directly); false when this transport cannot.
    virtual bool UseSocks(const SocksSettings &) { return false; }
    // Why the last connect failed, when the error number alone does not
    // say it (a SOCKS refusal, a host without an IPv4 address); else empty.
    virtual std::string FailureText() const { return {}; }

signals:
    void HostFound();
    // 0 on success, else a Winsock-style error number.
    void Connected(int error);
    // 0 for an orderly close, else a Winsock-style error number.
    void Closed(int error);
    void ReadyRead();
    // 0 when the TLS handshake succeeded, else an error number and its text.
    void HandshakeDone(int error, const std::string &message);
};

} // namespace kestrun
