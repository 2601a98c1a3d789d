#pragma once
// The listening side of an active-mode data connection: a port on the
// control connection's local address, taken from a port range when one is
// set, that hands on one connection from the server and nothing else.
#include <QHostAddress>
#include <QObject>

#include <string>

class QTcpServer;

namespace kestrun {

class ActiveListener : public QObject
{
    Q_OBJECT
public:
    explicit ActiveListener(QObject *parent = nullptr);
    ~ActiveListener() override;

    // Listens on `local`, on any free port when both range ends are 0, else
    // on the next free port of the range (the search goes on where the last
    // one stopped). Only a connection from `server` will be accepted.
    // Returns an empty text on success, else why there is no listener.
    std::string Listen(const QHostAddress &local, const QHostAddress &server, unsigned rangeStart, unsigned rangeEnd);
    // Listening, or holding the server's connection that came early (a
    // server may connect as soon as it has the PORT command).
    bool Prepared() const;
    quint16 Port() const;
    // From now on the connection from the server is handed on through
    // Accepted; one that came earlier is handed on from the event loop.
    void Arm();
    // Stops listening; a connection not handed on yet is closed.
    void Close();

signals:
    // A connected socket descriptor; the receiver owns it.
    void Accepted(qintptr descriptor);
    // A connection from another address was closed.
    void Refused(const std::string &text);

private:
    std::string ListenInRange(const QHostAddress &local, unsigned rangeStart, unsigned rangeEnd);
    void Incoming(qintptr descriptor);
    void HandOn();

    QTcpServer *server_ = nullptr; // a child; deleted later, as it may be inside its own notification
    QHostAddress expected_;
    qintptr pending_ = -1;
    bool armed_ = false;
    unsigned nextPort_ = 0;
};

} // namespace kestrun
