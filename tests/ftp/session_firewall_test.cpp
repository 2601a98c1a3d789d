// The firewall fixture of tests/peers against the login plans: every dialect
// logs in through it to the real server behind it, and each step refused on
// its own shows the text the session reports for it.
#include "ftp/session_logins.h"
#include "peer_support.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <string>
#include <vector>

using namespace kestrun;
using namespace kestrun::test;

namespace {

// A plain control connection: one command, one reply code.
class LineClient
{
public:
    bool Open(const std::string &port)
    {
        socket_.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
        return socket_.waitForConnected(3000) && ReadReply() == 220;
    }

    int Send(const std::string &command)
    {
        socket_.write(QByteArray::fromStdString(command + "\r\n"));
        socket_.flush();
        return ReadReply();
    }

    // The code of the reply's last line; -1 when the connection ended first.
    int ReadReply()
    {
        for (;;) {
            while (!socket_.canReadLine())
                if (!socket_.waitForReadyRead(5000))
                    return -1;
            const std::string line = socket_.readLine().toStdString();
            if (line.size() >= 4 && line[3] == ' ' && std::isdigit(static_cast<unsigned char>(line[0])))
                return std::stoi(line.substr(0, 3));
        }
    }

private:
    QTcpSocket socket_;
};

struct Dialect
{
    TProxyFtpProxyType type;
    const char *portKey;
};

const Dialect kDialects[] = {
    {ptProxyHost, "FTP_FIREWALL_HOST_PORT"},         {ptProxyHostUser, "FTP_FIREWALL_HOSTUSER_PORT"},
    {ptProxyOpen, "FTP_FIREWALL_OPEN_PORT"},         {ptProxySite, "FTP_FIREWALL_SITE_PORT"},
    {ptproxyUserSite, "FTP_FIREWALL_USERSITE_PORT"}, {ptProxyUserLoginUser, "FTP_FIREWALL_USERLOGINUSER_PORT"},
};

TLoginValues goodValues(const std::string &port)
{
    return {"127.0.0.1",
            port,
            PeerValue("FTP_PY_USER"),
            PeerValue("FTP_PY_PASS"),
            PeerValue("FTP_FIREWALL_USER"),
            PeerValue("FTP_FIREWALL_PASS"),
            false};
}

bool accepted(const TLoginStep &step, int code)
{
    if (code < 100)
        return false;
    const unsigned classes = step.kind == lsLiteral ? step.classes : kClass2 | kClass3;
    return (classes & (1u << (code / 100))) != 0;
}

// Runs the plan as the session would; the index of the refused step, or
// -1 when the whole login went through.
int playLogin(LineClient &client, const TLoginPlan &plan, std::vector<std::string> *sent = nullptr)
{
    int previous = 0;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const TLoginStep &step = plan.steps[i];
        if (step.onlyAfterClass3 && previous / 100 != 3)
            continue;
        if (sent)
            sent->push_back(step.command);
        previous = client.Send(step.command);
        if (step.kind == lsAuth ? previous != 234 : !accepted(step, previous))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TEST(SessionFirewall, EveryDialectLogsInToTheServerBehindIt)
{
    REQUIRE_PEER("FTP_PY_PORT");
    for (const Dialect &d : kDialects) {
        REQUIRE_PEER(d.portKey);
        SCOPED_TRACE(ProxyTypeNames[d.type]);
        const std::string port = PeerValue(d.portKey);
        LineClient client;
        ASSERT_TRUE(client.Open(port));
        EXPECT_EQ(playLogin(client, LoginPlan(d.type, goodValues(port))), -1);
        EXPECT_EQ(client.Send("PWD"), 257); // answered by the real server
        EXPECT_EQ(client.Send("QUIT"), 221);
    }
}

// Each row breaks one value; the step that names it is refused, with the
// session's text for that step.
TEST(SessionFirewall, ARefusalAtEveryStep)
{
    REQUIRE_PEER("FTP_PY_PORT");
    enum Break { badHost, badFirewallUser, badFirewallPass, deniedUser, badPass, sslOn };
    struct Case
    {
        TProxyFtpProxyType type;
        Break what;
        int step;
        std::string_view failure;
    } cases[] = {
        {ptProxyHost, badHost, 0, kErrConnectHost},
        {ptProxyHost, deniedUser, 1, kErrSendUserId},
        {ptProxyHost, badPass, 2, kErrPasswordRefused},
        {ptProxyHost, sslOn, 1, kErrActivateSsl}, // the server behind has no TLS
        {ptProxyHostUser, badHost, 0, kErrConnectHost},
        {ptProxyHostUser, deniedUser, 0, kErrConnectHost},
        {ptProxyHostUser, badPass, 1, kErrAuthentication},
        {ptProxyOpen, badHost, 0, kErrConnectHost},
        {ptProxyOpen, deniedUser, 1, kErrAuthentication},
        {ptProxyOpen, badPass, 2, kErrAuthentication},
        {ptProxyOpen, sslOn, 1, kErrActivateSsl},
        {ptProxySite, badFirewallUser, 0, kErrLogIn},
        {ptProxySite, badFirewallPass, 1, kErrAuthentication},
        {ptProxySite, badHost, 2, kErrAuthentication},
        {ptProxySite, deniedUser, 3, kErrAuthentication},
        {ptProxySite, badPass, 4, kErrAuthentication},
        {ptProxySite, sslOn, 3, kErrActivateSsl},
        {ptproxyUserSite, badHost, 0, kErrConnectHost},
        {ptproxyUserSite, deniedUser, 0, kErrConnectHost},
        {ptproxyUserSite, badPass, 1, kErrAuthentication},
        {ptProxyUserLoginUser, badFirewallUser, 0, kErrConnectServerCap},
        {ptProxyUserLoginUser, badFirewallPass, 1, kErrAuthentication},
        {ptProxyUserLoginUser, badHost, 2, kErrConnectServerCap},
        {ptProxyUserLoginUser, deniedUser, 2, kErrConnectServerCap},
        {ptProxyUserLoginUser, badPass, 3, kErrAuthentication},
    };
    for (const Case &c : cases) {
        const Dialect &d = *std::find_if(std::begin(kDialects), std::end(kDialects),
                                         [&](const Dialect &x) { return x.type == c.type; });
        REQUIRE_PEER(d.portKey);
        SCOPED_TRACE(std::string(ProxyTypeNames[c.type]) + " break " + std::to_string(c.what));
        const std::string port = PeerValue(d.portKey);
        TLoginValues v = goodValues(port);
        switch (c.what) {
        case badHost: v.host = "no-such-host.invalid"; break;
        case badFirewallUser: v.proxyUser = "intruder"; break;
        case badFirewallPass: v.proxyPass = "wrong"; break;
        case deniedUser: v.user = PeerValue("FTP_FIREWALL_DENIED_USER"); break;
        case badPass: v.pass = "wrong"; break;
        case sslOn: v.sslOn = true; break;
        }
        const TLoginPlan plan = LoginPlan(c.type, v);
        LineClient client;
        ASSERT_TRUE(client.Open(port));
        ASSERT_EQ(playLogin(client, plan), c.step);
        EXPECT_EQ(plan.steps[static_cast<std::size_t>(c.step)].failure, c.failure);
    }
}

// Where the target is named inside USER, the firewall answers AUTH itself,
// and only as the first command; a command out of its dialect's order is
// refused with 503 wherever it comes.
TEST(SessionFirewall, AuthFirstAndTheOrderIsChecked)
{
    REQUIRE_PEER("FTP_PY_PORT");
    struct Case
    {
        const char *portKey;
        std::vector<std::string> commands;
        std::vector<int> codes;
    } cases[] = {
        {"FTP_FIREWALL_HOSTUSER_PORT", {"AUTH SSL"}, {234}},
        {"FTP_FIREWALL_USERSITE_PORT", {"AUTH SSL"}, {234}},
        {"FTP_FIREWALL_HOST_PORT", {"AUTH SSL"}, {503}},
        {"FTP_FIREWALL_HOST_PORT", {"USER x", "OPEN 127.0.0.1", "PASS x"}, {503, 503, 503}},
        {"FTP_FIREWALL_OPEN_PORT", {"HOST 127.0.0.1"}, {503}},
        {"FTP_FIREWALL_SITE_PORT", {"SITE 127.0.0.1"}, {503}},
        {"FTP_FIREWALL_HOSTUSER_PORT", {"USER 127.0.0.1:1!x"}, {530}}, // only its own port routes
        {"FTP_FIREWALL_USERLOGINUSER_PORT", {"USER fwuser", "AUTH SSL"}, {331, 503}},
        {"FTP_FIREWALL_USERLOGINUSER_PORT", {"USER fwuser", "PASS fw-secret", "AUTH SSL"}, {331, 230, 234}},
    };
    for (const Case &c : cases) {
        REQUIRE_PEER(c.portKey);
        SCOPED_TRACE(c.portKey);
        LineClient client;
        ASSERT_TRUE(client.Open(PeerValue(c.portKey)));
        std::vector<int> codes;
        for (const std::string &command : c.commands)
            codes.push_back(client.Send(command));
        EXPECT_EQ(codes, c.codes);
    }
}
