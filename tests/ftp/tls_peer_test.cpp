// Explicit TLS against real servers (pyftpdlib, vsftpd and pure-ftpd with
// TLS, started by tests/peers/start.sh with a throwaway authority).
#include "peer_files.h"
#include "peer_support.h"

#include "ftp/ssl_ftp_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrun::test {
namespace {

int CountShown(const ClientRecorder &rec, const std::string &line)
{
    int count = 0;
    for (const std::string &d : rec.display)
        count += d == line ? 1 : 0;
    return count;
}

// A TLS client with the recorder attached; Run starts a request and waits
// (bounded) for its end.
struct TlsSession
{
    TSslFtpClient client;
    ClientRecorder rec;

    TlsSession(const std::string &portKey, const std::string &user, const std::string &password)
    {
        rec.Attach(client);
        client.SetHostName("127.0.0.1");
        client.SetPort(PeerValue(portKey));
        client.SetUserName(user);
        client.SetPassWord(password);
        client.SetPassive(true);
        client.SetOptions(client.Options() | ftpAuthSsl);
    }

    template <class Start>
    int Run(Start start, int ms = 15000)
    {
        rec.done.clear();
        start(client);
        if (!PumpUntil([&] { return !rec.done.empty(); }, ms))
            return -1;
        return rec.done.back().code;
    }

    // Logs in over TLS and asks for private data connections (or, with
    // level "C", for clear ones).
    void LogInPrivate(const std::string &dir, const std::string &level = "P")
    {
        client.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
        ASSERT_EQ(Run([](TSslFtpClient &c) { c.ConnectAsync(); }), 0) << client.ErrorMessage() << Shown(rec);
        ASSERT_EQ(Run([](TSslFtpClient &c) { c.PbszAsync(); }), 0) << client.ErrorMessage();
        client.SetProtLevel(level);
        ASSERT_EQ(Run([](TSslFtpClient &c) { c.ProtAsync(); }), 0) << client.ErrorMessage();
        ASSERT_EQ(client.ProtLevelInForce(), level);
        if (!dir.empty()) {
            client.SetHostDirName(dir);
            ASSERT_EQ(Run([](TSslFtpClient &c) { c.CwdAsync(); }), 0) << client.ErrorMessage();
        }
        ASSERT_EQ(Run([](TSslFtpClient &c) { c.TypeSetAsync(); }), 0) << client.ErrorMessage();
    }
};

struct TlsPeer
{
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    const char *dirKey; // the writable folder, empty for the login folder
    const char *rootKey;
};

void PrintTo(const TlsPeer &p, std::ostream *os) { *os << p.name; }

class TlsPeerTest : public ::testing::TestWithParam<TlsPeer>
{
protected:
    void SetUp() override
    {
        REQUIRE_PEER(GetParam().portKey);
        ASSERT_TRUE(local_.isValid());
    }
    void TearDown() override
    {
        for (const QString &path : serverFiles_)
            QFile::remove(path);
    }

    std::unique_ptr<TlsSession> LoggedIn()
    {
        const TlsPeer &p = GetParam();
        auto s = std::make_unique<TlsSession>(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
        s->LogInPrivate(PeerValue(p.dirKey));
        return s;
    }
    QString ServerPath(const std::string &name)
    {
        const QString path =
            QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name));
        serverFiles_.push_back(path);
        return path;
    }

    QTemporaryDir local_;
    QStringList serverFiles_;
};

TEST_P(TlsPeerTest, UploadThenDownloadKeepsTheBytes)
{
    for (const int size : {0, 1, 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Pattern(size);
        const QString up = local_.filePath("up");
        const QString down = local_.filePath("down");
        {
            QFile f(up);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const std::string name = UniquePeerName("tls" + std::to_string(size));
        const QString server = ServerPath(name);
        auto s = LoggedIn();
        if (HasFatalFailure())
            return;
        TSslFtpClient &c = s->client;
        c.SetHostFileName(name);
        c.SetLocalFileName(up.toStdString());
        ASSERT_EQ(s->Run([](TSslFtpClient &x) { x.PutAsync(); }), 0) << c.ErrorMessage() << Shown(s->rec);
        EXPECT_EQ(c.DataBytes(), size);
        EXPECT_EQ(Sha256(ReadAll(server)), Sha256(bytes));
        c.SetLocalFileName(down.toStdString());
        ASSERT_EQ(s->Run([](TSslFtpClient &x) { x.GetAsync(); }), 0) << c.ErrorMessage() << Shown(s->rec);
        EXPECT_EQ(Sha256(ReadAll(down)), Sha256(bytes));
        EXPECT_EQ(s->Run([](TSslFtpClient &x) { x.QuitAsync(); }), 0);

        EXPECT_TRUE(s->rec.Shown("> AUTH TLS")) << Shown(s->rec);
        EXPECT_TRUE(s->rec.Shown("< SSL handshake succesful"));
        // Both data connections were private, and the log says how each began.
        EXPECT_EQ(CountShown(s->rec, "< SSL data connection: session resumed") +
                      CountShown(s->rec, "< SSL data connection: new session, not resumed"),
                  2)
            << Shown(s->rec);
        for (const std::string &line : s->rec.display)
            EXPECT_EQ(line.find(PeerValue(GetParam().passKey)), std::string::npos) << line;
    }
}

// Active mode keeps the control connection private and moves the data in
// clear (PROT C); private data needs passive mode.
TEST_P(TlsPeerTest, ActiveModeMovesClearDataUnderAPrivateControlConnection)
{
    const QByteArray bytes = Pattern(1024 * 1024);
    const QString up = local_.filePath("up");
    {
        QFile f(up);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const TlsPeer &p = GetParam();
    TlsSession s(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
    s.LogInPrivate(PeerValue(p.dirKey), "C");
    if (HasFatalFailure())
        return;
    TSslFtpClient &c = s.client;
    c.SetPassive(false);
    const std::string name = UniquePeerName("tlsactive");
    const QString server = ServerPath(name);
    c.SetHostFileName(name);
    c.SetLocalFileName(up.toStdString());
    ASSERT_EQ(s.Run([](TSslFtpClient &x) { x.PutAsync(); }), 0) << c.ErrorMessage() << Shown(s.rec);
    c.SetLocalFileName(local_.filePath("down").toStdString());
    ASSERT_EQ(s.Run([](TSslFtpClient &x) { x.GetAsync(); }), 0) << c.ErrorMessage() << Shown(s.rec);
    EXPECT_EQ(Sha256(ReadAll(server)), Sha256(bytes));
    EXPECT_EQ(Sha256(ReadAll(local_.filePath("down"))), Sha256(bytes));
    EXPECT_NE(Shown(s.rec).find("> PORT 127,0,0,1,"), std::string::npos) << Shown(s.rec);
    EXPECT_EQ(Shown(s.rec).find("> PASV"), std::string::npos);
}

TEST_P(TlsPeerTest, ListingOverTls)
{
    const std::string name = UniquePeerName("tlslisted");
    {
        QFile f(ServerPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.setPermissions(f.permissions() | QFileDevice::ReadOther | QFileDevice::WriteOther);
    }
    auto s = LoggedIn();
    if (HasFatalFailure())
        return;
    s->client.SetLocalFileName(local_.filePath("listing").toStdString());
    ASSERT_EQ(s->Run([](TSslFtpClient &x) { x.LsAsync(); }), 0) << s->client.ErrorMessage() << Shown(s->rec);
    EXPECT_TRUE(ReadAll(local_.filePath("listing")).contains(name.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TlsPeerTest,
    ::testing::Values(TlsPeer{"pyftpdlib", "FTP_PY_TLS_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"},
                      TlsPeer{"vsftpd", "FTP_VSFTPD_TLS_PORT", "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",
                              "FTP_VSFTPD_TLS_ROOT"},
                      TlsPeer{"pureftpd", "FTP_PURE_PORT", "FTP_PURE_USER", "FTP_PURE_PASS", "", "FTP_PURE_ROOT"}),
    [](const auto &info) { return std::string(info.param.name); });

// vsftpd refuses a data connection that does not resume the control
// connection's session, so ten transfers in a row show that every one did:
// short uploads (over before the server's session tickets would be read)
// alternate with downloads of what they sent.
TEST(TlsPeer, TenVsftpdTransfersResumeTheSession)
{
    REQUIRE_PEER("FTP_VSFTPD_TLS_PORT");
    QTemporaryDir local;
    TlsSession s("FTP_VSFTPD_TLS_PORT", PeerValue("FTP_VSFTPD_USER"), PeerValue("FTP_VSFTPD_PASS"));
    s.LogInPrivate(PeerValue("FTP_VSFTPD_DIR"));
    const QDir serverDir(QString::fromStdString(PeerValue("FTP_VSFTPD_TLS_ROOT")));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const int round = i / 2;
        const QByteArray bytes = Pattern(round * 1000 + 1);
        const std::string name = UniquePeerName("resume" + std::to_string(round));
        s.client.SetHostFileName(name);
        if (i % 2 == 0) {
            const QString source = local.filePath("up");
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            s.client.SetLocalFileName(source.toStdString());
            ASSERT_EQ(s.Run([](TSslFtpClient &x) { x.PutAsync(); }), 0) << s.client.ErrorMessage() << Shown(s.rec);
            continue;
        }
        const QString target = local.filePath("down");
        s.client.SetLocalFileName(target.toStdString());
        ASSERT_EQ(s.Run([](TSslFtpClient &x) { x.GetAsync(); }), 0) << s.client.ErrorMessage() << Shown(s.rec);
        EXPECT_EQ(Sha256(ReadAll(target)), Sha256(bytes));
        QFile::remove(serverDir.filePath(QString::fromStdString(name)));
    }
    EXPECT_EQ(CountShown(s.rec, "< SSL data connection: session resumed"), 10) << Shown(s.rec);
}

// The certificate must chain to a trusted authority and name the host; a
// CA file or verification switched off are the ways around that.
struct CertCase
{
    const char *name;
    const char *portKey;
    const char *host;
    bool caFile;
    bool verify;
    int code;
    const char *reason; // a part of the "! SSL: " line on failure
};

void PrintTo(const CertCase &c, std::ostream *os) { *os << c.name; }

class TlsCertificateTest : public ::testing::TestWithParam<CertCase>
{ };

TEST_P(TlsCertificateTest, HandshakeOutcome)
{
    const CertCase &p = GetParam();
    REQUIRE_PEER(p.portKey);
    TlsSession s(p.portKey, PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.client.SetHostName(p.host);
    if (p.caFile)
        s.client.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
    s.client.SetSslVerifyPeer(p.verify);
    int depthsSeen = 0;
    s.client.OnSslVerifyPeer = [&](TSslFtpClient &, int &, int, const std::string &, const std::string &, int, int,
                                   const std::string &) { ++depthsSeen; };
    EXPECT_EQ(s.Run([](TSslFtpClient &c) { c.ConnectAsync(); }), p.code) << Shown(s.rec);
    const bool warned =
        s.rec.Shown("! Warning: SSL certificate verification is switched off, the server is not authenticated");
    EXPECT_EQ(warned, !p.verify);
    if (p.code == 0) {
        EXPECT_TRUE(s.client.Connected());
        EXPECT_TRUE(s.rec.Shown("< SSL handshake succesful"));
        return;
    }
    EXPECT_EQ(s.client.ErrorMessage().rfind("535 SSL handshake failed. Error #", 0), 0u) << s.client.ErrorMessage();
    EXPECT_NE(Shown(s.rec).find(p.reason), std::string::npos) << Shown(s.rec);
    EXPECT_GE(depthsSeen, 1);
    // Nothing goes out in clear text after a failed handshake.
    EXPECT_FALSE(s.rec.Shown("> USER " + PeerValue("FTP_PY_USER")));
    EXPECT_FALSE(s.client.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificateTest,
    ::testing::Values(CertCase{"UntrustedAuthority", "FTP_PY_TLS_PORT", "127.0.0.1", false, true, 535,
                               "certificate verify failed: unable to get local issuer certificate"},
                      CertCase{"CaFileTrustsTheAuthority", "FTP_PY_TLS_PORT", "127.0.0.1", true, true, 0, ""},
                      CertCase{"HostByName", "FTP_PY_TLS_PORT", "localhost", true, true, 0, ""},
                      CertCase{"UntrustedWithVerificationOff", "FTP_PY_TLS_PORT", "127.0.0.1", false, false, 0, ""},
                      CertCase{"WrongHostName", "FTP_PY_TLS_WRONG_PORT", "127.0.0.1", true, true, 535,
                               "certificate verify failed: IP address mismatch"},
                      CertCase{"WrongHostNameByName", "FTP_PY_TLS_WRONG_PORT", "localhost", true, true, 535,
                               "certificate verify failed: hostname mismatch"},
                      CertCase{"WrongHostNameWithVerificationOff", "FTP_PY_TLS_WRONG_PORT", "127.0.0.1", false, false,
                               0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The verification handler sees the chain and may refuse a certificate the
// checks accepted, but cannot accept one they refused.
TEST(TlsPeer, VerifyHandlerMayOnlyRefuse)
{
    REQUIRE_PEER("FTP_PY_TLS_PORT");
    struct Case
    {
        bool caFile;
        int handlerOk;
        int code;
    };
    for (const Case &c : {Case{true, 0, 535}, Case{false, 1, 535}, Case{true, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.caFile) + "/" + std::to_string(c.handlerOk));
        TlsSession s("FTP_PY_TLS_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
        if (c.caFile)
            s.client.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
        std::vector<std::string> subjects;
        s.client.OnSslVerifyPeer = [&](TSslFtpClient &, int &ok, int, const std::string &, const std::string &subject,
                                       int, int, const std::string &) {
            subjects.push_back(subject);
            ok = c.handlerOk;
        };
        EXPECT_EQ(s.Run([](TSslFtpClient &x) { x.ConnectAsync(); }), c.code) << Shown(s.rec);
        ASSERT_FALSE(subjects.empty());
        if (c.caFile) {
            EXPECT_EQ(subjects.front(), "/CN=Kestrun test CA"); // the chain is shown from its root
        }
    }
}

// pure-ftpd refuses "AUTH SSL": the client asks with "AUTH TLS" first and
// needs no fallback there.
TEST(TlsPeer, AuthTlsComesFirst)
{
    REQUIRE_PEER("FTP_PURE_PORT");
    TlsSession refusing("FTP_PURE_PORT", PeerValue("FTP_PURE_USER"), PeerValue("FTP_PURE_PASS"));
    ASSERT_EQ(refusing.Run([](TSslFtpClient &c) { c.OpenAsync(); }), 0);
    refusing.client.SetLocalFileName("AUTH SSL");
    EXPECT_GE(refusing.Run([](TSslFtpClient &c) { c.QuoteAsync(); }), 500);

    TlsSession s("FTP_PURE_PORT", PeerValue("FTP_PURE_USER"), PeerValue("FTP_PURE_PASS"));
    s.client.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
    ASSERT_EQ(s.Run([](TSslFtpClient &c) { c.ConnectAsync(); }), 0) << Shown(s.rec);
    EXPECT_TRUE(s.rec.Shown("> AUTH TLS"));
    EXPECT_FALSE(s.rec.Shown("> AUTH SSL"));
}

// A client certificate whose key needs its pass phrase: the right one
// loads it, a wrong one fails before anything is sent, and no text shows
// the phrase.
TEST(TlsPeer, ClientCertificateKeyNeedsItsPassPhrase)
{
    REQUIRE_PEER("FTP_PY_TLS_PORT");
    ASSERT_FALSE(PeerValue("FTP_TLS_CLIENT_CERT").empty());
    for (const std::string &phrase : {PeerValue("FTP_TLS_CLIENT_PASS"), std::string("wrong-phrase")}) {
        SCOPED_TRACE(phrase);
        const bool right = phrase == PeerValue("FTP_TLS_CLIENT_PASS");
        TlsSession s("FTP_PY_TLS_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
        s.client.SetSslCAFile(PeerValue("FTP_TLS_CA_FILE"));
        s.client.SetSslCertFile(PeerValue("FTP_TLS_CLIENT_CERT"));
        s.client.SetSslPrivKeyFile(PeerValue("FTP_TLS_CLIENT_KEY"));
        s.client.SetSslPassPhrase(phrase);
        const int code = s.Run([](TSslFtpClient &c) { c.ConnectAsync(); });
        if (right) {
            EXPECT_EQ(code, 0) << s.client.ErrorMessage() << Shown(s.rec);
        } else {
            EXPECT_EQ(code, 550);
            EXPECT_EQ(s.client.ErrorMessage().rfind(
                          "550 Unable to load the private key " + PeerValue("FTP_TLS_CLIENT_KEY") + ": ", 0),
                      0u)
                << s.client.ErrorMessage();
            EXPECT_FALSE(s.rec.Shown("> USER " + PeerValue("FTP_PY_USER")));
        }
        EXPECT_EQ(s.client.ErrorMessage().find(phrase), std::string::npos);
        EXPECT_EQ(Shown(s.rec).find(phrase), std::string::npos);
    }
}

TEST(TlsPeer, MissingCaFileFailsBeforeTheHandshake)
{
    REQUIRE_PEER("FTP_PY_TLS_PORT");
    TlsSession s("FTP_PY_TLS_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.client.SetSslCAFile("/nonexistent/ca.pem");
    EXPECT_EQ(s.Run([](TSslFtpClient &c) { c.ConnectAsync(); }), 550);
    EXPECT_EQ(s.client.ErrorMessage().rfind("550 Unable to load the trusted certificates of /nonexistent/ca.pem", 0),
              0u)
        << s.client.ErrorMessage();
}

} // namespace
} // namespace kestrun::test
