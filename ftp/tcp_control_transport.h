#pragma once
// The control connection over a plain QTcpSocket, directly or through a
// SOCKS proxy.
#include "ftp/control_transport.h"
#include "ftp/tls_client.h"
#include "ftp/socks_client.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <memory>

namespace kestrun {

class TcpControlTransport : public ControlTransport
{
    Q_OBJECT
public:
    explicit TcpControlTransport(QObject *parent = nullptr);
    ~TcpControlTransport() override;

    void ConnectToHost(const std::string &host, const std::string &port, const std::string &localAddr) override;
    void Send(const std::string &bytes) override;
    std::string ReadAll() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    std::string PeerAddress() const override;
    bool StartClientTls(const std::shared_ptr<TlsContext> &context, std::string &error) override;
    std::string LocalAddress() const override;
    bool UseSocks(const SocksSettings &settings) override;
    std::string FailureText() const override { return failure_; }

private:
    void OnLookedUp(const QHostInfo &info, quint16 port);
    void ConnectResolved(const QHostAddress &address, quint16 port);
    void OnSocketConnected();
    void OnSocksDone();
    void FailConnect(int error, const std::string &text);
    void OnError(QAbstractSocket::SocketError error);
    void OnDisconnected();
    void DropTls();

    QTcpSocket socket_;
    TlsClient *tls_ = nullptr; // a child; deleted later, it may be inside its own signal
    SocksSettings socks_;
    std::unique_ptr<SocksNegotiator> negotiator_;
    std::string target_; // the server as the proxy is asked to reach it
    std::string failure_;
    quint16 targetPort_ = 0;
    int lookupId_ = -1;
    bool open_ = false;
    bool connecting_ = false;
};

// A port given as a number or as a service name ("ftp"); 0 when unknown.
quint16 ResolvePort(const std::string &port);

// The first IPv4 address of `info`; a null address when it has none.
QHostAddress FirstIpv4(const QHostInfo &info);

} // namespace kestrun
