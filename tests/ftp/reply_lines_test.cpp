// How the control stream becomes replies: framing, line ends, odd bytes,
// unsolicited and overlong lines.
#include "ftp/reply_lines.h"
#include "ftp_test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

namespace kestrun::test {
namespace {

struct FramingCase
{
    const char *name;
    std::string reply; // the server's whole answer to PWD
    bool splitEveryByte;
    int code;              // the request's end code
    std::string finalLine; // LastResponse afterwards
};

// Test names show the case, not its bytes.
void PrintTo(const FramingCase &c, std::ostream *os) { *os << c.name; }

class ReplyFramingTest : public ::testing::TestWithParam<FramingCase>
{ };

TEST_P(ReplyFramingTest, OneReplyPerCommand)
{
    const FramingCase &c = GetParam();
    ScriptedClient s;
    s.Open();
    s.server->splitEveryByte = c.splitEveryByte;
    s.server->replies = {c.reply};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    PumpFor(20);
    ASSERT_EQ(s.rec.done.size(), 1u);
    EXPECT_EQ(s.rec.done[0].code, c.code);
    EXPECT_EQ(s.client->LastResponse(), c.finalLine);
}

const std::string kMultiLine = "257-first\r\n100 files\r\n257-still going\r\n 257 indented\r\n257 \"/home\" done\r\n";

INSTANTIATE_TEST_SUITE_P(
    Framing, ReplyFramingTest,
    ::testing::Values(
        FramingCase{"SingleLine", "257 \"/\" is current\r\n", false, 0, "257 \"/\" is current"},
        FramingCase{"BodyLinesNeverEnd", kMultiLine, false, 0, "257 \"/home\" done"},
        FramingCase{"SplitAtEveryByte", kMultiLine, true, 0, "257 \"/home\" done"},
        FramingCase{"BareLf", "257-a\n100 x\n257 \"/lf\" ok\n", false, 0, "257 \"/lf\" ok"},
        FramingCase{"NulBytesDropped", std::string("257 \"/n\0ul\" ok\r\n", 16), false, 0, "257 \"/nul\" ok"},
        FramingCase{"OtherCodeInsideBody", "257-a\r\n500 not the end\r\n257 end\r\n", false, 0, "257 end"},
        FramingCase{"Refused", "550 no\r\n", false, 550, "550 no"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyLines, MultiLineAcceptedOnceOnItsLastLine)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"230-Welcome\r\n230-Rules\r\n230 Logged in\r\n"};
    s.client->PassAsync();
    ASSERT_TRUE(s.WaitDone());
    PumpFor(20);
    EXPECT_EQ(s.rec.done.size(), 1u);
    EXPECT_EQ(s.rec.done[0].code, 0);
    EXPECT_TRUE(s.rec.Shown("< 230-Welcome"));
    EXPECT_TRUE(s.rec.Shown("< 230-Rules"));
    EXPECT_TRUE(s.rec.Shown("< 230 Logged in"));
    EXPECT_EQ(s.client->ReplyText(), "230-Welcome\r\n230-Rules\r\n230 Logged in\r\n");
}

TEST(ReplyLines, WithoutAcceptLfBareLinesWaitForCrLf)
{
    ScriptedClient s;
    s.client->SetOptions(0);
    s.Open();
    s.server->replies = {"257 \"/a\" x\n"};
    s.client->PwdAsync();
    EXPECT_FALSE(s.WaitDone(1, 100));
    s.server->Deliver("\r\n");
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.client->LastResponse(), "257 \"/a\" x"); // line ends dropped
}

TEST(ReplyLines, OverlongLineFailsTheRequestAndCloses)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"257 " + std::string(5000, 'x')}; // no line end at all
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_EQ(s.client->ErrorMessage(), "500 Reply line longer than 4095 bytes");
    EXPECT_FALSE(s.client->Connected());
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

TEST(ReplyLines, IdleReplyIsNeverTakenForTheNextCommand)
{
    ScriptedClient s;
    s.Open();
    s.server->Deliver("200 stray\r\n");
    PumpFor(20);
    EXPECT_TRUE(s.rec.Shown("< 200 stray"));
    s.server->replies = {"257 \"/\" ok\r\n"};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.client->LastResponse(), "257 \"/\" ok");
    EXPECT_EQ(s.client->DirResult(), "/");
}

TEST(ReplyLines, IdleTimeout421ClosesTheSessionCleanly)
{
    ScriptedClient s;
    s.Open();
    s.server->Deliver("421 Timeout.\r\n");
    PumpFor(20);
    EXPECT_TRUE(s.rec.done.empty());
    EXPECT_FALSE(s.client->Connected());
    EXPECT_EQ(s.rec.sessionsClosed, 1);
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
    EXPECT_THROW(s.client->PwdAsync(), FtpException);
    EXPECT_TRUE(s.server->sent.empty());
}

TEST(ReplyLines, Reply421ToACommandEndsItAndCloses)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"421 Going down\r\n"};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 421);
    EXPECT_FALSE(s.client->Connected());
}

TEST(ReplyLines, Banner421EndsTheOpenWithItsLine)
{
    ScriptedClient s;
    s.server->replies = {"421-Too many\r\n421 Try later\r\n"};
    s.client->ConnectAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].kind, TFtpRequest::ftpConnectAsync);
    EXPECT_EQ(s.rec.done[0].code, 421);
    EXPECT_EQ(s.client->ErrorMessage(), "421 Try later");
    EXPECT_FALSE(s.client->Connected());
    EXPECT_TRUE(s.server->sent.empty());
}

TEST(ReplyLines, BannerEndsAtFirst220WithBlank)
{
    ScriptedClient s;
    s.server->replies = {"220-Hello\r\n220-More\r\n220 Ready\r\n"};
    s.client->OpenAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 0);
    EXPECT_EQ(s.rec.done[0].kind, TFtpRequest::ftpOpenAsync);
    EXPECT_TRUE(s.client->Connected());
}

TEST(ReplyLines, DroppedConnectionFailsTheWaitingRequest)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"<drop>"};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_EQ(s.client->ErrorMessage(), "500 Control connection closed.");
}

TEST(ReplyLines, ResetConnectionNamesTheWinsockError)
{
    ScriptedClient s;
    s.Open();
    s.client->PwdAsync();
    PumpFor(10);
    s.server->Drop(10054);
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_EQ(s.client->ErrorMessage(),
              "500 Control connection closed. Connection reset by peer (Winsock error #10054)");
}

TEST(ReplyLines, ExceptionInAHandlerEndsTheRequestNotTheProgram)
{
    ScriptedClient s;
    s.Open();
    s.client->OnResponse = [](TCustomFtpCli &) { throw std::runtime_error("handler broke"); };
    s.server->replies = {"257 \"/\"\r\n"};
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_EQ(s.client->ErrorMessage(), "handler broke");
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

TEST(ReplyLines, ConnectFailureCarriesWinsockNumber)
{
    ScriptedClient s;
    s.server->connectError = 10061;
    s.client->OpenAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_EQ(s.client->StatusCode(), 500);
    EXPECT_EQ(s.client->ErrorMessage(), "500 Connection refused (Winsock error #10061)");
}

// Test access to the AUTH step, which only the TLS layer runs.
class AuthProbeClient : public TFtpClient
{
public:
    using TCustomFtpCli::StartAuthCommand;
    using TFtpClient::TFtpClient;
};

std::unique_ptr<TFtpClient> MakeAuthProbe(std::unique_ptr<ControlTransport> t)
{
    return std::make_unique<AuthProbeClient>(std::move(t));
}

TEST(ReplyLines, PlainTextAfter234IsDropped)
{
    ScriptedClient s(MakeAuthProbe);
    s.server->tlsAvailable = true;
    s.Open();
    s.server->replies = {"234 AUTH ok\r\n500 injected\r\n"};
    static_cast<AuthProbeClient &>(*s.client).StartAuthCommand();
    PumpFor(50);
    EXPECT_TRUE(s.server->tlsStarted);
    EXPECT_EQ(s.client->LastResponse(), "234 AUTH ok");
    EXPECT_FALSE(s.rec.Shown("< 500 injected"));
}

TEST(ReplyLines, AuthWithoutTlsEndsWith535)
{
    ScriptedClient s(MakeAuthProbe);
    s.Open();
    s.server->replies = {"234 AUTH ok\r\n"};
    static_cast<AuthProbeClient &>(*s.client).StartAuthCommand();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 535);
}

TEST(ReplyFramer, ClassifiesLines)
{
    ReplyFramer f;
    using K = ReplyFramer::Kind;
    EXPECT_EQ(f.Classify("hello"), K::Text);
    EXPECT_EQ(f.Classify("211-Features"), K::Opening);
    EXPECT_EQ(f.Classify(" SIZE"), K::Body);
    EXPECT_EQ(f.Classify("211-more"), K::Body);
    EXPECT_EQ(f.Classify("2110 End"), K::Body);
    EXPECT_EQ(f.Classify("211"), K::Final);
    EXPECT_EQ(f.Classify("200 ok"), K::Final);
    EXPECT_EQ(f.Classify("1234 not a code"), K::Text);
}

} // namespace
} // namespace kestrun::test
