#pragma once
// The FTP peers that tests/peers/start.sh runs: their ports and logins are
// read from $PEER_DIR/ftp-peers.env. A test whose peer is not there skips.
#include "ftp_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace kestrun::test {

// A name on a shared server that no other test process uses at the same time.
inline std::string UniquePeerName(const std::string &stem)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = stem + "-" + std::to_string(QCoreApplication::applicationPid()) + "-" + info->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    return name;
}

inline std::string PeerDir()
{
    const char *dir = std::getenv("PEER_DIR");
    return dir && *dir ? dir : "/tmp/kestrun-peers";
}

inline const std::map<std::string, std::string> &PeerValues()
{
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> v;
        QFile f(QString::fromStdString(PeerDir() + "/ftp-peers.env"));
        if (!f.open(QIODevice::ReadOnly))
            return v;
        while (!f.atEnd()) {
            const std::string line = f.readLine().trimmed().toStdString();
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos)
                v[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return v;
    }();
    return values;
}

inline std::string PeerValue(const std::string &key)
{
    const auto it = PeerValues().find(key);
    return it == PeerValues().end() ? std::string() : it->second;
}

// Why the peer whose port is published under `portKey` cannot be used, or
// an empty text when it answers.
inline std::string PeerMissing(const std::string &portKey)
{
    const std::string port = PeerValue(portKey);
    if (port.empty())
        return portKey + " not published in " + PeerDir() + "/ftp-peers.env (run tests/peers/start.sh)";
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
    if (!probe.waitForConnected(2000))
        return "no FTP peer on 127.0.0.1:" + port;
    return {};
}

#define REQUIRE_PEER(portKey)                                                                                          \
    do {                                                                                                               \
        const std::string why = ::kestrun::test::PeerMissing(portKey);                                                 \
        if (!why.empty())                                                                                              \
            GTEST_SKIP() << why;                                                                                       \
    } while (0)

// A client over TCP with the recorder attached.
struct PeerClient
{
    TFtpClient client;
    ClientRecorder rec;

    PeerClient(const std::string &portKey, const std::string &user, const std::string &password)
    {
        rec.Attach(client);
        client.SetHostName("127.0.0.1");
        client.SetPort(PeerValue(portKey));
        client.SetUserName(user);
        client.SetPassWord(password);
    }

    // Starts a request and waits (bounded) for its end; -1 when none came.
    template <class Start>
    int Run(Start start, int ms = 10000)
    {
        rec.done.clear();
        start(client);
        if (!PumpUntil([&] { return !rec.done.empty(); }, ms))
            return -1;
        return rec.done.back().code;
    }
};

} // namespace kestrun::test
