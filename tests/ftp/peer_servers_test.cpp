// Single commands and step sequences against real FTP servers (pyftpdlib
// and vsftpd, started by tests/peers/start.sh). Only commands that need no
// data connection run here.
#include "peer_support.h"

#include "common/datetime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrun::test {
namespace {

// One server case for the command tests. The fields are environment keys for the port, login,
// password, writable folder and on-disk folder, plus whether SIZE succeeds right after login.
struct Peer
{
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    const char *dirKey; // the writable folder, empty for the login folder
    const char *rootKey;
    bool sizeInAsciiMode; // FileSizeAsync sends no TYPE, and a new session is in ASCII mode
};

// Test names show the case, not its bytes.
void PrintTo(const Peer &c, std::ostream *os) { *os << c.name; }

// Unlike the download fixture, MakeClient returns the PeerClient by value and sets no mode or
// folder; each test sets the host folder itself.
class RealServerTest : public ::testing::TestWithParam<Peer>
{
protected:
    void SetUp() override { REQUIRE_PEER(GetParam().portKey); }

    PeerClient MakeClient() const
    {
        const Peer &p = GetParam();
        return PeerClient(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
    }
    std::string Dir() const { return PeerValue(GetParam().dirKey); }

    // Writes a file straight into the server's folder (there is no upload
    // without a data connection), stamped 2021-05-06 07:08:09 UTC.
    QString PutServerFile(const std::string &name, int size) const
    {
        // The file path is built on the local disk from the case's root key, so the server's
        // folder must be reachable here.
        const QString path =
            QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'k'));
        // Flushes first, so pending buffered writes cannot land after setFileTime and change the
        // modification time again.
        EXPECT_TRUE(f.flush());
        EXPECT_TRUE(f.setFileTime(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), QTimeZone::utc()),
                                  QFileDevice::FileModificationTime));
        f.close();
        // Lets a server running under another account read, rename and delete the file.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::WriteOther);
        return path;
    }
    static std::string Unique(const std::string &stem) { return UniquePeerName(stem); }
};

// Runs one session through connect, SYST, FEAT, CWD, PWD, both TYPEs, a quoted NOOP, creating,
// entering, leaving, renaming and removing a folder, SIZE, MDTM and DELE of a file placed on disk,
// and QUIT. Each Run reuses the same session, so the CWD into the writable folder has to come
// before the folder and file steps.
TEST_P(RealServerTest, SingleCommands)
{
    PeerClient pc = MakeClient();
    TCustomFtpCli &c = pc.client;
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0) << c.ErrorMessage();
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(pc.rec.done[0].kind, TFtpRequest::ftpConnectAsync);

    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.SystAsync(); }), 0);
    EXPECT_EQ(c.LastResponse().substr(0, 3), "215");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.FeatAsync(); }), 0);
    // The mask ignores other capability bits; SIZE, MDTM and REST must all be advertised.
    EXPECT_EQ(c.Capabilities() & (ftpFeatSize | ftpFeatMdtm | ftpFeatRest), ftpFeatSize | ftpFeatMdtm | ftpFeatRest);
    if (!Dir().empty()) {
        c.SetHostDirName(Dir());
        EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.CwdAsync(); }), 0);
    }
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.PwdAsync(); }), 0);
    // Without a writable folder, the login folder is expected to be "/".
    EXPECT_EQ(c.DirResult(), Dir().empty() ? "/" : Dir());
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.TypeAsciiAsync(); }), 0);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.TypeBinaryAsync(); }), 0);
    // QuoteAsync takes its raw command text from the local file name.
    c.SetLocalFileName("NOOP");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.QuoteAsync(); }), 0);

    const std::string folder = Unique("dir");
    const std::string renamed = folder + "-renamed";
    c.SetHostFileName(folder);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.MkdAsync(); }), 0) << c.ErrorMessage();
    EXPECT_NE(c.DirResult().find(folder), std::string::npos) << c.LastResponse();
    c.SetHostDirName(folder);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.CwdAsync(); }), 0);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.CDupAsync(); }), 0);
    // RNFR uses the host file name, which still holds the new folder. RNTO below takes the target
    // name from the local file name.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RenFromAsync(); }), 0);
    c.SetLocalFileName(renamed);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RenToAsync(); }), 0) << c.ErrorMessage();
    c.SetHostFileName(renamed);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RmdAsync(); }), 0) << c.ErrorMessage();

    // A file put in place beside the server: its size and UTC time stamp.
    const std::string file = Unique("file") + ".bin";
    const QString local = PutServerFile(file, 1234);
    c.SetHostFileName(file);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.SizeAsync(); }), 0) << c.ErrorMessage();
    EXPECT_EQ(c.SizeResult(), 1234);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.MdtmAsync(); }), 0) << c.ErrorMessage();
    // The expected value is EncodeDate plus EncodeTime of the UTC stamp set by PutServerFile, so
    // misreading MDTM's UTC time as local time would break the comparison.
    EXPECT_DOUBLE_EQ(c.ModificationTime(), EncodeDate(2021, 5, 6) + EncodeTime(7, 8, 9, 0));
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.DeleAsync(); }), 0) << c.ErrorMessage();
    EXPECT_FALSE(QFile::exists(local));
    // After DELE, the same name must get 550 from both SIZE and DELE.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.SizeAsync(); }), 550);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.DeleAsync(); }), 550);
    EXPECT_EQ(c.ErrorMessage().substr(0, 3), "550");

    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.QuitAsync(); }), 0);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.State(), TFtpState::ftpReady);
    // No displayed line may contain "PASS " followed by the real password.
    for (const std::string &line : pc.rec.display)
        EXPECT_EQ(line.find("PASS " + PeerValue(GetParam().passKey)), std::string::npos) << line;
}

// Tests the requests that run several commands per call. SystemAsync connects, asks SYST and
// quits, yet keeps the SYST reply. MkdirAsync, RenameAsync and RmdirAsync each run a whole session
// of their own, and AbortAsync is called after each refusal before the next request.
TEST_P(RealServerTest, Recipes)
{
    PeerClient pc = MakeClient();
    TCustomFtpCli &c = pc.client;
    c.SetHostDirName(Dir());
    const std::string folder = Unique("recipe");

    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.SystemAsync(); }), 0) << c.ErrorMessage();
    EXPECT_EQ(c.LastResponse().substr(0, 3), "215"); // the SYST reply, not QUIT's 221
    EXPECT_FALSE(c.Connected());

    c.SetHostFileName(folder);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.MkdirAsync(); }), 0) << c.ErrorMessage();
    EXPECT_EQ(c.LastResponse().substr(0, 3), "257");
    c.SetLocalFileName(folder + "-2");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RenameAsync(); }), 0) << c.ErrorMessage();
    c.SetHostFileName(folder + "-2");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RmdirAsync(); }), 0) << c.ErrorMessage();
    // A refused step ends the request at once, without QUIT: the session
    // stays open for its owner to close.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RmdirAsync(); }), 550);
    EXPECT_TRUE(c.Connected());
    // Aborts an idle client. The pump gives any stray completion time to arrive before the count
    // is checked.
    c.AbortAsync();
    PumpFor(20);
    EXPECT_EQ(pc.rec.done.size(), 1u); // the idle abort reports nothing
    c.SetHostFileName("missing-" + folder);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.FileSizeAsync(); }), 550);
    c.AbortAsync();
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.DeleteAsync(); }), 550);
    c.AbortAsync();
    c.SetLocalFileName("NOOP");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.DoQuoteAsync(); }), 0);
    EXPECT_EQ(c.LastResponse().substr(0, 3), "200");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.AuthSslAsync(); }), 0); // AUTH only with the TLS layer

    // Opens a session by hand, so the RenAsync calls below run without any CWD.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0);
    c.SetHostFileName(folder + "-3");
    c.SetLocalFileName(folder + "-4");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RenAsync(); }), 550); // RNFR of a missing name
    EXPECT_TRUE(c.Connected());
    const std::string file = Unique("file");
    const QString local = PutServerFile(file, 4321);
    const std::string prefix = Dir().empty() ? "" : Dir() + "/"; // no CWD in this session
    c.SetHostFileName(prefix + file);
    c.SetLocalFileName(prefix + file + "-renamed");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RenAsync(); }), 0) << c.ErrorMessage();
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.QuitAsync(); }), 0);

    c.SetHostFileName(file + "-renamed");
    // vsftpd answers SIZE in a fresh ASCII session with "213 4321". The other servers refuse it
    // with 550, and that request is aborted before the next one.
    if (GetParam().sizeInAsciiMode) {
        EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.FileSizeAsync(); }), 0) << c.ErrorMessage();
        EXPECT_EQ(c.SizeResult(), 4321);
        EXPECT_EQ(c.LastResponse(), "213 4321"); // the SIZE reply, not QUIT's 221
    } else {
        EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.FileSizeAsync(); }), 550);
        c.AbortAsync();
    }
    // DeleteAsync opens and closes its own session, so afterwards the file is gone from disk and
    // the client is disconnected.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.DeleteAsync(); }), 0) << c.ErrorMessage();
    EXPECT_FALSE(QFile::exists(local + "-renamed"));
    EXPECT_FALSE(c.Connected());
}

// The three servers these command tests run against. The lambda turns each case's name into the
// test-name suffix.
INSTANTIATE_TEST_SUITE_P(Peers, RealServerTest,
                         ::testing::Values(Peer{"pyftpdlib", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "",
                                                "FTP_PY_ROOT", false},
                                           Peer{"vsftpd", "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS",
                                                "FTP_VSFTPD_DIR", "FTP_VSFTPD_ROOT", true},
                                           Peer{"proftpd", "FTP_PROFTPD_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS",
                                                "", "FTP_PROFTPD_ROOT", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A wrong password must end the connect with 530, both as the result code and at the start of the
// error message.
TEST(RealServer, WrongPasswordIsRefused)
{
    REQUIRE_PEER("FTP_PY_PORT");
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), "wrong");
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 530);
    EXPECT_EQ(pc.client.ErrorMessage().substr(0, 3), "530");
}

// A connect to a port with no listener must end with code 500 and an exact message that names the
// system error, and the client must return to ftpReady.
TEST(RealServer, RefusedConnectionNamesTheWinsockError)
{
    // A port of the peers' range that nothing listens on.
    if (PeerValue("FTP_UNUSED_PORT").empty())
        GTEST_SKIP() << "FTP_UNUSED_PORT not published (run tests/peers/start.sh)";
    TCustomFtpCli client;
    ClientRecorder rec;
    // Attached before OpenAsync, so the completion is recorded in rec.done.
    rec.Attach(client);
    client.SetHostName("127.0.0.1");
    client.SetPort(PeerValue("FTP_UNUSED_PORT")); // nothing listens there
    client.OpenAsync();
    ASSERT_TRUE(PumpUntil([&] { return !rec.done.empty(); }, 10000));
    EXPECT_EQ(rec.done[0].code, 500);
    EXPECT_EQ(client.ErrorMessage(), "500 Connection refused (Winsock error #10061)");
    EXPECT_EQ(client.State(), TFtpState::ftpReady);
}

} // namespace
} // namespace kestrun::test
