// The POP3 commands against dovecot: fixture mailboxes written as maildirs,
// the variables a retrieve fills, saved attachments, and which deletion
// marks reach the mailbox (seen through a second connection).

#include "mail_fixture.h"

#include "common/datetime.h"
#include "folder_names.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

// Fixture messages as a mail server stores them (LF line ends).
const std::string kMultipart = "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\n"
                               "To: Ann <ann@example.org>, bob@example.org\n"
                               "Cc: \"Cid, the third\" <cid@example.org>\n"
                               "Subject: =?UTF-8?B?R3LDvMOfZQ==?= and more\n"
                               "Date: Tue, 01 Dec 2026 10:20:30 +0000\n"
                               "Message-ID: <fixture-1@example.org>\n"
                               "MIME-Version: 1.0\n"
                               "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                               "\n"
                               "--outer\n"
                               "Content-Type: multipart/alternative; boundary=\"inner\"\n"
                               "\n"
                               "--inner\n"
                               "Content-Type: text/plain; charset=iso-8859-1\n"
                               "Content-Transfer-Encoding: quoted-printable\n"
                               "\n"
                               "Plain =E4 text\n"
                               "--inner\n"
                               "Content-Type: text/html; charset=utf-8\n"
                               "\n"
                               "<p>Html</p>\n"
                               "--inner--\n"
                               "--outer\n"
                               "Content-Type: text/plain\n"
                               "Content-Disposition: attachment; filename*=UTF-8''%C3%A4rger.txt\n"
                               "\n"
                               "first attachment\n"
                               "--outer\n"
                               "Content-Type: application/octet-stream\n"
                               "Content-Disposition: attachment; filename=\"../../etc/passwd\"\n"
                               "Content-Transfer-Encoding: base64\n"
                               "\n"
                               "AAEC/w==\n"
                               "--outer\n"
                               "Content-Type: application/octet-stream\n"
                               "Content-Disposition: attachment; filename=\"..\"\n"
                               "\n"
                               "dots\n"
                               "--outer--\n";
const std::string kDotLines = "From: a@example.org\nTo: b@example.org\nSubject: dots\n\n.\n..\n.x\nend\n";
const std::string kPlain = "From: c@example.org\nTo: d@example.org\nSubject: plain\n\nhello\n";

class Pop3Test : public ::testing::Test, public MailFixture
{
public:
    using MailFixture::Run;

    void SetUp() override
    {
        if (Peer("POP3_PORT").empty())
            GTEST_SKIP() << "dovecot is not running (tests/peers/start.sh as root)";
    }

    // A fresh mailbox for user mailNN holding `messages`, in order. Each test
    // has a user of its own, so test programs may run side by side.
    static std::string Mailbox(int user, const std::vector<std::string> &messages)
    {
        const std::string name = std::string("mail") + (user < 10 ? "0" : "") + std::to_string(user);
        const std::string home = Peer("POP3_HOME") + "/" + name;
        QDir(QString::fromStdString(home)).removeRecursively();
        for (const char *sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
            QDir().mkpath(QString::fromStdString(home + sub));
        for (std::size_t i = 0; i < messages.size(); ++i)
            WriteFile(home + "/Maildir/new/100000000" + std::to_string(i) + ".fixture" + std::to_string(i) + ".test",
                      messages[i]);
        for (const QString &path : {QString::fromStdString(home), QString::fromStdString(home + "/Maildir")}) {
            QDir dir(path);
            for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
                for (const QFileInfo &file : QDir(entry.filePath()).entryInfoList(QDir::Files))
                    (void)::chown(file.filePath().toLocal8Bit().constData(), 65534, 65534);
        }
        for (const char *sub : {"", "/Maildir", "/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
            (void)::chown((home + sub).c_str(), 65534, 65534);
        return name;
    }

    std::string Login(const std::string &user, const std::string &port = "POP3_PORT") const
    {
        return Crlf({"NODIALOGS", "POP3SERVER = 127.0.0.1", "POP3PORT=" + Peer(port), "POP3USERNAME=" + user,
                     "POP3PASSWORD=\"" + Peer("POP3_PASS") + "\"", "LET SSLCAFILE=" + Peer("SMTP_CA_FILE")});
    }

    // The message count a fresh connection finds.
    static std::string CountSeenAfresh(const std::string &user)
    {
        Pop3Test other;
        other.Run(other.Login(user) + Crlf({"POP3CONNECT", "POP3DISCONNECT"}));
        return other.engine.GetVariable("POP3MessageCount");
    }

    void TestBody() override { }
};

TEST_F(Pop3Test, RetrieveFillsTheMessageVariables)
{
    const std::string user = Mailbox(1, {kMultipart, kDotLines, kPlain});
    const ScriptRun run =
        Run(Login(user) +
            Crlf({"POP3CONNECT", "POP3RETRIEVELIST", "POP3RETRIEVE 1", "POP3CURRMESSAGE.ATTACHMENTS.SAVE 1 first.txt",
                  "POP3CURRMESSAGE.ATTACHMENTS.SAVE 2 second.bin", "POP3CURRMESSAGE.ATTACHMENTS.SAVE 4 none.bin",
                  "POP3DISCONNECT"}));
    const std::int64_t size1 = std::stoll(engine.GetVariable("POP3Message.size.1"));
    const std::int64_t total = size1 + std::stoll(engine.GetVariable("POP3Message.size.2")) +
        std::stoll(engine.GetVariable("POP3Message.size.3"));
    const QDateTime date(QDate(2026, 12, 1), QTime(10, 20, 30), QTimeZone::utc());
    const std::pair<const char *, std::string> expected[] = {
        {"POP3Port", Peer("POP3_PORT")},
        {"POP3MessageCount", "3"},
        {"POP3MailBoxSize", std::to_string(total)},
        {"POP3CurrMessage.Size", std::to_string(size1)},
        {"POP3CurrMessage.Subject",
         "Gr\xc3\xbc\xc3\x9f"
         "e and more"},
        {"POP3CurrMessage.FromName", "J\xc3\xbcrgen M\xc3\xbcller"},
        {"POP3CurrMessage.FromAddress", "juergen@example.org"},
        {"POP3CurrMessage.Recipients.Count", "2"},
        {"POP3CurrMessage.To.Name.1", "Ann"},
        {"POP3CurrMessage.To.Address.1", "ann@example.org"},
        {"POP3CurrMessage.To.Name.2", ""},
        {"POP3CurrMessage.To.Address.2", "bob@example.org"},
        {"POP3CurrMessage.CC.Count", "1"},
        {"POP3CurrMessage.CC.Name.1", "Cid, the third"},
        {"POP3CurrMessage.CC.Address.1", "cid@example.org"},
        {"POP3CurrMessage.Date", FormatDateTime(FromTimeT(date.toSecsSinceEpoch()))},
        {"POP3CurrMessage.MsgID", "<fixture-1@example.org>"},
        {"POP3CurrMessage.TextBody", "Plain \xc3\xa4 text"},
        {"POP3CurrMessage.HtmlBody", "<p>Html</p>"},
        {"POP3CurrMessage.Attachments.Count", "3"},
        // RFC 2231 decoded; a path and ".." reduced to a single safe name
        {"POP3CurrMessage.Attachments.Filename.1", "\xc3\xa4rger.txt"},
        {"POP3CurrMessage.Attachments.Filename.2", "passwd"},
        {"POP3CurrMessage.Attachments.Filename.3", "attachment3"},
        {"POP3CurrMessage.Attachments.ContentType.2", "application/octet-stream"},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(engine.GetVariable(name), value) << name << "\n" << run.history;
    EXPECT_FALSE(engine.GetVariable("POP3CurrMessage.UID").empty());
    EXPECT_NE(engine.GetVariable("POP3CurrMessage.MessageSource").find("\r\nMessage-ID: <fixture-1@example.org>\r\n"),
              std::string::npos);
    for (const char *line : {">> Preparing access to MailBox...", ">> Connecting to MailBox mail01, Host 127.0.0.1",
                             ">> Retrieving Size of message 3 from MailBox mail01, Host 127.0.0.1",
                             ">> Retrieving Header from MailBox mail01, Host 127.0.0.1",
                             ">> Disconnected from MailBox mail01, Host 127.0.0.1"})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << run.history;
    EXPECT_TRUE(HasLine(run, ">> MailBox: 3 Messages, total " + std::to_string(total) + " bytes"));
    EXPECT_EQ(ReadFile(Work("first.txt")), "first attachment");
    EXPECT_EQ(ReadFile(Work("second.bin")), std::string("\x00\x01\x02\xff", 4));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Work("none.bin"))));
    EXPECT_EQ(run.history.find(Peer("POP3_PASS")), std::string::npos);
}

TEST_F(Pop3Test, HeaderDotLinesAndKeptNumbers)
{
    const std::string user = Mailbox(2, {kMultipart, kDotLines});
    const ScriptRun first = Run(Login(user) + Crlf({"POP3CONNECT", "POP3RETRIEVE 2"}));
    // Lines beginning with "." arrive as they were written.
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.TextBody"), ".\r\n..\r\n.x\r\nend\r\n") << first.history;
    // The connection outlives the run in the same engine.
    const ScriptRun run = Run(Crlf({"POP3RETRIEVE 1", "POP3RETRIEVEHEADER 2", "POP3DISCONNECT"}));
    // A header leaves no attachments and no bodies, but numbered variables
    // of the message before stay.
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.Subject"), "dots");
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.Attachments.Count"), "0");
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.TextBody"), "");
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.HtmlBody"), "");
    EXPECT_EQ(engine.GetVariable("POP3CurrMessage.Attachments.Filename.1"), "\xc3\xa4rger.txt");
}

// The system reads a name only up to a NUL byte: an attachment saved under
// a name holding one is refused with an error line, the file the part
// before it names is left alone, and the run goes on.
TEST_F(Pop3Test, SaveNamesHoldingANulAreRefused)
{
    const std::string user = Mailbox(5, {kMultipart});
    WriteFile(Work("keep.txt"), "kept");
    const ScriptRun run = Run(Login(user) +
                              Crlf({LoadValue("v", std::string("keep.txt\0.bak", 13)), "POP3CONNECT", "POP3RETRIEVE 1",
                                    "POP3CURRMESSAGE.ATTACHMENTS.SAVE 1 %%v%%"}) +
                              OutcomeLines() + Crlf({"POP3DISCONNECT"}));
    EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << run.history;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << run.history;
    EXPECT_EQ(ReadFile(Work("keep.txt")), "kept");
    EXPECT_EQ(NamesIn(Work()), (std::vector<std::string>{"keep.txt", "v.dat"}));
}

// Only POP3DISCONNECT (QUIT) commits deletion marks: a reset, a new connect
// or a run that ends without it leaves the mailbox whole.
TEST_F(Pop3Test, DeletionMarksReachTheMailboxOnlyThroughDisconnect)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> after; // lines after POP3DELETEMESSAGE 1
        const char *countAfter;
    };
    const Case cases[] = {
        {"disconnect", {"POP3DISCONNECT"}, "2"},
        {"cancel action", {"POP3CANCELACTION", "POP3DISCONNECT"}, "3"},
        {"run ends", {}, "3"},
        {"error ends the run", {"POP3RETRIEVE 99"}, "3"},
        {"new connect", {"POP3CONNECT"}, "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = Mailbox(3, {kPlain, kPlain, kDotLines});
        {
            Pop3Test first;
            std::string script = first.Login(user) + Crlf({"SHOWDIALOGS", "POP3CONNECT", "POP3DELETEMESSAGE 1"});
            for (const std::string &line : c.after)
                script += line + "\r\n";
            const ScriptRun run = first.Run(script);
            EXPECT_TRUE(HasLine(run, ">> MailBox: Message 1 marked for deletion.")) << run.history;
        }
        EXPECT_EQ(CountSeenAfresh(user), c.countAfter);
    }
}

struct ConnectCase
{
    const char *name;
    const char *portKey;
    std::vector<std::string> lines;
    bool connects;
    bool warned; // the password went out unencrypted
};

TEST_F(Pop3Test, LoginAndTlsModes)
{
    const std::string user = Mailbox(4, {kPlain});
    const ConnectCase cases[] = {
        {"stls when offered", "POP3_PORT", {}, true, false},
        {"stls demanded", "POP3_PORT", {"LET POP3TLS=starttls"}, true, false},
        {"tls off", "POP3_PORT", {"LET POP3TLS=off"}, true, true},
        {"implicit by its port", "POP3_TLS_PORT", {"LET POP3TLS=implicit"}, true, false},
        {"unknown authority", "POP3_PORT", {"LET SSLCAFILE="}, false, false},
        {"wrong password", "POP3_PORT", {"POP3PASSWORD=wrong"}, false, false},
    };
    for (const ConnectCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Test t;
        std::string script = t.Login(user, c.portKey);
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = t.Run(script + Crlf({"POP3CONNECT", "LOG out:%%POP3MessageCount%%", "POP3DISCONNECT"}));
        EXPECT_EQ(HasLine(run, "out:1"), c.connects) << run.history;
        EXPECT_EQ(HasLine(run, "! Warning: the POP3 password goes out unencrypted"), c.warned) << run.history;
        EXPECT_EQ(run.history.find(Peer("POP3_PASS")), std::string::npos) << run.history;
    }
}

TEST_F(Pop3Test, ASilentServerTimesOut)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const ScriptRun run = Run(Crlf({"NODIALOGS", "LET TIMEOUT=1", "POP3SERVER=127.0.0.1",
                                    "POP3PORT=" + std::to_string(silent.serverPort()), "POP3CONNECT", "LOG out:on"}));
    EXPECT_EQ(CountContaining(run, "Timeout: no answer within 1 seconds"), 1u) << run.history;
    EXPECT_TRUE(HasLine(run, "out:on"));
}

} // namespace
