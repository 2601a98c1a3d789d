// The passive Port step: what a 227 reply may hold and where the data
// connection goes.
#include "ftp/pasv_reply.h"
#include "ftp_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kestrun::test {
namespace {

// One 227 reply, whether ParsePasvReply must accept it, and the address and port it should give;
// address and port have defaults, so rejected cases need only three fields.
struct PasvCase
{
    const char *name;
    std::string reply;
    bool valid;
    std::string address = {};
    int port = 0;
};

// With this PrintTo overload, gtest names a failing case by its name instead of dumping its bytes.
void PrintTo(const PasvCase &c, std::ostream *os) { *os << c.name; }

class FtpPasvReplyTest : public ::testing::TestWithParam<PasvCase>
{ };

TEST_P(FtpPasvReplyTest, Endpoint)
{
    const PasvCase &c = GetParam();
    const std::optional<PasvEndpoint> got = ParsePasvReply(c.reply);
    ASSERT_EQ(got.has_value(), c.valid) << c.reply;
    if (!c.valid)
        return;
    // The port is the fifth number times 256 plus the sixth: (19,137) gives 19*256+137 = 5001, and
    // (255,255) gives 65535.
    EXPECT_EQ(got->address, c.address);
    EXPECT_EQ(got->port, c.port);
}

// Accepted rows show that blanks around the numbers are allowed and that only the first
// parenthesised group counts, even when text and another group follow. Rejected rows cover a
// missing or unclosed parenthesis, five or seven numbers, a non-digit, an empty or negative
// number, and any number above 255, including one too large for an integer.
INSTANTIATE_TEST_SUITE_P(
    Replies, FtpPasvReplyTest,
    ::testing::Values(PasvCase{"Good", "227 Entering Passive Mode (127,0,0,1,19,137).", true, "127.0.0.1", 5001},
                      PasvCase{"Spaces", "227 Entering Passive Mode ( 10, 1, 2, 3 , 0 ,21 )", true, "10.1.2.3", 21},
                      PasvCase{"HighestPort", "227 =(1,2,3,4,255,255)", true, "1.2.3.4", 65535},
                      PasvCase{"TextAfter", "227 ok (192,168,1,20,4,1) and more (9,9)", true, "192.168.1.20", 1025},
                      PasvCase{"NoParenthesis", "227 Entering Passive Mode 127,0,0,1,19,137", false},
                      PasvCase{"FiveNumbers", "227 Entering Passive Mode (127,0,0,1,19).", false},
                      PasvCase{"SevenNumbers", "227 Entering Passive Mode (127,0,0,1,19,137,1).", false},
                      PasvCase{"Garbled", "227 Entering Passive Mode (127,0,x,1,19,137).", false},
                      PasvCase{"EmptyNumber", "227 (127,0,,1,19,137)", false},
                      PasvCase{"Negative", "227 (127,0,0,1,-1,137)", false},
                      PasvCase{"AddressOutOfRange", "227 (127,0,0,256,19,137)", false},
                      PasvCase{"PortByteOutOfRange", "227 (127,0,0,1,300,137)", false},
                      PasvCase{"HugeNumber", "227 (127,0,0,1,99999999999999999999,1)", false},
                      PasvCase{"NoClosing", "227 (127,0,0,1,19,137", false}, PasvCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<PasvCase> &info) { return std::string(info.param.name); });

// Records where the transfer step would connect, instead of connecting.
class EndpointClient : public TFtpClient
{
public:
    using TFtpClient::TFtpClient;
    std::string address;
    // Starts at -1, so a case in which RETR never runs is told apart from one that recorded a
    // port.
    int port = -1;

protected:
    // By the time RETR is due, the passive step has set dataAddress_ and dataPort_; they are
    // copied for the test, and RETR is then issued through ExecAsync with 226 and 250 as the
    // accepted codes.
    void RetrCommand() override
    {
        address = dataAddress_;
        port = dataPort_;
        ExecAsync(TFtpRequest::ftpGetAsync, "RETR " + HostFileName(), {226, 250});
    }
};

// Handed to ScriptedClient so that the scripted session builds an EndpointClient over its
// transport.
std::unique_ptr<TFtpClient> MakeEndpointClient(std::unique_ptr<ControlTransport> t)
{
    return std::make_unique<EndpointClient>(std::move(t));
}

struct StepCase
{
    const char *name;
    std::string peer;
    std::string reply;
    int code; // what the request ends with
    // The commands the server must have received, in order.
    std::vector<std::string> wire;
    std::string address = {};
    int port = -1;
    std::string shown = {}; // a line the client must display
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class FtpPasvStepTest : public ::testing::TestWithParam<StepCase>
{ };

TEST_P(FtpPasvStepTest, ConnectsToTheControlPeer)
{
    const StepCase &c = GetParam();
    // peerAddress sets the address the client sees for its control peer. The server script then
    // answers PASV with the case's reply and RETR with 226.
    ScriptedClient s(MakeEndpointClient);
    s.server->peerAddress = c.peer;
    s.Open();
    s.client->SetPassive(true);
    s.client->SetHostFileName("f");
    s.client->SetLocalFileName("unused");
    s.server->replies = {c.reply, "226 done\r\n"};
    s.client->GetAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, c.code);
    EXPECT_EQ(s.server->sent, c.wire);
    // This cast holds because MakeEndpointClient built the client.
    auto &client = static_cast<EndpointClient &>(*s.client);
    EXPECT_EQ(client.address, c.address);
    EXPECT_EQ(client.port, c.port);
    if (!c.shown.empty()) {
        EXPECT_TRUE(s.rec.Shown(c.shown)) << c.shown;
    }
    // Whether the request succeeded or failed, the client must end in the ready state.
    EXPECT_EQ(s.client->State(), TFtpState::ftpReady);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FtpPasvStepTest,
    ::testing::Values(
        StepCase{"SameAddress",
                 "127.0.0.1",
                 "227 Entering Passive Mode (127,0,0,1,19,137)\r\n",
                 0,
                 {"PASV", "RETR f"},
                 "127.0.0.1",
                 5001},
        StepCase{"ReplyAddressIgnored",
                 "127.0.0.1",
                 "227 Entering Passive Mode (10,9,8,7,4,1)\r\n",
                 0,
                 {"PASV", "RETR f"},
                 "127.0.0.1",
                 1025,
                 "! PASV reply names 10.9.8.7, connecting to the control peer 127.0.0.1 instead"},
        StepCase{"GarbledEndsTheRequest",
                 "127.0.0.1",
                 "227 Entering Passive Mode (127,0,0,1,19)\r\n",
                 500,
                 {"PASV"},
                 "",
                 -1,
                 "! PASV reply without six numbers of 0 to 255 in parentheses: "
                 "227 Entering Passive Mode (127,0,0,1,19)"},
        StepCase{"RefusedEndsWithItsCode", "127.0.0.1", "502 no passive here\r\n", 502, {"PASV"}},
        StepCase{"Ipv6ControlRefused", "::1", "227 Entering Passive Mode (127,0,0,1,19,137)\r\n", 500, {"PASV"}}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

// SetPassive(true) is never called, so the client is in active mode, which ends the request with
// 500 before any command reaches the server.
TEST(FtpPasv, ActiveModeIsRefusedBeforeAnyCommand)
{
    ScriptedClient s(MakeEndpointClient);
    s.Open();
    s.client->SetLocalFileName("unused");
    s.client->GetAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    EXPECT_TRUE(s.server->sent.empty());
}

} // namespace
} // namespace kestrun::test
