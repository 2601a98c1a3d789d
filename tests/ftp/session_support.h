#pragma once
// Helpers of the session tests: a session that records what it reports and
// sends, and a relay in front of a real server that can cut or freeze the
// control connection.
#include "ftp/session_client.h"
#include "peer_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrun::test {

// A session with its notifications and the commands it sent recorded.
struct Session
{
    TProxyFtpClient ftp;
    // Error code and message of each OnNotifyException, in the order raised.
    std::vector<std::pair<int, std::string>> notes;
    std::vector<std::string> commands;
    std::vector<std::string> display;

    Session(const std::string &port, const std::string &user, const std::string &pass)
    {
        ftp.SetHostName("127.0.0.1");
        ftp.SetPort(port);
        ftp.SetUserName(user);
        ftp.SetPassWord(pass);
        ftp.SetTimeout(20);
        // The handlers capture this, so the Session has to stay at this address while ftp may
        // still raise them.
        ftp.OnNotifyException = [this](TProxyFtpClient &, int error, const std::string &msg) {
            notes.emplace_back(error, msg);
        };
        ftp.OnCommand = [this](TCustomFtpCli &, std::string &cmd) { commands.push_back(cmd); };
        ftp.OnDisplay = [this](TCustomFtpCli &, std::string &line) { display.push_back(line); };
    }

    // rfind(prefix, 0) == 0 is a starts-with test: with commands "USER a", "RETR x", "USER a",
    // Sent("USER ") gives 2.
    int Sent(const std::string &prefix) const
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                              [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
    }
    bool Mentions(const std::string &secret) const
    {
        for (const auto &note : notes)
            if (note.second.find(secret) != std::string::npos)
                return true;
        return false;
    }
};

inline std::string ConnectFailure(Session &s)
{
    try {
        s.ftp.Connect(false);
    } catch (const FtpException &e) {
        return e.what();
    }
    return "<connected>";
}

// A TCP relay in front of a real server whose connections the test can cut.
class CuttableRelay
{
public:
    explicit CuttableRelay(quint16 upstream)
        : upstream_(upstream)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    }
    std::string Port() const { return std::to_string(server_.serverPort()); }
    // Data from the client is dropped on the connections there are now.
    void Freeze()
    {
        // Each accepted pair gets its own flag, set false, so pairs accepted after this still
        // relay client data, and server data keeps flowing on frozen ones.
        for (auto &frozen : frozen_)
            *frozen = true;
    }
    // The listener stays open, so a client that reconnects after a cut gets a fresh pair through
    // the relay.
    void Cut()
    {
        for (auto &pair : pairs_) {
            pair.first->abort();
            pair.second->abort();
        }
    }

private:
    void Accept()
    {
        while (QTcpSocket *client = server_.nextPendingConnection()) {
            auto up = std::make_unique<QTcpSocket>();
            up->connectToHost(QHostAddress::LocalHost, upstream_);
            QTcpSocket *u = up.get();
            // Shared between the read handler and frozen_, so Freeze can change it after the
            // handler is made.
            auto frozen = std::make_shared<bool>(false);
            frozen_.push_back(frozen);
            QObject::connect(client, &QTcpSocket::readyRead, u, [client, u, frozen] {
                const QByteArray data = client->readAll();
                if (!*frozen)
                    u->write(data);
            });
            QObject::connect(u, &QTcpSocket::readyRead, client, [client, u] { client->write(u->readAll()); });
            QObject::connect(u, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, u, [u] { u->disconnectFromHost(); });
            pairs_.emplace_back(std::unique_ptr<QTcpSocket>(client), std::move(up));
        }
    }

    QTcpServer server_;
    quint16 upstream_;
    std::vector<std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>>> pairs_;
    std::vector<std::shared_ptr<bool>> frozen_;
};

inline QString ServerPath(const char *rootKey, const std::string &name)
{
    return QDir(QString::fromStdString(PeerValue(rootKey))).filePath(QString::fromStdString(name));
}

inline void WriteServerFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    // Adds read and write for others so a server running under another account can read and
    // replace the file.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::WriteOther);
}

} // namespace kestrun::test
