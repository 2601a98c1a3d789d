// A SOCKS5 proxy that hands the first relayed bytes over in the same write
// as its CONNECT reply: the banner on the control connection, the file's
// first block on the data connection. Neither may be lost or left unread.
#include "peer_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrun::test {
namespace {

// One client connection: no-auth hello, an IPv4 CONNECT, then a relay whose
// first upstream bytes go out glued to the reply.
class GluedRelay : public QObject
{
public:
    explicit GluedRelay(QTcpSocket *client)
        : client_(client)
    {
        client_->setParent(this);
        connect(client_, &QTcpSocket::readyRead, this, &GluedRelay::FromClient);
        connect(client_, &QTcpSocket::disconnected, this, [this] { upstream_.disconnectFromHost(); });
        connect(&upstream_, &QTcpSocket::readyRead, this, &GluedRelay::FromUpstream);
        connect(&upstream_, &QTcpSocket::disconnected, this, [this] {
            FromUpstream();
            client_->disconnectFromHost();
        });
    }

private:
    void FromClient()
    {
        if (stage_ == 0 && client_->bytesAvailable() >= 3) {
            client_->read(3); // 05 01 00
            client_->write(QByteArray("\x05\x00", 2));
            stage_ = 1;
        }
        if (stage_ == 1 && client_->bytesAvailable() >= 10) {
            const QByteArray request = client_->read(10);
            const quint16 port = static_cast<quint16>(static_cast<unsigned char>(request[8]) * 256 +
                                                      static_cast<unsigned char>(request[9]));
            upstream_.connectToHost(QHostAddress::LocalHost, port);
            stage_ = 2;
        }
        if (stage_ >= 2 && client_->bytesAvailable() > 0)
            toUpstream_ += client_->readAll();
        if (upstream_.state() == QAbstractSocket::ConnectedState && !toUpstream_.isEmpty()) {
            upstream_.write(toUpstream_);
            toUpstream_.clear();
        }
    }

    void FromUpstream()
    {
        QByteArray data = upstream_.readAll();
        if (stage_ == 2) {
            if (data.isEmpty() && upstream_.state() == QAbstractSocket::ConnectedState)
                return;
            data.prepend(QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
            stage_ = 3;
        }
        if (!data.isEmpty())
            client_->write(data);
        FromClient();
    }

    QTcpSocket *client_;
    QTcpSocket upstream_;
    QByteArray toUpstream_;
    int stage_ = 0;
};

TEST(SocksRelay, BytesThatCameWithTheProxysReplyAreRead)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<GluedRelay>> relays;
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = proxy.nextPendingConnection())
            relays.push_back(std::make_unique<GluedRelay>(socket));
    });
    const std::string name = UniquePeerName("glued");
    QByteArray bytes(300000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const QString server =
        QDir(QString::fromStdString(PeerValue("FTP_PY_ROOT"))).filePath(QString::fromStdString(name));
    {
        QFile f(server);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir local;
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    pc.client.SetConnectionType(TFtpConnectionType::ftpSocks5);
    pc.client.SetPassive(true);
    pc.client.SetSocksServer("127.0.0.1");
    pc.client.SetSocksPort(std::to_string(proxy.serverPort()));
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("got").toStdString());
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0) << pc.client.ErrorMessage();
    EXPECT_TRUE(pc.rec.Shown("< 220 pyftpdlib peer ready."));
    QFile got(local.filePath("got"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), bytes);
    EXPECT_GE(relays.size(), 2u); // the control and the data connection
    QFile::remove(server);
}

} // namespace
} // namespace kestrun::test
