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
    auto listener = std::make_unique<DescriptorServer>();
    listener->onIncoming = [this](qintptr descriptor) { Incoming(descriptor); };
    if (rangeStart == 0 && rangeEnd == 0) {
        if (!listener->listen(local, 0))
            return "Data connection winsock.bind failed, error #" +
                std::to_string(WinsockErrorNumber(listener->serverError()));
        server_ = std::move(listener);
        return {};
    }
    if (rangeEnd < rangeStart)
        return "DataPortRangeEnd must be greater than DataPortRangeStart";
    if (nextPort_ < rangeStart || nextPort_ > rangeEnd)
        nextPort_ = rangeStart;
    const unsigned first = nextPort_;
    unsigned port = first;
    for (;;) {
        if (listener->listen(local, static_cast<quint16>(port))) {
            nextPort_ = port + 1 > rangeEnd ? rangeStart : port + 1;
            server_ = std::move(listener);
            return {};
        }
        if (listener->serverError() != QAbstractSocket::AddressInUseError)
            return "Data connection winsock.bind failed, error #" +
                std::to_string(WinsockErrorNumber(listener->serverError()));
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
    if (server_)
        server_->close();
    server_.reset();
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
    server_->close();
    if (armed_)
        HandOn();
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
