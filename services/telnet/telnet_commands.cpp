// The telnet commands: connect, write text or lines, wait for the host's
// answer in TELNET.DATA, disconnect.

#include "common/text.h"
#include "common/tick_count.h"
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/quoting.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "services/processes/script_waits.h"
#include "services/service_commands.h"
#include "services/telnet/telnet_client.h"

#include <QTimer>

#include <string_view>
#include <utility>

namespace kestrun {

namespace {

// The engine's telnet session: the client and the host it was last told.
class TScriptTelnet : public QObject
{
public:
    static TScriptTelnet &Of(TScriptKestrun &engine)
    {
        return engine.FamilyState<TScriptTelnet>("telnet", [&engine] {
            return std::unique_ptr<TScriptTelnet>(new TScriptTelnet(engine)); // owned by the engine
        });
    }

    TTelnetClient Telnet;
    TTelnetLines Lines;
    std::string Host;

    // A new answer: what was received and not yet shown is dropped.
    void ClearAnswer(TScriptKestrun &e)
    {
        pending_.clear();
        publish_.stop();
        answerStarted_ = false;
        answerSize_ = 0;
        answerCut_ = false;
        e.SetOutsideVariable("TELNET.DATA", TValue(std::string()), vtText);
    }

private:
    explicit TScriptTelnet(TScriptKestrun &engine)
        : QObject(&engine)
        , Telnet(this)
    {
        Telnet.OnConnected = [this, &engine] { TelnetConnected(engine); };
        Telnet.OnDisconnected = [this, &engine] {
            Publish(engine);
            TelnetDisconnected(engine);
        };
        Telnet.OnData = [this, &engine](const std::string &text) { TelnetDataAvailable(engine, text); };
        publish_.setSingleShot(true);
        QObject::connect(&publish_, &QTimer::timeout, this, [this, &engine] { Publish(engine); });
    }

    // The first text of an answer shows in TELNET.DATA at once; more of it
    // is added at most every kPublishMs, or kLongPublishMs once the answer
    // is long, so a host that sends fast does not cost a copy of the whole
    // answer for each small read.
    static constexpr int kPublishMs = 20;
    static constexpr int kLongPublishMs = 200;
    static constexpr std::size_t kLongAnswer = 64 * 1024;

    void TelnetConnected(TScriptKestrun &e)
    {
        e.AddLogLine(lkExecution, "   ---> Telnet " + Host + " : Session started");
    }
    void TelnetDisconnected(TScriptKestrun &e)
    {
        e.AddLogLine(lkExecution, "   ---> Telnet " + Host + " : Session ended");
    }

    void TelnetDataAvailable(TScriptKestrun &e, const std::string &text)
    {
        pending_ += text;
        if (!answerStarted_ || pending_.size() >= TTelnetLines::kMaxCollected)
            Publish(e);
        else if (!publish_.isActive())
            publish_.start(answerSize_ < kLongAnswer ? kPublishMs : kLongPublishMs);
    }

    // Appends what arrived to TELNET.DATA, each line ended by one CR.
    void Publish(TScriptKestrun &e)
    {
        publish_.stop();
        if (pending_.empty())
            return;
        std::string current = e.GetVariable("TELNET.DATA");
        if (Lines.Append(current, pending_) && !std::exchange(answerCut_, true))
            e.AddLogLine(lkError,
                         "   ---> Telnet " + Host + " : The answer is longer than 1 MiB; its oldest lines were dropped");
        pending_.clear();
        answerStarted_ = true;
        answerSize_ = current.size();
        e.SetOutsideVariable("TELNET.DATA", TValue(std::move(current)), vtText);
    }

    std::string pending_; // received, not yet in TELNET.DATA
    QTimer publish_;
    bool answerStarted_ = false;
    std::size_t answerSize_ = 0; // TELNET.DATA's length when it was last added to
    // The answer outgrew its bound: said once an answer.
    bool answerCut_ = false;
};

int32_t telnetPort(TScriptKestrun &e)
{
    int32_t port = 0;
    return TextToInt(Trim(e.GetVariable("TELNET.PORT")), port) && port > 0 && port < 65536 ? port : 23;
}

void clearData(TScriptKestrun &e) { TScriptTelnet::Of(e).ClearAnswer(e); }

void connectCommand(TScriptKestrun &e, TExecContext &)
{
    TScriptTelnet &session = TScriptTelnet::Of(e);
    clearData(e);
    session.Lines.Reset();
    const std::string host = e.GetVariable("TELNET.HOST");
    const int32_t port = telnetPort(e);
    int32_t timeout = 0;
    if (!TextToInt(Trim(e.GetVariable("TIMEOUT")), timeout) || timeout <= 0)
        timeout = 60;
    // The previous session (if any) ends, and is reported, under its own name.
    session.Telnet.Disconnect();
    session.Host = host;
    std::string error;
    const TTelnetClient::TWait wait = [&e](const std::function<bool()> &done, int64_t timeoutMs) {
        return WaitWhileRunning(e, done, timeoutMs);
    };
    if (!session.Telnet.Connect(Trim(host), static_cast<uint16_t>(port), int64_t{timeout} * 1000, wait, error)) {
        e.AddLogLine(lkError, "   ---> Unable to connect Telnet " + host + ":" + std::to_string(port) + "  : " + error);
        e.SetSuccess(false);
        return;
    }
    e.SetSuccess(true);
}

void disconnectCommand(TScriptKestrun &e, TExecContext &)
{
    TScriptTelnet::Of(e).Telnet.Disconnect();
    e.SetSuccess(true);
}

// A line break or NUL inside the text would let the script's data give the
// host commands of its own, so such a text is refused whole.
void TelnetWrite(TScriptKestrun &e, const std::string &text, bool lineEnd)
{
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        e.AddLogLine(lkError, "   ---> Error: Telnet text holds a line break or NUL character; nothing was sent");
        e.SetSuccess(false);
        return;
    }
    TScriptTelnet::Of(e).Telnet.Write(text, lineEnd);
}

// The answer to the written text is collected fresh.
void write(TScriptKestrun &e, TExecContext &ctx, bool lineEnd)
{
    clearData(e);
    TelnetWrite(e, StripOuterQuotes(ctx.FirstArgument), lineEnd);
}

void writeCommand(TScriptKestrun &e, TExecContext &ctx) { write(e, ctx, false); }

void writeLineCommand(TScriptKestrun &e, TExecContext &ctx) { write(e, ctx, true); }

void waitForAnswerCommand(TScriptKestrun &e, TExecContext &ctx)
{
    int32_t seconds = 0;
    if (!TextToInt(Trim(ctx.FirstArgument), seconds))
        seconds = 20;
    const int64_t limit = static_cast<int64_t>(seconds) * 1000;
    const int64_t start = TickCountMs();
    while (e.GetVariable("TELNET.DATA").empty() && TickCountMs() - start < limit && !e.Cancelled() &&
           !ApplicationTerminated())
        DelayMilliseconds(10);
    DelayMilliseconds(10);
}

constexpr TCommandEntry kTelnetCommands[] = {
    {cmdTelnetConnect, &connectCommand},
    {cmdTelnetDisconnect, &disconnectCommand},
    {cmdTelnetWrite, &writeCommand},
    {cmdTelnetWriteln, &writeLineCommand},
    {cmdTelnetWaitForAnswer, &waitForAnswerCommand},
};

} // namespace

void RegisterTelnetCommands() { RegisterCommands(kTelnetCommands); }

} // namespace kestrun
