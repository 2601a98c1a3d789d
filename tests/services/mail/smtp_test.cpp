// SENDEMAIL against the SMTP sink: what reaches the server (envelope and
// bytes), what the log says, and what a failure leaves behind.

#include "mail_fixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

class SmtpTest : public ::testing::Test, public MailFixture
{
protected:
    using MailFixture::Run;

    void SetUp() override
    {
        if (Peer("SMTP_PLAIN_PORT").empty())
            GTEST_SKIP() << "the SMTP sink is not running (tests/peers/start.sh)";
        sender = UniqueSender("smtp");
    }

    // The lines every send script starts with: server, port, sender.
    std::string Head(const std::string &portKey) const
    {
        return Crlf({"LET EmailServer=127.0.0.1", "LET EmailPort=" + Peer(portKey), "LET EmailSender=" + sender,
                     "LET EmailAddress=the list", "LET EmailSubject=Report"});
    }

    std::string sender;
};

struct SendCase
{
    const char *name;
    std::vector<std::string> lines;    // after the head
    std::vector<std::string> envelope; // lines the stored envelope must hold
    std::vector<std::string> contains; // in the stored bytes
    std::vector<std::string> absent;   // nowhere in the stored bytes
    std::vector<std::string> logLines; // whole lines of the history
};

TEST_F(SmtpTest, WhatReachesTheServer)
{
    const SendCase cases[] = {
        {"to cc bcc",
         {"ADDRECIPIENT to1@example.org \"Tom One\"", "ADDRECIPIENT to2@example.org",
          "ADDCCRECIPIENT cc@example.org Cid", "ADDBCCRECIPIENT hidden@example.org Hid", "SENDEMAIL"},
         {"TO to1@example.org", "TO to2@example.org", "TO cc@example.org", "TO hidden@example.org"},
         {"To: Tom One <to1@example.org>, to2 <to2@example.org>\r\n", "Cc: Cid <cc@example.org>\r\n", "Message-Id: <",
          "Date: "},
         {"hidden@example.org", "Bcc", "\n\n"},
         {"   ---> Added \"to1@example.org\" as Recipient of an email message... !",
          "   ---> Added \"cc@example.org\" as a CC Recipient of an email message... !",
          "   ---> Added \"hidden@example.org\" as a Blind CC Recipient of an email message... !",
          "<--- SMTP Preparing Email...", "<--- SMTP Sending message...", "<--- SMTP Sent - Closing...",
          "<--- SMTP Closed...", "   ---> Email with subject \"Report sent... !"}},
        // A refused recipient with ALLOWREJECT: the others still get it.
        {"allow reject",
         {"LET ALLOWREJECT=-1", "ADDRECIPIENT reject-me@example.org", "ADDRECIPIENT ok@example.org", "SENDEMAIL"},
         {"TO ok@example.org"},
         {},
         {},
         {"<--- SMTP Rejected Address: reject-me@example.org - Message: 550 5.1.1 <reject-me@example.org>: "
          "Recipient address rejected...",
          "   ---> Email with subject \"Report sent... !"}},
        // An entry without an address is skipped.
        {"empty address",
         {"ADDRECIPIENT \"\" Nobody", "ADDRECIPIENT ok@example.org", "SENDEMAIL"},
         {"TO ok@example.org"},
         {},
         {"Nobody"},
         {}},
    };
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        sender = UniqueSender(c.name);
        std::string script = Head("SMTP_PLAIN_PORT");
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = Run(script);
        const std::vector<SinkMessage> stored = SinkMessagesFrom(sender);
        ASSERT_EQ(stored.size(), 1u) << run.history;
        for (const std::string &line : c.envelope)
            EXPECT_TRUE(stored[0].Has(line)) << line;
        EXPECT_EQ(std::count_if(stored[0].envelope.begin(), stored[0].envelope.end(),
                                [](const std::string &l) { return l.rfind("TO ", 0) == 0; }),
                  static_cast<long>(c.envelope.size()));
        for (const std::string &text : c.contains)
            EXPECT_NE(stored[0].bytes.find(text), std::string::npos) << text << "\n" << stored[0].bytes;
        for (const std::string &text : c.absent)
            EXPECT_EQ(stored[0].bytes.find(text), std::string::npos) << text << "\n" << stored[0].bytes;
        for (const std::string &line : c.logLines)
            EXPECT_TRUE(HasLine(run, line)) << line << "\n" << run.history;
        EXPECT_TRUE(engine.Success());
    }
}

// Texts that need encoding, dot lines and a binary attachment come back
// whole when the stored bytes are read as a mail again.
TEST_F(SmtpTest, ContentSurvivesTheRoundTrip)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    binary += std::string("\r\n.\r\n..\r\n") + std::string(3000, 'x');
    WriteFile(Work("bin \xc3\xa4.dat"), binary);
    const std::string script = Head("SMTP_PLAIN_PORT") +
        Crlf({"LET EmailSubject=Gr\xc3\xbc\xc3\x9f"
              "e from K\xc3\xb6ln",
              "LET EmailSenderName=\xc3\x84nne",
              // ".", ".." and a leading dot, each alone on its line; LF and CR alone end lines too
              "LET EmailText=first//13////10//.//13////10//..//13////10//.dot//10//lf//13//cr",
              "ADDRECIPIENT jo@example.org J\xc3\xbcrgen", "ADDATTACHMENT \"bin \xc3\xa4.dat\"", "SENDEMAIL"});
    const ScriptRun run = Run(script);
    const std::vector<SinkMessage> stored = SinkMessagesFrom(sender);
    ASSERT_EQ(stored.size(), 1u) << run.history;
    const std::string &bytes = stored[0].bytes;
    EXPECT_EQ(bytes.find("\xc3"), std::string::npos) << "headers and body travel as 7-bit text";
    EXPECT_NE(bytes.find("filename*="), std::string::npos) << bytes;
    const TReceivedMail mail(bytes);
    EXPECT_EQ(mail.Subject(),
              "Gr\xc3\xbc\xc3\x9f"
              "e from K\xc3\xb6ln");
    EXPECT_EQ(mail.From().Name, "\xc3\x84nne");
    ASSERT_EQ(mail.To().size(), 1u);
    EXPECT_EQ(mail.To()[0].Name, "J\xc3\xbcrgen");
    EXPECT_EQ(mail.TextBody(), "first\r\n.\r\n..\r\n.dot\r\nlf\r\ncr");
    ASSERT_EQ(mail.Attachments().size(), 1u);
    EXPECT_EQ(mail.Attachments()[0].FileName, "bin \xc3\xa4.dat");
    std::string content;
    ASSERT_TRUE(mail.AttachmentContent(1, content));
    EXPECT_EQ(content, binary);
}

// The system reads a name only up to a NUL byte: an attachment named with
// one is refused with an error line, and the file the part before it names
// never leaves; the run goes on.
TEST_F(SmtpTest, AttachmentNamesHoldingANulAreRefused)
{
    WriteFile(Work("keep.txt"), "the kept file");
    const ScriptRun run = Run(Head("SMTP_PLAIN_PORT") +
                              Crlf({LoadValue("v", std::string("keep.txt\0.bak", 13)), "ADDRECIPIENT ok@example.org",
                                    "ADDATTACHMENT %%v%%"}) +
                              OutcomeLines() + Crlf({"SENDEMAIL"}));
    EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << run.history;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << run.history;
    const std::vector<SinkMessage> stored = SinkMessagesFrom(sender);
    ASSERT_EQ(stored.size(), 1u) << run.history;
    EXPECT_TRUE(TReceivedMail(stored[0].bytes).Attachments().empty());
}

// Whatever the outcome, a send consumes the gathered recipients and
// attachments: the next send has none.
TEST_F(SmtpTest, AFailedSendStillConsumesWhatWasGathered)
{
    struct Case
    {
        const char *name;
        std::string failing; // lines of the first, failing send
        const char *message; // its "Error message" line
    };
    const Case cases[] = {
        {"refused recipient", Crlf({"ADDRECIPIENT reject-1@example.org", "ADDRECIPIENT ok@example.org"}),
         "           Error message: The server refused the recipient reject-1@example.org: 550 5.1.1 "
         "<reject-1@example.org>: Recipient address rejected"},
        {"missing attachment", Crlf({"ADDRECIPIENT ok@example.org", "ADDATTACHMENT no-such-file.bin"}),
         "           Error message: Cannot read the attachment "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sender = UniqueSender(c.name);
        const ScriptRun run =
            Run(Head("SMTP_PLAIN_PORT") + c.failing +
                Crlf({"SENDEMAIL", "IF success", "LOG out:first_sent", "ELSE", "LOG out:first_failed", "ENDIF",
                      "SENDEMAIL", "IF success", "LOG out:second_sent", "ELSE", "LOG out:second_failed", "ENDIF"}));
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"first_failed", "second_failed"})) << run.history;
        EXPECT_TRUE(HasLine(run, "   ---> ** Error preparing email to \"the list\", Subject \"Report... !"));
        EXPECT_EQ(CountContaining(run, c.message), 1u) << run.history;
        EXPECT_TRUE(HasLine(run, "           Error message: No recipient was accepted")) << run.history;
        EXPECT_TRUE(SinkMessagesFrom(sender).empty());
    }
}

// CR, LF or NUL in a header or envelope field fails the send before any
// connection: nothing reaches the server.
TEST_F(SmtpTest, LineBreaksInFieldsSendNothing)
{
    const std::vector<std::string> injections = {
        "LET EmailSubject=Hi//13////10//Bcc: victim@example.org",
        "LET EmailSenderName=Me//10//X-Evil: 1",
        "LET EmailSender=x//13//" + sender,
        "ADDCCRECIPIENT cc@example.org Name//13////10//RCPT TO:<victim@example.org>",
        "ADDBCCRECIPIENT vic//00//tim@example.org",
    };
    for (const std::string &line : injections) {
        SCOPED_TRACE(line);
        const ScriptRun run = Run(Head("SMTP_PLAIN_PORT") + Crlf({"ADDRECIPIENT ok@example.org", line, "SENDEMAIL"}));
        EXPECT_FALSE(engine.Success());
        EXPECT_EQ(CountContaining(run, "           Error message: CR, LF or NUL in "), 1u) << run.history;
        EXPECT_TRUE(SinkMessagesFrom(sender).empty());
    }
}

struct LoginCase
{
    const char *name;
    const char *portKey;
    std::vector<std::string> lines;
    bool sent;
    const char *envelope; // a line the stored envelope holds
    const char *logLine;  // a line the history holds (may be "")
};

// Logins and the TLS modes, each against the sink's listener for it.
TEST_F(SmtpTest, LoginsAndTlsModes)
{
    const std::string user = Peer("SMTP_USER"), pass = Peer("SMTP_PASS"), ca = Peer("SMTP_CA_FILE");
    const LoginCase cases[] = {
        {"login",
         "SMTP_LOGIN_PORT",
         {"LET EmailUser=" + user, "LET EmailPass=" + pass},
         true,
         "AUTH kestrun",
         "! Warning: the mail password goes out unencrypted"},
        {"wrong password",
         "SMTP_LOGIN_PORT",
         {"LET EmailUser=" + user, "LET EmailPass=not-" + pass},
         false,
         "",
         "           Error message: Login refused: 535 5.7.8 Authentication credentials invalid"},
        {"no login where one is needed", "SMTP_LOGIN_PORT", {}, false, "", ""},
        {"starttls when offered", "SMTP_STARTTLS_PORT", {"LET SSLCAFILE=" + ca}, true, "TLS yes", ""},
        {"starttls demanded",
         "SMTP_STARTTLS_PORT",
         {"LET SSLCAFILE=" + ca, "LET EmailTLS=starttls"},
         true,
         "TLS yes",
         ""},
        {"tls off", "SMTP_STARTTLS_PORT", {"LET EmailTLS=off"}, true, "TLS no", ""},
        {"starttls not offered",
         "SMTP_PLAIN_PORT",
         {"LET EmailTLS=starttls"},
         false,
         "",
         "           Error message: The server does not offer STARTTLS"},
        {"implicit", "SMTP_TLS_PORT", {"LET SSLCAFILE=" + ca, "LET EmailTLS=implicit"}, true, "TLS yes", ""},
        {"unknown authority", "SMTP_STARTTLS_PORT", {}, false, "", ""},
        {"verification off",
         "SMTP_TLS_PORT",
         {"LET SSLVERIFY=0", "LET EmailTLS=implicit"},
         true,
         "TLS yes",
         "! Warning: SSL certificate verification is switched off, the server is not authenticated"},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.name);
        sender = UniqueSender(c.name);
        std::string script = Head(c.portKey);
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = Run(script + Crlf({"ADDRECIPIENT ok@example.org", "SENDEMAIL"}));
        const std::vector<SinkMessage> stored = SinkMessagesFrom(sender);
        EXPECT_EQ(engine.Success(), c.sent) << run.history;
        ASSERT_EQ(stored.size(), c.sent ? 1u : 0u) << run.history;
        if (c.sent)
            EXPECT_TRUE(stored[0].Has(c.envelope)) << c.envelope;
        if (*c.logLine)
            EXPECT_TRUE(HasLine(run, c.logLine)) << run.history;
        // The password reaches no line, in clear or encoded.
        EXPECT_EQ(run.history.find(pass), std::string::npos);
        EXPECT_EQ(run.history.find(QByteArray::fromStdString(pass).toBase64().toStdString()), std::string::npos);
    }
}

// A server that accepts and never answers: the send gives up after TIMEOUT.
TEST_F(SmtpTest, ASilentServerTimesOut)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const ScriptRun run = Run(Crlf({"LET EmailServer=127.0.0.1", "LET EmailPort=" + std::to_string(silent.serverPort()),
                                    "LET TIMEOUT=1", "ADDRECIPIENT ok@example.org", "SENDEMAIL"}));
    EXPECT_FALSE(engine.Success());
    EXPECT_TRUE(HasLine(run,
                        "           Error message: Timeout: no answer within 1 seconds while waiting for the "
                        "server's answer"))
        << run.history;
}

} // namespace

namespace {

// Cancel ends a wait at once, long before TIMEOUT; the run ends with it.
TEST_F(SmtpTest, CancelEndsAWait)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&silent, &QTcpServer::newConnection, &engine, [this] { engine.SetCancelled(true); });
    QElapsedTimer clock;
    clock.start();
    const ScriptRun run = Run(Crlf({"LET EmailServer=127.0.0.1", "LET EmailPort=" + std::to_string(silent.serverPort()),
                                    "ADDRECIPIENT ok@example.org", "SENDEMAIL", "LOG out:went on"}));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(HasLine(run, "           Error message: Cancelled while waiting for the server's answer"))
        << run.history;
    EXPECT_TRUE(Outputs(run).empty());
}

} // namespace
