/*
 * Checks the login plans LoginPlan builds for each proxy dialect, without any network. For each
 * dialect the tests fix the exact commands, the reply classes each step accepts and the failure
 * texts, along with the connect target and its failure text. Other tests check properties every
 * plan must keep: where the password and AUTH fall, and which steps carry secrets and flags.
 * stepsOf flattens a plan into Step rows, and the local operator== and operator<< let gtest
 * compare and print whole sequences.
 */
#include "ftp/session_logins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrun;

namespace {

// One expected step: the command, the accepted classes and the failure text.
struct Step
{
    std::string command;
    // A mask of accepted reply classes for literal steps; stepsOf stores 0 for every other kind.
    unsigned classes;
    std::string failure;
};

// Only the port and the SSL flag vary between cases, so every expected command can be written out
// literally.
TLoginValues values(const std::string &port, bool ssl)
{
    return {"ftp.example.net", port, "alice", "tpw", "fw", "fwpw", ssl};
}

std::vector<Step> stepsOf(const TLoginPlan &plan)
{
    std::vector<Step> out;
    for (const TLoginStep &s : plan.steps)
        out.push_back({s.command, s.kind == lsLiteral ? s.classes : 0u, std::string(s.failure)});
    return out;
}

bool operator==(const Step &a, const Step &b)
{
    return a.command == b.command && a.classes == b.classes && a.failure == b.failure;
}

std::ostream &operator<<(std::ostream &os, const Step &s)
{
    return os << "{" << s.command << ", " << s.classes << ", " << s.failure << "}";
}

constexpr unsigned C2 = kClass2, C3 = kClass3, C23 = kClass2 | kClass3;
// This is the AUTH step every SSL plan must contain, where its position varies by dialect.
const Step kAuth = {"AUTH SSL", 0, "Unable to activate SSL."};

} // namespace

// Direct and SOCKS plans target the server, the FTP proxy dialects target the proxy, and the
// gateway gets ltNone with no steps. In the USER forms the port appears only when it is not 21,
// and "ftp" counts as 21. AUTH comes first in the HostUser and UserSite forms but after HOST,
// OPEN, SITE or the firewall PASS in the other dialects.
TEST(SessionLogins, EveryDialectSendsItsExactSequence)
{
    struct Case
    {
        TProxyFtpProxyType type;
        std::string port;
        bool ssl;
        TLoginTarget target;
        std::string connectFailure;
        std::vector<Step> steps;
    } cases[] = {
        {ptProxyNone,
         "21",
         false,
         ltServer,
         "Unable to connect to server.",
         {{"USER alice", 0, "Unable to send username."}, {"PASS tpw", 0, "Authenticaton failed."}}},
        {ptProxyNone,
         "21",
         true,
         ltServer,
         "Unable to connect to server.",
         {kAuth, {"USER alice", 0, "Unable to send username."}, {"PASS tpw", 0, "Authenticaton failed."}}},
        {ptSocks5,
         "21",
         true,
         ltServer,
         "Unable to connect to server.",
         {kAuth, {"USER alice", 0, "Unable to send username."}, {"PASS tpw", 0, "Authenticaton failed."}}},
        {ptProxyHost,
         "21",
         false,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"HOST ftp.example.net", C3, "Unable to connect to HOST."},
          {"USER alice", C3, "Unable to send User ID"},
          {"PASS tpw", C2, "Authenticaton failed."}}},
        {ptProxyHost,
         "2121",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"HOST ftp.example.net", C3, "Unable to connect to HOST."},
          kAuth,
          {"USER alice", C3, "Unable to send User ID"},
          {"PASS tpw", C2, "Authenticaton failed."}}},
        {ptProxyHostUser,
         "21",
         false,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER ftp.example.net!alice", C3, "Unable to connect to HOST."}, {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyHostUser,
         "2121",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {kAuth,
          {"USER ftp.example.net:2121!alice", C3, "Unable to connect to HOST."},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyHostUser,
         "ftp",
         false,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER ftp.example.net!alice", C3, "Unable to connect to HOST."}, {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyOpen,
         "21",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"OPEN ftp.example.net", C2, "Unable to connect to HOST."},
          kAuth,
          {"USER alice", C3, "Authentication failed"},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxySite,
         "21",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER fw", C23, "Unable to log in."},
          {"PASS fwpw", C2, "Authentication failed"},
          {"SITE ftp.example.net", C2, "Authentication failed"},
          kAuth,
          {"USER alice", C3, "Authentication failed"},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptproxyUserSite,
         "21",
         false,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER alice@ftp.example.net", C3, "Unable to connect to Server."},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptproxyUserSite,
         "2121",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {kAuth,
          {"USER alice@ftp.example.net:2121", C3, "Unable to connect to HOST."},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyUserLoginUser,
         "21",
         true,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER fw", C3, "Unable to connect to Server."},
          {"PASS fwpw", C23, "Authentication failed"},
          kAuth,
          {"USER alice@ftp.example.net", C3, "Unable to connect to Server."},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyUserLoginUser,
         "2121",
         false,
         ltProxy,
         "Unable to connect to Proxy.",
         {{"USER fw", C3, "Unable to connect to Server."},
          {"PASS fwpw", C23, "Authentication failed"},
          {"USER alice@ftp.example.net:2121", C3, "Unable to connect to Server."},
          {"PASS tpw", C2, "Authentication failed"}}},
        {ptProxyGateway, "21", true, ltNone, "Unable to log in.", {}},
    };
    for (const auto &c : cases) {
        const TLoginPlan plan = LoginPlan(c.type, values(c.port, c.ssl));
        SCOPED_TRACE(std::string(ProxyTypeNames[c.type]) + " port " + c.port + (c.ssl ? " SSL" : ""));
        EXPECT_EQ(plan.target, c.target);
        EXPECT_EQ(plan.connectFailure, c.connectFailure);
        EXPECT_EQ(stepsOf(plan), c.steps);
    }
}

// Whatever the dialect, the target's password is the last step, the only
// one that sets the login folder, and with SSL it comes after AUTH; every
// password in a command is marked as a secret.
TEST(SessionLogins, TargetPasswordLastAndBehindAuth)
{
    // Every type except the gateway is walked, since the gateway has no steps to check.
    for (int type = ptProxyNone; type < kProxyTypeCount; ++type) {
        if (type == ptProxyGateway)
            continue;
        for (bool ssl : {false, true}) {
            const TLoginPlan plan = LoginPlan(static_cast<TProxyFtpProxyType>(type), values("21", ssl));
            SCOPED_TRACE(std::string(ProxyTypeNames[type]) + (ssl ? " SSL" : ""));
            ASSERT_FALSE(plan.steps.empty());
            EXPECT_EQ(plan.steps.back().command, "PASS tpw");
            int auths = 0;
            for (std::size_t i = 0; i < plan.steps.size(); ++i) {
                const TLoginStep &s = plan.steps[i];
                // setsRoot marks the final step only.
                EXPECT_EQ(s.setsRoot, i + 1 == plan.steps.size());
                if (s.kind == lsAuth)
                    ++auths;
                // "PASS " is 5 characters, so secretFrom 5 lets LiteralCommandError mask exactly
                // the password. Every other command has nothing to mask.
                if (s.command.rfind("PASS ", 0) == 0) {
                    EXPECT_EQ(s.secretFrom, 5u);
                } else {
                    EXPECT_EQ(s.secretFrom, std::string::npos);
                }
                // The target's user is never sent before AUTH.
                if (ssl && s.command.find("alice") != std::string::npos) {
                    EXPECT_EQ(auths, 1) << s.command;
                }
            }
            EXPECT_EQ(auths, ssl ? 1 : 0);
        }
    }
}

// A direct login uses the lsUser and lsPass kinds. The final PASS is a password step for ProxyHost
// but not for ProxyOpen. onlyAfterClass3 is set on the site dialect's firewall PASS alone, and
// playLogin in the firewall test skips that step unless the reply before it was class 3.
TEST(SessionLogins, FlagsOfThePasswordSteps)
{
    const auto direct = LoginPlan(ptProxyNone, values("21", false));
    EXPECT_EQ(direct.steps[0].kind, lsUser);
    EXPECT_EQ(direct.steps[1].kind, lsPass);
    EXPECT_TRUE(direct.steps[1].passwordStep);
    EXPECT_TRUE(LoginPlan(ptProxyHost, values("21", false)).steps.back().passwordStep);
    EXPECT_FALSE(LoginPlan(ptProxyOpen, values("21", false)).steps.back().passwordStep);
    const auto site = LoginPlan(ptProxySite, values("21", false));
    EXPECT_TRUE(site.steps[1].onlyAfterClass3);
    for (std::size_t i = 0; i < site.steps.size(); ++i)
        EXPECT_EQ(site.steps[i].onlyAfterClass3, i == 1);
}

// The rows show that a leading blank and trailing junk around the number are tolerated. Empty or
// non-numeric text falls back to 21.
TEST(SessionLogins, PortNumberOfTheLoginForms)
{
    const std::pair<const char *, int> cases[] = {{"21", 21},  {"2121", 2121}, {"", 21},
                                                  {"ftp", 21}, {"21x", 21},    {" 21", 21}};
    for (const auto &[text, port] : cases)
        EXPECT_EQ(LoginPortNumber(text), port) << text;
}
