// The end of a download: the final reply and the close of the data
// connection may come in either order, and a local failure wins over a 226.
// The control connection is scripted; the data connection is a real socket
// on 127.0.0.1.
#include "file_size_limit.h"
#include "ftp_test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>

#include <sys/resource.h>

namespace kestrun::test {
namespace {

using kestrun::testing::TFileSizeLimit;

// One way a download can end: the order of the 226 and the data close, whether progress stops it,
// and whether local writes fail, together with the code and file content expected.
struct CompletionCase
{
    const char *name;
    bool replyFirst;        // 226 before the data connection closes
    bool abortFromProgress; // the progress handler stops the transfer
    int code;               // what the request ends with
    bool targetWritten;     // the local file holds the data afterwards
    // When set, a file size limit of 100000 bytes is held around the transfer, half of the 200000
    // bytes sent.
    bool diskFull = false;  // local writes stop after 100000 bytes
};

void PrintTo(const CompletionCase &c, std::ostream *os) { *os << c.name; }

class FtpDataCompletionTest : public ::testing::TestWithParam<CompletionCase>
{ };

TEST_P(FtpDataCompletionTest, EndsOnBothReplyAndClose)
{
    const CompletionCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("target");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost, 0));
    const int port = data.serverPort();

    ScriptedClient s;
    s.Open();
    s.client->SetPassive(true);
    s.client->SetHostFileName("f");
    s.client->SetLocalFileName(target.toStdString());
    if (c.abortFromProgress)
        s.client->OnProgress = [](TCustomFtpCli &, std::int64_t, bool &abort) { abort = true; };
    // The PASV reply carries the listener port as two numbers, high and low: port 40000 gives
    // 156,64, since 156*256+64 is 40000.
    s.server->replies = {"227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ")\r\n",
                         "150 go\r\n"};
    std::optional<TFileSizeLimit> limit;
    if (c.diskFull)
        limit.emplace(100000);
    s.client->GetAsync();
    ASSERT_TRUE(PumpUntil([&] { return data.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(data.nextPendingConnection());
    // RETR is the second line the server sees, sent once the data connection stands.
    ASSERT_TRUE(PumpUntil([&] { return s.server->sent.size() == 2; }));
    EXPECT_EQ(s.server->sent[1], "RETR f");
    peer->write(std::string(200000, 'd').c_str(), 200000);
    ASSERT_TRUE(peer->waitForBytesWritten(3000) || peer->bytesToWrite() == 0);
    PumpFor(100);
    if (c.replyFirst) {
        s.server->Deliver("226 done\r\n");
        PumpFor(100);
        // A stopped or failed transfer closed the data connection itself already.
        EXPECT_EQ(s.rec.done.empty(), !c.abortFromProgress && !c.diskFull) << "ended before the data connection closed";
        peer->disconnectFromHost();
    } else {
        // In close-first order the request must still wait for the 226 before it ends.
        peer->disconnectFromHost();
        PumpFor(200);
        EXPECT_TRUE(s.rec.done.empty()) << "ended before the final reply";
        s.server->Deliver("226 done\r\n");
    }
    ASSERT_TRUE(s.WaitDone());
    PumpFor(50);
    // The size limit ends only after the client is done, so it covers the whole transfer.
    limit.reset();
    ASSERT_EQ(s.rec.done.size(), 1u);
    EXPECT_EQ(s.rec.done[0].code, c.code) << s.client->ErrorMessage();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), c.targetWritten ? std::string(200000, 'd') : std::string("old"));
    // Only "target" remains: no partial or temporary file is left beside it, hidden or not.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
    int statistics = 0;
    for (const std::string &line : s.rec.display)
        statistics += line.find("bytes received/sent in") != std::string::npos;
    // The bytes summary line appears exactly once after a successful transfer and never after a
    // failed one.
    EXPECT_EQ(statistics, c.code == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, FtpDataCompletionTest,
                         ::testing::Values(CompletionCase{"ReplyThenClose", true, false, 0, true},
                                           CompletionCase{"CloseThenReply", false, false, 0, true},
                                           CompletionCase{"ProgressStopFailsDespite226", true, true, 500, false},
                                           CompletionCase{"LocalWriteFailsDespite226", true, false, 500, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrun::test

namespace kestrun::test {
namespace {

struct UploadCase
{
    const char *name;
    // The progress handler is counted in every case; it sets abort only for the ProgressStop case.
    bool stopFromProgress;  // the progress handler stops the upload
    bool serverClosesEarly; // the server drops the data connection before the end
    int code;
};

void PrintTo(const UploadCase &c, std::ostream *os) { *os << c.name; }

class FtpUploadEndTest : public ::testing::TestWithParam<UploadCase>
{ };

TEST_P(FtpUploadEndTest, LocalSideDecidesDespite226)
{
    const UploadCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 32 MiB is more than the socket buffers hold, so the upload is still running when the
        // test closes or reads the data connection.
        f.write(QByteArray(32 * 1024 * 1024, 'u')); // more than the socket buffers hold
    }
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost, 0));
    const int port = data.serverPort();
    ScriptedClient s;
    s.Open();
    s.client->SetPassive(true);
    s.client->SetHostFileName("f");
    s.client->SetLocalFileName(source.toStdString());
    int progressCalls = 0;
    s.client->OnProgress = [&](TCustomFtpCli &, std::int64_t, bool &abort) {
        ++progressCalls;
        abort = c.stopFromProgress;
    };
    s.server->replies = {"227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ")\r\n",
                         "150 go\r\n"};
    s.client->PutAsync();
    ASSERT_TRUE(PumpUntil([&] { return data.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(data.nextPendingConnection());
    ASSERT_TRUE(PumpUntil([&] { return s.server->sent.size() == 2; }));
    EXPECT_EQ(s.server->sent[1], "STOR f");
    // abort resets the data connection in the middle of the upload; otherwise the test reads what
    // has arrived so far.
    if (c.serverClosesEarly)
        peer->abort();
    else
        peer->readAll();
    // The server says all is well whatever happened.
    PumpFor(100);
    s.server->Deliver("226 done\r\n");
    ASSERT_TRUE(s.WaitDone(1, 5000));
    EXPECT_EQ(s.rec.done[0].code, c.code) << s.client->ErrorMessage();
    EXPECT_GE(progressCalls, 1);
    // After the failed upload the client is back to ready, so it can take the next request.
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

INSTANTIATE_TEST_SUITE_P(Ends, FtpUploadEndTest,
                         ::testing::Values(UploadCase{"ProgressStop", true, false, 500},
                                           UploadCase{"ServerClosesEarly", false, true, 500}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrun::test

namespace kestrun::test {
namespace {

TEST(FtpDataLoss, ControlLostMidDownloadLeavesTheOldFileAndNoPart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("target");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost, 0));
    const int port = data.serverPort();
    ScriptedClient s;
    s.Open();
    s.client->SetPassive(true);
    s.client->SetHostFileName("f");
    s.client->SetLocalFileName(target.toStdString());
    s.server->replies = {"227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ")\r\n",
                         "150 go\r\n"};
    s.client->GetAsync();
    ASSERT_TRUE(PumpUntil([&] { return data.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(data.nextPendingConnection());
    ASSERT_TRUE(PumpUntil([&] { return s.server->sent.size() == 2; }));
    peer->write(QByteArray(100000, 'p'));
    PumpFor(100);
    // The control connection drops after 100000 bytes have arrived on the data connection; the
    // request must fail, and the target must keep "old" with no partial file beside it.
    s.server->Drop(10054);
    ASSERT_TRUE(s.WaitDone());
    EXPECT_NE(s.rec.done[0].code, 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
}

} // namespace
} // namespace kestrun::test
