// Session transfers against real servers: file times carried across both
// ways, a download sent again after the connection drops mid-transfer, and
// a refused download reported once and never resent.
#include "session_support.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace kestrun;
using namespace kestrun::test;

namespace {

// Modification time in UTC, to set against the UTC times the tests stamp.
QDateTime FileTime(const QString &path) { return QFileInfo(path).lastModified().toUTC(); }

bool StampLocal(const QString &path, const QDateTime &when)
{
    QFile f(path);
    // ReadWrite opens without truncating, so only the time changes; setFileTime works on the open
    // file.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

TEST(SessionTransfers, TimeStampsKeptBothWays)
{
    // vsftpd sets times with MDTM and a time, the others with MFMT.
    const std::tuple<const char *, const char *, const char *> servers[] = {{"FTP_PROFTPD_PORT", "FTP_PROFTPD", ""},
                                                                            {"FTP_PY_PORT", "FTP_PY", ""},
                                                                            {"FTP_VSFTPD_PORT", "FTP_VSFTPD", "pub/"}};
    // Each entry is a port key, the prefix for the _USER, _PASS and _ROOT values, and the folder
    // the file goes into; for the FTP_VSFTPD entry ServerPath gets only the leaf, so its root
    // value names the folder the server sees as "pub".
    for (const auto &[portKey, prefix, folder] : servers) {
        // A peer that is not configured is skipped instead of failing the test.
        if (!PeerMissing(portKey).empty())
            continue;
        SCOPED_TRACE(portKey);
        const std::string p = prefix;
        QTemporaryDir local;
        ASSERT_TRUE(local.isValid());
        Session s(PeerValue(portKey), PeerValue(p + "_USER"), PeerValue(p + "_PASS"));
        s.ftp.SetTransferType(ttBinary);
        ASSERT_TRUE(s.ftp.Connect(false));
        const std::string leaf = UniquePeerName("kept"), name = folder + leaf;
        const QString up = local.filePath("up.bin"), down = local.filePath("down.bin");
        const QByteArray bytes(70000, 'k');
        {
            QFile f(up);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // A fixed UTC time keeps the check apart from the test machine's zone.
        const QDateTime sent(QDate(2019, 11, 2), QTime(3, 4, 5), QTimeZone::utc());
        ASSERT_TRUE(StampLocal(up, sent));

        int started = 0;
        s.ftp.OnStartUpload = [&](TProxyFtpClient &c) {
            ++started;
            // FTransferFileName holds the local name without its folder.
            EXPECT_EQ(c.FTransferFileName, "up.bin");
        };
        s.ftp.Upload(up.toStdString(), name, false, 0);
        EXPECT_EQ(started, 1);
        const QString server = ServerPath((p + "_ROOT").c_str(), leaf);
        EXPECT_EQ(FileTime(server), sent);
        // Both names are cleared once Upload returns.
        EXPECT_EQ(s.ftp.HostFileName(), "");
        EXPECT_EQ(s.ftp.LocalFileName(), "");

        const QDateTime changed(QDate(2022, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
        // The server's copy gets a new time directly on disk, which Download then has to carry to
        // the local file.
        ASSERT_TRUE(StampLocal(server, changed));
        s.ftp.Download(name, down.toStdString(), 0);
        EXPECT_EQ(FileTime(down), changed);
        QFile f(down);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
        // The message after << is only evaluated when the expectation fails, that is when notes
        // has an entry, so front() is then valid.
        EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
        EXPECT_TRUE(s.ftp.FCanMdtmSet);
        QFile::remove(server);
        s.ftp.Disconnect();
    }
}

// The server paces the file, the relay cuts the control connection at the
// first progress: the session logs in again, goes back to its folder and
// fetches the whole file. The server has no time for that name, which
// fails nothing.
TEST(SessionTransfers, DownloadSentAgainAfterTheConnectionDrops)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    CuttableRelay relay(static_cast<quint16>(std::stoi(PeerValue("FTP_FIXTURE_PORT"))));
    Session s(relay.Port(), "trickle", PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(s.ftp.Connect(false));
    bool cut = false;
    // The flag makes the cut happen once: the connection made after it is a new pair, which Cut
    // never touched, so the retry runs through.
    s.ftp.OnProgress = [&](TCustomFtpCli &, std::int64_t, bool &) {
        if (!cut) {
            cut = true;
            relay.Cut();
        }
    };
    const QString target = local.filePath("paced");
    s.ftp.Download("paced.bin", target.toStdString(), 0);
    EXPECT_TRUE(cut);
    // One USER and one RETR before the cut and one of each after it.
    EXPECT_EQ(s.Sent("USER "), 2);
    EXPECT_EQ(s.Sent("RETR "), 2);
    // 800 bytes: the second RETR wrote the whole file.
    EXPECT_EQ(QFileInfo(target).size(), 800);
    EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
    EXPECT_FALSE(s.ftp.FFailed);
    s.ftp.Disconnect();
}

TEST(SessionTransfers, RefusedDownloadReportedOnceAndNotResent)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString target = local.filePath("keep");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(s.ftp.Connect(false));
    // A unique name the server does not have, so RETR is refused.
    s.ftp.Download("missing-" + UniquePeerName("x"), target.toStdString(), 0);
    EXPECT_EQ(s.Sent("RETR "), 1);
    // A refusal is not a lost connection, so the session does not log in again.
    EXPECT_EQ(s.Sent("USER "), 1);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].first, 550);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused download leaves the local file's old content in place.
    EXPECT_EQ(f.readAll(), "old");
    s.ftp.Disconnect();
}

// The same for an upload: the relay cuts the control connection at the
// first progress, and the whole file is stored over a new login.
TEST(SessionTransfers, UploadSentAgainAfterTheConnectionDrops)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString source = local.filePath("big.bin");
    QByteArray bytes(4 * 1024 * 1024, '\0');
    // Each byte is i * 7 + i / 4096, so bytes differ within and across 4096-byte blocks and a
    // block stored twice or out of place changes the hash.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    CuttableRelay relay(static_cast<quint16>(std::stoi(PeerValue("FTP_PY_PORT"))));
    Session s(relay.Port(), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.ftp.SetTransferType(ttBinary);
    ASSERT_TRUE(s.ftp.Connect(false));
    bool cut = false;
    s.ftp.OnProgress = [&](TCustomFtpCli &, std::int64_t, bool &) {
        if (!cut) {
            cut = true;
            relay.Cut();
        }
    };
    const std::string name = UniquePeerName("cutup");
    // Upload still reports success after the cut, having stored the file again.
    EXPECT_TRUE(s.ftp.Upload(source.toStdString(), name, false, 0));
    EXPECT_TRUE(cut);
    EXPECT_EQ(s.Sent("USER "), 2);
    EXPECT_EQ(s.Sent("STOR "), 2);
    QFile stored(ServerPath("FTP_PY_ROOT", name));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(stored.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
    stored.remove();
    s.ftp.Disconnect();
}

// Resumed downloads and uploads and appends go from the right offset; a
// server that forbids REST before STOR refuses the resumed upload, reported.
TEST(SessionTransfers, ResumeAndAppend)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    QByteArray whole(5000, '\0');
    // A period of 23, which divides neither 1000 nor 5000, so data from the wrong offset does not
    // line up.
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>('a' + i % 23);
    auto writeLocal = [&](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        // True only when every byte was written.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto readAll = [](const QString &path) {
        QFile f(path);
        // "<missing>" makes a failed comparison show that the file could not be read.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.ftp.SetTransferType(ttBinary);
    ASSERT_TRUE(s.ftp.Connect(false));

    const std::string name = UniquePeerName("resume");
    const QString server = ServerPath("FTP_PY_ROOT", name);
    WriteServerFile(server, whole);
    ASSERT_TRUE(writeLocal(local.filePath("part"), whole.left(1000)));
    // With 1 as last argument and a 1000-byte local start, the file must end up as all 5000 bytes,
    // so the rest came from offset 1000.
    EXPECT_TRUE(s.ftp.Download(name, local.filePath("part").toStdString(), 1));
    EXPECT_EQ(readAll(local.filePath("part")), whole);

    ASSERT_TRUE(writeLocal(local.filePath("tail"), "-tail-"));
    // Append adds the six bytes after the 5000 on the server.
    s.ftp.Append(local.filePath("tail").toStdString(), name);
    EXPECT_EQ(readAll(server), whole + "-tail-");

    WriteServerFile(server, whole.left(1000));
    ASSERT_TRUE(writeLocal(local.filePath("whole"), whole));
    // The server holds the first 1000 bytes; resuming the upload at 1000 must leave the whole 5000
    // there.
    EXPECT_TRUE(s.ftp.Upload(local.filePath("whole").toStdString(), name, false, 1000));
    EXPECT_EQ(readAll(server), whole);
    // The resume offset is back at 0 after the transfer.
    EXPECT_EQ(s.ftp.ResumeAt(), 0);
    EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
    QFile::remove(server);
    s.ftp.Disconnect();

    // The second part runs only when the FTP_PROFTPD peer is configured.
    if (!PeerMissing("FTP_PROFTPD_PORT").empty())
        return;
    Session p(PeerValue("FTP_PROFTPD_PORT"), PeerValue("FTP_PROFTPD_USER"), PeerValue("FTP_PROFTPD_PASS"));
    ASSERT_TRUE(p.ftp.Connect(false));
    const QString refused = ServerPath("FTP_PROFTPD_ROOT", name);
    WriteServerFile(refused, whole.left(1000));
    // The refusal comes as one note with code 451 and a single STOR, and the server file keeps its
    // 1000 bytes.
    EXPECT_FALSE(p.ftp.Upload(local.filePath("whole").toStdString(), name, false, 1000));
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].first, 451);
    EXPECT_EQ(p.Sent("STOR "), 1);
    EXPECT_EQ(readAll(refused), whole.left(1000));
    QFile::remove(refused);
    p.ftp.Disconnect();
}
