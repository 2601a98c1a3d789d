// The client against a server that misbehaves on purpose
// (tests/peers/ftp_fixture.py): every fault ends in a clear result, never
// a hang or a crash.
#include "peer_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrun::test {
namespace {

// Gives the test the abort a blocking wait uses when its time runs out.
class TimeoutProbe : public TCustomFtpCli
{
public:
    using TCustomFtpCli::AbortRequest;
};

// The fault name goes in as the user name, as the stall test's own SetUserName("stall") against
// the same port does, and the password comes from the peer settings.
PeerClient FaultClient(const std::string &fault)
{
    return PeerClient("FTP_FIXTURE_PORT", fault, PeerValue("FTP_PY_PASS"));
}

// A code of 0 means PWD succeeded. An empty errorPrefix matches any message, since substr(0, 0) is
// empty. dirResult is what DirResult() must hold after the reply.
struct FaultCase
{
    const char *fault;
    int code;                // PWD's end code
    std::string errorPrefix; // ErrorMessage begins with it
    std::string dirResult;
};

// Test names show the case, not its bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.fault; }

class FaultTest : public ::testing::TestWithParam<FaultCase>
{
protected:
    // Each case runs REQUIRE_PEER first, so without the fixture's port no case goes on to connect.
    void SetUp() override { REQUIRE_PEER("FTP_FIXTURE_PORT"); }
};

TEST_P(FaultTest, PwdEndsClearly)
{
    const FaultCase &c = GetParam();
    PeerClient pc = FaultClient(c.fault);
    // ASSERT rather than EXPECT: without a session the PWD checks below would only repeat the
    // connect failure.
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0) << pc.client.ErrorMessage();
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.PwdAsync(); }), c.code);
    // Comparing a prefix lets the fixed text be checked while any tail the client adds after it is
    // ignored; a message shorter than the prefix still fails, because substr then returns the
    // whole shorter string.
    EXPECT_EQ(pc.client.ErrorMessage().substr(0, c.errorPrefix.size()), c.errorPrefix);
    EXPECT_EQ(pc.client.DirResult(), c.dirResult);
    // Whatever the fault, the client must come back to ftpReady and not stay busy on a half-read
    // reply.
    EXPECT_EQ(pc.client.State(), TFtpState::ftpReady);
}

// split, barelf and multibody are replies the client must still read as a plain 257 for "/".
// overlong and drop must end PWD with 500 and leave DirResult empty. The name generator makes each
// fault name the test's suffix.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"split", 0, "", "/"}, FaultCase{"barelf", 0, "", "/"},
                                           FaultCase{"multibody", 0, "", "/"},
                                           FaultCase{"overlong", 500, "500 Reply line longer than 4095 bytes", ""},
                                           FaultCase{"drop", 500, "500 Control connection closed.", ""}),
                         [](const auto &info) { return std::string(info.param.fault); });

TEST(FaultFixture, MultiLineBodyNeverEndsTheReply)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    PeerClient pc = FaultClient("multibody");
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0);
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.PwdAsync(); }), 0);
    // LastResponse must be the closing 257 line, not the body line that also starts with three
    // digits.
    EXPECT_EQ(pc.client.LastResponse(), "257 \"/\" is the current directory.");
    EXPECT_TRUE(pc.rec.Shown("< 100 files"));
    // A SYST that succeeds shows no stray reply line was left queued for the next request.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.SystAsync(); }), 0); // still in step
}

TEST(FaultFixture, Banner421EndsTheLogin)
{
    REQUIRE_PEER("FTP_BANNER421_PORT");
    PeerClient pc("FTP_BANNER421_PORT", "anyone", "x");
    // The 421 banner ends the connect request itself with 421, before any login.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 421);
    EXPECT_EQ(pc.client.ErrorMessage(), "421 Try again later.");
    EXPECT_FALSE(pc.client.Connected());
}

TEST(FaultFixture, Unsolicited421ClosesTheIdleSession)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    PeerClient pc = FaultClient("idle421");
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0);
    // The wait is for the session to close with no request pending, so it pumps on sessionsClosed
    // rather than on a request end.
    ASSERT_TRUE(PumpUntil([&] { return pc.rec.sessionsClosed == 1; }, 5000));
    EXPECT_TRUE(pc.rec.Shown("< 421 Timeout."));
    EXPECT_EQ(pc.rec.done.size(), 1u); // the 421 ended no request
    EXPECT_FALSE(pc.client.Connected());
    // Once the 421 has closed the session, a new request throws at once instead of being queued.
    EXPECT_THROW(pc.client.PwdAsync(), FtpException);
}

TEST(FaultFixture, StalledReplyEndsWithTimeout)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    TimeoutProbe client;
    ClientRecorder rec;
    rec.Attach(client);
    client.SetHostName("127.0.0.1");
    client.SetPort(PeerValue("FTP_FIXTURE_PORT"));
    client.SetUserName("stall");
    client.SetPassWord(PeerValue("FTP_PY_PASS"));
    // One second keeps the wait below short; Timeout() is read back in seconds and turned into
    // milliseconds.
    client.SetTimeout(1);
    client.ConnectAsync();
    ASSERT_TRUE(PumpUntil([&] { return !rec.done.empty(); }, 10000));
    rec.done.clear();
    client.PwdAsync();
    // For a whole timeout period the stalled PWD must stay open; the client does not end it on its
    // own here.
    EXPECT_FALSE(PumpUntil([&] { return !rec.done.empty(); }, client.Timeout() * 1000));
    // AbortRequest, exposed by TimeoutProbe, is called here the way a blocking wait calls it when
    // its time runs out.
    client.AbortRequest("426 Timeout");
    ASSERT_TRUE(PumpUntil([&] { return !rec.done.empty(); }, 2000));
    EXPECT_EQ(rec.done[0].code, 426);
    EXPECT_EQ(client.RequestResult(), 426);
    EXPECT_EQ(client.ErrorMessage(), "426 Timeout");
    EXPECT_FALSE(client.Connected());
}

TEST(FaultFixture, LineBreakInAFileNameSendsNothing)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    PeerClient pc("FTP_FIXTURE_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0);
    pc.client.SetHostFileName("nothing\r\nRMD victim");
    // The line break is refused before anything is sent, so no RMD can reach the server.
    EXPECT_THROW(pc.client.DeleAsync(), FtpException);
    pc.client.SetHostDirName("victim");
    // A CWD that succeeds, together with the folder still being on disk, shows the embedded RMD
    // never ran.
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.CwdAsync(); }), 0); // the server is in step and the folder is there
    EXPECT_TRUE(QDir(QString::fromStdString(PeerValue("FTP_FIXTURE_ROOT") + "/victim")).exists());
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.QuitAsync(); }), 0);
}

// A 227 reply without six numbers ends the download with a clear text; no
// data connection is tried and the local file is not touched.
TEST(FaultFixture, GarbledPasvReplyEndsTheDownloadClearly)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    QTemporaryDir local;
    const QString target = local.filePath("kept.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    PeerClient pc = FaultClient("pasv5");
    // Passive mode makes the client send PASV and parse the 227 reply.
    pc.client.SetPassive(true);
    ASSERT_EQ(pc.Run([](TCustomFtpCli &x) { x.ConnectAsync(); }), 0) << pc.client.ErrorMessage();
    pc.client.SetHostFileName("anything.txt");
    pc.client.SetLocalFileName(target.toStdString());
    EXPECT_EQ(pc.Run([](TCustomFtpCli &x) { x.GetAsync(); }), 500);
    EXPECT_EQ(pc.client.ErrorMessage(),
              "PASV reply without six numbers of 0 to 255 in parentheses: "
              "227 Entering Passive Mode (127,0,0,1,200).");
    EXPECT_FALSE(pc.rec.Shown("> RETR anything.txt"));
    // Listing only kept.txt also shows that no part file was left beside it.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{"kept.txt"});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

} // namespace
} // namespace kestrun::test
