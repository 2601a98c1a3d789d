// Step sequences as data: the recipe, what the server answers and the
// lines that must go out on the wire.
#include "ftp_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace kestrun::test {
namespace {

// Stands in for the data layer: the Port and transfer steps become plain
// commands, so the sequencer's rules can be checked on the control line.
class FakeDataClient : public TFtpClient
{
public:
    using TFtpClient::TFtpClient;
    std::int64_t resumeAtTransfer = -99;

protected:
    void OpenDataPort() override { ExecAsync(TFtpRequest::ftpPortAsync, "PORT 127,0,0,1,4,1", {200, 227}); }
    void RetrCommand() override
    {
        resumeAtTransfer = ResumeAt();
        ExecAsync(TFtpRequest::ftpGetAsync, "RETR " + HostFileName(), {226, 250});
    }
    void StorCommand() override
    {
        resumeAtTransfer = ResumeAt();
        ExecAsync(TFtpRequest::ftpPutAsync, "STOR " + HostFileName(), {226, 250});
    }
};

std::unique_ptr<TFtpClient> MakeFakeData(std::unique_ptr<ControlTransport> t)
{
    return std::make_unique<FakeDataClient>(std::move(t));
}

struct RecipeCase
{
    const char *name;
    std::function<void(TCustomFtpCli &)> start;
    std::vector<std::string> replies; // banner first when the recipe opens
    std::vector<std::string> wire;
    TFtpRequest kind;
    int code;
    std::string lastResponse = {}; // empty: not checked
    bool connectedFirst = false;
};

// Test names show the case, not its bytes.
void PrintTo(const RecipeCase &c, std::ostream *os) { *os << c.name; }

const std::vector<RecipeCase> &RecipeCases()
{
    static const std::vector<RecipeCase> cases = {
        {"LoginWithPassword",
         [](TCustomFtpCli &c) { c.ConnectAsync(); },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n"},
         {"USER user", "PASS secret"},
         TFtpRequest::ftpConnectAsync,
         0,
         "230 in"},
        {"UserAloneLogsIn",
         [](TCustomFtpCli &c) { c.ConnectAsync(); },
         {"220 hi\r\n", "230 in\r\n"},
         {"USER user"},
         TFtpRequest::ftpConnectAsync,
         0},
        {"AccountOnlyAfter332",
         [](TCustomFtpCli &c) {
             c.SetAccount("acc");
             c.ConnectAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "332 account?\r\n", "230 in\r\n"},
         {"USER user", "PASS secret", "ACCT acc"},
         TFtpRequest::ftpConnectAsync,
         0},
        {"NoAccountAfter230",
         [](TCustomFtpCli &c) {
             c.SetAccount("acc");
             c.ConnectAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n"},
         {"USER user", "PASS secret"},
         TFtpRequest::ftpConnectAsync,
         0},
        {"NoAccountAfterUser230",
         [](TCustomFtpCli &c) {
             c.SetAccount("acc");
             c.ConnectAsync();
         },
         {"220 hi\r\n", "230 in\r\n"},
         {"USER user"},
         TFtpRequest::ftpConnectAsync,
         0},
        {"RefusedUserEndsLogin",
         [](TCustomFtpCli &c) { c.ConnectAsync(); },
         {"220 hi\r\n", "530 no\r\n"},
         {"USER user"},
         TFtpRequest::ftpConnectAsync,
         530,
         "530 no"},
        {"SystemReportsSystNotQuit",
         [](TCustomFtpCli &c) { c.SystemAsync(); },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "215 UNIX Type: L8\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "SYST", "QUIT"},
         TFtpRequest::ftpSystemAsync,
         0,
         "215 UNIX Type: L8"},
        {"NoCwdWithoutFolder",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("new");
             c.MkdirAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "257 \"/new\" created\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "MKD new", "QUIT"},
         TFtpRequest::ftpMkdirAsync,
         0},
        {"CwdWithFolder",
         [](TCustomFtpCli &c) {
             c.SetHostDirName("/pub");
             c.SetHostFileName("old");
             c.RmdirAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "250 ok\r\n", "250 removed\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "CWD /pub", "RMD old", "QUIT"},
         TFtpRequest::ftpRmdirAsync,
         0,
         "250 removed"},
        {"RefusedTypeEndsWithoutQuit",
         [](TCustomFtpCli &c) {
             c.SetHostDirName("/pub");
             c.SetHostFileName("f");
             c.ReceiveAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "250 ok\r\n", "504 no such type\r\n"},
         {"USER user", "PASS secret", "CWD /pub", "TYPE I"},
         TFtpRequest::ftpReceiveAsync,
         504,
         "504 no such type"},
        {"TransferReports226Not221",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("f");
             c.SetLocalFileName("/nonexistent/f");
             c.ReceiveAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "200 type\r\n", "200 port\r\n", "226 Transfer complete\r\n",
          "221 bye\r\n"},
         {"USER user", "PASS secret", "TYPE I", "PORT 127,0,0,1,4,1", "RETR f", "QUIT"},
         TFtpRequest::ftpReceiveAsync,
         0,
         "226 Transfer complete"},
        {"RenameBothSteps",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("a");
             c.SetLocalFileName("b");
             c.RenameAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "350 ready\r\n", "250 renamed\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "RNFR a", "RNTO b", "QUIT"},
         TFtpRequest::ftpRenameAsync,
         0,
         "250 renamed"},
        {"RefusedRnfrStops",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("a");
             c.SetLocalFileName("b");
             c.RenAsync();
         },
         {"550 no such file\r\n"},
         {"RNFR a"},
         TFtpRequest::ftpRenAsync,
         550,
         "550 no such file",
         true},
        {"QuoteSentUnchanged",
         [](TCustomFtpCli &c) {
             c.SetLocalFileName("SITE CHMOD 644 f");
             c.DoQuoteAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "200 done\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "SITE CHMOD 644 f", "QUIT"},
         TFtpRequest::ftpDoQuoteAsync,
         0},
        {"FileSize",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("big");
             c.FileSizeAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "213 5000000000\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "SIZE big", "QUIT"},
         TFtpRequest::ftpFileSizeAsync,
         0,
         "213 5000000000"},
        {"DeleteFile",
         [](TCustomFtpCli &c) {
             c.SetHostFileName("gone");
             c.DeleteAsync();
         },
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "250 deleted\r\n", "221 bye\r\n"},
         {"USER user", "PASS secret", "DELE gone", "QUIT"},
         TFtpRequest::ftpDeleteAsync,
         0},
        {"EmptyUserEndsWith500",
         [](TCustomFtpCli &c) { c.SetUserName(""), c.ConnectAsync(); },
         {"220 hi\r\n"},
         {},
         TFtpRequest::ftpConnectAsync,
         500},
        {"AuthPassedOverWithoutTls",
         [](TCustomFtpCli &c) { c.AuthSslAsync(); },
         {"220 hi\r\n", "221 bye\r\n"},
         {"QUIT"},
         TFtpRequest::ftpAuthSslAsync,
         0},
    };
    return cases;
}

class RecipeTest : public ::testing::TestWithParam<RecipeCase>
{ };

TEST_P(RecipeTest, WireAndResult)
{
    const RecipeCase &c = GetParam();
    ScriptedClient s(MakeFakeData);
    if (c.connectedFirst)
        s.Open();
    for (const std::string &r : c.replies)
        s.server->replies.push_back(r);
    s.server->sent.clear();
    c.start(*s.client);
    ASSERT_TRUE(s.WaitDone());
    PumpFor(20);
    EXPECT_EQ(s.server->sent, c.wire);
    ASSERT_EQ(s.rec.done.size(), 1u);
    EXPECT_EQ(s.rec.done[0].kind, c.kind);
    EXPECT_EQ(s.rec.done[0].code, c.code);
    EXPECT_EQ(s.client->RequestResult(), c.code);
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
    if (!c.lastResponse.empty()) {
        EXPECT_EQ(s.client->LastResponse(), c.lastResponse);
    }
    if (c.code != 0) {
        EXPECT_FALSE(s.client->ErrorMessage().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecipeTest, ::testing::ValuesIn(RecipeCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// REST resumes a download only when the server answered 350.
struct RestCase
{
    const char *name;
    int localSize; // -1: no local file
    std::string restReply;
    std::vector<std::string> wire;
    std::int64_t resumeAt;
};

// Test names show the case, not its bytes.
void PrintTo(const RestCase &c, std::ostream *os) { *os << c.name; }

class RestTest : public ::testing::TestWithParam<RestCase>
{ };

TEST_P(RestTest, ResumePosition)
{
    const RestCase &c = GetParam();
    QTemporaryDir dir;
    const std::string local = dir.filePath("local.bin").toStdString();
    if (c.localSize >= 0) {
        QFile f(QString::fromStdString(local));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(c.localSize, 'x'));
    }
    ScriptedClient s(MakeFakeData);
    s.Open();
    s.server->replies = {"200 port\r\n"};
    if (!c.restReply.empty())
        s.server->replies.push_back(c.restReply);
    s.server->replies.push_back("226 done\r\n");
    s.client->SetHostFileName("remote.bin");
    s.client->SetLocalFileName(local);
    s.client->RestGetAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 0);
    EXPECT_EQ(s.server->sent, c.wire);
    EXPECT_EQ(static_cast<FakeDataClient &>(*s.client).resumeAtTransfer, c.resumeAt);
}

INSTANTIATE_TEST_SUITE_P(
    Rest, RestTest,
    ::testing::Values(
        RestCase{
            "Answered350", 1000, "350 restarting\r\n", {"PORT 127,0,0,1,4,1", "REST 1000", "RETR remote.bin"}, 1000},
        RestCase{"AnsweredOther", 1000, "200 whatever\r\n", {"PORT 127,0,0,1,4,1", "REST 1000", "RETR remote.bin"}, 0},
        RestCase{"NoLocalFile", -1, "", {"PORT 127,0,0,1,4,1", "RETR remote.bin"}, 0},
        RestCase{"EmptyLocalFile", 0, "", {"PORT 127,0,0,1,4,1", "RETR remote.bin"}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FtpAbort, LargerRequestEndsWith426)
{
    ScriptedClient s;
    s.server->replies = {"220 hi\r\n", "331 pw\r\n", "230 in\r\n"}; // SYST is never answered
    s.client->SystemAsync();
    ASSERT_TRUE(PumpUntil([&] { return s.server->sent.size() == 3; }));
    s.client->AbortAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].kind, TFtpRequest::ftpSystemAsync);
    EXPECT_EQ(s.rec.done[0].code, 426);
    EXPECT_EQ(s.client->RequestResult(), 426);
    EXPECT_EQ(s.client->ErrorMessage(), "426 Operation aborted.");
    EXPECT_FALSE(s.client->Connected());
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

TEST(FtpAbort, SingleCommandFailsInsteadOfReportingLastSuccess)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"257 \"/\" is current\r\n"};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    s.rec.done.clear();
    s.client->PwdAsync(); // no reply this time
    PumpFor(20);
    s.client->AbortAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 426);
    EXPECT_EQ(s.client->RequestResult(), 426);
}

TEST(FtpAbort, DuringConnectEndsTheRequest)
{
    ScriptedClient s; // no banner ever comes
    s.client->ConnectAsync();
    PumpFor(20);
    s.client->AbortAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 426);
    PumpFor(20);
    EXPECT_EQ(s.rec.done.size(), 1u);
}

TEST(FtpAbort, IdleAbortReportsNothing)
{
    ScriptedClient s;
    s.Open();
    s.client->AbortAsync();
    PumpFor(30);
    EXPECT_TRUE(s.rec.done.empty());
    EXPECT_FALSE(s.client->Connected());
}

TEST(FtpRequests, OpenWhileConnectedSendsNothing)
{
    ScriptedClient s;
    s.Open();
    EXPECT_THROW(s.client->ConnectAsync(), FtpException);
    EXPECT_TRUE(s.server->sent.empty());
}

TEST(FtpRequests, DataStepWithoutDataLayerEndsWith500)
{
    ScriptedClient s;
    s.Open();
    s.client->SetLocalFileName("x");
    s.client->GetAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_FALSE(s.client->ErrorMessage().empty());
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

} // namespace
} // namespace kestrun::test
