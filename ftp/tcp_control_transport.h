#pragma once
// The control connection over a plain QTcpSocket.
#include "ftp/control_transport.h"
#include "ftp/tls_client.h"

#include <QTcpSocket>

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

private:
    void OnError(QAbstractSocket::SocketError error);
    void OnDisconnected();
    void DropTls();

    QTcpSocket socket_;
    TlsClient *tls_ = nullptr; // a child; deleted later, it may be inside its own signal
    bool open_ = false;
    bool connecting_ = false;
};

// A port given as a number or as a service name ("ftp"); 0 when unknown.
quint16 ResolvePort(const std::string &port);

} // namespace kestrun
