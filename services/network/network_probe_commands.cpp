// PING and TESTPORT, and the dial-up commands (DIALENTRY=, DIALLOGINUSER=,
// DIALLOGINPASSWORD=, DIAL, HANGUP).

#include "common/dialup.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/ipv4.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "services/network/icmp_echo.h"
#include "services/network/network_probes.h"
#include "services/processes/script_waits.h"
#include "services/service_commands.h"

#include <QTcpSocket>

#include <cstdio>
#include <stdexcept>

namespace kestrun {

namespace {

constexpr int64_t kEchoTimeoutMs = 4000;
constexpr int64_t kEchoPauseMs = 1000;

int32_t numberOr(const std::string &text, int32_t fallback)
{
    int32_t value = 0;
    return TextToInt(Trim(text), value) ? value : fallback;
}

void setInteger(TScriptKestrun &e, const char *name, int64_t value)
{
    e.SetVariable(name, TValue(static_cast<int32_t>(value)), vtInteger);
}

// The reply's variables and its line.
void reportReply(TScriptKestrun &e, const TEchoReply &reply, int &errors)
{
    if (reply.ReplyStatus != TEchoReply::rsEcho)
        ++errors;
    setInteger(e, "PING.RECEIVEDBYTES", reply.BytesReceived);
    setInteger(e, "PING.TTL", reply.TimeToLive);
    const int64_t ms = reply.RoundTripMicroseconds / 1000;
    setInteger(e, "PING.TIME", ms);
    setInteger(e, "PING.ERRORID", reply.ReplyStatus);
    const std::string status = EchoStatusText(reply.ReplyStatus);
    e.SetVariable("PING.ERRORSTRING", TValue(status), vtText);
    setInteger(e, "PING.NUMERRORS", errors);
    const std::string time = reply.RoundTripMicroseconds < 1000 ? "<1" : "=" + std::to_string(ms);
    char text[512];
    std::snprintf(text, sizeof text, "%d bytes from %s: icmp_seq=%d ttl=%d time%s ms", reply.BytesReceived,
                  reply.FromIpAddress.c_str(), reply.SequenceId, reply.TimeToLive, time.c_str());
    e.AddLogLine(lkExecution, "   PING Result: " + status + " | " + text);
}

void ping(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string host = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> Pinging: " + host);
    const int32_t count = numberOr(ctx.SecondArgument, 1);
    try {
        e.SetSuccess(Ping(e, host, count));
    } catch (const std::exception &error) {
        e.AddLogLine(lkError, std::string("   ---> ERROR Pinging: ") + error.what() + "...");
    }
}

void testPort(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(false);
    const std::string host = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> Testing Port " + ctx.SecondArgument + " on " + host);
    const int32_t port = numberOr(ctx.SecondArgument, 80);
    try {
        e.SetSuccess(TestPort(e, host, port));
    } catch (const std::exception &error) {
        e.AddLogLine(lkError, std::string("   ---> ERROR TestPort: ") + error.what() + "...");
    }
}

void setText(TScriptKestrun &e, const char *name, const std::string &value)
{
    e.SetVariable(name, TValue(value), vtText);
}

void dialEntry(TScriptKestrun &e, TExecContext &ctx) { setText(e, "DIALENTRY", ctx.FirstArgument); }
void dialLoginUser(TScriptKestrun &e, TExecContext &ctx) { setText(e, "DIALLOGINUSER", ctx.FirstArgument); }
void dialLoginPassword(TScriptKestrun &e, TExecContext &ctx) { setText(e, "DIALLOGINPASSWORD", ctx.FirstArgument); }

void dial(TScriptKestrun &e, TExecContext &ctx) { DialCommand(e, LowerCase(Trim(ctx.FirstArgument)) == "silent"); }

void hangUp(TScriptKestrun &e, TExecContext &ctx)
{
    try {
        HangUpCommand(e, LowerCase(Trim(ctx.FirstArgument)) == "force");
        e.SetSuccess(true);
        RefreshAddressVariables(e);
    } catch (const std::exception &) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Hangup: Failed");
    }
}

constexpr TCommandEntry kNetworkCommands[] = {
    {cmdPing, ping},
    {cmdTestPort, testPort},
    {cmdDialEntry, dialEntry},
    {cmdDialLoginUser, dialLoginUser},
    {cmdDialLoginPassword, dialLoginPassword},
    {cmdDial, dial},
    {cmdHangUp, hangUp},
};

} // namespace

bool Ping(TScriptKestrun &e, const std::string &host, int32_t count)
{
    if (count < 1)
        throw std::runtime_error("the count of echoes must be 1 or more, not " + std::to_string(count));
    int errors = 0;
    setInteger(e, "PING.NUMERRORS", 0);
    TIcmpEcho echo;
    std::string reason;
    if (!echo.Open(reason)) {
        setInteger(e, "PING.NUMERRORS", count);
        throw std::runtime_error(reason);
    }
    const std::optional<uint32_t> address = ResolveHostAddr(host);
    if (!address) {
        setInteger(e, "PING.NUMERRORS", count);
        throw std::runtime_error("Host " + host + " could not be resolved");
    }
    const TEchoWait wait = [&e](const std::function<bool()> &done, int64_t timeoutMs) {
        return WaitWhileRunning(e, done, timeoutMs);
    };
    for (int32_t i = 1; i <= count && !e.Cancelled(); ++i) {
        reportReply(e, echo.Echo(*address, static_cast<uint16_t>(i), kEchoTimeoutMs, wait), errors);
        if (i < count)
            WaitWhileRunning(
                e, [] { return false; }, kEchoPauseMs);
    }
    return errors == 0 && !e.Cancelled();
}

bool TestPort(TScriptKestrun &e, const std::string &host, int32_t port)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("Port " + std::to_string(port) + " is out of range");
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(host.substr(0, 255)), static_cast<quint16>(port));
    const int32_t seconds = TimeoutSeconds(e);
    const bool ended = WaitWhileRunning(
        e,
        [&socket] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                socket.state() == QAbstractSocket::UnconnectedState;
        },
        int64_t{seconds} * 1000);
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.disconnectFromHost();
        return true;
    }
    if (!ended && !e.Cancelled())
        throw std::runtime_error("Connection timed out after " + std::to_string(seconds) + " s");
    if (e.Cancelled())
        throw std::runtime_error("Cancelled");
    throw std::runtime_error(socket.errorString().toStdString());
}

int32_t TimeoutSeconds(TScriptKestrun &e)
{
    const int32_t seconds = numberOr(e.GetVariable("TIMEOUT"), 0);
    return seconds > 0 ? seconds : 60;
}

void RegisterNetworkCommands()
{
    RegisterCommands(kNetworkCommands);
    LoadDialUpOnFirstUse();
}

void RefreshAddressVariables(TScriptKestrun &e)
{
    e.SetVariable("LOCALIP", TValue(e.GetLocalIP()), vtText);
    e.SetVariable("DIALIP", TValue(e.GetDialServerIP()), vtText);
}

} // namespace kestrun
