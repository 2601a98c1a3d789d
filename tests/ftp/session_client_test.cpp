// The session against real servers: direct logins and every firewall
// dialect through the firewall fixture, folder and file operations, time
// stamps, and the one reconnect after a lost connection (a relay in front
// of the real server cuts it) that a refusal on a live connection never gets.
#include "session_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kestrun;
using namespace kestrun::test;

namespace {

struct Firewall
{
    TProxyFtpProxyType type;
    const char *portKey;
};

const Firewall kFirewalls[] = {
    {ptProxyHost, "FTP_FIREWALL_HOST_PORT"},         {ptProxyHostUser, "FTP_FIREWALL_HOSTUSER_PORT"},
    {ptProxyOpen, "FTP_FIREWALL_OPEN_PORT"},         {ptProxySite, "FTP_FIREWALL_SITE_PORT"},
    {ptproxyUserSite, "FTP_FIREWALL_USERSITE_PORT"}, {ptProxyUserLoginUser, "FTP_FIREWALL_USERLOGINUSER_PORT"},
};

void UseFirewall(Session &s, TProxyFtpProxyType type)
{
    s.ftp.SetProxy(true);
    s.ftp.SetProxytype(type);
    s.ftp.SetProxyHost("127.0.0.1");
    s.ftp.SetProxyUser(PeerValue("FTP_FIREWALL_USER"));
    s.ftp.SetProxyPass(PeerValue("FTP_FIREWALL_PASS"));
}

} // namespace

TEST(SessionClient, DirectLoginOnEachServer)
{
    const std::pair<const char *, const char *> servers[] = {
        {"FTP_PY_PORT", "FTP_PY"}, {"FTP_PROFTPD_PORT", "FTP_PROFTPD"}, {"FTP_VSFTPD_PORT", "FTP_VSFTPD"}};
    for (const auto &[portKey, prefix] : servers) {
        if (!PeerMissing(portKey).empty())
            continue;
        SCOPED_TRACE(portKey);
        const std::string p = prefix;
        Session s(PeerValue(portKey), PeerValue(p + "_USER"), PeerValue(p + "_PASS"));
        s.ftp.SetProxytype(ptProxyHost); // without Proxy the login is direct
        s.ftp.SetProxyHost("192.0.2.1");
        ASSERT_TRUE(s.ftp.Connect(false)) << s.ftp.ErrorMessage();
        EXPECT_TRUE(s.ftp.Connected());
        EXPECT_FALSE(s.ftp.Working());
        EXPECT_EQ(s.ftp.Proxytype(), ptProxyNone);
        EXPECT_EQ(s.ftp.ProxyHost(), "");
        EXPECT_TRUE(s.ftp.Passive());
        EXPECT_EQ(s.ftp.RootFolder(), "/");
        EXPECT_EQ(s.ftp.CurrentDir(), "/");
        EXPECT_TRUE(s.notes.empty());
        s.ftp.Disconnect();
        EXPECT_FALSE(s.ftp.Connected());
    }
}

TEST(SessionClient, RefusedPasswordAndTheHandler)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string good = PeerValue("FTP_PY_PASS");
    {
        Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), "wrong-secret");
        const std::string failure = ConnectFailure(s);
        EXPECT_EQ(failure.rfind("Authenticaton failed.\rError: 530", 0), 0u) << failure;
        ASSERT_FALSE(s.notes.empty());
        EXPECT_EQ(s.notes.back(), std::make_pair(0, failure));
        EXPECT_FALSE(s.Mentions("wrong-secret"));
        EXPECT_TRUE(s.ftp.FFailed);
        EXPECT_FALSE(s.ftp.Working());
    }
    for (bool cancel : {false, true}) {
        Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), "wrong-secret");
        int asked = 0;
        s.ftp.OnPasswordWrong = [&](TProxyFtpClient &, std::string &user, std::string &pass, bool &c, bool &) {
            ++asked;
            EXPECT_EQ(pass, "wrong-secret");
            EXPECT_EQ(user, PeerValue("FTP_PY_USER"));
            pass = good;
            c = cancel;
        };
        const std::string failure = ConnectFailure(s);
        EXPECT_EQ(asked, 1);
        if (cancel) {
            EXPECT_EQ(failure.rfind("Authenticaton failed.", 0), 0u) << failure;
        } else {
            EXPECT_EQ(failure, "<connected>");
            EXPECT_TRUE(s.ftp.Connected());
            EXPECT_EQ(s.ftp.PassWord(), good);
            EXPECT_EQ(s.Sent("USER "), 2);
        }
    }
}

TEST(SessionClient, ConnectFailures)
{
    REQUIRE_PEER("FTP_PY_PORT"); // the peers run; nothing listens on the unused port
    struct Case
    {
        TProxyFtpProxyType type;
        bool proxy;
        const char *failure;
    } cases[] = {
        {ptProxyNone, false, "Unable to connect to server.\rError: "},
        {ptProxyOpen, true, "Unable to connect to Proxy.\rError: "},
        {ptProxyGateway, true, "Unable to log in.\rError: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ProxyTypeNames[c.type]);
        Session s(PeerValue("FTP_UNUSED_PORT"), "u", "p");
        s.ftp.SetProxy(c.proxy);
        s.ftp.SetProxytype(c.type);
        s.ftp.SetProxyHost("127.0.0.1");
        const std::string failure = ConnectFailure(s);
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_FALSE(s.ftp.Connected());
        EXPECT_EQ(s.ftp.HostName(), "127.0.0.1");
    }
}

TEST(SessionClient, EveryFirewallDialectLogsInAndLists)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::string name = UniquePeerName("fw");
    const QString path = ServerPath("FTP_PY_ROOT", name);
    WriteServerFile(path, "through the firewall");
    for (const Firewall &f : kFirewalls) {
        REQUIRE_PEER(f.portKey);
        SCOPED_TRACE(ProxyTypeNames[f.type]);
        Session s(PeerValue(f.portKey), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
        UseFirewall(s, f.type);
        ASSERT_EQ(ConnectFailure(s), "<connected>");
        EXPECT_EQ(s.ftp.HostName(), "127.0.0.1");
        EXPECT_EQ(s.ftp.RootFolder(), "/");
        EXPECT_EQ(s.ftp.CurrentDir(), "/");
        s.ftp.ListDirectory("");
        const TProxyFtpFile *entry = s.ftp.FileRetainer().FindByName(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Size, 20);
        EXPECT_TRUE(s.notes.empty());
        s.ftp.Disconnect();
    }
    QFile::remove(path);
}

// A wrong target password through each dialect fails with that dialect's
// text, and no password reaches a notification.
TEST(SessionClient, FirewallRefusalsKeepSecretsOut)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const std::pair<TProxyFtpProxyType, const char *> expected[] = {
        {ptProxyHost, "Authenticaton failed."},     {ptProxyHostUser, "Authentication failed"},
        {ptProxyOpen, "Authentication failed"},     {ptProxySite, "Authentication failed"},
        {ptproxyUserSite, "Authentication failed"}, {ptProxyUserLoginUser, "Authentication failed"},
    };
    for (const Firewall &f : kFirewalls) {
        REQUIRE_PEER(f.portKey);
        SCOPED_TRACE(ProxyTypeNames[f.type]);
        Session s(PeerValue(f.portKey), PeerValue("FTP_PY_USER"), "wrong-target-secret");
        UseFirewall(s, f.type);
        const std::string failure = ConnectFailure(s);
        const char *text = std::find_if(std::begin(expected), std::end(expected), [&](const auto &e) {
                               return e.first == f.type;
                           })->second;
        EXPECT_EQ(failure.rfind(std::string(text) + "\rError: ", 0), 0u) << failure;
        EXPECT_FALSE(s.Mentions("wrong-target-secret"));
        EXPECT_FALSE(s.Mentions(PeerValue("FTP_FIREWALL_PASS")));
        for (const std::string &line : s.display) {
            EXPECT_EQ(line.find("wrong-target-secret"), std::string::npos) << line;
            EXPECT_EQ(line.find(PeerValue("FTP_FIREWALL_PASS")), std::string::npos) << line;
        }
        EXPECT_GT(s.Sent("PASS "), 0);
    }
}

TEST(SessionClient, FoldersFilesAndHostileNames)
{
    const std::pair<const char *, const char *> servers[] = {{"FTP_PY_PORT", "FTP_PY"},
                                                             {"FTP_PROFTPD_PORT", "FTP_PROFTPD"}};
    for (const auto &[portKey, prefix] : servers) {
        if (!PeerMissing(portKey).empty())
            continue;
        SCOPED_TRACE(portKey);
        const std::string p = prefix;
        const std::string root = p + "_ROOT";
        Session s(PeerValue(portKey), PeerValue(p + "_USER"), PeerValue(p + "_PASS"));
        ASSERT_TRUE(s.ftp.Connect(false));
        const std::string dir = UniquePeerName("dir");
        s.ftp.MakeDir(dir);
        ASSERT_TRUE(QFileInfo(ServerPath(root.c_str(), dir)).isDir());
        WriteServerFile(ServerPath(root.c_str(), dir + "/file.txt"), "12345");
        WriteServerFile(ServerPath(root.c_str(), dir + "/back\\slash"), "x");

        s.ftp.ChangeDir("/" + dir + "/");
        EXPECT_EQ(s.ftp.CurrentDir(), "/" + dir);
        const int cwds = s.Sent("CWD ");
        s.ftp.ChangeDirIfDifferent("/" + dir + "/");
        EXPECT_EQ(s.Sent("CWD "), cwds);
        s.ftp.ListDirectory("");
        ASSERT_EQ(s.ftp.FileRetainer().Count(), 1u);
        EXPECT_EQ(s.ftp.FileRetainer().Items(0).Name, "file.txt");
        EXPECT_EQ(s.ftp.FileRetainer().Items(0).Folder, "/" + dir);
        EXPECT_NE(std::find(s.display.begin(), s.display.end(),
                            "Skipped 1 listed name(s) that are not a single file or folder name"),
                  s.display.end());
        s.ftp.SetBinary(true); // SIZE is refused in ASCII mode
        ASSERT_TRUE(s.ftp.TypeSet());
        EXPECT_EQ(s.ftp.GetRemoteFileSize("file.txt"), 5);
        EXPECT_EQ(s.ftp.GetRemoteFileSize("missing.txt"), 0);
        s.ftp.Rename("file.txt", "renamed.txt");
        EXPECT_TRUE(QFile::exists(ServerPath(root.c_str(), dir + "/renamed.txt")));
        s.ftp.DeleteFile("renamed.txt");
        EXPECT_FALSE(QFile::exists(ServerPath(root.c_str(), dir + "/renamed.txt")));
        EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
        QFile::remove(ServerPath(root.c_str(), dir + "/back\\slash"));

        // A refusal on a live connection is reported once and never resent.
        s.ftp.DeleteFile("missing.txt");
        ASSERT_EQ(s.notes.size(), 1u);
        EXPECT_EQ(s.notes[0].first, 550);
        EXPECT_EQ(s.Sent("DELE "), 2);
        EXPECT_EQ(s.Sent("USER "), 1);

        s.ftp.ChangeDir("/");
        s.ftp.RemoveDir(dir);
        EXPECT_FALSE(QFileInfo::exists(ServerPath(root.c_str(), dir)));
        s.ftp.ChangeDir("/" + dir);
        EXPECT_EQ(s.notes.size(), 2u);
        EXPECT_EQ(s.ftp.CurrentDir(), "/"); // where the server stayed
        s.ftp.Disconnect();
    }
}

TEST(SessionClient, ReconnectOnlyAfterALostConnection)
{
    REQUIRE_PEER("FTP_PY_PORT");
    CuttableRelay relay(static_cast<quint16>(std::stoi(PeerValue("FTP_PY_PORT"))));
    Session s(relay.Port(), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    const std::string dir = UniquePeerName("retry");
    ASSERT_TRUE(QDir().mkpath(ServerPath("FTP_PY_ROOT", dir)));
    WriteServerFile(ServerPath("FTP_PY_ROOT", dir + "/inside.txt"), "in");
    ASSERT_TRUE(s.ftp.Connect(false));
    s.ftp.ChangeDir("/" + dir);

    // The listing after a cut reconnects, goes back to the folder and lists it.
    relay.Cut();
    PumpUntil([&] { return !s.ftp.Connected(); });
    s.ftp.ListDirectory("");
    EXPECT_EQ(s.Sent("USER "), 2);
    EXPECT_NE(s.ftp.FileRetainer().FindByName("inside.txt"), nullptr);
    EXPECT_EQ(s.ftp.CurrentDir(), "/" + dir);
    EXPECT_TRUE(s.notes.empty());

    relay.Cut();
    PumpUntil([&] { return !s.ftp.Connected(); });
    EXPECT_EQ(s.ftp.SendLiteral("NOOP", true), 200);
    EXPECT_EQ(s.Sent("USER "), 3);

    relay.Cut();
    PumpUntil([&] { return !s.ftp.Connected(); });
    EXPECT_EQ(s.ftp.SendLiteral("NOOP", false), -1);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].second.rfind("Unable to send literal command \"NOOP\"\rError: ", 0), 0u);
    EXPECT_EQ(s.Sent("USER "), 3);

    s.ftp.DeleteFile("inside.txt"); // reconnects, then deletes
    EXPECT_EQ(s.Sent("USER "), 4);
    EXPECT_FALSE(QFile::exists(ServerPath("FTP_PY_ROOT", dir + "/inside.txt")));
    EXPECT_EQ(s.notes.size(), 1u);
    s.ftp.ChangeDir("/");
    s.ftp.RemoveDir(dir);
    s.ftp.Disconnect();
}

// A 550 for a missing file switches no time form off; MFMT carries the time
// where MDTM with a time is not understood, and MDTM reads it back.
TEST(SessionClient, TimeStampsBothWays)
{
    REQUIRE_PEER("FTP_PROFTPD_PORT");
    Session s(PeerValue("FTP_PROFTPD_PORT"), PeerValue("FTP_PROFTPD_USER"), PeerValue("FTP_PROFTPD_PASS"));
    ASSERT_TRUE(s.ftp.Connect(false));
    const std::string name = UniquePeerName("time");
    const QString path = ServerPath("FTP_PROFTPD_ROOT", name);
    WriteServerFile(path, "t");
    ASSERT_EQ(chown(path.toLocal8Bit().constData(), 65534, 65534), 0); // only the owner may set times

    const TDateTime when = ComposeDateTime(EncodeDate(2021, 5, 6), EncodeTime(7, 8, 9, 0));
    s.ftp.SetRemoteFileTime(name, when);
    EXPECT_EQ(QFileInfo(path).lastModified(), ToQDateTime(when));
    EXPECT_DOUBLE_EQ(s.ftp.GetRemoteFileTime(name), when);
    EXPECT_EQ(s.ftp.GetRemoteFileTime("missing-" + name), 0);
    s.ftp.SetRemoteFileTime("missing-" + name, when);
    EXPECT_TRUE(s.ftp.FCanMdtm);
    EXPECT_TRUE(s.ftp.FCanMdtmSet);
    EXPECT_TRUE(s.ftp.FCanMfmt);
    EXPECT_FALSE(s.ftp.FFailed);
    // Only the MDTM query of the missing file is reported; the setting probes are silent.
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].second.rfind("Unable to send literal command \"MDTM missing-", 0), 0u);
    QFile::remove(path);
    s.ftp.Disconnect();
}

// A request that times out counts as a lost connection: it is sent once
// more over a new login. Disconnect gives ABOR and QUIT one second each,
// whatever the Timeout.
TEST(SessionClient, TimeOutRetriedOnceAndDisconnectBounded)
{
    REQUIRE_PEER("FTP_PY_PORT");
    CuttableRelay relay(static_cast<quint16>(std::stoi(PeerValue("FTP_PY_PORT"))));
    Session s(relay.Port(), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.ftp.SetTimeout(1);
    ASSERT_TRUE(s.ftp.Connect(false));
    relay.Freeze(); // the server hears nothing more on this connection
    EXPECT_EQ(s.ftp.SendLiteral("NOOP", true), 200);
    EXPECT_EQ(s.Sent("USER "), 2);
    EXPECT_EQ(s.Sent("NOOP"), 2);
    EXPECT_TRUE(s.notes.empty());

    relay.Freeze();
    s.ftp.SetTimeout(30);
    QElapsedTimer timer;
    timer.start();
    s.ftp.Disconnect();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(s.ftp.Timeout(), 30);
}

// The remote file picker's use of a listing: an entry fetches itself or
// goes, and a refusal comes back as the server's text.
TEST(SessionClient, ListedEntriesDownloadAndDelete)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const std::string dir = UniquePeerName("entries");
    const QString server = ServerPath("FTP_PY_ROOT", dir);
    ASSERT_TRUE(QDir().mkpath(server + "/sub"));
    WriteServerFile(server + "/file.txt", "picked");
    Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(s.ftp.Connect(false));
    s.ftp.ChangeDir("/" + dir);
    s.ftp.ListDirectory("");
    const TProxyFtpFile file = *s.ftp.FileRetainer().FindByName("file.txt");
    const TProxyFtpFile sub = *s.ftp.FileRetainer().FindByName("sub");
    ASSERT_EQ(file.Owner, &s.ftp);

    file.DownloadTo(local.filePath("got").toStdString());
    QFile got(local.filePath("got"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "picked");
    sub.DownloadTo(local.filePath("folder").toStdString());
    EXPECT_FALSE(QFile::exists(local.filePath("folder")));

    sub.Delete();
    file.Delete();
    EXPECT_FALSE(QFileInfo::exists(server + "/sub"));
    EXPECT_FALSE(QFileInfo::exists(server + "/file.txt"));
    try {
        file.Delete();
        ADD_FAILURE() << "a missing file was deleted";
    } catch (const FtpException &e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 3), "550");
    }
    EXPECT_EQ(s.ftp.HostFileName(), "");
    s.ftp.ChangeDir("/");
    s.ftp.RemoveDir(dir);
    s.ftp.Disconnect();
}

// A server without a chroot logs in to the home folder by its full path:
// absolute paths of the session are taken below it, unless they already lie
// in it by whole folder names.
TEST(SessionClient, PathsRootedAtTheLoginFolder)
{
    REQUIRE_PEER("FTP_PROFTPD_RESTART_PORT");
    const std::string home = PeerValue("FTP_PROFTPD_RESTART_ROOT");
    const std::string dir = UniquePeerName("rooted");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home + "/" + dir + "/inner")));
    ASSERT_EQ(chown((home + "/" + dir).c_str(), 65534, 65534), 0);
    Session s(PeerValue("FTP_PROFTPD_RESTART_PORT"), PeerValue("FTP_PROFTPD_USER"), PeerValue("FTP_PROFTPD_PASS"));
    ASSERT_TRUE(s.ftp.Connect(false));
    ASSERT_EQ(s.ftp.RootFolder(), home);
    EXPECT_EQ(s.ftp.CurrentDir(), home);

    s.ftp.ChangeDir("/" + dir);
    EXPECT_EQ(s.ftp.CurrentDir(), home + "/" + dir);
    s.ftp.ChangeDir(home + "/" + dir + "/inner"); // already inside: unchanged
    EXPECT_EQ(s.ftp.CurrentDir(), home + "/" + dir + "/inner");
    EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
    // The home folder's parent is not inside it, though its name begins so.
    EXPECT_EQ(s.ftp.RootedPath(home.substr(0, home.size() - 1)), home + home.substr(0, home.size() - 1));
    s.ftp.Disconnect();
    QDir(QString::fromStdString(home + "/" + dir)).removeRecursively();
}

TEST(SessionClient, Defaults)
{
    TProxyFtpClient ftp;
    EXPECT_EQ(ftp.ASCIIFiles(), ".TXT;.HTML;.PHP;.C;.PAS");
    ftp.SetASCIIFiles(".log;.Csv");
    EXPECT_EQ(ftp.ASCIIFiles(), ".LOG;.CSV");
    EXPECT_EQ(ftp.TransferType(), ttAuto);
    EXPECT_EQ(ftp.Proxytype(), ptProxyNone);
    EXPECT_FALSE(ftp.Proxy());
    EXPECT_FALSE(ftp.SSLON());
    EXPECT_FALSE(ftp.Working());
    EXPECT_TRUE(ftp.FCanMdtm && ftp.FCanMdtmSet && ftp.FCanMfmt);
    EXPECT_EQ(ftp.ShareMode(), TFtpShareMode::ftpShareDenyNone);
    EXPECT_EQ(ftp.FileRetainer().Owner(), &ftp);
    EXPECT_EQ(ftp.CurrentDir(), "/");
    EXPECT_EQ(ftp.RootedPath("/www"), "/www"); // no login folder yet
}

// With SSLON the session logs in over TLS before USER and moves every file
// over private data connections, on each TLS server; a reconnect sets the
// protection up again.
TEST(SessionClient, SslOnKeepsLoginAndDataPrivate)
{
    struct TlsServer
    {
        const char *portKey, *prefix, *dirKey, *rootKey;
    };
    const TlsServer servers[] = {
        {"FTP_PY_TLS_PORT", "FTP_PY", "", "FTP_PY_ROOT"},
        {"FTP_VSFTPD_TLS_PORT", "FTP_VSFTPD", "FTP_VSFTPD_DIR", "FTP_VSFTPD_TLS_ROOT"},
        {"FTP_PURE_PORT", "FTP_PURE", "", "FTP_PURE_ROOT"},
    };
    int tried = 0;
    for (const TlsServer &t : servers) {
        if (!PeerMissing(t.portKey).empty())
            continue;
        ++tried;
        SCOPED_TRACE(t.portKey);
        const std::string p = t.prefix;
        Session s(PeerValue(t.portKey), PeerValue(p + "_USER"), PeerValue(p + "_PASS"));
        s.ftp.SetSSLON(true);
        s.ftp.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
        ASSERT_EQ(ConnectFailure(s), "<connected>");
        const std::string dir = PeerValue(t.dirKey);
        if (!dir.empty())
            s.ftp.ChangeDir(dir);
        const auto authAt = std::find(s.commands.begin(), s.commands.end(), "AUTH TLS");
        const auto userAt = std::find_if(s.commands.begin(), s.commands.end(),
                                         [](const std::string &c) { return c.rfind("USER ", 0) == 0; });
        ASSERT_NE(authAt, s.commands.end());
        EXPECT_LT(authAt, userAt);
        EXPECT_EQ(s.ftp.ProtLevelInForce(), "P");

        QTemporaryDir local;
        const QString up = local.filePath("up.bin");
        {
            QFile f(up);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(300000, 'k'));
        }
        const std::string name = UniquePeerName("sslon") + ".bin";
        const QString server = ServerPath(t.rootKey, name);
        EXPECT_TRUE(s.ftp.Upload(up.toStdString(), name, false, 0));
        EXPECT_TRUE(s.ftp.Download(name, local.filePath("down.bin").toStdString(), 0));
        EXPECT_EQ(QFileInfo(local.filePath("down.bin")).size(), 300000);
        EXPECT_EQ(QFileInfo(server).size(), 300000);
        QFile::remove(server);
        EXPECT_EQ(s.Sent("PROT P"), 1);
        EXPECT_TRUE(s.notes.empty());
        s.ftp.Disconnect();
    }
    if (tried == 0)
        GTEST_SKIP() << "no TLS server published";
}

// The SOCKS logins: the session reaches the server through each proxy kind
// (microsocks for SOCKS5, the project's fixture for 4 and 4A) and lists and
// fetches a file over the proxied data connection.
TEST(SessionClient, SocksLoginsReachTheServerThroughTheProxy)
{
    REQUIRE_PEER("FTP_PY_PORT");
    struct Via
    {
        TProxyFtpProxyType type;
        const char *portKey, *user, *passKey, *host;
    };
    // The SOCKS4 fixture relays only the request form its user id names;
    // 4A hands the proxy the name, so the host is given by name there.
    const Via proxies[] = {
        {ptSocks5, "SOCKS5_PORT", "", "", "127.0.0.1"},
        {ptSocks5, "SOCKS5_AUTH_PORT", "", "SOCKS5_PASS", "localhost"},
        {ptSocks4, "SOCKS4_PORT", "kestrun-4", "", "127.0.0.1"},
        {ptSocks4A, "SOCKS4_PORT", "kestrun-4a", "", "localhost"},
    };
    const std::string name = UniquePeerName("socks");
    const QString path = ServerPath("FTP_PY_ROOT", name);
    WriteServerFile(path, "through the proxy");
    QTemporaryDir local;
    for (const Via &v : proxies) {
        if (!PeerMissing(v.portKey).empty())
            continue;
        SCOPED_TRACE(std::string(ProxyTypeNames[v.type]) + " on " + v.portKey);
        Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
        s.ftp.SetProxy(true);
        s.ftp.SetProxytype(v.type);
        s.ftp.SetProxyHost("127.0.0.1");
        s.ftp.SetProxyPort(PeerValue(v.portKey));
        s.ftp.SetHostName(v.host);
        s.ftp.SetProxyUser(*v.passKey ? PeerValue("SOCKS5_USER") : v.user);
        s.ftp.SetProxyPass(*v.passKey ? PeerValue(v.passKey) : "");
        ASSERT_EQ(ConnectFailure(s), "<connected>");
        EXPECT_TRUE(s.ftp.Passive());
        s.ftp.ListDirectory("");
        ASSERT_NE(s.ftp.FileRetainer().FindByName(name), nullptr);
        const QString got = local.filePath(QString::fromStdString(std::string("got") + v.portKey));
        EXPECT_TRUE(s.ftp.Download(name, got.toStdString(), 0));
        QFile f(got);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "through the proxy");
        EXPECT_TRUE(s.notes.empty());
        if (*v.passKey) {
            EXPECT_FALSE(s.Mentions(PeerValue(v.passKey)));
        }
        s.ftp.Disconnect();
    }
    QFile::remove(path);
}
