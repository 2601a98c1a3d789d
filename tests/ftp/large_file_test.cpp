// A file beyond 4 GiB goes up whole, and a download resumed past the 4 GiB
// mark asks for the right offset and completes the file: sizes, offsets and
// counts are 64-bit all the way. The file is sparse, so it costs little disk
// of its own; the server's copy is real. Skipped in sanitizer builds (too
// slow).
#include "peer_files.h"
#include "peer_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrun::test {
namespace {

TEST(FtpLargeFile, FiveGibibytesUpAndResumedDownPastFourGibibytes)
{
#ifdef KESTRUN_SANITIZED
    GTEST_SKIP() << "moves 10 GiB; run in the release pass";
#endif
    REQUIRE_PEER("FTP_VSFTPD_PORT");
    constexpr qint64 kSize = 5LL << 30;
    constexpr qint64 kResumeAt = (4LL << 30) + (512LL << 20) + 3;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sent = dir.filePath("sent.bin");
    {
        QFile f(sent);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kSize));
        // Marks that only land in the right place when no offset wraps.
        for (const qint64 at : {qint64(0), (4LL << 30) - 2, (4LL << 30) + 1, kResumeAt, kSize - 32}) {
            ASSERT_TRUE(f.seek(at));
            ASSERT_EQ(f.write("mark" + QByteArray::number(at)), 4 + QByteArray::number(at).size());
        }
        f.close();
        ASSERT_EQ(QFileInfo(sent).size(), kSize);
    }
    const QByteArray want = FileSha256(sent);

    PeerClient pc("FTP_VSFTPD_PORT", PeerValue("FTP_VSFTPD_USER"), PeerValue("FTP_VSFTPD_PASS"));
    TFtpClient &c = pc.client;
    c.SetTimeout(60);
    c.SetPassive(true);
    c.SetHostDirName(PeerValue("FTP_VSFTPD_DIR"));
    ASSERT_TRUE(c.Open() && c.User() && c.Pass() && c.Cwd()) << c.ErrorMessage();
    c.SetBinary(true);
    ASSERT_TRUE(c.TypeSet()) << c.ErrorMessage();
    const std::string remote = UniquePeerName("large") + ".bin";
    const QString server = QString::fromStdString(PeerValue("FTP_VSFTPD_ROOT") + "/" + remote);
    c.SetHostFileName(remote);
    c.SetLocalFileName(sent.toStdString());
    ASSERT_TRUE(c.Put()) << c.ErrorMessage();
    EXPECT_EQ(c.DataBytes(), kSize);
    EXPECT_TRUE(c.Size());
    EXPECT_EQ(c.SizeResult(), kSize);

    // The local copy cut half a gigabyte short of its end; the rest comes
    // from the server's copy with REST.
    const QString back = sent;
    ASSERT_TRUE(QFile::resize(back, kResumeAt));
    c.SetLocalFileName(back.toStdString());
    c.SetResumeAt(kResumeAt);
    ASSERT_TRUE(c.RestGet()) << c.ErrorMessage();
    EXPECT_EQ(c.DataBytes(), kSize - kResumeAt);
    EXPECT_TRUE(pc.rec.Shown("> REST " + std::to_string(kResumeAt))) << "REST with the 64-bit offset";
    EXPECT_EQ(FileSha256(back), want);
    EXPECT_TRUE(c.Dele()) << c.ErrorMessage();
    EXPECT_TRUE(c.Quit());
    QFile::remove(server);
}

} // namespace
} // namespace kestrun::test
