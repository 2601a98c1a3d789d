// Transfers against real FTP servers (pyftpdlib and vsftpd, started by
// tests/peers/start.sh), each in passive and in active mode. The server's
// files are written straight into its folder, so downloads need no upload.
#include "peer_files.h"
#include "peer_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrun::test {
namespace {

// One server case. The fields hold environment keys, not values: the fixture passes them to
// PeerValue to get the port, login, password, writable folder and the server's folder on the local
// disk.
struct DownloadPeer
{
    // Printed by PrintTo and used as the test-name suffix in INSTANTIATE_TEST_SUITE_P, so each
    // case needs a distinct name made only of letters, digits and underscores.
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    const char *dirKey; // the writable folder, empty for the login folder
    // The server's folder as seen from this machine. PutServerFile and the upload tests read and
    // write it directly with QFile, so the served files must be reachable on the local file
    // system.
    const char *rootKey;
    // Chooses the branch of MachineListingWhereTheServerHasIt: true expects a facts listing, and
    // false expects a 5xx refusal with no local file left.
    bool hasMlsd;
    // Passed to SetPassive. ReceivedFileMatchesTheServersBytes then looks in the transcript for a
    // PASV line when this is true, and for a PORT line with the loopback address when it is false.
    bool passive;
};

// Makes gtest print the case's name in failure messages instead of the struct's raw bytes.
void PrintTo(const DownloadPeer &c, std::ostream *os) { *os << c.name; }

// Each test gets a fresh temporary local folder. Every server file path pushed onto serverFiles_
// is removed in TearDown, which gtest runs even after a fatal assertion.
class FtpPeerDownloadTest : public ::testing::TestWithParam<DownloadPeer>
{
protected:
    void SetUp() override
    {
        REQUIRE_PEER(GetParam().portKey);
        // Every LocalPath depends on this folder, so the test stops here if it could not be
        // created.
        ASSERT_TRUE(local_.isValid());
    }

    // Builds a client already set to this case's transfer mode and writable host folder. The tests
    // make a new client for each transfer instead of reusing one across requests.
    std::unique_ptr<PeerClient> MakeClient() const
    {
        const DownloadPeer &p = GetParam();
        auto pc = std::make_unique<PeerClient>(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
        pc->client.SetPassive(p.passive);
        pc->client.SetHostDirName(PeerValue(p.dirKey));
        return pc;
    }

    static std::string Unique(const std::string &stem) { return UniquePeerName(stem); }

    // Writes the bytes straight into the server's folder, bypassing FTP, and returns the path. A
    // failed open is only an EXPECT, so the test carries on.
    QString PutServerFile(const std::string &name, const QByteArray &bytes)
    {
        const QString path =
            QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Adds read and write for others, so a server process running under another account can
        // serve, append to or delete the file.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::WriteOther);
        // The path is recorded even if writing failed, so TearDown still tries to remove it.
        serverFiles_.push_back(path);
        return path;
    }

    void TearDown() override
    {
        // QFile::remove only returns false for a file that is already gone, so a file the test
        // deleted itself causes no error here.
        for (const QString &path : serverFiles_)
            QFile::remove(path);
    }

    QString LocalPath(const char *name) const { return local_.filePath(name); }
    // Lists hidden files as well, so a leftover temporary dot-file from a transfer would make the
    // equality checks against the expected names fail.
    QStringList LocalNames() const { return QDir(local_.path()).entryList(QDir::Files | QDir::Hidden); }

    // By default QTemporaryDir deletes itself and its contents when the fixture is destroyed.
    QTemporaryDir local_;
    QStringList serverFiles_;
};

// For each size, the file is written on the server, downloaded into "target" and checked by digest
// and by DataBytes. The test also confirms that no other local file exists and that the transcript
// shows the expected mode. "target" is overwritten each round, so the only-file check also covers
// leftovers from earlier rounds.
TEST_P(FtpPeerDownloadTest, ReceivedFileMatchesTheServersBytes)
{
    // Zero tests an empty data connection, one byte the smallest non-empty transfer, and 1 MiB a
    // large one.
    for (const int size : {0, 1, 1024 * 1024}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        const std::string name = Unique("get" + std::to_string(size));
        PutServerFile(name, bytes);
        auto owned = MakeClient();
        PeerClient &pc = *owned;
        std::int64_t lastProgress = -1;
        // Starts at -1 so that a callback that never fired can be told apart. For non-empty files
        // only at least one call is required, and the counts themselves are not checked.
        pc.client.OnProgress = [&](TCustomFtpCli &, std::int64_t count, bool &) { lastProgress = count; };
        pc.client.SetHostFileName(name);
        pc.client.SetLocalFileName(LocalPath("target").toStdString());
        ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        // Commands the client sent appear in the transcript prefixed by "> ". In active mode the
        // first four PORT numbers must be the loopback address, because the server connects back
        // to this machine.
        EXPECT_TRUE(Shown(pc.rec).find(GetParam().passive ? "> PASV\n" : "> PORT 127,0,0,1,") != std::string::npos)
            << Shown(pc.rec);
        EXPECT_EQ(Sha256(ReadAll(LocalPath("target"))), Sha256(bytes));
        // DataBytes must count exactly the payload: 0, 1 and 1048576 for the three rounds.
        EXPECT_EQ(pc.client.DataBytes(), size);
        EXPECT_EQ(LocalNames(), QStringList{"target"}); // no temporary file left
        if (size > 0) {
            EXPECT_GE(lastProgress, 0);
        }
    }
}

// A download refused with 550 must leave an existing local file of the same name untouched. No
// other file may appear, and the client must return to ftpReady.
TEST_P(FtpPeerDownloadTest, MissingRemoteFileLeavesTheLocalFileWhole)
{
    {
        // The block closes the file before the client opens the same path.
        QFile f(LocalPath("keep"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    // A unique name guarantees that the server has no such file.
    pc.client.SetHostFileName(Unique("absent"));
    pc.client.SetLocalFileName(LocalPath("keep").toStdString());
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 550);
    EXPECT_EQ(ReadAll(LocalPath("keep")), QByteArray("precious"));
    EXPECT_EQ(LocalNames(), QStringList{"keep"});
    EXPECT_EQ(pc.client.State(), TFtpState::ftpReady);
}

// The local file already holds the first 1000 bytes. No ResumeAt is set, so the offset must come
// from the local file. Only 300000 - 1000 = 299000 bytes may cross the data connection, they must
// be appended in place, and ResumeAt must read 0 afterwards.
TEST_P(FtpPeerDownloadTest, ResumedDownloadAppendsInPlace)
{
    QByteArray bytes(300000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    const std::string name = Unique("resume");
    PutServerFile(name, bytes);
    {
        QFile f(LocalPath("part"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(1000));
    }
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(LocalPath("part").toStdString());
    // Fails if the client does not end with exactly 300000 bytes: both re-fetching from zero and a
    // wrong offset change the digest below.
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.RestartGetAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    EXPECT_EQ(Sha256(ReadAll(LocalPath("part"))), Sha256(bytes));
    EXPECT_EQ(pc.client.DataBytes(), bytes.size() - 1000);
    EXPECT_EQ(pc.client.ResumeAt(), 0);
}

// Two known server files must appear both in the LIST output (DirectoryAsync) and in the NLST
// output (ListAsync). Each is checked once written to a local file and once delivered line by line
// through OnDisplayFile.
TEST_P(FtpPeerDownloadTest, ListingNamesTheServersFiles)
{
    const std::string a = Unique("lista");
    const std::string b = Unique("listb");
    PutServerFile(a, "1");
    PutServerFile(b, "22");
    // Pairs a label for SCOPED_TRACE with a member-function pointer that starts the request, so
    // one loop body covers both listing commands.
    struct Way
    {
        const char *name;
        void (TCustomFtpCli::*start)();
    };
    for (const Way &way : {Way{"LIST", &TCustomFtpCli::DirectoryAsync}, Way{"NLST", &TCustomFtpCli::ListAsync}}) {
        SCOPED_TRACE(way.name);
        auto owned = MakeClient();
        PeerClient &pc = *owned;
        pc.client.SetLocalFileName(LocalPath("listing").toStdString());
        ASSERT_EQ(pc.Run([&](TCustomFtpCli &x) { (x.*way.start)(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        const QByteArray text = ReadAll(LocalPath("listing"));
        // The names are unique per run, so other files in the server folder cannot satisfy these
        // checks.
        EXPECT_TRUE(text.contains(a.c_str())) << text.toStdString();
        EXPECT_TRUE(text.contains(b.c_str())) << text.toStdString();

        // Shown line by line instead of written.
        auto ownedShown = MakeClient();
        PeerClient &shown = *ownedShown;
        std::vector<std::string> lines;
        // With the display flag set, each listing line arrives through this callback, and no
        // listing file is written to disk.
        shown.client.OnDisplayFile = [&](TCustomFtpCli &, std::string &line) { lines.push_back(line); };
        shown.client.SetDisplayFileFlag(true);
        ASSERT_EQ(shown.Run([&](TCustomFtpCli &x) { (x.*way.start)(); }), 0) << shown.client.ErrorMessage();
        int found = 0;
        for (const std::string &line : lines) {
            // Line ends must be stripped before a line is delivered. Exactly two lines must end
            // with the unique names, which holds for LIST's long form with the name last and for
            // bare NLST lines.
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            if (line.ends_with(a) || line.ends_with(b))
                ++found;
        }
        EXPECT_EQ(found, 2);
    }
}

// A fatal ASSERT inside a void helper returns only from the helper, so the calling test continues
// after a failed open.
void WriteLocal(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each size is uploaded with TransmitAsync, the server's copy is compared on disk, and the file is
// then downloaded into "down" and compared again. The server path is registered before the upload,
// so TearDown removes it even if an assertion ends the test early.
TEST_P(FtpPeerDownloadTest, UploadThenDownloadKeepsTheBytes)
{
    for (const int size : {0, 1, 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Pattern(size, 3);
        WriteLocal(LocalPath("up"), bytes);
        const std::string name = Unique("put" + std::to_string(size));
        // Registers the path for TearDown without writing anything: this test creates the file by
        // uploading it.
        serverFiles_.push_back(
            QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name)));
        auto owned = MakeClient();
        PeerClient &pc = *owned;
        pc.client.SetHostFileName(name);
        pc.client.SetLocalFileName(LocalPath("up").toStdString());
        ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.TransmitAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        EXPECT_EQ(pc.client.DataBytes(), size);
        EXPECT_EQ(Sha256(ReadAll(serverFiles_.back())), Sha256(bytes));

        auto ownedBack = MakeClient();
        PeerClient &back = *ownedBack;
        back.client.SetHostFileName(name);
        back.client.SetLocalFileName(LocalPath("down").toStdString());
        ASSERT_EQ(back.Run([](TCustomFtpCli &x) { x.ReceiveAsync(); }), 0)
            << back.client.ErrorMessage() << Shown(back.rec);
        EXPECT_EQ(Sha256(ReadAll(LocalPath("down"))), Sha256(bytes));
    }
}

// Appends 70000 bytes and then 5 bytes to a name that does not exist yet. The first append creates
// the file, and the second must extend it, so the server file must equal first + second.
TEST_P(FtpPeerDownloadTest, AppendTwiceAddsBothParts)
{
    const std::string name = Unique("appe");
    const QString server =
        QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name));
    serverFiles_.push_back(server);
    const QByteArray first = Pattern(70000, 1);
    const QByteArray second = Pattern(5, 2);
    for (const QByteArray &part : {first, second}) {
        // The same local "part" is overwritten each round before it is sent.
        WriteLocal(LocalPath("part"), part);
        auto owned = MakeClient();
        PeerClient &pc = *owned;
        pc.client.SetHostFileName(name);
        pc.client.SetLocalFileName(LocalPath("part").toStdString());
        ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.AppendFileAsync(); }), 0)
            << pc.client.ErrorMessage() << Shown(pc.rec);
    }
    EXPECT_EQ(Sha256(ReadAll(server)), Sha256(first + second));
}

// A file uploaded in one session must appear as its own line in a later NLST listing from another
// session.
TEST_P(FtpPeerDownloadTest, ListingNamesUploadedFiles)
{
    const std::string name = Unique("uplisted");
    serverFiles_.push_back(
        QDir(QString::fromStdString(PeerValue(GetParam().rootKey))).filePath(QString::fromStdString(name)));
    WriteLocal(LocalPath("up"), "x");
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(LocalPath("up").toStdString());
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.TransmitAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    auto ownedList = MakeClient();
    PeerClient &list = *ownedList;
    list.client.SetLocalFileName(LocalPath("listing").toStdString());
    ASSERT_EQ(list.Run([](TCustomFtpCli &x) { x.ListAsync(); }), 0) << list.client.ErrorMessage();
    // Splitting on '\n' leaves the '\r' at the end of each line, so the expected entry is the name
    // plus "\r". This also requires the listing file to keep CRLF line ends.
    EXPECT_TRUE(ReadAll(LocalPath("listing")).split('\n').contains(QByteArray(name.c_str()) + "\r"))
        << ReadAll(LocalPath("listing")).toStdString();
}

// The server already holds the first 1000 bytes. With ResumeAt set to 1000, RestartPutAsync must
// send only 200000 - 1000 = 199000 bytes. The server file must end up equal to the whole, and
// ResumeAt must be reset to 0.
TEST_P(FtpPeerDownloadTest, ResumedUploadSendsFromTheOffset)
{
    const QByteArray whole = Pattern(200000, 5);
    const std::string name = Unique("restput");
    // PutServerFile registers the path, so TearDown removes it.
    const QString server = PutServerFile(name, whole.left(1000));
    WriteLocal(LocalPath("whole"), whole);
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(LocalPath("whole").toStdString());
    pc.client.SetResumeAt(1000);
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.RestartPutAsync(); }), 0) << pc.client.ErrorMessage() << Shown(pc.rec);
    EXPECT_EQ(pc.client.DataBytes(), whole.size() - 1000);
    EXPECT_EQ(pc.client.ResumeAt(), 0);
    EXPECT_EQ(Sha256(ReadAll(server)), Sha256(whole));
}

// A server that does not allow REST before STOR refuses the upload after the
// 350; the file on the server stays as it was.
TEST(FtpPeerUpload, ResumedUploadRefusedWhereTheServerForbidsIt)
{
    // This test is not parameterized. It uses proftpd's plain port and root, while the
    // parameterized proftpd cases use the RESTART port and root.
    REQUIRE_PEER("FTP_PROFTPD_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QByteArray whole = Pattern(5000, 3);
    const std::string name = UniquePeerName("norestart");
    // No fixture tracks this path, so the test removes the file itself at the end.
    const QString server = QDir(QString::fromStdString(PeerValue("FTP_PROFTPD_ROOT"))).filePath(name.c_str());
    {
        QFile f(server);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(1000));
    }
    // Opens the file to the server's account, as PutServerFile does.
    QFile::setPermissions(server, QFile::permissions(server) | QFileDevice::ReadOther | QFileDevice::WriteOther);
    WriteLocal(local.filePath("whole"), whole);
    PeerClient pc("FTP_PROFTPD_PORT", PeerValue("FTP_PROFTPD_USER"), PeerValue("FTP_PROFTPD_PASS"));
    pc.client.SetPassive(true);
    pc.client.SetHostFileName(name);
    pc.client.SetLocalFileName(local.filePath("whole").toStdString());
    pc.client.SetResumeAt(1000);
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.RestartPutAsync(); }), 451) << Shown(pc.rec);
    EXPECT_EQ(ReadAll(server), whole.left(1000));
    QFile::remove(server);
}

// MLSD is run in a session prepared by hand: connect, then CWD when the case has a host folder,
// then MLSD. Servers that support it must list the file as a facts line whose name follows "; ".
TEST_P(FtpPeerDownloadTest, MachineListingWhereTheServerHasIt)
{
    const std::string name = Unique("mlsd");
    PutServerFile(name, "abc");
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    pc.client.SetLocalFileName(LocalPath("facts").toStdString());
    // The session stays open across the following Run calls, so MlsdAsync lists the folder
    // selected here.
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0) << pc.client.ErrorMessage();
    // Only cases with a writable folder change into it, which puts the listing in the folder where
    // PutServerFile wrote.
    if (!pc.client.HostDirName().empty()) {
        ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.CwdAsync(); }), 0) << pc.client.ErrorMessage();
    }
    const int code = pc.Run([](TCustomFtpCli &x) { x.MlsdAsync(); });
    if (GetParam().hasMlsd) {
        ASSERT_EQ(code, 0) << pc.client.ErrorMessage() << Shown(pc.rec);
        EXPECT_TRUE(ReadAll(LocalPath("facts")).contains(("; " + name).c_str()))
            << ReadAll(LocalPath("facts")).toStdString();
    } else {
        EXPECT_GE(code, 500) << Shown(pc.rec);  // vsftpd has no MLSD
        EXPECT_EQ(LocalNames(), QStringList{}); // no file, not even a temporary one
    }
}

// Uploading a local file that does not exist must fail with 426 and an error message that names
// the exact local path.
TEST_P(FtpPeerDownloadTest, MissingLocalFileFailsTheUploadWith426)
{
    auto owned = MakeClient();
    PeerClient &pc = *owned;
    pc.client.SetHostFileName(Unique("never"));
    pc.client.SetLocalFileName(LocalPath("absent").toStdString());
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.TransmitAsync(); }), 426);
    EXPECT_EQ(pc.client.ErrorMessage(), "426 Unable to open local file " + LocalPath("absent").toStdString());
}

// Each server runs twice, passive and active. proftpd uses its RESTART port and root here, unlike
// ResumedUploadRefusedWhereTheServerForbidsIt. The lambda turns each case's name field into the
// test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Peers, FtpPeerDownloadTest,
    ::testing::Values(
        DownloadPeer{"pyftpdlib", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT", true, true},
        DownloadPeer{"vsftpd", "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",
                     "FTP_VSFTPD_ROOT", false, true},
        DownloadPeer{"pureftpd", "FTP_PURE_PORT", "FTP_PURE_USER", "FTP_PURE_PASS", "", "FTP_PURE_ROOT", true, true},
        DownloadPeer{"pyftpdlib_active", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT", true, false},
        DownloadPeer{"vsftpd_active", "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER", "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",
                     "FTP_VSFTPD_ROOT", false, false},
        DownloadPeer{"pureftpd_active", "FTP_PURE_PORT", "FTP_PURE_USER", "FTP_PURE_PASS", "", "FTP_PURE_ROOT", true,
                     false},
        DownloadPeer{"proftpd", "FTP_PROFTPD_RESTART_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS", "",
                     "FTP_PROFTPD_RESTART_ROOT", true, true},
        DownloadPeer{"proftpd_active", "FTP_PROFTPD_RESTART_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS", "",
                     "FTP_PROFTPD_RESTART_ROOT", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrun::test
