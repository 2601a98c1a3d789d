// The script's FTP commands run by the engine against the real servers of
// tests/peers/start.sh: settings and CONNECT (direct and through each
// firewall dialect), the download and upload commands with single names and
// masks, the remote probes in IF conditions, the transfer time-out and the error
// variables. The server's files are written straight into its folder.
#include "label_board.h"
#include "script_peer_fixture.h"

#include "engine/variable_store.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"
#include "ftp/transfer_view.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <ctime>
#include <ostream>

namespace kestrun::test {
namespace {

using kestrun::testing::CountContaining;
using kestrun::testing::Crlf;
using kestrun::testing::HasLine;
using kestrun::testing::Outputs;
using kestrun::testing::ReadFile;
using kestrun::testing::ScriptRun;

using peers::Dump;
using peers::kProftpd;
using peers::kPyftpd;
using peers::kVsftpd;
using peers::ScriptPeer;

// Builds the login lines the tests share: NODIALOGS first, then the loopback host, the port and
// user read from the peer's keys, the given password and CONNECT last. The password is a parameter
// so a test can log in with a wrong one and then search the history for exactly that text.
std::string ConnectWith(const ScriptPeer &p, const std::string &password)
{
    return Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(p.portKey), "USER=" + PeerValue(p.userKey),
                 "PASSWORD=" + password, "CONNECT"});
}

// A folder of its own on the server (as the server names it and on disk)
// and a local folder for the downloads.
class ScriptFtpTest : public peers::ScriptPeerTest
{
protected:
    void Use(const ScriptPeer &peer)
    {
        ScriptPeerTest::Use(peer, "cmds");
        // The server's name for the test folder is the last path component of serverDir_:
        // "/srv/x/abc" gives "abc", which tests prefix with "/" to build absolute remote paths.
        // With no '/' at all, rfind gives npos, the +1 wraps to 0 and the whole string is kept.
        folder_ = serverDir_.substr(serverDir_.rfind('/') + 1);
    }

    std::string LocalBytes(const std::string &name) const
    {
        // Answers "<missing>" instead of reading a file that is not there, so a test can tell an
        // absent file from an empty one and a failed expectation prints a readable value.
        return QFile::exists(QString::fromStdString(Local(name))) ? ReadFile(Local(name)) : "<missing>";
    }

    // Connects with the folder rule on and the local folder current, runs
    // the lines, disconnects.
    ScriptRun RunConnected(const std::string &lines)
    {
        // Reads peer_, so Use must come first. The two settings go in only after CONNECT, the
        // test's lines follow them, and the closing DISCONNECT ends the session this run opened.
        return h_.Run(ConnectWith(peer_, PeerValue(peer_.passKey)) +
                      Crlf({"LET PERFORMCHECKS=TRUE", "LET CurrentLocalDir=" + localDir_}) + lines +
                      Crlf({"DISCONNECT"}));
    }

    // Empty until Use runs. Tests put "/" in front of it to build absolute server paths, while
    // they use remoteDir_ as it stands.
    std::string folder_;
};

// Runs each of its tests once for every server listed in the instantiation below.
class ScriptFtpPeers : public ScriptFtpTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

TEST_P(ScriptFtpPeers, ConnectGetsOneFileAndAMaskAndDisconnects)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    PutServerFile("a.dat", "alpha\n");
    PutServerFile("b.dat", std::string(3000, 'b'));
    PutServerFile("c.dat", std::string(10, 'c'));
    const std::string password = PeerValue(GetParam().passKey);
    // The first GET has no local operand, so a.dat lands in CurrentLocalDir. The mask GET names
    // the local folder itself. After the first DISCONNECT, "IF connected" must be false, and the
    // second DISCONNECT, with no session, writes the "Not connected" line checked below.
    const ScriptRun run =
        h_.Run(ConnectWith(GetParam(), password) +
               Crlf({"IF connected", "LOG out:connected", "ENDIF", "LET CurrentLocalDir=" + localDir_,
                     "GET " + remoteDir_ + "/a.dat", "IF success", "LOG out:got_a", "ENDIF", "LET PERFORMCHECKS=TRUE",
                     "GET " + remoteDir_ + "/*.dat " + localDir_, "IF success", "LOG out:got_dat", "ENDIF",
                     "DISCONNECT", "IF connected", "LOG out:still connected", "ENDIF", "DISCONNECT"}));
    // "still connected" is missing from the expected outputs, which proves the first DISCONNECT
    // ended the session.
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"connected", "got_a", "got_dat"})) << Dump(run);
    EXPECT_EQ(LocalBytes("a.dat"), "alpha\n");
    EXPECT_EQ(LocalBytes("b.dat"), std::string(3000, 'b'));
    EXPECT_EQ(LocalBytes("c.dat"), std::string(10, 'c'));
    EXPECT_TRUE(HasLine(run, "   ---> Connected to 127.0.0.1")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Error: Not connected to a server!"));
    // The login lines show the password only as "<hidden>", so the raw text must occur nowhere in
    // the history.
    EXPECT_EQ(run.history.find(password), std::string::npos) << "the password reached the history";
}

// Test names end in the peer's name, so each server's run shows up separately in the results.
INSTANTIATE_TEST_SUITE_P(Servers, ScriptFtpPeers, ::testing::Values(kPyftpd, kProftpd, kVsftpd),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptFtpTest, AWrongPasswordFailsConnectWithoutShowingIt)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    const std::string wrong = "wrong-Secret-42";
    // A refused login must leave success false. LASTERROR and LASTERRORTEXT must still hold the
    // server's code and the login text when LOG reads them after the failed CONNECT.
    const ScriptRun run = h_.Run(ConnectWith(kPyftpd, wrong) +
                                 Crlf({"IF success", "LOG out:yes", "ELSE", "LOG out:no", "ENDIF",
                                       "LOG out:%%LASTERROR%%", "LOG out:%%LASTERRORTEXT%%"}));
    const std::vector<std::string> out = Outputs(run);
    // ASSERT and not EXPECT, because the checks below index out[0] to out[2].
    ASSERT_EQ(out.size(), 3u) << Dump(run);
    EXPECT_EQ(out[0], "no");
    EXPECT_EQ(out[1], "530") << Dump(run);
    EXPECT_EQ(out[2], "Authenticaton") << Dump(run); // the login's own text, as the session spells it
    EXPECT_TRUE(HasLine(run, "   ---> Unable to Connect. Message: Unable to login.")) << Dump(run);
    // As in the per-server test, the wrong password must not reach the history either.
    EXPECT_EQ(run.history.find(wrong), std::string::npos) << Dump(run);
}

// One firewall login kind: the PROXYTYPE value written into the script, and the key under which
// the port of the firewall peer for that kind is found.
struct FirewallCase
{
    const char *proxyType;
    const char *portKey;
};

class ScriptFirewall : public ScriptFtpTest, public ::testing::WithParamInterface<FirewallCase>
{ };

TEST_P(ScriptFirewall, ConnectLogsInThroughTheDialect)
{
    REQUIRE_PEER("FTP_PY_PORT");
    REQUIRE_PEER(GetParam().portKey);
    Use(kPyftpd);
    PutServerFile("fw.bin", "through the firewall\n");
    // HOST/PORT and PROXY/PROXYPORT all name the firewall peer's port, and both sets of
    // credentials are given. The file was put on the pyftpdlib peer, so it can only arrive if the
    // login through the firewall reached that server. The final LOG expects "pt": after
    // DISCONNECT, neither %%PROXY%% nor %%PROXYTYPE%% expands to any text.
    const ScriptRun run = h_.Run(Crlf(
        {"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(GetParam().portKey), "USER=" + PeerValue("FTP_PY_USER"),
         "PASSWORD=" + PeerValue("FTP_PY_PASS"), "PROXY=127.0.0.1", "PROXYPORT=" + PeerValue(GetParam().portKey),
         "PROXYUSER=" + PeerValue("FTP_FIREWALL_USER"), "PROXYPASSWORD=" + PeerValue("FTP_FIREWALL_PASS"),
         std::string("PROXYTYPE=") + GetParam().proxyType, "CONNECT", "IF connected", "LOG out:connected", "ENDIF",
         "GET /" + folder_ + "/fw.bin " + Local("fw.bin"), "DISCONNECT", "LOG out:p%%PROXY%%t%%PROXYTYPE%%"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"connected", "pt"})) << Dump(run);
    EXPECT_EQ(LocalBytes("fw.bin"), "through the firewall\n");
    // The firewall password, like the login password, must not show in the history.
    EXPECT_EQ(run.history.find(PeerValue("FTP_FIREWALL_PASS")), std::string::npos);
}

// Six cases, PROXYTYPE 1 to 6, each against its own firewall peer. The name generator turns them
// into type1 to type6. The test without a server checks that 7 and 8 are refused.
INSTANTIATE_TEST_SUITE_P(Dialects, ScriptFirewall,
                         ::testing::Values(FirewallCase{"1", "FTP_FIREWALL_OPEN_PORT"},
                                           FirewallCase{"2", "FTP_FIREWALL_SITE_PORT"},
                                           FirewallCase{"3", "FTP_FIREWALL_HOST_PORT"},
                                           FirewallCase{"4", "FTP_FIREWALL_HOSTUSER_PORT"},
                                           FirewallCase{"5", "FTP_FIREWALL_USERSITE_PORT"},
                                           FirewallCase{"6", "FTP_FIREWALL_USERLOGINUSER_PORT"}),
                         [](const auto &info) { return std::string("type") + info.param.proxyType; });

// Settings and commands that need no server.
TEST_F(ScriptFtpTest, SettingsAndCommandsWithoutAServer)
{
    // There is no REQUIRE_PEER here: each line either needs no server or fails before reaching
    // one. "PORT=" with no value falls back to 21, which is read back at once. TRANSTIMEOUT=abc is
    // refused and the value stays at 120000 ms. PROXYTYPE=8 and then 7 each make CONNECT fail
    // before any login, so SENDSERVERTOSERVER, GET and DISCONNECT all run without a session.
    const ScriptRun run = h_.Run(Crlf({"NODIALOGS",
                                       "PORT=",
                                       "LOG out:%%PORT%%",
                                       "TRANSTIMEOUT=abc",
                                       "TRANSTIMEOUT=2500",
                                       "PROXYTYPE=8",
                                       "HOST=127.0.0.1",
                                       "PORT=" + std::to_string(1),
                                       "CONNECT",
                                       "PROXYTYPE=7",
                                       "CONNECT",
                                       "SENDSERVERTOSERVER",
                                       "IF success",
                                       "LOG out:s2s_yes",
                                       "ENDIF",
                                       "GET a.txt",
                                       "IF success",
                                       "LOG out:get_yes",
                                       "ENDIF",
                                       "DISCONNECT",
                                       "KEEPTIMESTAMP=TRUE",
                                       "LOG out:%%KEEPTIMESTAMP%%",
                                       "KEEPTIMESTAMP=yes",
                                       "LOG out:%%KEEPTIMESTAMP%%",
                                       "LOG out:remote-filesize(a.txt)"}));
    // KEEPTIMESTAMP=TRUE reads back as True, but "yes" reads back as False. remote-filesize with
    // no connection gives "-1" in quotes. s2s_yes and get_yes are absent, so both commands left
    // success false.
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"21", "True", "False", "\"-1\""})) << Dump(run);
    EXPECT_TRUE(HasLine(run,
                        "   ---> Error: TRANSTIMEOUT needs a number of milliseconds above 0, not \"abc\"; it "
                        "stays at 120000"))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Unable to Connect. Message: PROXYTYPE \"8\" is no login kind (1 to 6)"));
    EXPECT_TRUE(HasLine(run, "   ---> Unable to Connect. Message: PROXYTYPE 7 (gateway) has no login"));
    EXPECT_TRUE(HasLine(run, "   ---> Error: Server-to-server transfer is not supported in this build"));
    EXPECT_EQ(CountContaining(run, "   ---> Error: Not connected to a server!"), 3u) << Dump(run);
}

TEST_F(ScriptFtpTest, EachDownloadCommandWithANameAndAMask)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("one.dat", "one\n");
    PutServerFile("m1.csv", "m1");
    PutServerFile("m2.csv", "m2");
    PutServerFile("skip.log", "x");
    PutServerFile("report.txt", "report");
    // "head-" is the existing start of app.dat, so each APPEND-GET must add to the end: two
    // appends give "head-one\none\n".
    kestrun::testing::WriteFile(Local("app.dat"), "head-");
    // report.txt.1 and .2 already exist, so INCREMENTAL-GET must take number 3 and set
    // LastFileNumber to 3. skip.log has no numbered copy, so it gets .1.
    kestrun::testing::WriteFile(Local("report.txt.1"), "");
    kestrun::testing::WriteFile(Local("report.txt.2"), "");
    // MOVETOLOCAL on the mask deletes each server copy after the download. A mask that matches
    // nothing ("nothing*.zip") still counts as success and only writes a note line. A single
    // missing name fails, and LASTERROR holds the server's 550.
    const ScriptRun run = RunConnected(Crlf({
        "APPEND-GET " + R("one.dat") + " app.dat",
        "APPEND-GET " + R("one.dat") + " app.dat",
        "MOVETOLOCAL " + R("*.csv"),
        "IF success",
        "LOG out:moved",
        "ENDIF",
        "INCREMENTAL-GET " + R("report.txt") + " report.txt",
        "LOG out:%%LastFileNumber%%",
        "INCREMENTAL-GET " + R("*.log"),
        "GET " + R("nothing*.zip"),
        "IF success",
        "LOG out:no_match_is_fine",
        "ENDIF",
        "GET " + R("missing.txt"),
        "IF success",
        "ELSE",
        "LOG out:missing_failed_%%LASTERROR%%",
        "ENDIF",
    }));
    EXPECT_EQ(LocalBytes("app.dat"), "head-one\none\n") << Dump(run);
    EXPECT_EQ(LocalBytes("m1.csv"), "m1");
    EXPECT_EQ(LocalBytes("m2.csv"), "m2");
    EXPECT_FALSE(ServerHas("m1.csv"));
    EXPECT_FALSE(ServerHas("m2.csv"));
    EXPECT_EQ(LocalBytes("skip.log.1"), "x") << Dump(run);
    EXPECT_EQ(LocalBytes("report.txt.3"), "report");
    EXPECT_EQ(LocalBytes("missing.txt"), "<missing>");
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"moved", "3", "no_match_is_fine", "missing_failed_550"}))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> No remote file matches \"nothing*.zip\""));
    // Only the GET for missing.txt counts as a GET error; the empty mask is not one.
    EXPECT_EQ(CountContaining(run, "   ---> Error during GET: "), 1u) << Dump(run);
}

TEST_F(ScriptFtpTest, ResumeGetContinuesATruncatedLocalFile)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    std::string bytes;
    // The letters repeat every 26 bytes, so bytes joined at a wrong offset would show. Byte 400 is
    // 'k' (400 mod 26 = 10), not 'a'.
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    PutServerFile("big.bin", bytes);
    kestrun::testing::WriteFile(Local("big.bin"), bytes.substr(0, 400));
    // The first RESUME-GET finds 400 local bytes and sends REST 400. The second names fresh.bin,
    // which was never written, so it resumes at 0. Both files must end as the whole 1000 bytes.
    const ScriptRun run =
        RunConnected(Crlf({"RESUME-GET " + R("big.bin"), "RESUME-GET " + R("big.bin") + " fresh.bin"}));
    EXPECT_EQ(LocalBytes("big.bin"), bytes) << Dump(run);
    EXPECT_EQ(LocalBytes("fresh.bin"), bytes);
    EXPECT_TRUE(HasLine(run, "   ---> Retrieve resuming at 400"));
    EXPECT_TRUE(HasLine(run, "   ---> Retrieve resuming at 0"));
    EXPECT_TRUE(HasLine(run, "REST 400")) << Dump(run);
}

// A download writes to one part file per target, ".NAME.part" beside it:
// a part file another run holds locked is never shared, one a killed run
// left is emptied by a fresh GET and continued by RESUME-GET, and a resume
// that fails keeps it for the next try.
TEST_F(ScriptFtpTest, TheDownloadPartFileIsOnePerTargetAndLocked)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    PutServerFile("t.dat", bytes);
    // One case holds the command and remote name, what the part file holds beforehand, whether
    // this process locks it, and what is expected: the script result, the target's bytes, the part
    // file's bytes afterwards, and one history line that must appear exactly once.
    struct Case
    {
        const char *what;
        const char *command;
        const char *remote;
        std::string partBefore;
        bool locked;
        const char *result;
        std::string target;    // "<missing>" when no file
        std::string partAfter; // "<missing>" when gone
        const char *line;
    } cases[] = {
        {"held by another run", "GET", "t.dat", "held", true, "failed", "<missing>", "held",
         ": another download is writing it"},
        {"left by a killed run", "GET", "t.dat", "stale bytes", false, "ok", bytes, "<missing>", "RETR t.dat"},
        {"continued", "RESUME-GET", "t.dat", bytes.substr(0, 400), false, "ok", bytes, "<missing>", "REST 400"},
        {"kept when the resume fails", "RESUME-GET", "gone.dat", bytes.substr(0, 4), false, "failed", "<missing>",
         bytes.substr(0, 4), "   ---> Retrieve resuming at 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = std::string(c.remote);
        // The target keeps the remote name, and its part file is ".NAME.part" beside it in the
        // local folder, so t.dat uses ".t.dat.part".
        const std::string part = Local("." + target + ".part");
        // The target is removed so each case starts without it. The part file is written fresh on
        // the next line and removed at the end of the loop.
        QFile::remove(QString::fromStdString(Local(target)));
        kestrun::testing::WriteFile(part, c.partBefore);
        // A second open of the part file gives a separate open file description. flock locks on
        // separate descriptions conflict even within one process, so the engine's own lock attempt
        // in this process runs into this one. LOCK_NB makes the ASSERT fail at once instead of
        // blocking. held stays -1 for the unlocked cases.
        const int held = c.locked ? ::open(part.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (c.locked) {
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        const ScriptRun run = RunConnected(Crlf({std::string(c.command) + " " + R(c.remote) + " " + target,
                                                 "IF success", "LOG out:ok", "ELSE", "LOG out:failed", "ENDIF"}));
        // Closing the descriptor drops the lock, so it cannot hold up the next case's run.
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(Outputs(run), std::vector<std::string>{c.result}) << Dump(run);
        EXPECT_EQ(LocalBytes(target), c.target) << Dump(run);
        EXPECT_EQ(LocalBytes("." + target + ".part"), c.partAfter) << Dump(run);
        EXPECT_EQ(CountContaining(run, c.line), 1u) << Dump(run);
        QFile::remove(QString::fromStdString(part));
    }
}

TEST_F(ScriptFtpTest, NewerOlderAndNewCompareServerStamps)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    // The server copies are stamped an hour ago (fresh.txt) and ten days ago (stale.txt,
    // only.txt). The local copies get five days ago, which lies between the two, so GETIFNEWER
    // takes fresh.txt and skips stale.txt. only.txt has no local copy and must be there after the
    // pair of commands.
    const std::time_t now = std::time(nullptr);
    const std::time_t old = now - 10 * 86400;
    PutServerFile("fresh.txt", "server fresh", now - 3600);
    PutServerFile("stale.txt", "server stale", old);
    PutServerFile("only.txt", "server only", old);
    for (const char *name : {"fresh.txt", "stale.txt"}) {
        kestrun::testing::WriteFile(Local(name), "local");
        const utimbuf times{now - 5 * 86400, now - 5 * 86400};
        ::utime(Local(name).c_str(), &times);
    }
    const ScriptRun run = RunConnected(Crlf({"GETIFNEWER " + R("*.txt"), "GETIFNEW " + R("*.txt")}));
    EXPECT_EQ(LocalBytes("fresh.txt"), "server fresh") << Dump(run);
    EXPECT_EQ(LocalBytes("stale.txt"), "local");
    EXPECT_EQ(LocalBytes("only.txt"), "server only");
    EXPECT_TRUE(HasLine(run, "   ---> Skipped: stale.txt"));

    // Rewriting stale.txt gives it the current time, newer than the server's ten-day stamp, so
    // GETIFOLDER now fetches the server's copy. The second GETIFOLDER names a folder the server
    // lacks: it must fail, so "wrong" is never logged, and the error line carries the server's
    // 550.
    kestrun::testing::WriteFile(Local("stale.txt"), "local");
    const ScriptRun older = RunConnected(
        Crlf({"GETIFOLDER " + R("*.txt"), "GETIFOLDER /no-such-folder/*.txt", "IF success", "LOG out:wrong", "ENDIF"}));
    EXPECT_EQ(LocalBytes("stale.txt"), "server stale") << Dump(older);
    EXPECT_TRUE(Outputs(older).empty()) << Dump(older);
    EXPECT_TRUE(HasLine(older, "   ---> Error: (9) 550 No such file or directory.")) << Dump(older);
}

TEST_F(ScriptFtpTest, PerformChecksDecidesWhetherTheFolderChanges)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("p.txt", "p");
    const std::string cwd = "CWD " + remoteDir_;
    const ScriptRun off = h_.Run(ConnectWith(kPyftpd, PeerValue("FTP_PY_PASS")) +
                                 Crlf({"GET " + remoteDir_ + "/p.txt " + Local("off.txt"), "DISCONNECT"}));
    EXPECT_EQ(LocalBytes("off.txt"), "p") << Dump(off);
    // With PERFORMCHECKS left off, the RETR carries the full remote path.
    EXPECT_TRUE(HasLine(off, "RETR " + remoteDir_ + "/p.txt")) << Dump(off);

    // With PERFORMCHECKS on, the history must show a CWD into the remote folder and a RETR by bare
    // name. A folder that does not exist means never.txt is never written.
    const ScriptRun on = h_.Run(ConnectWith(kPyftpd, PeerValue("FTP_PY_PASS")) +
                                Crlf({"LET PERFORMCHECKS=TRUE", "GET " + remoteDir_ + "/p.txt " + Local("on.txt"),
                                      "GET /no-such-folder/p.txt " + Local("never.txt"), "DISCONNECT"}));
    EXPECT_EQ(LocalBytes("on.txt"), "p") << Dump(on);
    EXPECT_GE(CountContaining(on, cwd), 1u) << Dump(on);
    EXPECT_TRUE(HasLine(on, "RETR p.txt")) << Dump(on);
    EXPECT_EQ(LocalBytes("never.txt"), "<missing>");
}

TEST_F(ScriptFtpTest, ProbesAnswerIfConditionsAndFunctions)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    // probe.txt is 1234 bytes and dated 400 days back. sub is made straight on disk in the server
    // folder, so remote-direxists has to find it through the server.
    PutServerFile("probe.txt", std::string(1234, 'p'), std::time(nullptr) - 86400 * 400);
    QDir().mkpath(QString::fromStdString(serverDir_ + "/sub"));
    // remote-exists and remote-direxists answer IF conditions, and remote-filesize is compared
    // with "= 1234". For a missing file, remote-filesize gives "-1", and remote-stamp writes one
    // error line instead of a value.
    const ScriptRun run = RunConnected(Crlf({
        "IF remote-exists(" + R("probe.txt") + ")",
        "LOG out:exists",
        "ENDIF",
        "IF remote-exists(" + R("nope.txt") + ")",
        "LOG out:wrong",
        "ENDIF",
        "IF remote-direxists(" + R("sub") + ")",
        "LOG out:dir",
        "ENDIF",
        "IF remote-filesize(" + R("probe.txt") + ") = 1234",
        "LOG out:size",
        "ENDIF",
        "LOG out:remote-filesize(" + R("nope.txt") + ")",
        "LET stamp=remote-stamp(" + R("nope.txt") + ")",
    }));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"exists", "dir", "size", "\"-1\""})) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error: No remote file \"" + R("nope.txt") + "\" to take a time stamp from"),
              1u)
        << Dump(run);
}

TEST_F(ScriptFtpTest, AStalledTransferTimesOut)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    // TRANSTIMEOUT=1500 is set after CONNECT, so it governs the GET. The GET must fail, TIMEOUTSET
    // reads True, and the error text gives the time in seconds: 1500 ms shows as "1.5 s". The
    // fixture accepts the pyftpdlib peer's password.
    const ScriptRun run =
        h_.Run(Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=stallretr",
                     "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", "TRANSTIMEOUT=1500",
                     "GET anything.bin " + h_.dir.path().toStdString() + "/s.bin", "IF success", "LOG out:success",
                     "ENDIF", "LOG out:%%TIMEOUTSET%%", "LOG \"out:%%LASTERRORTEXT%%\""}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"True", "Transfer timed out after 1.5 s"})) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during GET: "), 1u) << Dump(run);
    // No s.bin may remain after the timed-out GET.
    EXPECT_FALSE(QFile::exists(h_.dir.path() + "/s.bin"));
}

TEST_F(ScriptFtpTest, AHostileListedNameNeverLeavesTheLocalFolder)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("good.txt", "good");
    // The listed name holds dots and a backslash. The mask must skip it with one error line, while
    // good.txt still arrives and the command still counts as a success.
    PutServerFile("..\\evil.txt", "evil");
    const ScriptRun run = RunConnected(Crlf({"GET " + R("*.txt"), "IF success", "LOG out:ok", "ENDIF"}));
    EXPECT_EQ(LocalBytes("good.txt"), "good") << Dump(run);
    // Neither the piece "evil.txt" nor the literal listed name may be created as a local file.
    EXPECT_FALSE(QFile::exists(h_.dir.path() + "/evil.txt"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(localDir_ + "/..\\evil.txt")));
    EXPECT_EQ(CountContaining(run, "not a single file or folder name"), 1u) << Dump(run);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"ok"})) << Dump(run);
}

// The system reads a name only up to a NUL byte: a local name holding one is
// refused with an error line before anything is fetched or sent, the file or
// folder the part before it names is left alone, and the run goes on. The
// NUL comes from the character code escape ("//0//").
TEST_F(ScriptFtpTest, LocalNamesHoldingANulAreRefused)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("remote.txt", "from the server");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Local("tree"))));
    kestrun::testing::WriteFile(Local("tree/t.txt"), "in the tree");
    // Each line carries the NUL in its local operand: the download's target, the upload's source
    // and the tree's folder. keep.txt is rewritten before each line, so a command acting on the
    // name cut at the NUL would show as changed bytes, or as up.txt or sent appearing on the
    // server.
    for (const std::string &line :
         {"GET " + R("remote.txt") + " keep.txt//0//.bak", "MOVETOSERVER keep.txt//0//.bak " + R("up.txt"),
          "SENDTREE tree//0//.d " + R("sent")}) {
        SCOPED_TRACE(line);
        kestrun::testing::WriteFile(Local("keep.txt"), "kept");
        const ScriptRun run =
            RunConnected(Crlf({line, "IF success", "LOG out:1", "ELSE", "LOG out:0", "ENDIF", "LOG out:after"}));
        EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << Dump(run);
        // "0" then "after": the line failed, but the script went on to its next lines.
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << Dump(run);
        EXPECT_EQ(LocalBytes("keep.txt"), "kept");
        EXPECT_FALSE(ServerHas("up.txt"));
        EXPECT_FALSE(ServerHas("sent"));
    }
}

// What the transfer window and the run window's status line show.
struct TransferBoard : LabelBoard, TRunView
{
    std::string status; // the last progress text

    void SetStatus(const std::string &text) override
    {
        // Only progress texts are kept, so a different status text set later cannot replace the
        // last progress text that the test compares with the window's label.
        if (text.find(" bytes transferred...") != std::string::npos)
            status = text;
    }
};

// The "trickle" user's RETR sends 800 bytes in blocks 0.4 s apart, 3.2 s in
// all: longer than the time-out (2 s, room for a busy fixture), which each
// progress event starts again.
TEST_F(ScriptFtpTest, ProgressFillsTheWindowsAndRearmsTheTimeOut)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    TransferBoard board;
    // Both views are set before the run and cleared right after it, because board lives on this
    // test's stack and must not stay registered once the test ends.
    SetTransferView(&board);
    h_.engine.SetView(&board);
    const std::string local = h_.dir.path().toStdString() + "/t.bin";
    // SHOWTRANSFERDIALOGS brings up the window. With 0.4 s between blocks, 3.2 s in all and a 2000
    // ms time-out, the GET succeeds only if each progress event restarts the time-out.
    const ScriptRun run =
        h_.Run(Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=trickle",
                     "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", "SHOWTRANSFERDIALOGS", "TRANSTIMEOUT=2000",
                     "GET paced.bin " + local, "IF success", "LOG out:success", "ENDIF", "DISCONNECT"}));
    SetTransferView(nullptr);
    h_.engine.SetView(nullptr);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"success"})) << Dump(run);
    EXPECT_EQ(ReadFile(local).size(), 800u);
    // The window was shown once for the one file and hidden at the end. Its File label holds the
    // local name, and its byte count must match the last progress status word for word.
    EXPECT_EQ(board.shows, 1);
    EXPECT_FALSE(board.visible) << "hidden when the transfer ended";
    EXPECT_EQ(board.Label(TTransferLabel::File), "t.bin");
    EXPECT_GT(std::stoi(board.Label(TTransferLabel::Transferred)), 0);
    EXPECT_EQ(board.status, board.Label(TTransferLabel::Transferred) + " bytes transferred...");
}

// The fixture's fault users may read but not delete: MOVETOLOCAL keeps the
// remote file, fails, and a mask says how many files failed.
TEST_F(ScriptFtpTest, ARefusedDeleteFailsMoveToLocal)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    // The files go straight into the fixture's root, not a per-test folder, so they are removed
    // after the checks.
    const std::string root = PeerValue("FTP_FIXTURE_ROOT");
    const std::string stem = UniquePeerName("move");
    const std::string local = h_.dir.path().toStdString();
    for (const char *suffix : {"-1.mv", "-2.mv"})
        kestrun::testing::WriteFile(root + "/" + stem + suffix, "kept");
    // The single MOVETOLOCAL and the mask must both fail: the downloads arrive, but the refused
    // delete keeps both files on the server and the local copies hold "kept".
    const ScriptRun run =
        h_.Run(Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=barelf",
                     "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", "MOVETOLOCAL " + stem + "-1.mv " + local,
                     "IF success", "LOG out:single", "ENDIF", "MOVETOLOCAL " + stem + "-*.mv " + local, "IF success",
                     "LOG out:mask", "ENDIF", "DISCONNECT"}));
    for (const char *suffix : {"-1.mv", "-2.mv"}) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(root + "/" + stem + suffix))) << Dump(run);
        EXPECT_EQ(ReadFile(local + "/" + stem + suffix), "kept");
        QFile::remove(QString::fromStdString(root + "/" + stem + suffix));
    }
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    // Four GET error lines in all, the mask's "2 of 2" summary among them.
    EXPECT_EQ(CountContaining(run, "   ---> Error during GET: "), 4u) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Error during GET: 2 of 2 file(s) failed")) << Dump(run);
}

// proftpd refuses SIZE in ASCII mode: the listing's size stands in.
TEST_F(ScriptFtpTest, TheListingGivesTheSizeWhereSizeIsRefused)
{
    REQUIRE_PEER("FTP_PROFTPD_PORT");
    Use(kProftpd);
    PutServerFile("asc.txt", std::string(4321, 'a'));
    // FBinary is set on the session before the run, so the transfer type is ASCII and TYPE A goes
    // out. proftpd then refuses SIZE, and 4321 must come from "LIST asc.txt".
    TScriptFtp::Of(h_.engine).FBinary = false;
    const ScriptRun run = RunConnected(Crlf({"LOG out:remote-filesize(" + R("asc.txt") + ")"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"\"4321\""})) << Dump(run);
    EXPECT_TRUE(HasLine(run, "TYPE A")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "LIST asc.txt")) << Dump(run);
}

// What the engine asks of the session through its hooks: the connection,
// the last reply for %lastserverreply%, and the tear-down at the end of a run.
TEST_F(ScriptFtpTest, TheEngineHooksReachTheSession)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    // The script ends without DISCONNECT, so the session is still connected when the hooks are
    // called. %%lastserverreply%% gives 257: as the history test shows, the login ends with a PWD
    // answered by 257.
    const ScriptRun run =
        h_.Run(ConnectWith(kPyftpd, PeerValue("FTP_PY_PASS")) + Crlf({"LOG out:%%lastserverreply%%"}));
    TFtpSessionHooks &hooks = h_.engine.FtpSession;
    // The three hooks are checked as set before any is called. ShutDown must then leave Connected
    // false.
    ASSERT_TRUE(hooks.Connected && hooks.LastReplyText && hooks.ShutDown) << Dump(run);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"257"})) << Dump(run);
    EXPECT_TRUE(hooks.Connected(h_.engine));
    hooks.ShutDown(h_.engine);
    EXPECT_FALSE(hooks.Connected(h_.engine));
}

// The history with what changes from run to run masked: times, ports,
// the test's folder and the server's file times.
std::vector<std::string> Masked(const ScriptRun &run, const std::string &folder, const std::string &local)
{
    struct Rule
    {
        QRegularExpression pattern;
        QString mask;
    };
    // Built once for all calls. Each rule masks something that varies between runs: a clock time
    // becomes "<time>"; a PASV tuple such as "(127,0,0,1,195,80)" becomes "(<pasv>)"; "PORT=2121"
    // becomes "PORT=<port>"; a 14-digit MDTM answer becomes "213 <stamp>"; and everything from "in
    // N seconds" to the end of the line becomes "in <elapsed>".
    static const Rule kRules[] = {
        {QRegularExpression(R"(\d+/\d+/\d{4} \d+:\d\d:\d\d)"), "<time>"},
        {QRegularExpression(R"(\(127,0,0,1,\d+,\d+\))"), "(<pasv>)"},
        {QRegularExpression(R"(PORT=\d+)"), "PORT=<port>"},
        {QRegularExpression(R"(213 \d{14})"), "213 <stamp>"},
        {QRegularExpression(R"(in \d+ seconds.*)"), "in <elapsed>"},
        {QRegularExpression(R"(^< 1(25|50) .*)"), "< <transfer starts>"}, // the data connection open yet or not
    };
    std::vector<std::string> out;
    for (const std::string &line : run.lines) {
        // The literal folder and local paths are replaced before the patterns run, so "RETR
        // /abc/h.bin" becomes "RETR /<folder>/h.bin" when folder_ is "abc".
        QString text = QString::fromStdString(line)
                           .replace(QString::fromStdString(folder), "<folder>")
                           .replace(QString::fromStdString(local), "<local>");
        for (const Rule &rule : kRules)
            text.replace(rule.pattern, rule.mask);
        out.push_back(text.toStdString());
    }
    return out;
}

TEST_F(ScriptFtpTest, TheHistoryOfAConnectAndAGet)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("h.bin", "history");
    const ScriptRun run = h_.Run(ConnectWith(kPyftpd, PeerValue("FTP_PY_PASS")) +
                                 Crlf({"GET /" + folder_ + "/h.bin " + Local("h.bin"), "DISCONNECT"}));
    // The whole expected history. Both password lines are hidden. Before the RETR, the session
    // changes into the folder for the existence and size check and back to "/". It then retrieves
    // by full path, and after the transfer it asks MDTM for the file's time.
    const std::vector<std::string> expected = {
        " NODIALOGS",
        "   ---> No error dialogs will be shown",
        " HOST=127.0.0.1",
        " PORT=<port>",
        " USER=kestrun",
        " Password <hidden>",
        " CONNECT",
        "< 220 pyftpdlib peer ready.",
        "   ---> Connected to 127.0.0.1",
        "USER kestrun",
        "< 331 Username ok, send password.",
        "PASS <hidden>",
        "< 230 Login successful.",
        "PWD",
        "< 257 \"/\" is the current directory.",
        "PWD",
        "< 257 \"/\" is the current directory.",
        " GET /<folder>/h.bin <local>/h.bin",
        "   ---> <time>: Retrieving /<folder>/h.bin to <local>/h.bin",
        "CWD /<folder>",
        "< 250 \"/<folder>\" is the current directory.",
        "PWD",
        "< 257 \"/<folder>\" is the current directory.",
        "   ---> Check \"h.bin\" existence and size...",
        "TYPE I",
        "< 200 Type set to: Binary.",
        "  ---> BINARY mode transfer: ",
        "SIZE h.bin",
        "< 213 7",
        "CWD /",
        "< 250 \"/\" is the current directory.",
        "PWD",
        "< 257 \"/\" is the current directory.",
        "PASV",
        "< 227 Entering passive mode (<pasv>).",
        "RETR /<folder>/h.bin",
        "< <transfer starts>",
        "< 226 Transfer complete.",
        "! 7 bytes received/sent in <elapsed>",
        "MDTM /<folder>/h.bin",
        "< 213 <stamp>",
        " DISCONNECT",
    };
    const std::vector<std::string> masked = Masked(run, folder_, localDir_);
    EXPECT_EQ(masked.size(), expected.size()) << Dump(run);
    // The sizes are compared first, and the lines only up to the shorter length, so a missing or
    // extra line does not index past either vector. Each message gives the 1-based line position.
    for (std::size_t i = 0; i < std::min(masked.size(), expected.size()); ++i)
        EXPECT_EQ(masked[i], expected[i]) << "history line " << i + 1;
}

// TYPE goes out when the server may be in another type: the first transfer
// of a connection, a switch between ASCII and BINARY, after a raw command
// and after a new connection; never again for each file of a mask. The
// bytes show each file came in the type the script chose.
TEST_F(ScriptFtpTest, TypeIsSentOnlyWhenTheServerMayBeInAnotherType)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("a.txt", "a\n");
    PutServerFile("b.txt", "b\n");
    PutServerFile("c.txt", "c\n");
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> types; // the TYPE lines sent, in order
        const char *bytesOfC;
    };
    // Each case is a run and a connection of its own, so its first transfer always needs a TYPE.
    const std::string connect = ConnectWith(kPyftpd, PeerValue("FTP_PY_PASS"));
    const Case cases[] = {
        {"a mask and a name", {"GET *.txt", "GET c.txt", "SEND c.txt up.txt"}, {"TYPE I"}, "c\n"},
        {"ASCII, then BINARY",
         {"ASCII", "GET a.txt", "GET c.txt", "BINARY", "GET b.txt"},
         {"TYPE A", "TYPE I"},
         "c\r\n"},
        {"a raw command between",
         {"GET a.txt", "DOCOMMAND \"TYPE A\"", "GET c.txt"},
         {"TYPE I", "TYPE A", "TYPE I"},
         "c\n"},
        {"a new connection",
         {"GET a.txt", "DISCONNECT", "CONNECT", "REMOTE-CD " + remoteDir_, "GET c.txt"},
         {"TYPE I", "TYPE I"},
         "c\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // c.txt is removed before each case, so its bytes come from that case's GET.
        QFile::remove(QString::fromStdString(Local("c.txt")));
        std::string script = connect + Crlf({"LET CurrentLocalDir=" + localDir_, "REMOTE-CD " + remoteDir_});
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = h_.Run(script + Crlf({"DISCONNECT"}));
        std::vector<std::string> types;
        for (const std::string &line : run.lines)
            if (line.rfind("TYPE ", 0) == 0)
                types.push_back(line);
        EXPECT_EQ(types, c.types) << Dump(run);
        EXPECT_EQ(LocalBytes("c.txt"), c.bytesOfC) << Dump(run);
        // No error line may appear, so each TYPE count comes from transfers that worked.
        EXPECT_EQ(CountContaining(run, "---> Error"), 0u) << Dump(run);
    }
}

// --- Uploads ---

void Stamp(const std::string &path, std::time_t stamp)
{
    // Sets the access and modification times to the same stamp.
    const utimbuf times{stamp, stamp};
    ::utime(path.c_str(), &times);
}

std::string ServerBytes(const std::string &serverDir, const std::string &name)
{
    // Uses the same "<missing>" convention as LocalBytes, but takes a server folder, so it can
    // also read the login folder or the fixture's root.
    const std::string path = serverDir + "/" + name;
    return QFile::exists(QString::fromStdString(path)) ? ReadFile(path) : "<missing>";
}

std::string Letters(int count)
{
    // Letters(28) is "abcdefghijklmnopqrstuvwxyzab".
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

class ScriptUploadPeers : public ScriptFtpTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

// The proftpd peer refuses APPE and REST before STOR (AllowStoreRestart off):
// there APPEND-SEND and RESUME-SEND must fail and leave the file as it was.
bool StoreRestartAllowed(const ScriptPeer &p) { return std::string(p.name) != "proftpd"; }

TEST_P(ScriptUploadPeers, EachUploadCommandWithANameAndAMask)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    kestrun::testing::WriteFile(Local("a.txt"), "alpha");
    // a.txt and B.TXT differ in case, .hidden.txt must be left out by the mask, big.bin's first
    // 400 bytes are already on the server, and report.1 and report.2 already take those numbers.
    kestrun::testing::WriteFile(Local("B.TXT"), "bravo");
    kestrun::testing::WriteFile(Local(".hidden.txt"), "hidden");
    kestrun::testing::WriteFile(Local("c.dat"), "cc");
    kestrun::testing::WriteFile(Local("m1.mv"), "m1");
    kestrun::testing::WriteFile(Local("m2.mv"), "m2");
    kestrun::testing::WriteFile(Local("one.mv"), "one");
    const std::string big = Letters(1000);
    kestrun::testing::WriteFile(Local("big.bin"), big);
    PutServerFile("big.bin", big.substr(0, 400));
    PutServerFile("report.1", "");
    PutServerFile("report.2", "");
    // "*.TXT" under FORCELOWERON sends a.txt and B.TXT, the latter stored as b.txt, but not
    // .hidden.txt. INCREMENTAL-SEND stores report.3, so GENERATEREMOTENAME then names report.4.
    // With store restarts, the two APPEND-SENDs give "cccc" and RESUME-SEND sends from 400.
    // Without them, the second APPE and the REST are refused, and the server keeps "cc" and the
    // 400 bytes.
    const ScriptRun run = RunConnected(Crlf({
        "SEND a.txt " + R("single.txt"),
        "FORCELOWERON",
        "SEND *.TXT " + remoteDir_ + "/",
        "FORCELOWEROFF",
        "APPEND-SEND c.dat " + R("c.dat"),
        "APPEND-SEND c.dat " + R("c.dat"),
        "INCREMENTAL-SEND a.txt " + R("report"),
        "LOG out:%%LastFileNumber%%",
        "GENERATEREMOTENAME next " + R("report"),
        "LOG out:%%next%%",
        "MOVETOSERVER one.mv " + R("one.mv"),
        "MOVETOSERVER m*.mv " + remoteDir_,
        "IF success",
        "LOG out:moved",
        "ENDIF",
        "RESUME-SEND big.bin " + R("big.bin"),
        "IF success",
        "LOG out:resumed",
        "ENDIF",
        "SEND nothing*.zip " + remoteDir_,
        "IF success",
        "LOG out:no_match_is_fine",
        "ENDIF",
        "SEND missing.txt " + R("m.txt"),
        "IF success",
        "ELSE",
        "LOG out:missing_failed",
        "ENDIF",
    }));
    EXPECT_EQ(ServerBytes(serverDir_, "single.txt"), "alpha") << Dump(run);
    EXPECT_EQ(ServerBytes(serverDir_, "a.txt"), "alpha");
    EXPECT_EQ(ServerBytes(serverDir_, "b.txt"), "bravo");
    EXPECT_FALSE(ServerHas("B.TXT"));
    EXPECT_FALSE(ServerHas(".hidden.txt"));
    const bool restarts = StoreRestartAllowed(GetParam());
    EXPECT_EQ(ServerBytes(serverDir_, "c.dat"), restarts ? "cccc" : "cc");
    EXPECT_EQ(ServerBytes(serverDir_, "report.3"), "alpha");
    EXPECT_EQ(ServerBytes(serverDir_, "one.mv"), "one");
    EXPECT_EQ(ServerBytes(serverDir_, "m1.mv"), "m1");
    EXPECT_EQ(ServerBytes(serverDir_, "m2.mv"), "m2");
    for (const char *moved : {"one.mv", "m1.mv", "m2.mv"})
        EXPECT_EQ(LocalBytes(moved), "<missing>") << moved;
    EXPECT_EQ(ServerBytes(serverDir_, "big.bin"), restarts ? big : big.substr(0, 400));
    EXPECT_FALSE(ServerHas("m.txt"));
    std::vector<std::string> out{"3", R("report.4"), "moved", "resumed", "no_match_is_fine", "missing_failed"};
    // Without restarts, "resumed" (index 3) is dropped from the expected outputs.
    if (!restarts)
        out.erase(out.begin() + 3);
    EXPECT_EQ(Outputs(run), out) << Dump(run);
    // The resume line and REST 400 appear on every peer: the command sends REST before the server
    // can refuse it.
    EXPECT_TRUE(HasLine(run, "   ---> Send resuming at 400")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "REST 400")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> No local file matches \"" + Local("nothing*.zip") + "\"")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during SEND: "), 1u) << Dump(run);
    // The first APPE creates the file, which even proftpd allows.
    EXPECT_EQ(CountContaining(run, "   ---> Error during APPEND-SEND: "), restarts ? 0u : 1u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during RESUME-SEND: "), restarts ? 0u : 1u) << Dump(run);
}

// A refused upload keeps the local file and fails the command; in a mask
// every file that failed has its lines and the next one is still tried.
TEST_P(ScriptUploadPeers, MoveToServerKeepsTheLocalFileWhenTheUploadFails)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    kestrun::testing::WriteFile(Local("keep.mv"), "keep");
    kestrun::testing::WriteFile(Local("k2.mv"), "k2");
    const std::string nowhere = remoteDir_ + "/no-such-folder";
    // keep.mv also matches k*.mv, so the mask tries both files against the missing folder, and
    // both uploads fail.
    const ScriptRun run =
        RunConnected(Crlf({"MOVETOSERVER keep.mv " + nowhere + "/keep.mv", "IF success", "LOG out:single", "ENDIF",
                           "MOVETOSERVER k*.mv " + nowhere, "IF success", "LOG out:mask", "ENDIF"}));
    EXPECT_EQ(LocalBytes("keep.mv"), "keep") << Dump(run);
    EXPECT_EQ(LocalBytes("k2.mv"), "k2");
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during MOVETOSERVER: "), 2u) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Error during MOVETOSERVER: 2 of 2 file(s) failed")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "                       Failed:  "), 2u) << Dump(run);
}

// The server's stamps against the local ones; a second SENDIFNEWER finds
// nothing newer, also with PERFORMCHECKS false.
TEST_P(ScriptUploadPeers, NewerAndOlderCompareStamps)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    // Server stamps are an hour and ten days ago; every local copy gets five days ago. SENDIFNEWER
    // skips fresh.txt, whose server copy is newer, replaces stale.txt and uploads only.txt, which
    // the server lacks. One LIST serves the whole mask.
    const std::time_t now = std::time(nullptr);
    PutServerFile("fresh.txt", "server fresh", now - 3600);
    PutServerFile("stale.txt", "server stale", now - 10 * 86400);
    for (const char *name : {"fresh.txt", "stale.txt", "only.txt"}) {
        kestrun::testing::WriteFile(Local(name), std::string("local ") + name);
        Stamp(Local(name), now - 5 * 86400);
    }
    const ScriptRun newer =
        RunConnected(Crlf({"SENDIFNEWER *.txt " + remoteDir_, "IF success", "LOG out:ok", "ENDIF"}));
    EXPECT_EQ(ServerBytes(serverDir_, "fresh.txt"), "server fresh") << Dump(newer);
    EXPECT_EQ(ServerBytes(serverDir_, "stale.txt"), "local stale.txt");
    EXPECT_EQ(ServerBytes(serverDir_, "only.txt"), "local only.txt");
    EXPECT_TRUE(HasLine(newer, "                       Skipped:  fresh.txt")) << Dump(newer);
    EXPECT_EQ(Outputs(newer), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(CountContaining(newer, "LIST"), 1u) << Dump(newer);

    const ScriptRun again = RunConnected(Crlf({"LET PERFORMCHECKS=FALSE", "SENDIFNEWER *.txt " + remoteDir_}));
    EXPECT_EQ(CountContaining(again, "STOR "), 0u) << Dump(again);
    EXPECT_GE(CountContaining(again, "CWD " + remoteDir_), 1u) << Dump(again);

    // fresh.txt is made older than the server's copy, so SENDIFOLDER replaces it. new.txt has no
    // server copy, and SENDIFOLDER skips it instead of creating it.
    kestrun::testing::WriteFile(Local("fresh.txt"), "local older");
    Stamp(Local("fresh.txt"), now - 5 * 86400);
    kestrun::testing::WriteFile(Local("new.txt"), "local new");
    const ScriptRun older = RunConnected(Crlf({"SENDIFOLDER *.txt " + remoteDir_}));
    EXPECT_EQ(ServerBytes(serverDir_, "fresh.txt"), "local older") << Dump(older);
    EXPECT_FALSE(ServerHas("new.txt"));
    EXPECT_TRUE(HasLine(older, "                       Skipped:  new.txt")) << Dump(older);
}

INSTANTIATE_TEST_SUITE_P(Servers, ScriptUploadPeers, ::testing::Values(kPyftpd, kProftpd, kVsftpd),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a remote operand a file keeps its name and goes into the current
// remote folder (the login folder here); case forcing changes only the
// remote name.
TEST_F(ScriptFtpTest, ANameAloneGoesIntoTheCurrentRemoteFolder)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    const std::string root = PeerValue("FTP_PY_ROOT");
    // The names begin with folder_, which keeps them apart from other tests in the shared login
    // folder; both are removed at the end.
    const std::string single = folder_ + "-One.own", masked = folder_ + "-Two.own";
    const std::string lowered = QString::fromStdString(masked).toLower().toStdString();
    kestrun::testing::WriteFile(Local(single), "one");
    kestrun::testing::WriteFile(Local(masked), "two");
    // SEND with a name alone keeps the name and its case ("-One.own"). The mask under FORCELOWERON
    // stores the lowered name, while the local file keeps its case.
    const ScriptRun run = RunConnected(Crlf({"SEND " + single, "FORCELOWERON", "SEND " + folder_ + "-T*.own"}));
    EXPECT_EQ(ServerBytes(root, single), "one") << Dump(run);
    EXPECT_EQ(ServerBytes(root, lowered), "two") << Dump(run);
    EXPECT_EQ(LocalBytes(masked), "two");
    for (const std::string &name : {single, lowered})
        QFile::remove(QString::fromStdString(root + "/" + name));
}

// The fixture's "shortsize" user answers SIZE one byte short, as for a file
// that did not arrive whole: MOVETOSERVER keeps the local file and fails.
TEST_F(ScriptFtpTest, MoveToServerDeletesOnlyWhenTheServerHasTheWholeFile)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    const std::string root = PeerValue("FTP_FIXTURE_ROOT");
    // "whole file" is 10 bytes and the fixture answers SIZE with 9. MOVETOSERVER must therefore
    // fail and keep the local file, naming 9 in the error, although the server holds all 10 bytes.
    const std::string name = UniquePeerName("short") + ".mv";
    const std::string local = h_.dir.path().toStdString() + "/" + name;
    kestrun::testing::WriteFile(local, "whole file");
    const ScriptRun run =
        h_.Run(Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=shortsize",
                     "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", "MOVETOSERVER " + local + " " + name,
                     "IF success", "LOG out:moved", "ENDIF", "DISCONNECT"}));
    EXPECT_EQ(ServerBytes(root, name), "whole file") << Dump(run);
    EXPECT_EQ(ReadFile(local), "whole file");
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during MOVETOSERVER: \"" + name + "\" holds 9 bytes on the server"),
              1u)
        << Dump(run);
    QFile::remove(QString::fromStdString(root + "/" + name));
}

// The fixture's "longsize" user announces one byte more than the file has,
// so every binary download ends short: the command fails with both counts,
// the local file stays as it was, no temporary file is left and the server's
// file is not deleted. ASCII mode, and more bytes than announced
// ("shortsize"), are no failures.
TEST_F(ScriptFtpTest, AShortDownloadFailsAndKeepsTheLocalFile)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    const std::string root = PeerValue("FTP_FIXTURE_ROOT");
    struct Case
    {
        const char *user;
        const char *mode;
        const char *command;
        bool fails;
    } cases[] = {
        {"longsize", "BINARY", "GET", true},        {"longsize", "BINARY", "MOVETOLOCAL", true},
        {"longsize", "BINARY", "APPEND-GET", true}, {"longsize", "BINARY", "RESUME-GET", true},
        {"longsize", "ASCII", "GET", false},        {"shortsize", "BINARY", "GET", false},
    };
    for (const Case &c : cases) {
        const std::string name = UniquePeerName("whole") + ".dat";
        kestrun::testing::WriteFile(root + "/" + name, "0123456789");
        const std::string dir = h_.dir.path().toStdString() + "/" + c.user + c.mode + c.command;
        QDir().mkpath(QString::fromStdString(dir));
        const bool resume = std::string(c.command) == "RESUME-GET";
        // RESUME-GET starts from the 4 bytes "0123". The other commands find "old copy", which
        // must survive a failure.
        kestrun::testing::WriteFile(dir + "/" + name, resume ? "0123" : "old copy");
        const ScriptRun run = h_.Run(
            Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=" + std::string(c.user),
                  "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", c.mode, "LET CurrentLocalDir=" + dir,
                  std::string(c.command) + " " + name, "IF success", "LOG out:ok", "ELSE", "LOG out:failed", "ENDIF",
                  "LOG \"out:%%LASTERROR%% %%LASTERRORTEXT%%\"", "DISCONNECT"}));
        const std::string what = std::string(c.user) + " " + c.mode + " " + c.command;
        const std::vector<std::string> out = Outputs(run);
        ASSERT_EQ(out.size(), 2u) << what << Dump(run);
        EXPECT_EQ(out[0], c.fails ? "failed" : "ok") << what << Dump(run);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(root + "/" + name))) << what;
        // Exactly one file, hidden files included, so no ".NAME.part" or other temporary file
        // stayed behind.
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 1) << what;
        if (c.fails) {
            const std::string counts = "Short download: 10 of 11 bytes arrived";
            // A failed RESUME-GET is expected to leave the ten bytes; the other failed commands
            // must still show "old copy". LASTERROR and LASTERRORTEXT read back as "500" and the
            // two counts.
            EXPECT_EQ(ReadFile(dir + "/" + name), resume ? "0123456789" : "old copy") << what;
            EXPECT_GE(CountContaining(run, counts), 1u) << what << Dump(run);
            EXPECT_EQ(out[1], "500 " + counts) << what;
        } else {
            EXPECT_EQ(ReadFile(dir + "/" + name), "0123456789") << what;
        }
        QFile::remove(QString::fromStdString(root + "/" + name));
    }
}

// A refusal whose text holds CR, LF and NUL: every history line keeps its
// margin, the body shows as lines of its own and the rest escaped.
TEST_F(ScriptFtpTest, ServerTextNeverWritesLinesWithoutTheMargin)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    const ScriptRun run =
        h_.Run(Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue("FTP_FIXTURE_PORT"), "USER=ctlreply",
                     "PASSWORD=" + PeerValue("FTP_PY_PASS"), "CONNECT", "CHMOD 644 /victim",
                     "DOCOMMAND SITE CHMOD 644 /victim", "LOG \"out:%%LASTERRORTEXT%%\"", "DISCONNECT"}));
    // The loop cuts the raw history at each CRLF and requires every line to end with one. No line
    // may hold a further CR, LF or NUL, and each non-empty line must start with the twelve-space
    // margin and '|'.
    std::size_t lines = 0;
    for (std::size_t from = 0; from < run.history.size();) {
        const std::size_t end = run.history.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "the history ends inside a line";
        const std::string line = run.history.substr(from, end - from);
        // The length 3 keeps the NUL in the set; built from the literal alone, the string would
        // end before it.
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
        if (!line.empty())
            EXPECT_EQ(line.rfind("            |", 0), 0u) << line;
        from = end + 2;
        ++lines;
    }
    // More than five lines are required, so the loop cannot pass over an almost empty history.
    EXPECT_GT(lines, 5u);
    // The reply framing drops NUL bytes; the lone CR is shown escaped.
    EXPECT_GE(CountContaining(run, "second\\rline with  NUL"), 1u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during DOCOMMAND: "), 1u) << Dump(run);
}

// A listed name that holds a CR is no name: it is skipped with an error line
// and never cut into another name (here the name of a real file beside it).
TEST_F(ScriptFtpTest, AListedNameWithACarriageReturnIsSkipped)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("a.txt", "real a");
    // The name holds a real CR, so a split at it would yield "a.txt" and "b.txt". RETR a.txt must
    // go out only once, for the real file, and the listed name is reported once with its CR
    // escaped.
    PutServerFile("a.txt\rb.txt", "hostile");
    const ScriptRun run = RunConnected(Crlf({"GET " + remoteDir_ + "/*.txt " + localDir_}));
    EXPECT_EQ(CountContaining(run, "RETR a.txt"), 1u) << Dump(run);
    EXPECT_EQ(
        CountContaining(run, "   ---> Error: Skipped the listed name \"a.txt\\rb.txt\": it is no plain file name"), 1u)
        << Dump(run);
    EXPECT_EQ(LocalBytes("a.txt"), "real a");
    // Only a.txt is in the local folder, so nothing was written under the listed name or a piece
    // of it.
    EXPECT_EQ(QDir(QString::fromStdString(localDir_)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Local failures say which file and the system's reason, never "Unknown
// error": a folder that is not there, and a write the file size limit stops
// (as a full disk would).
TEST_F(ScriptFtpTest, LocalWriteFailuresNameTheFileAndTheReason)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    PutServerFile("big.dat", std::string(256 * 1024, 'b'));
    // The missing folder makes opening the target fail. The line must name the path and the
    // system's reason for a missing entry.
    const std::string missing = localDir_ + "/no-such-folder/big.dat";
    ScriptRun run = RunConnected(Crlf({"GET " + remoteDir_ + "/big.dat " + missing}));
    EXPECT_EQ(CountContaining(run, "Unable to open local file " + missing + ": No such file or directory"), 1u)
        << Dump(run);

    // The current file size limit is kept so it can be restored after the second run.
    struct rlimit kept
    { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    // SIGXFSZ is ignored, so a write past the limit fails with EFBIG ("File too large") instead of
    // ending the test process. std::signal returns the old handler, which is kept for restoring.
    const auto keptSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept;
    // A 64 KiB limit against a 256 KiB file, so the download's writes fail partway.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    run = RunConnected(Crlf({"GET " + remoteDir_ + "/big.dat", "LOG \"out:%%LASTERRORTEXT%%\""}));
    ::setrlimit(RLIMIT_FSIZE, &kept);
    // Both the limit and the handler go back right after the run, before any check, so later tests
    // write without the 64 KiB cap.
    std::signal(SIGXFSZ, keptSignal);
    // The write failure stops the transfer; the server's 426 for the data
    // connection cut on the way is not what the error line shows.
    const std::string reason = "Error writing local file " + Local("big.dat") + ": File too large";
    EXPECT_GE(CountContaining(run, "! Error writing local file"), 1u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during GET: " + reason), 1u) << Dump(run);
    EXPECT_EQ(Outputs(run), std::vector<std::string>{reason}) << Dump(run);
    EXPECT_EQ(CountContaining(run, "Unknown error"), 0u) << Dump(run);
    // The local folder must be empty, part file included.
    EXPECT_EQ(QDir(QString::fromStdString(localDir_)).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// A remote folder that cannot be entered fails the line before any file is
// looked at; nothing goes into the current folder instead.
TEST_F(ScriptFtpTest, SendIfNewerIntoAMissingFolderFails)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    kestrun::testing::WriteFile(Local("n.txt"), "n");
    // Even with PERFORMCHECKS false, a remote folder that cannot be entered fails the line: no
    // STOR goes out, "wrong" is never logged, and one error line appears.
    const ScriptRun run =
        RunConnected(Crlf({"LET PERFORMCHECKS=FALSE", "SENDIFNEWER *.txt " + remoteDir_ + "/no-such-folder",
                           "IF success", "LOG out:wrong", "ENDIF"}));
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    EXPECT_EQ(CountContaining(run, "STOR "), 0u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error: ("), 1u) << Dump(run);
}

// Numbered local names are created on the spot: a second call never gets
// the first one's name, and numbers in use are passed over.
TEST_F(ScriptFtpTest, GeneratedLocalNamesAreTakenExclusively)
{
    // No server is needed: local names are generated on disk only.
    const std::string dir = h_.dir.path().toStdString();
    kestrun::testing::WriteFile(dir + "/log.txt.1", "");
    kestrun::testing::WriteFile(dir + "/log.txt.3", "");
    // log.txt.1 and .3 exist, so the first call takes .2 and the second passes over 3 to take .4.
    // LastFileNumber follows the last call that succeeded. The third call names a folder that does
    // not exist, so creating the name fails with one error line.
    const ScriptRun run = h_.Run(Crlf({"NODIALOGS", "LET CurrentLocalDir=" + dir, "GENERATELOCALNAME first log.txt",
                                       "GENERATELOCALNAME second log.txt", "LOG out:%%first%%", "LOG out:%%second%%",
                                       "LOG out:%%LastFileNumber%%", "GENERATELOCALNAME third /no-such-folder/x"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{dir + "/log.txt.2", dir + "/log.txt.4", "4"})) << Dump(run);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/log.txt.2")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/log.txt.4")));
    EXPECT_TRUE(HasLine(run, "   ---> Generated Local name \"" + dir + "/log.txt.2\"")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during GENERATELOCALNAME: "), 1u) << Dump(run);
}

} // namespace
} // namespace kestrun::test
