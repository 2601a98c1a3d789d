#include "ftp/active_listener.h"

#include "ftp/socket_errors.h"

#include <QTcpServer>

#include <sys/socket.h>
#include <unistd.h>

namespace kestrun {

namespace {

// Takes the descriptor itself instead of a QTcpSocket, so the connection
// can be checked before anything is built on it.
class DescriptorServer : public QTcpServer
{
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (onIncoming)
            onIncoming(descriptor);
        else
            ::close(static_cast<int>(descriptor));
    }
};

QHostAddress PeerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

ActiveListener::ActiveListener(QObject *parent)
    : QObject(parent)
{ }

ActiveListener::~ActiveListener() { Close(); }

std::string ActiveListener::Listen(const QHostAddress &local, const QHostAddress &server, unsigned rangeStart,
                                   unsigned rangeEnd)
{
    Close();
    expected_ = server;
    auto *listener = new DescriptorServer;
    listener->setParent(this);
    listener->onIncoming = [this](qintptr descriptor) { Incoming(descriptor); };
    server_ = listener;
    const std::string failure = ListenInRange(local, rangeStart, rangeEnd);
    if (!failure.empty())
        Close();
    return failure;
}

std::string ActiveListener::ListenInRange(const QHostAddress &local, unsigned rangeStart, unsigned rangeEnd)
{
    const auto bindFailed = [this] {
        return "Data connection winsock.bind failed, error #" +
            std::to_string(WinsockErrorNumber(server_->serverError()));
    };
    if (rangeStart == 0 && rangeEnd == 0)
        return server_->listen(local, 0) ? std::string() : bindFailed();
    if (rangeEnd < rangeStart)
        return "DataPortRangeEnd must be greater than DataPortRangeStart";
    if (nextPort_ < rangeStart || nextPort_ > rangeEnd)
        nextPort_ = rangeStart;
    const unsigned first = nextPort_;
    unsigned port = first;
    for (;;) {
        if (server_->listen(local, static_cast<quint16>(port))) {
            nextPort_ = port + 1 > rangeEnd ? rangeStart : port + 1;
            return {};
        }
        if (server_->serverError() != QAbstractSocket::AddressInUseError)
            return bindFailed();
        port = port + 1 > rangeEnd ? rangeStart : port + 1;
        if (port == first)
            return "All ports in DataPortRange are in use";
    }
}

bool ActiveListener::Prepared() const { return pending_ >= 0 || (server_ && server_->isListening()); }

quint16 ActiveListener::Port() const { return server_ ? server_->serverPort() : 0; }

void ActiveListener::Arm()
{
    armed_ = true;
    if (pending_ >= 0)
        QMetaObject::invokeMethod(this, &ActiveListener::HandOn, Qt::QueuedConnection);
}

void ActiveListener::Close()
{
    armed_ = false;
    if (pending_ >= 0)
        ::close(static_cast<int>(pending_));
    pending_ = -1;
    if (!server_)
        return;
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
}

// Anyone may connect to a listening port; only the server the control
// connection reaches gets to deliver or take the file.
void ActiveListener::Incoming(qintptr descriptor)
{
    const QHostAddress peer = PeerOf(descriptor);
    if (pending_ >= 0 || !peer.isEqual(expected_, QHostAddress::ConvertV4MappedToIPv4)) {
        ::close(static_cast<int>(descriptor));
        emit Refused("Data connection from " + peer.toString().toStdString() + " refused: only the server " +
                     expected_.toString().toStdString() + " may connect");
        return;
    }
    pending_ = descriptor;
    // One connection per transfer: the port is closed once it is taken.
    if (server_)
        server_->close();
    // Handed on from the event loop: what the transfer then does (even
    // closing this listener) runs outside the server's notification.
    if (armed_)
        QMetaObject::invokeMethod(this, &ActiveListener::HandOn, Qt::QueuedConnection);
}

void ActiveListener::HandOn()
{
    if (pending_ < 0 || !armed_)
        return;
    const qintptr descriptor = pending_;
    pending_ = -1;
    armed_ = false;
    emit Accepted(descriptor);
}

} // namespace kestrun
