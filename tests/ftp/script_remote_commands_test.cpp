// The remote folder and file commands and the session switches, run by the
// engine against the real servers of tests/peers/start.sh. Each case reads
// the server's folder on disk to see what the commands did.
#include "script_peer_fixture.h"

#include "common/datetime.h"
#include "engine/windowed_dates.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"

#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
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
using peers::WithOutcome;

const ScriptPeer kPyftpdTls{"pyftpdlib_tls", "FTP_PY_TLS_PORT", "FTP_PY_USER", "FTP_PY_PASS", "", "FTP_PY_ROOT"};
const ScriptPeer kVsftpdTls{"vsftpd_tls",      "FTP_VSFTPD_TLS_PORT", "FTP_VSFTPD_USER",
                            "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR",      "FTP_VSFTPD_TLS_ROOT"};

// A folder of the test's own on the server (as the server names it and on
// disk) and a local folder.
class RemoteCommandsTest : public peers::ScriptPeerTest
{
protected:
    void Use(const ScriptPeer &peer) { ScriptPeerTest::Use(peer, "remote"); }

    std::string LocalBytes(const std::string &name) const
    {
        return QFile::exists(QString::fromStdString(Local(name))) ? ReadFile(Local(name)) : "<missing>";
    }
};

class RemoteCommandsPeers : public RemoteCommandsTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

// Each line with the outcome it must leave; the server's folder afterwards.
TEST_P(RemoteCommandsPeers, FolderAndFileCommandsReportTheServersAnswer)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    PutServerFile("a.txt", "a");
    PutServerFile("gone.txt", "g");
    PutServerFile("x1.log", "1");
    PutServerFile("x2.log", "2");
    PutServerFile("keep.dat", "k");
    struct Step
    {
        std::string line;
        bool success;
    };
    const Step steps[] = {
        {"REMOTE-MD sub", true},
        {"REMOTE-MD sub", false}, // exists
        {"REMOTE-CD sub", true},
        {"REMOTE-CD no-such-folder", false},
        {"REMOTE-CD " + remoteDir_, true},
        {"REMOTE-RENAME a.txt b.txt", true},
        {"REMOTE-RENAME missing.txt c.txt", false},
        {"REMOTE-RENAME *.log *.bak", true},
        {"REMOTE-RENAME *.none *.bak", true}, // no match
        {"REMOTE-DELETE " + R("gone.txt"), true},
        {"REMOTE-DELETE missing.txt", false},
        {"REMOTE-DELETE *.zip", true}, // no match
        {"REMOTE-DELETE x?.bak", true},
        {"REMOTE-RD sub", true},
        {"REMOTE-RD sub", false}, // gone
    };
    // PERFORMCHECKS at its run-start value: a mask with a folder is matched
    // against the current folder's plain names, so nothing matches.
    std::vector<std::string> lines = WithOutcome("REMOTE-DELETE " + R("*.dat"));
    lines.push_back("LET PERFORMCHECKS=TRUE");
    std::vector<std::string> expected = {"1"};
    for (const Step &step : steps) {
        const auto withOutcome = WithOutcome(step.line);
        lines.insert(lines.end(), withOutcome.begin(), withOutcome.end());
        expected.push_back(step.success ? "1" : "0");
        if (step.line.rfind("REMOTE-CD", 0) == 0)
            lines.push_back("LOG out:%%CurrentRemoteDir%%");
        if (step.line == "REMOTE-CD sub")
            expected.push_back(remoteDir_ + "/sub");
        else if (step.line.rfind("REMOTE-CD", 0) == 0)
            expected.push_back(step.success ? remoteDir_ : remoteDir_ + "/sub");
    }
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), expected) << Dump(run);
    EXPECT_FALSE(ServerHas("a.txt"));
    EXPECT_TRUE(ServerHas("b.txt"));
    EXPECT_FALSE(ServerHas("gone.txt"));
    EXPECT_FALSE(ServerHas("x1.log") || ServerHas("x2.log") || ServerHas("x1.bak") || ServerHas("x2.bak"));
    EXPECT_TRUE(ServerHas("keep.dat"));
    EXPECT_FALSE(ServerHas("sub"));
    EXPECT_EQ(CountContaining(run, "   ---> No remote file matches "), 3u) << Dump(run);
    // One error line for each refusal.
    for (const char *prefix : {"   ---> Error: Unable to make remote dir: ", "   ---> Error during remote-CD: ",
                               "   ---> Error during remote-rename: ", "   ---> Error during remote-delete: ",
                               "   ---> Error: Unable to remove remote dir: "})
        EXPECT_EQ(CountContaining(run, prefix), 1u) << prefix << "\n" << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Remote Make Directory: \"sub\""));
}

// The numbered variables of a listing, with and without a mask, and of an
// empty folder; a longer earlier listing's variables stay.
TEST_P(RemoteCommandsPeers, RemoteListFillsTheVariables)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    PutServerFile("one.txt", std::string(1500, '1'));
    PutServerFile("two.txt", "22");
    PutServerFile("three.csv", "");
    QDir().mkpath(QString::fromStdString(Server("inner")));
    QDir().mkpath(QString::fromStdString(Server("empty")));
    std::vector<std::string> lines = {"REMOTE-LIST", "LOG out:%%NUMREMOTEFILES%%/%%NUMREMOTEDIRS%%"};
    for (int i = 1; i <= 3; ++i)
        lines.push_back("LOG \"out:f %%REMOTEFILES_" + std::to_string(i) + "%% %%REMOTESIZES_" + std::to_string(i) +
                        "%%\"");
    lines.push_back("LOG out:%%REMOTEDIRS_1%%,%%REMOTEDIRS_2%%");
    lines.push_back("REMOTE-LIST *.txt");
    lines.push_back("LOG out:%%NUMREMOTEFILES%%/%%NUMREMOTEDIRS%%/%%REMOTEFILES_3%%");
    lines.push_back("REMOTE-LIST " + R("empty"));
    lines.push_back("LOG out:%%NUMREMOTEFILES%%/%%NUMREMOTEDIRS%%");
    const ScriptRun run = RunInFolder(lines);
    std::vector<std::string> out = Outputs(run);
    ASSERT_EQ(out.size(), 7u) << Dump(run);
    EXPECT_EQ(out[0], "3/2");
    std::vector<std::string> files(out.begin() + 1, out.begin() + 4);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"f one.txt 1500", "f three.csv 0", "f two.txt 2"}));
    EXPECT_TRUE(out[4] == "inner,empty" || out[4] == "empty,inner") << out[4];
    EXPECT_EQ(out[5].substr(0, 4), "2/0/") << "the third file's name stays: " << out[5];
    EXPECT_GT(out[5].size(), 4u);
    EXPECT_EQ(out[6], "0/0");
    // The sizes are numbers of the evaluator too (the *.txt listing's).
    EXPECT_DOUBLE_EQ(h_.engine.EvaluateExpression("REMOTESIZES_1+REMOTESIZES_2"), 1502.0);
    EXPECT_TRUE(HasLine(run, "   ---> Remote filelist contains 3 files and 2 dirs !")) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Remote filelist contains 0 files and 0 dirs !"));
    EXPECT_TRUE(HasLine(run, "   ---> Reading remote filelist *.txt!"));
}

// Active data connections: PORT instead of PASV, the file arrives whole.
TEST_P(RemoteCommandsPeers, PassiveOffFetchesOverAnActiveConnection)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 7);
    PutServerFile("act.bin", bytes);
    const ScriptRun got = RunInFolder(
        {"PASSIVEOFF", "GET act.bin", "IF success", "LOG out:got", "ENDIF", "PASSIVEON", "GET act.bin again.bin"});
    EXPECT_EQ(Outputs(got), (std::vector<std::string>{"got"})) << Dump(got);
    EXPECT_TRUE(LocalBytes("act.bin") == bytes) << Dump(got);
    EXPECT_TRUE(LocalBytes("again.bin") == bytes);
    EXPECT_EQ(CountContaining(got, "PORT 127,0,0,1,"), 1u) << Dump(got);
    EXPECT_EQ(std::count(got.lines.begin(), got.lines.end(), "PASV"), 1) << Dump(got);
    EXPECT_TRUE(HasLine(got, "   ---> Passive Mode OFF"));
    EXPECT_TRUE(HasLine(got, "   ---> Passive Mode ON"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteCommandsPeers, ::testing::Values(kPyftpd, kProftpd, kVsftpd),
                         [](const auto &info) { return std::string(info.param.name); });

class RemoteCommandsTls : public RemoteCommandsTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

// SSLON before CONNECT: AUTH TLS before the login, a protected data
// connection; SSLOFF makes the next CONNECT a plain one, which these servers
// refuse or allow as they are set up, without TLS either way.
TEST_P(RemoteCommandsTls, SslOnLogsInOverTls)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam());
    PutServerFile("tls.txt", "over tls\n");
    // The peers' throwaway authority is the script's own CA file.
    const ScriptRun run = RunInFolder({"GET tls.txt", "IF success", "LOG out:got", "ENDIF"},
                                      {"SSLON", "LET SSLCAFILE=" + PeerValue("FTP_TLS_CA_FILE")});
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"got"})) << Dump(run);
    EXPECT_EQ(LocalBytes("tls.txt"), "over tls\n");
    EXPECT_TRUE(HasLine(run, "   ---> SSL communication activated (PASV mode is also set to ON)"));
    const auto at = [&](const std::string &line) {
        return std::find(run.lines.begin(), run.lines.end(), line) - run.lines.begin();
    };
    EXPECT_LT(at("AUTH TLS"), at("USER " + PeerValue(GetParam().userKey))) << Dump(run);
    EXPECT_TRUE(HasLine(run, "PROT P")) << Dump(run);
    EXPECT_TRUE(TScriptFtp::Of(h_.engine).FTP.SSLON());

    const ScriptRun off = h_.Run(ConnectLines({"SSLOFF"}) + Crlf({"DISCONNECT"}));
    EXPECT_FALSE(TScriptFtp::Of(h_.engine).FTP.SSLON());
    EXPECT_EQ(CountContaining(off, "AUTH TLS"), 0u) << Dump(off);
}

// A certificate for another host name fails the login, even with the right
// authority, unless SSLVERIFY 0 switches the check off (with a warning).
TEST_F(RemoteCommandsTest, CertificateChecksAndTheirWayOut)
{
    REQUIRE_PEER("FTP_PY_TLS_WRONG_PORT");
    const ScriptPeer wrongName{"pyftpdlib_wrong_name", "FTP_PY_TLS_WRONG_PORT", "FTP_PY_USER", "FTP_PY_PASS", "",
                               "FTP_PY_ROOT"};
    Use(wrongName);
    struct Case
    {
        std::vector<std::string> settings;
        bool connects;
    } cases[] = {
        {{"SSLON"}, false}, // the system's authorities do not know the peers' one
        {{"SSLON", "LET SSLCAFILE=" + PeerValue("FTP_TLS_CA_FILE")}, false}, // known, but another host's name
        {{"SSLON", "LET SSLVERIFY=0"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings.back());
        const ScriptRun run =
            h_.Run(ConnectLines(c.settings) + Crlf({"IF success", "LOG out:in", "ENDIF", "DISCONNECT"}));
        EXPECT_EQ(Outputs(run), c.connects ? std::vector<std::string>{"in"} : std::vector<std::string>{}) << Dump(run);
        if (!c.connects) {
            const std::string error = h_.engine.GetVariable("LASTERRORTEXT");
            // The refused handshake's reason, as the log shows it, is in LASTERRORTEXT.
            const auto reason = std::find_if(run.lines.begin(), run.lines.end(),
                                             [](const std::string &l) { return l.rfind("! SSL: ", 0) == 0; });
            ASSERT_NE(reason, run.lines.end()) << Dump(run);
            EXPECT_NE(error.find("SSL handshake failed"), std::string::npos) << error;
            EXPECT_NE(error.find(reason->substr(7)), std::string::npos) << error << Dump(run);
        }
        EXPECT_EQ(CountContaining(run, "certificate verification is switched off"), c.connects ? 1u : 0u) << Dump(run);
        EXPECT_EQ(CountContaining(run, "Unable to Connect"), c.connects ? 0u : 1u) << Dump(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteCommandsTls, ::testing::Values(kPyftpdTls, kVsftpdTls),
                         [](const auto &info) { return std::string(info.param.name); });

// SITE CHMOD on one file and on a mask; a refusal fails the command.
TEST_F(RemoteCommandsTest, ChmodChangesTheModes)
{
    for (const ScriptPeer &peer : {kPyftpd, kProftpd}) {
        if (!PeerMissing(peer.portKey).empty())
            continue;
        SCOPED_TRACE(peer.name);
        Use(peer);
        for (const char *name : {"m.txt", "n1.sh", "n2.sh", "o.dat"})
            PutServerFile(name, "x");
        std::vector<std::string> lines;
        for (const std::string &line : {std::string("CHMOD 600 m.txt"), std::string("CHMOD 700 ") + R("n*.sh"),
                                        std::string("CHMOD 600 missing.txt"), std::string("CHMOD 600 *.none")}) {
            const auto withOutcome = WithOutcome(line);
            lines.insert(lines.end(), withOutcome.begin(), withOutcome.end());
        }
        const ScriptRun run = RunInFolder(lines);
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "1", "0", "1"})) << Dump(run);
        const auto mode = [&](const char *name) {
            struct stat info
            { };
            ::stat(Server(name).c_str(), &info);
            return info.st_mode & 0777;
        };
        EXPECT_EQ(mode("m.txt"), 0600u);
        EXPECT_EQ(mode("n1.sh"), 0700u);
        EXPECT_EQ(mode("n2.sh"), 0700u);
        EXPECT_EQ(mode("o.dat"), 0666u);
        EXPECT_EQ(CountContaining(run, "   ---> Error during CHMOD: "), 1u) << Dump(run);
        EXPECT_EQ(CountContaining(run, "SITE CHMOD 700 " + R("n")), 2u) << Dump(run);
        TearDown();
    }
}

// DOCOMMAND takes its success from the reply class and sends only the first
// operand; REMOTE-EXEC fails where the server has no SITE REXEC.
TEST_F(RemoteCommandsTest, RawCommandsTakeTheirOutcomeFromTheReply)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    std::vector<std::string> lines;
    for (const std::string &line :
         {std::string("DOCOMMAND NOOP"), std::string("DOCOMMAND \"MKD two words\""),
          std::string("DOCOMMAND MKD first only"), std::string("DOCOMMAND BOGUS"), std::string("REMOTE-EXEC ls")}) {
        const auto withOutcome = WithOutcome(line);
        lines.insert(lines.end(), withOutcome.begin(), withOutcome.end());
    }
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "1", "0", "0", "0"})) << Dump(run);
    EXPECT_TRUE(ServerHas("two words"));
    EXPECT_TRUE(HasLine(run, "MKD")) << "only the first operand is sent: " << Dump(run);
    EXPECT_FALSE(ServerHas("first"));
    EXPECT_TRUE(HasLine(run, "SITE REXEC ls")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during DOCOMMAND: "), 2u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during remote-EXEC: "), 1u) << Dump(run);
}

// The time comes from a variable or from the operand's text; a refusal
// fails the command, a text that is no date ends the line.
TEST_F(RemoteCommandsTest, TouchRemoteFileSetsTheTime)
{
    for (const ScriptPeer &peer : {kPyftpd, kProftpd, kVsftpd}) {
        if (!PeerMissing(peer.portKey).empty())
            continue;
        SCOPED_TRACE(peer.name);
        Use(peer);
        PutServerFile("t1.txt", "1");
        PutServerFile("t2.txt", "2");
        const std::time_t first = 1700000000, second = 1600000000;
        const std::string firstText = DateTimeToStrWindowed(FileDateToDateTimeWindowed(first));
        const std::string secondText = DateTimeToStrWindowed(FileDateToDateTimeWindowed(second));
        std::vector<std::string> lines = {"LET when=" + secondText};
        for (const std::string &line :
             {"TOUCHREMOTEFILE t1.txt \"" + firstText + "\"", std::string("TOUCHREMOTEFILE ") + R("t2.txt") + " when",
              "TOUCHREMOTEFILE missing.txt \"" + firstText + "\""}) {
            const auto withOutcome = WithOutcome(line);
            lines.insert(lines.end(), withOutcome.begin(), withOutcome.end());
        }
        lines.push_back("TOUCHREMOTEFILE t1.txt no-date");
        lines.push_back("LOG out:on");
        const ScriptRun run = RunInFolder(lines);
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "1", "0", "on"})) << Dump(run);
        const auto stamp = [&](const char *name) {
            struct stat info
            { };
            ::stat(Server(name).c_str(), &info);
            return info.st_mtime;
        };
        EXPECT_EQ(stamp("t1.txt"), first);
        EXPECT_EQ(stamp("t2.txt"), second);
        EXPECT_EQ(CountContaining(run, "   ---> Error during TOUCHREMOTEFILE: "), 1u) << Dump(run);
        EXPECT_EQ(CountContaining(run, "   ---> Error: ("), 1u) << Dump(run);
        TearDown();
    }
}

// What ASCII and BINARY do to a text file's line ends.
TEST_F(RemoteCommandsTest, AsciiAndBinaryShowInTheBytes)
{
    for (const ScriptPeer &peer : {kPyftpd, kProftpd}) {
        if (!PeerMissing(peer.portKey).empty())
            continue;
        SCOPED_TRACE(peer.name);
        Use(peer);
        PutServerFile("lines.txt", "one\ntwo\n");
        const ScriptRun run =
            RunInFolder({"ASCII", "GET lines.txt ascii.txt", "BINARY", "GET lines.txt binary.txt", "LOG out:done"});
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"done"})) << Dump(run);
        EXPECT_EQ(LocalBytes("binary.txt"), "one\ntwo\n");
        EXPECT_EQ(LocalBytes("ascii.txt"), "one\r\ntwo\r\n") << Dump(run);
        EXPECT_TRUE(HasLine(run, "   ---> ASCII transfer on!"));
        EXPECT_TRUE(HasLine(run, "   ---> BINARY transfer on!"));
        EXPECT_TRUE(HasLine(run, "TYPE A"));
        TearDown();
    }
}

// Progress comes at most every 100 ms, the first before any byte, and only
// from the third on can the throttle measure and pause: the file is large
// enough to take longer than that unthrottled (a sparse file, cheap to
// serve). 384 MB at 48 MB a second take eight seconds; the pauses, coarse
// at this rate, let through more (four seconds or so). The throttle only
// ever adds pauses, so a machine that cannot move the file at the limit at
// all (a loaded one, a sanitized build) takes as long as without a limit:
// the upper bound holds against the slower of the two. A limit that is no
// number switches the throttle off.
TEST_F(RemoteCommandsTest, BandwidthLimitsTheTransferRate)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    constexpr qint64 kSize = qint64(384) << 20;
    constexpr qint64 kLimit = qint64(48) << 20;
    {
        QFile sparse(QString::fromStdString(Server("slow.bin")));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(kSize));
    }
    const auto timed = [&](const std::string &limit) {
        QElapsedTimer clock;
        clock.start();
        const ScriptRun run = RunInFolder({"BANDWIDTH " + limit, "GET slow.bin"});
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(QFileInfo(QString::fromStdString(Local("slow.bin"))).size(), kSize) << Dump(run);
        QFile::remove(QString::fromStdString(Local("slow.bin")));
        return elapsed;
    };
    const qint64 free = timed("fast");
    EXPECT_EQ(TScriptFtp::Of(h_.engine).BandwidthLimit, -1);
    const qint64 limited = timed(std::to_string(kLimit));
    EXPECT_EQ(TScriptFtp::Of(h_.engine).BandwidthLimit, kLimit);
    const qint64 atTheLimit = kSize * 1000 / kLimit;
    EXPECT_GE(limited, atTheLimit * 35 / 100) << "unlimited: " << free << " ms";
    EXPECT_LE(limited, std::max(atTheLimit, free) * 3) << "unlimited: " << free << " ms";
}

// The server's file is 5 h 30 min older than the local copy by the clock:
// only the shift of +5.5 hours makes it newer. A user function starts with
// its caller's shift, and its own ends with it.
TEST_F(RemoteCommandsTest, HostTzDiffShiftsListingTimes)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd);
    const std::time_t server = (std::time(nullptr) / 60) * 60 - 3 * 86400;
    const std::time_t local = server + 5 * 3600 + 20 * 60; // 5:20 later
    PutServerFile("tz.txt", "server", server);
    struct Case
    {
        std::vector<std::string> lines;
        bool fetched;
        const char *logLine;
    };
    const Case cases[] = {
        {{"HOSTTZDIFF +5.5", "GETIFNEWER tz.txt"}, true, "   ---> Host timezone difference: +5.5 hrs"},
        {{"HOSTTZDIFF 5", "GETIFNEWER tz.txt"}, false, "   ---> Host timezone difference: 5 hrs"},
        {{"HOSTTZDIFF abc", "GETIFNEWER tz.txt"}, false, "   ---> ERROR: Host timezone difference forced to: 0 hrs"},
        {{"HOSTTZDIFF 5.5", "LET r = fetch", "ENDSCRIPT", "FUNCTION fetch", "GETIFNEWER tz.txt", "ENDFUNC"},
         true,
         "   ---> Host timezone difference: 5.5 hrs"},
        {{"LET r = shift", "GETIFNEWER tz.txt", "ENDSCRIPT", "FUNCTION shift", "HOSTTZDIFF 6", "ENDFUNC"},
         false,
         "   ---> Host timezone difference: 6 hrs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.front() + " " + c.lines[1]);
        kestrun::testing::WriteFile(Local("tz.txt"), "local");
        const utimbuf times{local, local};
        ::utime(Local("tz.txt").c_str(), &times);
        std::string text = ConnectLines() + Crlf({"LET CurrentLocalDir=" + localDir_, "REMOTE-CD " + remoteDir_});
        for (const auto &l : c.lines)
            text += l + "\r\n";
        const ScriptRun run = h_.Run(text);
        h_.Run(Crlf({"DISCONNECT"}));
        EXPECT_EQ(LocalBytes("tz.txt"), c.fetched ? "server" : "local") << Dump(run);
        EXPECT_TRUE(HasLine(run, c.logLine)) << Dump(run);
    }
}

// Without a connection: the switches work, the server commands say so.
TEST_F(RemoteCommandsTest, WithoutAConnection)
{
    std::vector<std::string> lines = {"NODIALOGS"};
    for (const char *line :
         {"REMOTE-CD /x", "REMOTE-MD x", "REMOTE-RD x", "REMOTE-DELETE x", "REMOTE-RENAME a b", "REMOTE-LIST",
          "CHMOD 600 x", "DOCOMMAND NOOP", "REMOTE-EXEC x", "BINARY", "PASSIVEON", "CANCELTRANSFER"}) {
        const auto withOutcome = WithOutcome(line);
        lines.insert(lines.end(), withOutcome.begin(), withOutcome.end());
    }
    std::string text;
    for (const auto &l : lines)
        text += l + "\r\n";
    const ScriptRun run = h_.Run(text);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "1", "1"}))
        << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error: Not connected to a server!"), 9u) << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Remote Make Directory: \"x\""));
}

} // namespace
} // namespace kestrun::test
