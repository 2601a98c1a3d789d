// Single commands: wire texts, argument checks, captures, secrets and the
// events around a request.
#include "ftp/reply_captures.h"
#include "ftp_test_support.h"

#include "common/datetime.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace kestrun::test {
namespace {

// One row of the command table: the call to make, the single reply the scripted server gives, the
// exact line expected on the wire, and the request kind and code the done event must report.
struct CommandCase
{
    const char *name;
    std::function<void(TCustomFtpCli &)> run;
    std::string reply;
    std::string wire;
    TFtpRequest kind;
    // Code reported with the done event: 0 when the reply is accepted, otherwise the reply's own
    // number, as in CwdRefused, where 550 comes back as 550.
    int code;
};

// Test names show the case, not its bytes.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class CommandTest : public ::testing::TestWithParam<CommandCase>
{ };

// Each case is one round trip: one reply queued, one command sent, exactly one line seen by the
// server, and the first done record checked for kind and code.
TEST_P(CommandTest, WireTextAndAcceptedCodes)
{
    const CommandCase &c = GetParam();
    ScriptedClient s;
    s.Open();
    // Only one reply is queued, so a command that sent a second line would wait unanswered and the
    // size check below would fail.
    s.server->replies = {c.reply};
    // The three names are set after Open so every case sees the same arguments: CWD takes the host
    // dir, RNTO and the quoted command take the local file name, and the other file commands take
    // the host file name.
    s.client->SetHostFileName("f.txt");
    s.client->SetHostDirName("/pub");
    s.client->SetLocalFileName("g.txt");
    c.run(*s.client);
    ASSERT_TRUE(s.WaitDone());
    // ASSERT rather than EXPECT so the index into sent below is never read out of range.
    ASSERT_EQ(s.server->sent.size(), 1u);
    EXPECT_EQ(s.server->sent[0], c.wire);
    EXPECT_EQ(s.rec.done[0].kind, c.kind);
    EXPECT_EQ(s.rec.done[0].code, c.code);
}

using R = TFtpRequest;
// QuoteAccepts499 and QuoteRefuses500 pin the limit for the quoted command: a 499 reply ends with
// code 0 and a 500 reply ends with 500. The last argument names each generated test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::
        Values(
            CommandCase{"Cwd", [](TCustomFtpCli &c) { c.CwdAsync(); }, "250 ok\r\n", "CWD /pub", R::ftpCwdAsync, 0},
            CommandCase{"CwdRefused", [](TCustomFtpCli &c) { c.CwdAsync(); }, "550 no\r\n", "CWD /pub", R::ftpCwdAsync,
                        550},
            CommandCase{"CDup", [](TCustomFtpCli &c) { c.CDupAsync(); }, "250 ok\r\n", "CDUP", R::ftpCDupAsync, 0},
            CommandCase{"Syst", [](TCustomFtpCli &c) { c.SystAsync(); }, "215 UNIX\r\n", "SYST", R::ftpSystAsync, 0},
            CommandCase{"TypeAscii", [](TCustomFtpCli &c) { c.TypeAsciiAsync(); }, "200 ok\r\n", "TYPE A",
                        R::ftpTypeSetAsync, 0},
            CommandCase{"TypeBinary", [](TCustomFtpCli &c) { c.TypeBinaryAsync(); }, "200 ok\r\n", "TYPE I",
                        R::ftpTypeSetAsync, 0},
            CommandCase{"Mkd", [](TCustomFtpCli &c) { c.MkdAsync(); }, "257 \"f.txt\"\r\n", "MKD f.txt", R::ftpMkdAsync,
                        0},
            CommandCase{"Rmd", [](TCustomFtpCli &c) { c.RmdAsync(); }, "250 ok\r\n", "RMD f.txt", R::ftpRmdAsync, 0},
            CommandCase{"Dele", [](TCustomFtpCli &c) { c.DeleAsync(); }, "250 ok\r\n", "DELE f.txt", R::ftpDeleAsync,
                        0},
            CommandCase{"RenFrom", [](TCustomFtpCli &c) { c.RenFromAsync(); }, "350 go on\r\n", "RNFR f.txt",
                        R::ftpRenFromAsync, 0},
            CommandCase{"RenTo", [](TCustomFtpCli &c) { c.RenToAsync(); }, "250 ok\r\n", "RNTO g.txt", R::ftpRenToAsync,
                        0},
            CommandCase{"QuoteAccepts499", [](TCustomFtpCli &c) { c.QuoteAsync(); }, "499 odd\r\n", "g.txt",
                        R::ftpQuoteAsync, 0},
            CommandCase{"QuoteRefuses500", [](TCustomFtpCli &c) { c.QuoteAsync(); }, "500 bad\r\n", "g.txt",
                        R::ftpQuoteAsync, 500},
            CommandCase{"Abor", [](TCustomFtpCli &c) { c.AbortXferAsync(); }, "226 ok\r\n", "ABOR",
                        R::ftpAbortXferAsync, 0},
            CommandCase{"Quit", [](TCustomFtpCli &c) { c.QuitAsync(); }, "221 bye\r\n", "QUIT", R::ftpQuitAsync, 0},
            CommandCase{"Mlst", [](TCustomFtpCli &c) { c.MlstAsync(); }, "250 ok\r\n", "MLST f.txt", R::ftpMlstAsync,
                        0},
            CommandCase{"Feat", [](TCustomFtpCli &c) { c.FeatAsync(); }, "211 none\r\n", "FEAT", R::ftpFeatAsync, 0},
            CommandCase{"Mdtm", [](TCustomFtpCli &c) { c.MdtmAsync(); },
                        "213 20240102030405\r\n", "MDTM f.txt", R::ftpMdtmAsync, 0},
            CommandCase{
                "MdtmSet",
                [](TCustomFtpCli &c) {
                    // 2024-01-02 03:04:05 goes out as YYYYMMDDHHMMSS, here 20240102030405,
                    // followed by "+0" and then the file name in this form.
                    c.SetModificationTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
                    c.MdtmYYAsync();
                },
                "253 set\r\n", "MDTM 20240102030405+0 f.txt", R::ftpMdtmyyAsync, 0},
            CommandCase{
                "Mfmt",
                [](TCustomFtpCli &c) {
                    // Same time as above; MFMT puts the bare timestamp before the name, without
                    // the "+0".
                    c.SetModificationTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
                    c.MfmtAsync();
                },
                "213 Modify=20240102030405; f.txt\r\n", "MFMT 20240102030405 f.txt", R::ftpMfmtAsync, 0},
            CommandCase{"Md5", [](TCustomFtpCli &c) { c.Md5Async(); }, "251 f.txt ABCDEF\r\n", "MD5 f.txt",
                        R::ftpMd5Async, 0},
            CommandCase{"Size", [](TCustomFtpCli &c) { c.SizeAsync(); }, "213 12\r\n", "SIZE f.txt", R::ftpSizeAsync,
                        0}),
    [](const auto &info) { return std::string(info.param.name); });

// A call that must throw FtpException with exactly this message before anything reaches the
// server.
struct ArgumentCase
{
    const char *name;
    std::function<void(TCustomFtpCli &)> run;
    std::string message;
};

// Test names show the case, not its bytes.
void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

class ArgumentCheckTest : public ::testing::TestWithParam<ArgumentCase>
{ };

TEST_P(ArgumentCheckTest, RefusedBeforeAnythingIsSent)
{
    const ArgumentCase &c = GetParam();
    ScriptedClient s;
    s.Open();
    // The message stays empty when no FtpException is thrown, so a call that fails to throw fails
    // the comparison instead of passing.
    std::string message;
    try {
        c.run(*s.client);
    } catch (const FtpException &e) {
        message = e.what();
    }
    EXPECT_EQ(message, c.message);
    // Pumping events lets any queued send or posted done event run, so the empty checks below show
    // nothing was sent or posted, not just that nothing had happened yet.
    PumpFor(10);
    EXPECT_TRUE(s.server->sent.empty());
    EXPECT_TRUE(s.rec.done.empty());
}

// Acct, Cwd, MdtmSet and Mfmt run with no setter first, so they meet whatever the client holds
// after Open and must throw the message listed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentCheckTest,
    ::testing::Values(ArgumentCase{"User",
                                   [](TCustomFtpCli &c) {
                                       c.SetUserName("");
                                       c.UserAsync();
                                   },
                                   "UserName empty"},
                      ArgumentCase{"Pass",
                                   [](TCustomFtpCli &c) {
                                       c.SetPassWord("");
                                       c.PassAsync();
                                   },
                                   "Password empty"},
                      ArgumentCase{"Acct", [](TCustomFtpCli &c) { c.AcctAsync(); }, "Account empty!"},
                      ArgumentCase{"Cwd", [](TCustomFtpCli &c) { c.CwdAsync(); }, "HostDirName empty"},
                      ArgumentCase{"MdtmSet", [](TCustomFtpCli &c) { c.MdtmYYAsync(); }, "Modification date empty"},
                      ArgumentCase{"Mfmt", [](TCustomFtpCli &c) { c.MfmtAsync(); }, "Modification date empty"},
                      ArgumentCase{"Auth", [](TCustomFtpCli &c) { c.AuthAsync(); }, "AUTH SSL require ICS-SSL version"},
                      ArgumentCase{"CrLfInName",
                                   [](TCustomFtpCli &c) {
                                       // A CR LF in the host file name would end the DELE line
                                       // early and start a second command line; the call is
                                       // refused with the message below instead.
                                       c.SetHostFileName("a\r\nRMD victim");
                                       c.DeleAsync();
                                   },
                                   "Command refused: CR, LF or NUL inside a command argument"},
                      ArgumentCase{"NulInName",
                                   [](TCustomFtpCli &c) {
                                       // The explicit length 3 keeps the NUL in the string; built
                                       // from the literal alone, the string would stop at the NUL
                                       // and hold only "a".
                                       c.SetHostFileName(std::string("a\0b", 3));
                                       c.SizeAsync();
                                   },
                                   "Command refused: CR, LF or NUL inside a command argument"}),
    [](const auto &info) { return std::string(info.param.name); });

// DeleteAsync is a sequence that connects and logs in first; the bad name only stops it when the
// DELE step is built, so the request ends with 500 after the login lines were sent.
TEST(FtpCommands, LineBreakInsideALargerRequestEndsItWith500)
{
    ScriptedClient s;
    s.server->replies = {"220 hi\r\n", "331 pw\r\n", "230 in\r\n"};
    s.client->SetHostFileName("x\nRMD victim");
    s.client->DeleteAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 500);
    // Only the login lines reach the server; the DELE line with the line break never does.
    EXPECT_EQ(s.server->sent, (std::vector<std::string>{"USER user", "PASS secret"}));
    EXPECT_NE(s.client->ErrorMessage().find("CR, LF or NUL"), std::string::npos);
}

TEST(FtpCommands, NotReadyAndNotConnected)
{
    ScriptedClient s;
    // Before Open the client has no connection, so even a valid request throws.
    EXPECT_THROW(s.client->PwdAsync(), FtpException); // not connected
    s.Open();
    s.server->replies = {}; // PWD stays unanswered
    s.client->PwdAsync();
    try {
        // A second request while the first still waits throws "not ready" rather than being
        // queued.
        s.client->SystAsync();
        ADD_FAILURE() << "a second request while one runs";
    } catch (const FtpException &e) {
        EXPECT_STREQ(e.what(), "FTP component not ready");
    }
}

TEST(FtpCommands, OnErrorReplacesTheException)
{
    ScriptedClient s;
    std::string seen;
    // With an OnError handler set, the argument error reaches the handler as its message and no
    // exception is thrown; ErrorMessage stays empty, so the handler is the only place the text
    // shows up.
    s.client->OnError = [&](TCustomFtpCli &, std::string &msg) { seen = msg; };
    EXPECT_NO_THROW(s.client->CwdAsync());
    EXPECT_EQ(seen, "HostDirName empty");
    EXPECT_TRUE(s.client->ErrorMessage().empty());
}

TEST(FtpCommands, SecretsAreMaskedInEveryLine)
{
    ScriptedClient s;
    s.client->SetAccount("acct-word");
    // The replies drive connect, USER, PASS, then ACCT on the 332, then 230; the 230 text contains
    // the password, which must not show up in the display.
    s.server->replies = {"220 hi\r\n", "331 pw\r\n", "332 account?\r\n", "230 welcome secret\r\n"};
    s.client->ConnectAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_TRUE(s.rec.Shown("> PASS <hidden>"));
    EXPECT_TRUE(s.rec.Shown("> ACCT <hidden>"));
    // Password text inside a server reply is replaced by asterisks in the displayed line.
    EXPECT_TRUE(s.rec.Shown("< 230 welcome ******"));
    // Scanning every display line catches a secret leaking from any step, not only from the three
    // lines checked above.
    for (const std::string &line : s.rec.display) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("acct-word"), std::string::npos) << line;
    }
    // Masking applies to the display only; the server still receives the real password.
    EXPECT_EQ(s.server->sent[1], "PASS secret");
}

TEST(FtpCommands, SecretsAreMaskedInTheErrorMessage)
{
    ScriptedClient s;
    s.server->replies = {"220 hi\r\n", "331 pw\r\n", "530 secret is wrong\r\n"};
    s.client->ConnectAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.done[0].code, 530);
    // The same masking applies to the ErrorMessage text built from a refused reply.
    EXPECT_EQ(s.client->ErrorMessage(), "530 ****** is wrong");
}

TEST(FtpCommands, ProxyUserCarriesHostAndPort)
{
    for (const auto &[port, wire] : std::vector<std::pair<std::string, std::string>>{
             {"ftp", "USER user@target"}, {"21", "USER user@target"}, {"2121", "USER user@target:2121"}}) {
        ScriptedClient s;
        s.client->SetConnectionType(TFtpConnectionType::ftpProxy);
        s.Open();
        s.client->SetHostName("target");
        s.client->SetPort(port);
        s.server->replies = {"331 pw\r\n"};
        s.client->UserAsync();
        ASSERT_TRUE(s.WaitDone());
        EXPECT_EQ(s.server->sent[0], wire);
    }
}

TEST(FtpCommands, CapturesFromAcceptedReplies)
{
    ScriptedClient s;
    s.Open();
    auto run = [&](std::function<void()> start, const std::string &reply) {
        // Each round starts with an empty record of done events, so one request's event is never
        // counted for the next.
        s.rec.done.clear();
        s.server->replies = {reply};
        start();
        ASSERT_TRUE(s.WaitDone());
    };
    // 5000000000 is above the 32-bit range, so the size must be held as a 64-bit value.
    run([&] { s.client->SizeAsync(); }, "213 5000000000\r\n");
    EXPECT_EQ(s.client->SizeResult(), 5000000000LL);
    // Doubled quotes inside a 257 name stand for one quote each: "/a""b""c" yields /a"b"c.
    run([&] { s.client->PwdAsync(); }, "257 \"/a\"\"b\"\"c\" is current\r\n");
    EXPECT_EQ(s.client->DirResult(), "/a\"b\"c");
    // A 257 reply with no quoted name yields an empty directory result.
    run([&] { s.client->PwdAsync(); }, "257 no quotes here\r\n");
    EXPECT_EQ(s.client->DirResult(), "");
    // An MD5 reply fills DirResult with the quoted file name and Md5Digest with the word after it.
    run([&] { s.client->Md5Async(); }, "251 \"my file\" 0123abcd\r\n");
    EXPECT_EQ(s.client->DirResult(), "my file");
    EXPECT_EQ(s.client->Md5Digest(), "0123abcd");
    // Each feature line after the 211- header sets one capability bit; the facts on the MLST line
    // are also kept as written.
    run([&] { s.client->FeatAsync(); },
        "211-Features:\r\n SIZE\r\n REST STREAM\r\n MDTM\r\n MLST type*;size*;modify*;\r\n MFMT\r\n211 End\r\n");
    EXPECT_EQ(s.client->Capabilities(), ftpFeatSize | ftpFeatRest | ftpFeatMdtm | ftpFeatMlst | ftpFeatMfmt);
    EXPECT_EQ(s.client->MlstFeatureFacts(), "type*;size*;modify*;");
    // The fact line of a multi-line MLST reply, without its leading space, becomes MlstFacts.
    run([&] { s.client->MlstAsync(); }, "250-Listing f\r\n type=file;size=12; f.txt\r\n250 End\r\n");
    EXPECT_EQ(s.client->MlstFacts(), "type=file;size=12; f.txt");
    run([&] { s.client->MdtmAsync(); }, "213 20240102030405\r\n");
    EXPECT_DOUBLE_EQ(s.client->ModificationTime(), EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
    // A refused reply captures nothing.
    run([&] { s.client->SizeAsync(); }, "550 no such file 77\r\n");
    // The earlier 5000000000 is gone as well: the refused SIZE sets the result to 0 rather than
    // keeping the old value or reading 77 from the text.
    EXPECT_EQ(s.client->SizeResult(), 0);
}

TEST(FtpCommands, FirstFailureWinsTheErrorMessage)
{
    // The refusal comes first; the close that follows must not replace it.
    ScriptedClient s;
    s.Open();
    s.server->replies = {"550-first line\r\n550 Going away\r\n"};
    s.client->SetHostDirName("/x");
    s.client->CwdAsync();
    ASSERT_TRUE(s.WaitDone());
    // The drop comes after the request has already ended; the 550 text recorded first must survive
    // it.
    s.server->Drop(10054);
    EXPECT_EQ(s.client->ErrorMessage(), "550 Going away");
    EXPECT_EQ(s.rec.done[0].code, 550);
}

TEST(FtpEvents, RequestDoneArrivesAfterTheSocketEvent)
{
    ScriptedClient s;
    s.Open();
    s.client->PwdAsync();
    PumpFor(10);
    // Deliver hands over the reply at once, and done is checked before the loop runs again,
    // showing that the done event is posted for later.
    s.server->Deliver("257 \"/\"\r\n");
    EXPECT_TRUE(s.rec.done.empty()); // posted, not called inside the read
    ASSERT_TRUE(s.WaitDone());
}

TEST(FtpEvents, StateChangesOnlyOnRealChanges)
{
    ScriptedClient s;
    s.Open();
    s.server->replies = {"257 \"/\"\r\n"};
    // Clearing the states recorded during Open leaves only the PWD's own changes: waiting, then
    // ready, with no entry for a state that did not change.
    s.rec.states.clear();
    s.client->PwdAsync();
    ASSERT_TRUE(s.WaitDone());
    EXPECT_EQ(s.rec.states, (std::vector<TFtpState>{TFtpState::ftpWaitingResponse, TFtpState::ftpReady}));
}

TEST(FtpEvents, ExceptionInRequestDoneGoesToBgExceptionAndAborts)
{
    ScriptedClient s;
    s.Open();
    int bg = 0;
    // The handler throws from inside the done event; OnBgException receives that exception and the
    // client then drops the connection.
    s.client->OnRequestDone = [](TCustomFtpCli &, TFtpRequest, int) { throw FtpException("handler failed"); };
    s.client->OnBgException = [&](TCustomFtpCli &, const std::exception &e, bool &) {
        EXPECT_STREQ(e.what(), "handler failed");
        ++bg;
    };
    s.server->replies = {"257 \"/\"\r\n"};
    s.client->PwdAsync();
    // This waits on the counter rather than on WaitDone, because the done handler never returns
    // normally.
    ASSERT_TRUE(PumpUntil([&] { return bg == 1; }));
    EXPECT_FALSE(s.client->Connected());
}

TEST(FtpProperties, DataPortRange)
{
    TCustomFtpCli client;
    // 65535 is the top of the accepted range; 65536 and 70000 are refused with a message and leave
    // the stored values as they were, start at 65535 and end at 0.
    client.SetDataPortRangeStart(65535);
    EXPECT_EQ(client.DataPortRangeStart(), 65535u);
    try {
        client.SetDataPortRangeStart(65536);
        ADD_FAILURE();
    } catch (const FtpException &e) {
        EXPECT_STREQ(e.what(), "DataPortRangeStart must be in the range 0..65535");
    }
    try {
        client.SetDataPortRangeEnd(70000);
        ADD_FAILURE();
    } catch (const FtpException &e) {
        EXPECT_STREQ(e.what(), "DataPortRangeEnd must be in the range 0..65535");
    }
    EXPECT_EQ(client.DataPortRangeStart(), 65535u);
    EXPECT_EQ(client.DataPortRangeEnd(), 0u);
}

TEST(FtpProperties, Defaults)
{
    TCustomFtpCli client;
    EXPECT_EQ(client.Timeout(), 15);
    EXPECT_EQ(client.Port(), "ftp");
    EXPECT_EQ(client.LocalAddr(), "0.0.0.0");
    EXPECT_EQ(client.Options(), ftpAcceptLF);
    EXPECT_TRUE(client.Binary());
    EXPECT_EQ(client.ShareMode(), TFtpShareMode::ftpShareExclusive);
    EXPECT_EQ(client.State(), TFtpState::ftpReady);
    // UseEngineFormValues changes the timeout from 15 to 60 and the share mode from exclusive to
    // deny-none.
    client.UseEngineFormValues();
    EXPECT_EQ(client.Timeout(), 60);
    EXPECT_EQ(client.ShareMode(), TFtpShareMode::ftpShareDenyNone);
    // Ties the request count constant to the last enum value, so adding a request kind after
    // ftpPbszAsync without raising the count stops the build.
    static_assert(static_cast<int>(TFtpRequest::ftpPbszAsync) == kFtpRequestCount - 1);
}

struct MdtmCase
{
    const char *text;
    int year, month, day, hour, minute, second, msec;
    // A special of 1 means a date is expected and compared with the fields; 0 or -1 is the exact
    // value ParseMdtmDate must return.
    double special; // 0 or -1 when no date is formed
};

TEST(ParseMdtmDate, Table)
{
    // Thirteen digits, month 13 or day 00 give 0; a well-formed string naming an impossible date,
    // February 30 or hour 25, gives -1; the ".123" suffix is read as milliseconds.
    const MdtmCase cases[] = {
        {"20240102030405", 2024, 1, 2, 3, 4, 5, 0, 1}, {"20240102030405.123", 2024, 1, 2, 3, 4, 5, 123, 1},
        {"2024010203040", 0, 0, 0, 0, 0, 0, 0, 0},     {"20241302030405", 0, 0, 0, 0, 0, 0, 0, 0},
        {"20240100030405", 0, 0, 0, 0, 0, 0, 0, 0},    {"20240230030405", 0, 0, 0, 0, 0, 0, 0, -1},
        {"20240102250405", 0, 0, 0, 0, 0, 0, 0, -1},
    };
    for (const MdtmCase &c : cases) {
        const double value = ParseMdtmDate(c.text);
        if (c.special != 1) {
            EXPECT_EQ(value, c.special) << c.text;
            continue;
        }
        EXPECT_DOUBLE_EQ(value, EncodeDate(c.year, c.month, c.day) + EncodeTime(c.hour, c.minute, c.second, c.msec))
            << c.text;
    }
}

} // namespace
} // namespace kestrun::test
