// SMTP and POP3 servers that never stop talking (tests/peers/hostile_peer.py):
// each answer ends in bounded time and memory, with a clear error, and
// Cancel ends a run that meets one flood after another.

#include "hostile_peer.h"
#include "mail_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

struct FloodCase
{
    const char *mode;
    std::vector<std::string> lines; // after the server's port is set
    const char *error;              // a line of the history
    qint64 minMs, maxMs;            // the run's time
};

std::string smtpHead(const THostilePeer &peer)
{
    return Crlf({"LET EmailServer=127.0.0.1", "LET EmailPort=" + peer.PortText(), "LET EmailSender=a@example.org",
                 "ADDRECIPIENT b@example.org"});
}

std::string pop3Head(const THostilePeer &peer)
{
    return Crlf(
        {"NODIALOGS", "POP3SERVER=127.0.0.1", "POP3PORT=" + peer.PortText(), "POP3USERNAME=u", "POP3PASSWORD=p"});
}

class HostileMailTest : public ::testing::Test, public MailFixture
{
protected:
    using MailFixture::Run;
};

// A greeting that trickles ends at TIMEOUT; a flood of reply lines or of a
// message's lines ends at its size bound. Nothing of it is kept.
TEST_F(HostileMailTest, EveryAnswerEndsInBoundedTimeAndMemory)
{
    const FloodCase cases[] = {
        {"smtp-trickle",
         {"LET TIMEOUT=2", "SENDEMAIL"},
         "           Error message: Timeout: the server's answer did not end within 2 seconds",
         1800,
         4000},
        {"smtp-ehlo-flood", {"SENDEMAIL"}, "           Error message: Reply too long", 0, 5000},
        {"pop3-capa-flood", {"POP3CONNECT"}, "   ---> Error: (5) Reply too long", 0, 5000},
        {"pop3-retr-flood",
         {"POP3CONNECT", "POP3RETRIEVE 1"},
         "   ---> Error: (6) Message larger than announced",
         0,
         5000},
    };
    for (const FloodCase &c : cases) {
        SCOPED_TRACE(c.mode);
        THostilePeer peer(c.mode, {"--max-bytes", QString::number(256 << 20)});
        if (!peer.WhyNot().empty())
            GTEST_SKIP() << peer.WhyNot();
        const bool smtp = std::string(c.mode).rfind("smtp", 0) == 0;
        std::string script = smtp ? smtpHead(peer) : pop3Head(peer);
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        script += "LOG out:went_on\r\n";

        ResetPeakMemory();
        const std::int64_t before = ProcStatusKb(0, "VmRSS");
        QElapsedTimer clock;
        clock.start();
        const ScriptRun run = Run(script);
        const qint64 elapsed = clock.elapsed();
        EXPECT_GE(elapsed, c.minMs) << run.history;
        EXPECT_LE(elapsed, c.maxMs) << run.history;
        EXPECT_LT(ProcStatusKb(0, "VmHWM") - before, kFloodMemoryBudgetKb);
        EXPECT_TRUE(HasLine(run, c.error)) << run.history;
        EXPECT_EQ(Outputs(run), std::vector<std::string>{"went_on"}) << run.history;
        EXPECT_FALSE(engine.Success());
        EXPECT_EQ(engine.GetVariable("POP3CurrMessage.MessageSource"), "");
    }
}

// Cancel during a run that meets one flood after another: the run ends at
// once, whatever the server still sends.
TEST_F(HostileMailTest, CancelEndsARunOfFloods)
{
    const struct
    {
        const char *mode;
        std::vector<std::string> loop;
    } cases[] = {
        {"smtp-ehlo-flood", {":again", "ADDRECIPIENT b@example.org", "SENDEMAIL", "GOTO again"}},
        {"smtp-trickle", {":again", "ADDRECIPIENT b@example.org", "SENDEMAIL", "GOTO again"}},
        {"pop3-retr-flood", {":again", "POP3CONNECT", "POP3RETRIEVE 1", "GOTO again"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        THostilePeer peer(c.mode, {"--max-bytes", QString::number(256 << 20)});
        if (!peer.WhyNot().empty())
            GTEST_SKIP() << peer.WhyNot();
        const bool smtp = std::string(c.mode).rfind("smtp", 0) == 0;
        std::string script = (smtp ? smtpHead(peer) : pop3Head(peer)) + Crlf({"NODIALOGS"});
        for (const std::string &line : c.loop)
            script += line + "\r\n";
        engine.SetCancelled(false);
        QElapsedTimer clock;
        QTimer::singleShot(700, &engine, [&] {
            clock.start();
            engine.SetCancelled(true);
        });
        const ScriptRun run = Run(script);
        ASSERT_TRUE(clock.isValid()) << run.history;
        EXPECT_LT(clock.elapsed(), 1000) << run.history;
    }
}

} // namespace
