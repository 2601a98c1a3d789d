#include "ftp/tcp_control_transport.h"

#include "ftp/socket_errors.h"

#include <QHostAddress>
#include <netdb.h>

namespace kestrun {

namespace {

constexpr int kConnectionAborted = 10053;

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

TcpControlTransport::TcpControlTransport(QObject *parent)
    : ControlTransport(parent)
{
    connect(&socket_, &QTcpSocket::hostFound, this, &ControlTransport::HostFound);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connecting_ = false;
        open_ = true;
        emit Connected(0);
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        if (!tls_)
            emit ReadyRead();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpControlTransport::OnError);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpControlTransport::OnDisconnected);
}

std::string TcpControlTransport::PeerAddress() const
{
    if (!open_)
        return {};
    bool isV4 = false;
    const quint32 v4 = socket_.peerAddress().toIPv4Address(&isV4);
    // A mapped IPv4 address (::ffff:a.b.c.d) is the IPv4 peer it stands for.
    if (isV4)
        return QHostAddress(v4).toString().toStdString();
    return socket_.peerAddress().toString().toStdString();
}

TcpControlTransport::~TcpControlTransport()
{
    // The socket's own close must not call back into a half-destroyed object.
    socket_.disconnect(this);
    socket_.abort();
}

void TcpControlTransport::ConnectToHost(const std::string &host, const std::string &port, const std::string &localAddr)
{
    const quint16 number = ResolvePort(port);
    DropTls();
    connecting_ = true;
    if (!localAddr.empty() && localAddr != "0.0.0.0")
        socket_.bind(QHostAddress(QString::fromStdString(localAddr)), 0);
    if (number == 0) {
        // Reported from the event loop like every other connection failure.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!connecting_)
                    return;
                connecting_ = false;
                emit Connected(10049);
            },
            Qt::QueuedConnection);
        return;
    }
    socket_.connectToHost(QString::fromStdString(host), number);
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
        connecting_ = false;
        socket_.abort();
        emit Connected(WinsockErrorNumber(error));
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
