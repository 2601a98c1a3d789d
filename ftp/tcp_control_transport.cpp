#include "ftp/tcp_control_transport.h"

#include "ftp/socket_errors.h"

#include <QHostAddress>
#include <netdb.h>

namespace kestrun {

namespace {

constexpr int kConnectionAborted = 10053;
// A valid name that has no address of the kind asked for.
constexpr int kNoIpv4Address = 11004;
constexpr int kSocksRefused = 10061;

std::string Ipv4Text(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // A mapped IPv4 address (::ffff:a.b.c.d) is the IPv4 address it stands for.
    return isV4 ? QHostAddress(v4).toString().toStdString() : address.toString().toStdString();
}

} // namespace

quint16 ResolvePort(const std::string &port)
{
    bool ok = false;
    const uint number = QString::fromStdString(port).trimmed().toUInt(&ok);
    if (ok)
        return number <= 65535 ? static_cast<quint16>(number) : 0;
    if (const servent *entry = getservbyname(port.c_str(), "tcp"))
        return ntohs(static_cast<uint16_t>(entry->s_port));
    return port == "ftp" ? 21 : 0;
}

QHostAddress FirstIpv4(const QHostInfo &info)
{
    for (const QHostAddress &address : info.addresses()) {
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        if (isV4)
            return QHostAddress(v4);
    }
    return {};
}

TcpControlTransport::TcpControlTransport(QObject *parent)
    : ControlTransport(parent)
{
    connect(&socket_, &QTcpSocket::hostFound, this, &ControlTransport::HostFound);
    connect(&socket_, &QTcpSocket::connected, this, &TcpControlTransport::OnSocketConnected);
    // Under TLS the TLS layer reads the socket and passes the plain text on.
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        if (open_ && !tls_)
            emit ReadyRead();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpControlTransport::OnError);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpControlTransport::OnDisconnected);
}

std::string TcpControlTransport::PeerAddress() const
{
    if (!open_)
        return {};
    if (socks_.level != SocksLevel::None)
        return target_;
    return Ipv4Text(socket_.peerAddress());
}

std::string TcpControlTransport::LocalAddress() const { return open_ ? Ipv4Text(socket_.localAddress()) : ""; }

bool TcpControlTransport::UseSocks(const SocksSettings &settings)
{
    socks_ = settings;
    return true;
}

TcpControlTransport::~TcpControlTransport()
{
    // The socket's own close must not call back into a half-destroyed object.
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    negotiator_.reset();
    socket_.disconnect(this);
    socket_.abort();
}

// PASV and PORT carry IPv4 addresses, so the server is reached over IPv4:
// the name is looked up here and its first IPv4 address used. A SOCKS 4A or
// 5 proxy is handed the name instead and resolves it itself.
void TcpControlTransport::ConnectToHost(const std::string &host, const std::string &port, const std::string &localAddr)
{
    const bool viaSocks = socks_.level != SocksLevel::None;
    const quint16 number = ResolvePort(port);
    DropTls();
    const quint16 proxyPort = viaSocks ? SocksProxyPort(socks_) : number;
    connecting_ = true;
    failure_.clear();
    target_ = host;
    targetPort_ = number;
    negotiator_.reset();
    if (!localAddr.empty() && localAddr != "0.0.0.0")
        socket_.bind(QHostAddress(QString::fromStdString(localAddr)), 0);
    if (number == 0 || proxyPort == 0) {
        // Reported from the event loop like every other connection failure.
        QMetaObject::invokeMethod(
            this, [this] { FailConnect(10049, {}); }, Qt::QueuedConnection);
        return;
    }
    if (viaSocks && socks_.server.empty()) {
        QMetaObject::invokeMethod(
            this, [this] { FailConnect(11001, "SOCKS proxy: no proxy server given"); }, Qt::QueuedConnection);
        return;
    }
    if (socks_.level == SocksLevel::Socks4A || socks_.level == SocksLevel::Socks5) {
        socket_.connectToHost(QString::fromStdString(socks_.server), proxyPort);
        return;
    }
    const QHostAddress literal(QString::fromStdString(host));
    if (!literal.isNull()) {
        QMetaObject::invokeMethod(
            this, [this, literal, number] { ConnectResolved(literal, number); }, Qt::QueuedConnection);
        return;
    }
    lookupId_ = QHostInfo::lookupHost(QString::fromStdString(host), this,
                                      [this, number](const QHostInfo &info) { OnLookedUp(info, number); });
}

void TcpControlTransport::OnLookedUp(const QHostInfo &info, quint16 port)
{
    lookupId_ = -1;
    if (!connecting_)
        return;
    if (info.error() != QHostInfo::NoError) {
        FailConnect(WinsockErrorNumber(QAbstractSocket::HostNotFoundError), {});
        return;
    }
    ConnectResolved(FirstIpv4(info), port);
}

void TcpControlTransport::ConnectResolved(const QHostAddress &address, quint16 port)
{
    if (!connecting_)
        return;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4) {
        FailConnect(kNoIpv4Address, "Host " + target_ + " has no IPv4 address (FTP data connections need one)");
        return;
    }
    target_ = QHostAddress(v4).toString().toStdString();
    if (socks_.level == SocksLevel::Socks4) {
        socket_.connectToHost(QString::fromStdString(socks_.server), SocksProxyPort(socks_));
        return;
    }
    socket_.connectToHost(QHostAddress(v4), port);
}

void TcpControlTransport::OnSocketConnected()
{
    if (!connecting_)
        return;
    if (socks_.level == SocksLevel::None) {
        connecting_ = false;
        open_ = true;
        emit Connected(0);
        return;
    }
    negotiator_ = std::make_unique<SocksNegotiator>(&socket_, socks_, target_, targetPort_);
    connect(negotiator_.get(), &SocksNegotiator::Done, this, &TcpControlTransport::OnSocksDone);
    connect(negotiator_.get(), &SocksNegotiator::Failed, this, [this](const std::string &text) {
        if (!connecting_)
            return;
        socket_.abort();
        FailConnect(kSocksRefused, text);
    });
    negotiator_->Start();
}

// The client sees one connection: it opens once the proxy has connected
// through, and the banner may already wait in the socket.
void TcpControlTransport::OnSocksDone()
{
    if (!connecting_)
        return;
    connecting_ = false;
    open_ = true;
    emit Connected(0);
    if (open_ && socket_.bytesAvailable() > 0)
        emit ReadyRead();
}

void TcpControlTransport::FailConnect(int error, const std::string &text)
{
    if (!connecting_)
        return;
    connecting_ = false;
    failure_ = text;
    emit Connected(error);
}

bool TcpControlTransport::StartClientTls(const std::shared_ptr<TlsContext> &context, std::string &error)
{
    if (!open_ || !context) {
        error = "TLS needs an open connection";
        return false;
    }
    DropTls();
    tls_ = new TlsClient(socket_, context, this);
    connect(tls_, &TlsClient::HandshakeDone, this, &ControlTransport::HandshakeDone);
    connect(tls_, &DataStream::ReadyRead, this, &ControlTransport::ReadyRead);
    // A damaged record: nothing after it can be trusted.
    connect(tls_, &DataStream::Failed, this, [this] {
        if (!open_)
            return;
        open_ = false;
        DropTls();
        socket_.abort();
        emit Closed(kConnectionAborted);
    });
    if (!tls_->Start(false, error))
        return false;
    tls_->Begin();
    return true;
}

void TcpControlTransport::DropTls()
{
    if (!tls_)
        return;
    tls_->disconnect(this);
    tls_->deleteLater();
    tls_ = nullptr;
}

void TcpControlTransport::Send(const std::string &bytes)
{
    if (!open_)
        return;
    if (tls_)
        tls_->Write(bytes.data(), static_cast<qint64>(bytes.size()));
    else
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // A command leaves now, not at the next turn of the event loop: the
    // reply is what the client waits for.
    socket_.flush();
}

std::string TcpControlTransport::ReadAll()
{
    if (tls_) {
        std::string data;
        char buffer[4096];
        for (qint64 count; (count = tls_->Read(buffer, sizeof buffer)) > 0;)
            data.append(buffer, static_cast<std::size_t>(count));
        return data;
    }
    const QByteArray data = socket_.readAll();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

void TcpControlTransport::Close()
{
    connecting_ = false;
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    const bool wasOpen = open_;
    open_ = false;
    if (tls_ && wasOpen) {
        // The server learns that the end is intended, not a cut connection.
        tls_->SendCloseNotify();
        socket_.flush();
    }
    DropTls();
    socket_.abort();
    if (wasOpen)
        emit Closed(0);
}

void TcpControlTransport::OnError(QAbstractSocket::SocketError error)
{
    if (connecting_) {
        socket_.abort();
        const int number = WinsockErrorNumber(error);
        // Until the handshake is done, the socket's peer is the proxy.
        if (socks_.level != SocksLevel::None)
            FailConnect(number,
                        "SOCKS proxy " + socks_.server + ":" + std::to_string(SocksProxyPort(socks_)) + ": " +
                            DescribeSocketError(number));
        else
            FailConnect(number, {});
        return;
    }
    if (!open_ || error == QAbstractSocket::RemoteHostClosedError)
        return; // an orderly end arrives through disconnected
    open_ = false;
    socket_.abort();
    emit Closed(WinsockErrorNumber(error));
}

void TcpControlTransport::OnDisconnected()
{
    if (!open_)
        return;
    // A last reply that came with the close (a 421 farewell) is read first.
    if (tls_ ? tls_->BytesAvailable() > 0 : socket_.bytesAvailable() > 0)
        emit ReadyRead();
    if (!open_)
        return;
    open_ = false;
    emit Closed(0);
}

} // namespace kestrun
