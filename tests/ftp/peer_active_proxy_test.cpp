// Active-mode data connections and SOCKS proxies against the real peers of
// tests/peers/start.sh: the port range, the refusal of a connection from
// another address, the listener's end, SOCKS5 through microsocks and SOCKS
// 4 / 4A through the project's fixture, which checks the request bytes.
#include "peer_files.h"
#include "peer_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace kestrun::test {
namespace {

// The data port of the last PORT command the client showed.
std::optional<quint16> LastPortCommandPort(const ClientRecorder &rec)
{
    // Walks the display from newest to oldest, so the port comes from the last PORT line. The text
    // after "> PORT " is h1,h2,h3,h4,p1,p2, so "127,0,0,1,19,137" gives 19*256+137 = 5001. If that
    // last PORT line does not have six parts, the result is empty rather than an older line's
    // port.
    for (auto it = rec.display.rbegin(); it != rec.display.rend(); ++it) {
        if (!it->starts_with("> PORT "))
            continue;
        const QStringList parts = QString::fromStdString(it->substr(7)).split(',');
        if (parts.size() != 6)
            return std::nullopt;
        return static_cast<quint16>(parts[4].toUInt() * 256 + parts[5].toUInt());
    }
    return std::nullopt;
}

std::unique_ptr<PeerClient> ActiveClient()
{
    // Client for the FTP_PY peer, set to active mode so that each transfer sends PORT and listens
    // locally.
    auto pc = std::make_unique<PeerClient>("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    pc->client.SetPassive(false);
    return pc;
}

QString PutPyFile(const std::string &name, const QByteArray &bytes)
{
    // Writes straight into that peer's served directory and returns the path so the test can
    // remove the file. A failed open is reported, but the path is still returned.
    const QString path = QDir(QString::fromStdString(PeerValue("FTP_PY_ROOT"))).filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

struct RangeCase
{
    const char *name;
    int start, end;            // offsets from the first free port
    std::vector<int> held;     // ports (offsets) another program holds
    std::vector<int> expected; // the port of each transfer in turn, or -1: fails
    const char *error;         // the failure text when a transfer fails
    int slot;                  // cases run side by side: each probes its own ports
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

// The first of kPortRun consecutive local ports that can all be listened on
// now, from `from` on in steps that stay clear of the other slots' ports; -1
// when there is none nearby.
constexpr int kPortRun = 6;
// Runs are 6 ports long and slots start 10 ports apart, and each search steps by 4*10 = 40, so
// slot s only probes ports from+10s+40k to from+10s+40k+5, and no two slots ever probe or use the
// same port.
constexpr int kSlotSpacing = 10;
constexpr int kSlots = 4;
int FreePortRun(int from)
{
    // At most five candidates are tried, at from, from+40, ..., from+160, since the bound is
    // from+5*4*10 = from+200.
    for (int first = from; first < from + 5 * kSlots * kSlotSpacing; first += kSlots * kSlotSpacing) {
        bool free = true;
        for (int i = 0; i < kPortRun && free; ++i) {
            // Each probe is a fresh QTcpServer that closes at the end of its scope, so the ports
            // are free again when the search returns. They are only known to be free at that
            // moment, not reserved.
            QTcpServer probe;
            free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(first + i));
        }
        if (free)
            return first;
    }
    return -1;
}

class ActivePortRangeTest : public ::testing::TestWithParam<RangeCase>
{ };

TEST_P(ActivePortRangeTest, PortComesFromTheRange)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string firstText = PeerValue("ACTIVE_PORT_FIRST");
    ASSERT_FALSE(firstText.empty()) << "ACTIVE_PORT_FIRST not published";
    // Any outgoing connection may hold a port of the ephemeral range for a
    // while, so the cases take the first run of ports that is free now.
    const RangeCase &c = GetParam();
    // slot shifts the search start by 10 per case, so cases running side by side look in separate
    // ports.
    const int first = FreePortRun(std::stoi(firstText) + c.slot * kSlotSpacing);
    ASSERT_GT(first, 0) << "no run of free ports from " << firstText;
    std::vector<std::unique_ptr<QTcpServer>> holders;
    // Each holder listens on one of the case's held offsets, so the client finds that port in use
    // until the holders are cleared.
    for (int offset : c.held) {
        holders.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(holders.back()->listen(QHostAddress::LocalHost, static_cast<quint16>(first + offset)));
    }
    const std::string name = UniquePeerName("range");
    const QString server = PutPyFile(name, "ranged");
    QTemporaryDir local;
    auto owned = ActiveClient();
    PeerClient &pc = *owned;
    pc.client.SetDataPortRangeStart(static_cast<unsigned>(first + c.start));
    pc.client.SetDataPortRangeEnd(static_cast<unsigned>(first + c.end));
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("got").toStdString());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The display is cleared before each transfer so that LastPortCommandPort sees only this
        // transfer's PORT.
        pc.rec.display.clear();
        const int code = pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); });
        // A transfer marked -1 must end with 500 and the case's text, and send no PORT at all.
        if (c.expected[i] < 0) {
            EXPECT_EQ(code, 500) << Shown(pc.rec);
            EXPECT_EQ(pc.client.ErrorMessage(), c.error);
            EXPECT_FALSE(LastPortCommandPort(pc.rec).has_value()) << Shown(pc.rec);
            continue;
        }
        ASSERT_EQ(code, 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        EXPECT_EQ(LastPortCommandPort(pc.rec), first + c.expected[i]) << Shown(pc.rec);
        EXPECT_EQ(ReadAll(local.filePath("got")), "ranged");
        holders.clear(); // the next transfer may take the ports again
    }
    QFile::remove(server);
}

// In "free" the three transfers take offsets 0, 1 and 0 again. In "first_busy_then_free_again" the
// held offset 0 is skipped for 1, and 0 is taken again once the holder is gone. "all_busy" holds
// both ports of its range. "end_before_start" sets start 5 and end 4, and the transfer fails on
// the settings.
INSTANTIATE_TEST_SUITE_P(
    Peers, ActivePortRangeTest,
    ::testing::Values(
        RangeCase{"free", 0, 1, {}, {0, 1, 0}, "", 0},
        RangeCase{"first_busy_then_free_again", 0, 1, {0}, {1, 0}, "", 1},
        RangeCase{"all_busy", 2, 3, {2, 3}, {-1}, "All ports in DataPortRange are in use", 2},
        RangeCase{"end_before_start", 5, 4, {}, {-1}, "DataPortRangeEnd must be greater than DataPortRangeStart", 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ActiveMode, ConnectionFromAnotherAddressIsRefusedAndTheTransferGoesOn)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string name = UniquePeerName("foreign");
    const QString server = PutPyFile(name, "from the server only");
    QTemporaryDir local;
    auto owned = ActiveClient();
    PeerClient &pc = *owned;
    QTcpSocket intruder;
    bool intruderConnected = false;
    pc.client.OnCommand = [&](TCustomFtpCli &, std::string &cmd) {
        if (!cmd.starts_with("PORT "))
            return;
        const QStringList parts = QString::fromStdString(cmd.substr(5)).split(',');
        // Another local address reaches the port before the server does.
        intruder.bind(QHostAddress("127.0.0.2"), 0);
        intruder.connectToHost(QHostAddress::LocalHost,
                               static_cast<quint16>(parts[4].toUInt() * 256 + parts[5].toUInt()));
        intruderConnected = intruder.waitForConnected(3000);
    };
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("got").toStdString());
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    // This shows the intruder really reached the listener, so the refusal checked below followed
    // an actual connection rather than a failed connect.
    ASSERT_TRUE(intruderConnected);
    EXPECT_EQ(ReadAll(local.filePath("got")), "from the server only");
    EXPECT_TRUE(pc.rec.Shown("! Data connection from 127.0.0.2 refused: only the server 127.0.0.1 may connect"))
        << Shown(pc.rec);
    // The intruder got nothing but the close.
    EXPECT_TRUE(PumpUntil([&] { return intruder.state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(intruder.readAll(), QByteArray());
    QFile::remove(server);
}

// pyftpdlib connects as soon as it has PORT, vsftpd only for a transfer it
// starts: a refused RETR leaves vsftpd's side of the port never used.
TEST(ActiveMode, ListenerIsClosedWhenTheTransferEndsEitherWay)
{
    // The keys of one server in the peer values. dirKey is empty for FTP_PY, which gives that
    // client an empty host directory.
    struct Server
    {
        const char *portKey, *userKey, *passKey, *dirKey, *rootKey;
    };
    for (const Server &s :
         {Server{"FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"},
          Server{"FTP_VSFTPD_PORT", "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR", "FTP_VSFTPD_ROOT"}}) {
        SCOPED_TRACE(s.portKey);
        REQUIRE_PEER(s.portKey);
        const std::string name = UniquePeerName("closes");
        const QString server =
            QDir(QString::fromStdString(PeerValue(s.rootKey))).filePath(QString::fromStdString(name));
        {
            QFile f(server);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
            // Adding read permission for others lets a server process running as a different user
            // read the file the test wrote.
            f.setPermissions(f.permissions() | QFileDevice::ReadOther);
        }
        QTemporaryDir local;
        // Each server gets one transfer that succeeds and one for an absent name that ends with
        // 550. In both cases the port from PORT must stop accepting connections.
        for (const auto &[remote, expected] : {std::pair{name, 0}, std::pair{name + "-absent", 550}}) {
            SCOPED_TRACE(remote);
            PeerClient pc(s.portKey, PeerValue(s.userKey), PeerValue(s.passKey));
            pc.client.SetPassive(false);
            pc.client.SetHostDirName(PeerValue(s.dirKey));
            pc.client.SetHostFileName(remote);
            pc.client.SetLocalFileName(local.filePath("got").toStdString());
            ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), expected) << Shown(pc.rec);
            const std::optional<quint16> port = LastPortCommandPort(pc.rec);
            ASSERT_TRUE(port.has_value()) << Shown(pc.rec);
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, *port);
            // If a connection were accepted within 1000 ms, the listener would have outlived the
            // transfer.
            EXPECT_FALSE(probe.waitForConnected(1000)) << "still listening on " << *port;
        }
        QFile::remove(server);
    }
}

// "localhost" may name ::1 first; the control connection takes its IPv4
// address, so PORT can carry it. A host with no IPv4 address fails.
TEST(ActiveMode, ControlConnectionUsesAnIpv4Address)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string name = UniquePeerName("byname");
    const QString server = PutPyFile(name, "by name");
    QTemporaryDir local;
    auto owned = ActiveClient();
    PeerClient &pc = *owned;
    pc.client.SetHostName("localhost");
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("got").toStdString());
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    // PORT must carry 127,0,0,1 even though "localhost" may resolve to ::1 first.
    EXPECT_NE(Shown(pc.rec).find("> PORT 127,0,0,1,"), std::string::npos) << Shown(pc.rec);
    EXPECT_EQ(ReadAll(local.filePath("got")), "by name");
    QFile::remove(server);

    PeerClient v6("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    v6.client.SetHostName("::1");
    // With ::1 the open itself ends with 500 and the client stays disconnected.
    EXPECT_EQ(v6.Run([](TCustomFtpCli &x) { x.OpenAsync(); }), 500);
    EXPECT_EQ(v6.client.ErrorMessage(), "500 Host ::1 has no IPv4 address (FTP data connections need one)");
    EXPECT_FALSE(v6.client.Connected());
}

// SOCKS5 through microsocks, with and without a password, to both servers.
struct Socks5Case
{
    const char *name;
    const char *proxyPortKey;
    bool login;
    const char *portKey, *userKey, *passKey, *dirKey, *rootKey;
};

void PrintTo(const Socks5Case &c, std::ostream *os) { *os << c.name; }

class Socks5RoundTripTest : public ::testing::TestWithParam<Socks5Case>
{ };

TEST_P(Socks5RoundTripTest, UploadThenDownloadThroughTheProxy)
{
    const Socks5Case &c = GetParam();
    REQUIRE_PEER(c.proxyPortKey);
    REQUIRE_PEER(c.portKey);
    QTemporaryDir local;
    const QByteArray bytes = Pattern(1024 * 1024 + 7);
    {
        QFile f(local.filePath("up"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const std::string name = UniquePeerName("socks5");
    const QString server = QDir(QString::fromStdString(PeerValue(c.rootKey))).filePath(QString::fromStdString(name));
    // The upload runs first, so the second round downloads the very file just stored through the
    // proxy. Each round uses a new client and session.
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "STOR" : "RETR");
        PeerClient pc(c.portKey, PeerValue(c.userKey), PeerValue(c.passKey));
        int sessions = 0;
        // Counts control sessions; each transfer must open exactly one.
        pc.client.OnSessionConnected = [&](TCustomFtpCli &, int) { ++sessions; };
        pc.client.SetConnectionType(TFtpConnectionType::ftpSocks5);
        pc.client.SetPassive(true);
        pc.client.SetSocksServer("127.0.0.1");
        pc.client.SetSocksPort(PeerValue(c.proxyPortKey));
        if (c.login) {
            pc.client.SetSocksUserCode(PeerValue("SOCKS5_USER"));
            pc.client.SetSocksPassword(PeerValue("SOCKS5_PASS"));
        }
        pc.client.SetHostDirName(PeerValue(c.dirKey));
        pc.client.SetHostFileName(name);
        pc.client.SetLocalFileName(local.filePath(upload ? "up" : "down").toStdString());
        const int code = pc.Run([&](TCustomFtpCli &x) { upload ? x.TransmitAsync() : x.ReceiveAsync(); });
        ASSERT_EQ(code, 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        EXPECT_EQ(sessions, 1);
        if (c.login) {
            // The SOCKS password must not appear anywhere in the displayed lines.
            EXPECT_EQ(Shown(pc.rec).find(PeerValue("SOCKS5_PASS")), std::string::npos);
        }
    }
    // The 1048583-byte pattern went up and came back through the proxy, so the SHA-256 digests of
    // the original and the downloaded copy must be equal.
    EXPECT_EQ(QCryptographicHash::hash(ReadAll(local.filePath("down")), QCryptographicHash::Sha256),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QFile::remove(server);
}

INSTANTIATE_TEST_SUITE_P(Peers, Socks5RoundTripTest,
                         ::testing::Values(Socks5Case{"pyftpdlib", "SOCKS5_PORT", false, "FTP_PY_PORT", "FTP_PY_USER",
                                                      "FTP_PY_PASS", "", "FTP_PY_ROOT"},
                                           Socks5Case{"pyftpdlib_login", "SOCKS5_AUTH_PORT", true, "FTP_PY_PORT",
                                                      "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"},
                                           Socks5Case{"vsftpd_login", "SOCKS5_AUTH_PORT", true, "FTP_VSFTPD_PORT",
                                                      "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",
                                                      "FTP_VSFTPD_ROOT"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The fixture logs each request it receives as hex; the control
// connection's and the data connection's must be exactly as expected.
struct ProxySocks4Case
{
    const char *name;
    TFtpConnectionType type;
    const char *user;
    QByteArray addressAndName; // after the user id's NUL for 4A
    // The four address bytes of the request.
    QByteArray address;
};

void PrintTo(const ProxySocks4Case &c, std::ostream *os) { *os << c.name; }

class Socks4HandshakeTest : public ::testing::TestWithParam<ProxySocks4Case>
{ };

TEST_P(Socks4HandshakeTest, FixtureSeesTheExpectedRequestBytes)
{
    REQUIRE_PEER("SOCKS4_PORT");
    REQUIRE_PEER("FTP_PY_PORT");
    const ProxySocks4Case &c = GetParam();
    const std::string name = UniquePeerName("socks4");
    const QString server = PutPyFile(name, "via socks4");
    QTemporaryDir local;
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    pc.client.SetHostName("localhost");
    pc.client.SetConnectionType(c.type);
    pc.client.SetPassive(true);
    pc.client.SetSocksServer("127.0.0.1");
    pc.client.SetSocksPort(PeerValue("SOCKS4_PORT"));
    pc.client.SetSocksUserCode(c.user);
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("got").toStdString());
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    EXPECT_EQ(ReadAll(local.filePath("got")), "via socks4");

    const quint16 ftpPort = static_cast<quint16>(std::stoi(PeerValue("FTP_PY_PORT")));
    // SOCKS4 request layout: version 0x04, command 0x01 (connect), a two-byte big-endian port,
    // four address bytes, the user id and a NUL; for 4A the host name and its NUL follow.
    const QByteArray tail = c.address + c.user + QByteArray(1, '\0') + c.addressAndName;
    // The port goes high byte first: a port of 2121 (8*256+73) gives the bytes 0x08, 0x49.
    const QByteArray control = QByteArray("\x04\x01", 2) + char(ftpPort >> 8) + char(ftpPort & 0xFF) + tail;
    bool sawControl = false, sawData = false;
    for (const QByteArray &line : ReadAll(QString::fromStdString(PeerValue("SOCKS4_LOG"))).split('\n')) {
        const QByteArray request = QByteArray::fromHex(line);
        // The log holds one request per line in hex. A request equal to the expected control
        // request marks the control connection. Another one of the same length, with the same
        // start and tail, is the data connection, since only the port bytes differ. All other
        // lines are ignored.
        if (request == control)
            sawControl = true;
        else if (request.size() == control.size() && request.startsWith("\x04\x01") && request.endsWith(tail))
            sawData = true; // same form, the passive port
    }
    EXPECT_TRUE(sawControl) << control.toHex().toStdString();
    EXPECT_TRUE(sawData);
    QFile::remove(server);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, Socks4HandshakeTest,
    ::testing::Values(
        ProxySocks4Case{"socks4", TFtpConnectionType::ftpSocks4, "kestrun-4", {}, QByteArray("\x7f\0\0\x01", 4)},
        ProxySocks4Case{"socks4a", TFtpConnectionType::ftpSocks4A, "kestrun-4a",
                   QByteArray("localhost") + QByteArray(1, '\0'), QByteArray("\0\0\0\x01", 4)}),
    [](const auto &info) { return std::string(info.param.name); });

struct ProxyRefusalCase
{
    const char *name;
    TFtpConnectionType type;
    const char *proxyPortKey;
    const char *user;
    const char *password;
    const char *ftpPortKey;
    const char *error;
};

void PrintTo(const ProxyRefusalCase &c, std::ostream *os) { *os << c.name; }

class SocksRefusalTest : public ::testing::TestWithParam<ProxyRefusalCase>
{ };

TEST_P(SocksRefusalTest, RefusalEndsTheOpenWithAClearText)
{
    const ProxyRefusalCase &c = GetParam();
    REQUIRE_PEER(c.proxyPortKey);
    // The proxy step fails before any FTP login, so this user and password are never checked.
    PeerClient pc(c.ftpPortKey, "someone", "no-login-here");
    pc.client.SetConnectionType(c.type);
    pc.client.SetSocksServer("127.0.0.1");
    pc.client.SetSocksPort(PeerValue(c.proxyPortKey));
    pc.client.SetSocksUserCode(c.user);
    pc.client.SetSocksPassword(c.password);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 500) << Shown(pc.rec);
    EXPECT_EQ(pc.client.ErrorMessage(), c.error);
    EXPECT_FALSE(pc.client.Connected());
    // A non-empty password must not appear in the displayed lines.
    if (*c.password) {
        EXPECT_EQ(Shown(pc.rec).find(c.password), std::string::npos);
    }
}

// The expected texts carry the proxy's reply code: SOCKS4 code 91 for a rejected request and 93
// when identd reports a different user id, and SOCKS5 code 5 when the destination on
// FTP_UNUSED_PORT refuses. If no user name is given to a proxy that wants a login, no
// authentication method is acceptable.
INSTANTIATE_TEST_SUITE_P(
    Peers, SocksRefusalTest,
    ::testing::Values(
        ProxyRefusalCase{"socks4_unknown_user", TFtpConnectionType::ftpSocks4, "SOCKS4_PORT", "stranger", "", "FTP_PY_PORT",
                    "500 SOCKS4 proxy: request rejected or failed (code 91)"},
        ProxyRefusalCase{"socks4_identd", TFtpConnectionType::ftpSocks4, "SOCKS4_PORT", "identd", "", "FTP_PY_PORT",
                    "500 SOCKS4 proxy: request rejected: identd reports a different user id (code 93)"},
        ProxyRefusalCase{"socks5_wrong_password", TFtpConnectionType::ftpSocks5, "SOCKS5_AUTH_PORT", "kestrun-socks",
                    "not-the-password", "FTP_PY_PORT", "500 SOCKS5 proxy: user name or password refused"},
        ProxyRefusalCase{"socks5_no_login_offered", TFtpConnectionType::ftpSocks5, "SOCKS5_AUTH_PORT", "", "", "FTP_PY_PORT",
                    "500 SOCKS5 proxy: no acceptable authentication method (the proxy wants a user name)"},
        ProxyRefusalCase{"socks5_nothing_listens", TFtpConnectionType::ftpSocks5, "SOCKS5_PORT", "", "", "FTP_UNUSED_PORT",
                    "500 SOCKS5 proxy: connection refused by the destination host (code 5)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SocksProxy, ProxyThatCannotBeReachedIsNamedInTheError)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string unused = PeerValue("FTP_UNUSED_PORT");
    ASSERT_FALSE(unused.empty());
    struct Case
    {
        std::string server, error;
    };
    // The first case sends the proxy connection itself to FTP_UNUSED_PORT, so the error names the
    // proxy's address and port along with the socket error text. An empty server name fails before
    // any connection is tried.
    for (const Case &c :
         {Case{"127.0.0.1", "500 SOCKS proxy 127.0.0.1:" + unused + ": Connection refused (Winsock error #10061)"},
          Case{"", "500 SOCKS proxy: no proxy server given"}}) {
        SCOPED_TRACE(c.server);
        PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
        pc.client.SetConnectionType(TFtpConnectionType::ftpSocks5);
        pc.client.SetSocksServer(c.server);
        pc.client.SetSocksPort(unused);
        EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 500);
        EXPECT_EQ(pc.client.ErrorMessage(), c.error);
    }
}

} // namespace
} // namespace kestrun::test
