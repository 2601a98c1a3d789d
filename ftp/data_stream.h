#pragma once
// What a data connection reads and writes through: the plain socket, or the
// TLS layer over it. The transfer code sees only this.
#include <QObject>

#include <string>

namespace kestrun {

class DataStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The server announced the transfer (its 150): a TLS handshake starts
    // only now, as some servers take the client hello only then.
    virtual void Begin() { }
    // Up to `max` bytes; 0 when none are ready.
    virtual qint64 Read(char *data, qint64 max) = 0;
    virtual qint64 BytesAvailable() const = 0;
    // False until the stream can carry data (a TLS handshake still runs).
    virtual bool CanWrite() const = 0;
    virtual bool Write(const char *data, qint64 size) = 0;
    // Bytes queued and not yet handed to the network.
    virtual qint64 BytesToWrite() const = 0;
    // Ends the sending side once everything queued has left.
    virtual void CloseWhenWritten() = 0;

signals:
    void ReadyRead();
    // Queued bytes left, or writing may begin.
    void BytesWritten();
    // The orderly end of the incoming data.
    void Closed();
    void Failed(int error, const std::string &message);
};

} // namespace kestrun
