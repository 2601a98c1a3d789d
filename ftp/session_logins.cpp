#include "ftp/session_logins.h"

#include <charconv>

namespace kestrun {

namespace {

constexpr std::string_view kAuthCommand = "AUTH SSL";

TLoginStep literal(std::string command, unsigned classes, std::string_view failure)
{
    TLoginStep step;
    step.command = std::move(command);
    step.classes = classes;
    step.failure = failure;
    return step;
}

// "PASS " + secret, with the secret marked.
TLoginStep password(const std::string &secret, unsigned classes, std::string_view failure)
{
    TLoginStep step = literal("PASS " + secret, classes, failure);
    step.secretFrom = 5;
    return step;
}

TLoginStep targetPassword(const TLoginValues &v, std::string_view failure)
{
    TLoginStep step = password(v.pass, kClass2, failure);
    step.setsRoot = true;
    return step;
}

void addAuth(std::vector<TLoginStep> &steps, const TLoginValues &v)
{
    if (!v.sslOn)
        return;
    TLoginStep step;
    step.kind = lsAuth;
    step.command = kAuthCommand;
    step.failure = kErrActivateSsl;
    steps.push_back(std::move(step));
}

// "host" on the standard port, else "host:port".
std::string hostWithPort(const TLoginValues &v)
{
    const int port = LoginPortNumber(v.port);
    return port == 21 ? v.host : v.host + ":" + std::to_string(port);
}

TLoginPlan directLogin(const TLoginValues &v)
{
    TLoginPlan plan{ltServer, kErrConnectServer, {}};
    addAuth(plan.steps, v);
    TLoginStep user = literal("USER " + v.user, kClass2 | kClass3, kErrSendUsername);
    user.kind = lsUser;
    plan.steps.push_back(std::move(user));
    TLoginStep pass = targetPassword(v, kErrPasswordRefused);
    pass.kind = lsPass;
    pass.passwordStep = true;
    plan.steps.push_back(std::move(pass));
    return plan;
}

TLoginPlan firewallLogin(TProxyFtpProxyType type, const TLoginValues &v)
{
    TLoginPlan plan{ltProxy, kErrConnectProxy, {}};
    auto &steps = plan.steps;
    switch (type) {
    case ptProxyHost: {
        steps.push_back(literal("HOST " + v.host, kClass3, kErrConnectHost));
        addAuth(steps, v);
        steps.push_back(literal("USER " + v.user, kClass3, kErrSendUserId));
        TLoginStep pass = targetPassword(v, kErrPasswordRefused);
        pass.passwordStep = true;
        steps.push_back(std::move(pass));
        break;
    }
    case ptProxyHostUser:
        addAuth(steps, v);
        steps.push_back(literal("USER " + hostWithPort(v) + "!" + v.user, kClass3, kErrConnectHost));
        steps.push_back(targetPassword(v, kErrAuthentication));
        break;
    case ptProxyOpen:
        steps.push_back(literal("OPEN " + v.host, kClass2, kErrConnectHost));
        addAuth(steps, v);
        steps.push_back(literal("USER " + v.user, kClass3, kErrAuthentication));
        steps.push_back(targetPassword(v, kErrAuthentication));
        break;
    case ptProxySite: {
        steps.push_back(literal("USER " + v.proxyUser, kClass2 | kClass3, kErrLogIn));
        TLoginStep firewallPass = password(v.proxyPass, kClass2, kErrAuthentication);
        firewallPass.onlyAfterClass3 = true;
        steps.push_back(std::move(firewallPass));
        steps.push_back(literal("SITE " + v.host, kClass2, kErrAuthentication));
        addAuth(steps, v);
        steps.push_back(literal("USER " + v.user, kClass3, kErrAuthentication));
        steps.push_back(targetPassword(v, kErrAuthentication));
        break;
    }
    case ptproxyUserSite: {
        addAuth(steps, v);
        const bool standardPort = LoginPortNumber(v.port) == 21;
        steps.push_back(literal("USER " + v.user + "@" + hostWithPort(v), kClass3,
                                standardPort ? kErrConnectServerCap : kErrConnectHost));
        steps.push_back(targetPassword(v, kErrAuthentication));
        break;
    }
    case ptProxyUserLoginUser:
        steps.push_back(literal("USER " + v.proxyUser, kClass3, kErrConnectServerCap));
        steps.push_back(password(v.proxyPass, kClass2 | kClass3, kErrAuthentication));
        addAuth(steps, v);
        steps.push_back(literal("USER " + v.user + "@" + hostWithPort(v), kClass3, kErrConnectServerCap));
        steps.push_back(targetPassword(v, kErrAuthentication));
        break;
    default: break;
    }
    return plan;
}

} // namespace

int LoginPortNumber(std::string_view portText)
{
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || portText.empty())
        return 21;
    return port;
}

TLoginPlan LoginPlan(TProxyFtpProxyType type, const TLoginValues &values)
{
    switch (type) {
    case ptProxyNone:
    case ptSocks4:
    case ptSocks4A:
    case ptSocks5: return directLogin(values);
    case ptProxyGateway:
        // No login exists for a gateway, so none is pretended.
        return {ltNone, kErrLogIn, {}};
    default: return firewallLogin(type, values);
    }
}

} // namespace kestrun
