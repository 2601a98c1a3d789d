// The blocking calls of TFtpClient against the real peers of
// tests/peers/start.sh: how a wait ends (the request's end, its deadline,
// an abort from a timer, the application's end) and what a failed call
// leaves in StatusCode and ErrorMessage.
#include "ftp_test_support.h"
#include "peer_files.h"
#include "peer_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <regex>

namespace kestrun::test {
namespace {

// A logged-in client of the fault fixture; the user name picks the fault.
struct FixtureSession : PeerClient
{
    // The fault name goes in as the user name, with the FTP_PY_PASS value as password, so each
    // session asks the fixture for its own behaviour.
    explicit FixtureSession(const std::string &fault)
        : PeerClient("FTP_FIXTURE_PORT", fault, PeerValue("FTP_PY_PASS"))
    { }

    // Short-circuits: User is sent only after Open succeeded and Pass only after User, so false
    // means the first failing step, and the client's ErrorMessage holds that step's text.
    bool Login() { return client.Open() && client.User() && client.Pass(); }
};

// Counts the recorded display lines that start with "> " (rfind at position 0 is a starts-with
// test), which are the commands the client sent. Tests take the count before and after a call to
// prove the call sent nothing.
int CommandsSent(const ClientRecorder &rec)
{
    int count = 0;
    for (const std::string &line : rec.display)
        count += line.rfind("> ", 0) == 0 ? 1 : 0;
    return count;
}

// The .invalid top-level domain is reserved and never resolves, so Open fails before any
// connection. The client reports status 500 with a text ending in a numbered socket error, and it
// stays unconnected.
TEST(FtpBlockingClient, OpenOfAnUnresolvableHostFailsWith500)
{
    TFtpClient client;
    client.SetHostName("no-such-host.invalid");
    client.SetPort("21");
    EXPECT_FALSE(client.Open());
    EXPECT_EQ(client.StatusCode(), 500);
    EXPECT_TRUE(std::regex_match(client.ErrorMessage(), std::regex("500 .* \\(Winsock error #[0-9]+\\)")))
        << client.ErrorMessage();
    EXPECT_FALSE(client.Connected());
}

// A second Open on a live connection is refused locally and sends nothing. User and Pass still
// succeeding afterwards shows that the reply stream did not get out of step.
TEST(FtpBlockingClient, OpenWhileConnectedSendsNothing)
{
    REQUIRE_PEER("FTP_PY_PORT");
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(pc.client.Open()) << pc.client.ErrorMessage();
    const int sent = CommandsSent(pc.rec);
    EXPECT_FALSE(pc.client.Open());
    EXPECT_EQ(pc.client.ErrorMessage(), "FTP component already connected");
    EXPECT_EQ(CommandsSent(pc.rec), sent);
    EXPECT_TRUE(pc.client.Connected());
    EXPECT_TRUE(pc.client.User() && pc.client.Pass()) << pc.client.ErrorMessage(); // still in step
    EXPECT_TRUE(pc.client.Quit());
}

// A call refused before anything is sent fails and keeps why, with or
// without an OnError handler that swallows the error.
struct RefusalCase
{
    // Used as the test name suffix through PrintTo and the name generator below.
    const char *name;
    bool connect;
    // The blocking call to make, through a member-function pointer, after hostDir and hostFile
    // have been set.
    bool (TFtpClient::*call)();
    std::string hostDir;
    std::string hostFile;
    std::string error;
};

// GoogleTest prints a parameter with this, so failure messages show the case name instead of the
// struct's bytes.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class FtpBlockingRefusalTest : public ::testing::TestWithParam<std::tuple<RefusalCase, bool>>
{ };

// Each case runs twice, with and without an OnError handler. With the handler, it receives exactly
// the one refusal text, and ErrorMessage still keeps that text afterwards.
TEST_P(FtpBlockingRefusalTest, KeepsTheTextInErrorMessage)
{
    REQUIRE_PEER("FTP_PY_PORT");
    const auto &[c, withOnError] = GetParam();
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    if (c.connect) {
        ASSERT_TRUE(pc.client.Open() && pc.client.User() && pc.client.Pass()) << pc.client.ErrorMessage();
    }
    std::vector<std::string> reported;
    if (withOnError)
        pc.client.OnError = [&](TCustomFtpCli &, std::string &msg) { reported.push_back(msg); };
    pc.client.SetHostDirName(c.hostDir);
    pc.client.SetHostFileName(c.hostFile);
    const int sent = CommandsSent(pc.rec);
    // The extra parentheses are needed because .* binds more loosely than a call.
    EXPECT_FALSE((pc.client.*c.call)());
    EXPECT_EQ(pc.client.ErrorMessage(), c.error);
    EXPECT_EQ(CommandsSent(pc.rec), sent);
    if (withOnError) {
        EXPECT_EQ(reported, std::vector<std::string>{c.error});
    }
}

// Three cases times two OnError settings give six tests. The line-break case puts CR LF inside the
// file name, which would otherwise end the DELE line and start an RMD line, and it expects the
// command to be refused before sending.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpBlockingRefusalTest,
    ::testing::Combine(
        ::testing::Values(RefusalCase{"EmptyFolder", true, &TFtpClient::Cwd, "", "", "HostDirName empty"},
                          RefusalCase{"NotConnected", false, &TFtpClient::Pwd, "", "", "FTP component not connected"},
                          RefusalCase{"LineBreakInName", true, &TFtpClient::Dele, "", "a\r\nRMD b",
                                      "Command refused: CR, LF or NUL inside a command argument"}),
        ::testing::Bool()),
    [](const auto &info) {
        // The names come out as e.g. "EmptyFolder" and "EmptyFolder_OnError".
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_OnError" : "");
    });

// The server's 550 reply to CWD of a missing folder becomes both StatusCode and RequestResult, and
// ErrorMessage starts with the code. The Pwd that follows succeeds and still reports "/", so the
// failure changed neither the folder nor later calls.
TEST(FtpBlockingClient, RefusedCommandReportsTheServersReply)
{
    REQUIRE_PEER("FTP_PY_PORT");
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(pc.client.Open() && pc.client.User() && pc.client.Pass()) << pc.client.ErrorMessage();
    pc.client.SetHostDirName("no-such-folder");
    EXPECT_FALSE(pc.client.Cwd());
    EXPECT_EQ(pc.client.StatusCode(), 550);
    EXPECT_EQ(pc.client.RequestResult(), 550);
    EXPECT_EQ(pc.client.ErrorMessage().substr(0, 4), "550 ") << pc.client.ErrorMessage();
    EXPECT_TRUE(pc.client.Pwd()); // the next call starts clean
    EXPECT_EQ(pc.client.DirResult(), "/");
}

// Whether the reply comes before the blocking call starts to wait (inside
// Send) or later from the loop, the call returns only after its request's end
// was announced: what the handlers set can never land after what the caller
// does next (a session's own failure text, say).
class FtpBlockingDoneOrderTest : public ::testing::TestWithParam<bool>
{ };

TEST_P(FtpBlockingDoneOrderTest, RequestDoneIsDeliveredBeforeTheCallReturns)
{
    // The replies are queued in order: 220 greets Open, 331 answers User and 530 answers Pass.
    ScriptedClient sc;
    sc.server->replies = {"220 ready\r\n", "331 password please\r\n", "530 Authentication failed.\r\n"};
    ASSERT_TRUE(sc.client->Open());
    // This is set only after Open, so the parameter governs only when User and Pass are answered.
    sc.server->answerAtOnce = GetParam();
    ASSERT_TRUE(sc.client->User());
    // This is cleared before Pass so that the only entry left must be Pass's own request-done,
    // checked for kind and code 530.
    sc.rec.done.clear();
    EXPECT_FALSE(sc.client->Pass());
    ASSERT_EQ(sc.rec.done.size(), 1u) << "the request-done came after the call returned";
    EXPECT_EQ(sc.rec.done[0].kind, TFtpRequest::ftpPassAsync);
    EXPECT_EQ(sc.rec.done[0].code, 530);
    QCoreApplication::sendPostedEvents(); // the queued copy never announces it again
    EXPECT_EQ(sc.rec.done.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ReplyTiming, FtpBlockingDoneOrderTest, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "AnsweredAtOnce" : "AnsweredLater"); });

struct ModeCase
{
    const char *name;
    TFtpConnectionType type;
    // The result is true for every non-direct type, because those keep passive mode on.
    bool passiveAfter; // what SetPassive(false) then leaves
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class FtpConnectionTypeTest : public ::testing::TestWithParam<ModeCase>
{ };

// Every type but ftpDirect switches Passive on at once and ignores SetPassive(false).
// SetPassive(true) turns Passive on for all five types.
TEST_P(FtpConnectionTypeTest, ForcesPassiveExceptDirect)
{
    const ModeCase &c = GetParam();
    TFtpClient client;
    client.SetConnectionType(c.type);
    EXPECT_EQ(client.ConnectionType(), c.type);
    EXPECT_EQ(client.Passive(), c.type != TFtpConnectionType::ftpDirect);
    client.SetPassive(false);
    EXPECT_EQ(client.Passive(), c.passiveAfter);
    client.SetPassive(true);
    EXPECT_TRUE(client.Passive());
}

INSTANTIATE_TEST_SUITE_P(Types, FtpConnectionTypeTest,
                         ::testing::Values(ModeCase{"Direct", TFtpConnectionType::ftpDirect, false},
                                           ModeCase{"Proxy", TFtpConnectionType::ftpProxy, true},
                                           ModeCase{"Socks4", TFtpConnectionType::ftpSocks4, true},
                                           ModeCase{"Socks4A", TFtpConnectionType::ftpSocks4A, true},
                                           ModeCase{"Socks5", TFtpConnectionType::ftpSocks5, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// While connected, SetConnectionType throws and changes nothing: the type stays ftpDirect and
// Passive stays off. After Quit the same call is accepted and forces passive mode.
TEST(FtpBlockingClient, ConnectionTypeIsRefusedWhileConnected)
{
    REQUIRE_PEER("FTP_PY_PORT");
    PeerClient pc("FTP_PY_PORT", PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    ASSERT_TRUE(pc.client.Open());
    try {
        pc.client.SetConnectionType(TFtpConnectionType::ftpSocks5);
        ADD_FAILURE() << "no refusal";
    } catch (const FtpException &e) {
        EXPECT_STREQ(e.what(), "FTP component connected");
    }
    EXPECT_EQ(pc.client.ConnectionType(), TFtpConnectionType::ftpDirect);
    EXPECT_FALSE(pc.client.Passive());
    EXPECT_TRUE(pc.client.Quit());
    pc.client.SetConnectionType(TFtpConnectionType::ftpSocks5); // closed again: accepted
    EXPECT_TRUE(pc.client.Passive());
}

// Timeout 0: a reply that never comes is waited for until something else
// ends the wait, here the application quitting.
TEST(FtpBlockingClient, TimeoutZeroWaitsUntilTheApplicationEnds)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    FixtureSession s("stall");
    ASSERT_TRUE(s.Login()) << s.client.ErrorMessage();
    // This set the "stall" session's Timeout to 0, which the test expects to mean no deadline
    // rather than an immediate one.
    s.client.SetTimeout(0);
    bool result = true;
    qint64 waited = 0;
    // Pwd starts from a zero-delay timer so that it waits inside exec(). The quit timer 2500 ms
    // later is then the only thing that ends the wait.
    QTimer::singleShot(0, [&] {
        QElapsedTimer timer;
        timer.start();
        result = s.client.Pwd();
        waited = timer.elapsed();
    });
    QTimer::singleShot(2500, Qt::PreciseTimer, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(result);
    EXPECT_GE(waited, 2000); // Timeout 0 set no deadline of "now"
    // Ending the wait by quitting still gives the timeout result, 426 Timeout, and drops the
    // connection.
    EXPECT_EQ(s.client.StatusCode(), 426);
    EXPECT_EQ(s.client.ErrorMessage(), "426 Timeout");
    EXPECT_FALSE(s.client.Connected());
}

// Timeout limits the time without data, not the transfer: the fixture
// sends 8 blocks 0.4 s apart ("trickle", 3.2 s in all) or pauses 6 s after
// the first block ("stallretr"). Timeout is 2 s: the fixture serves every
// test of a parallel run from one process, and a gap it stretches to over
// a second is no fault of the client.
struct PaceCase
{
    const char *fault;
    // This is whether Get should succeed under that fault.
    bool ok;
};

void PrintTo(const PaceCase &c, std::ostream *os) { *os << c.fault; }

class FtpBlockingPaceTest : public ::testing::TestWithParam<PaceCase>
{ };

TEST_P(FtpBlockingPaceTest, TimeoutCountsOnlyTimeWithoutData)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    const PaceCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixtureSession s(c.fault);
    s.client.SetPassive(true);
    ASSERT_TRUE(s.Login()) << s.client.ErrorMessage();
    // Two seconds lies between the 0.4 s gaps of "trickle" and the 6 s pause of "stallretr". So
    // the first finishes after about 3.2 s, and the second times out about 2 s after its first
    // block.
    s.client.SetTimeout(2);
    s.client.SetHostFileName("paced");
    s.client.SetLocalFileName(dir.filePath("paced").toStdString());
    QElapsedTimer timer;
    timer.start();
    const bool ok = s.client.Get();
    const qint64 waited = timer.elapsed();
    EXPECT_EQ(ok, c.ok) << s.client.ErrorMessage();
    if (c.ok) {
        // The transfer must take over 2.5 s yet succeed, showing the timeout restarts with each
        // block. The full file is 800 bytes.
        EXPECT_GE(waited, 2500); // longer than Timeout, without timing out
        EXPECT_EQ(QFileInfo(dir.filePath("paced")).size(), 800);
        return;
    }
    EXPECT_LT(waited, 4500); // well before the pause ends
    EXPECT_EQ(s.client.StatusCode(), 426);
    EXPECT_EQ(s.client.ErrorMessage(), "426 Timeout");
    // A timed-out Get leaves neither the target file nor any hidden partial file in the folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("paced")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0); // no partial file
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpBlockingPaceTest,
                         ::testing::Values(PaceCase{"trickle", true}, PaceCase{"stallretr", false}),
                         [](const auto &info) { return std::string(info.param.fault); });

TEST(FtpBlockingClient, TimerCallingAbortEndsTheWait)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixtureSession s("trickle");
    s.client.SetPassive(true);
    ASSERT_TRUE(s.Login()) << s.client.ErrorMessage();
    s.client.SetHostFileName("paced");
    s.client.SetLocalFileName(dir.filePath("paced").toStdString());
    bool abortResult = false;
    // Abort fires 600 ms into a trickle transfer of about 3.2 s. The Get must then return within 2
    // s.
    QTimer::singleShot(600, [&] { abortResult = s.client.Abort(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(s.client.Get());
    EXPECT_LT(timer.elapsed(), 2000);
    // Abort's own result reports the request it ended, which failed, hence false.
    EXPECT_FALSE(abortResult); // it ended a request, which failed
    EXPECT_EQ(s.client.StatusCode(), 426);
    EXPECT_EQ(s.client.ErrorMessage(), "426 Operation aborted.");
    EXPECT_FALSE(s.client.Connected());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// A call from a handler while a request runs is refused without touching
// that request, which ends as it would have.
TEST(FtpBlockingClient, CallDuringAWaitIsRefusedAndLeavesTheRequestAlone)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FixtureSession s("trickle");
    s.client.SetPassive(true);
    ASSERT_TRUE(s.Login()) << s.client.ErrorMessage();
    s.client.SetHostFileName("paced");
    s.client.SetLocalFileName(dir.filePath("paced").toStdString());
    bool nested = true;
    std::string nestedError = "<not run>";
    // Pwd runs from a timer while Get is still transferring. It must return false without setting
    // ErrorMessage, and Get must still fetch all 800 bytes.
    QTimer::singleShot(600, [&] {
        nested = s.client.Pwd();
        nestedError = s.client.ErrorMessage();
    });
    EXPECT_TRUE(s.client.Get()) << s.client.ErrorMessage();
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedError, "");
    EXPECT_EQ(s.client.ErrorMessage(), "");
    EXPECT_EQ(QFileInfo(dir.filePath("paced")).size(), 800);
}

struct RoundTripPeer
{
    const char *name;
    const char *portKey;
    const char *userKey;
    const char *passKey;
    // The value read through this key is used as the folder to Cwd into. An empty value keeps the
    // session in the login folder.
    const char *dirKey; // the writable folder, empty for the login folder
};

void PrintTo(const RoundTripPeer &c, std::ostream *os) { *os << c.name; }

class FtpBlockingRoundTripTest : public ::testing::TestWithParam<RoundTripPeer>
{ };

TEST_P(FtpBlockingRoundTripTest, PutThenGetGivesTheSameBytes)
{
    const RoundTripPeer &p = GetParam();
    REQUIRE_PEER(p.portKey);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sent = dir.filePath("sent.bin");
    const QString back = dir.filePath("back.bin");
    {
        QFile f(sent);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is a little over 3 MiB with an odd size. It is filled with random words from
        // the global generator.
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    PeerClient pc(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
    TFtpClient &c = pc.client;
    c.SetPassive(true);
    // The folder is set before login but entered only after it, and only when non-empty.
    c.SetHostDirName(PeerValue(p.dirKey));
    ASSERT_TRUE(c.Open() && c.User() && c.Pass()) << c.ErrorMessage();
    if (!c.HostDirName().empty()) {
        ASSERT_TRUE(c.Cwd()) << c.ErrorMessage();
    }
    // Binary type is set before the transfer so the bytes come back unchanged and the SHA-256
    // digests can match.
    c.SetBinary(true);
    ASSERT_TRUE(c.TypeSet()) << c.ErrorMessage();
    const std::string remote = UniquePeerName("roundtrip") + ".bin";
    c.SetHostFileName(remote);
    c.SetLocalFileName(sent.toStdString());
    ASSERT_TRUE(c.Put()) << c.ErrorMessage();
    c.SetLocalFileName(back.toStdString());
    ASSERT_TRUE(c.Get()) << c.ErrorMessage();
    EXPECT_EQ(FileSha256(back), FileSha256(sent));
    // SIZE on the uploaded file must equal the local file's size.
    EXPECT_TRUE(c.Size());
    EXPECT_EQ(c.SizeResult(), QFileInfo(sent).size());
    EXPECT_TRUE(c.Dele()) << c.ErrorMessage();
    EXPECT_TRUE(c.Quit());
}

// This returns true only when the file opens and every byte is written.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The other blocking calls, each once, in a folder of its own.
TEST_P(FtpBlockingRoundTripTest, ResumeAppendListAndFolderCalls)
{
    const RoundTripPeer &p = GetParam();
    REQUIRE_PEER(p.portKey);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes(256 * 1024 + 3, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    // With 262147 bytes, half is 131073 through integer division.
    const qint64 half = bytes.size() / 2;
    const QString sent = dir.filePath("sent.bin");
    const QString back = dir.filePath("back.bin");
    const QString listing = dir.filePath("listing.txt");
    ASSERT_TRUE(WriteBytes(sent, bytes));
    PeerClient pc(p.portKey, PeerValue(p.userKey), PeerValue(p.passKey));
    TFtpClient &c = pc.client;
    c.SetPassive(true);
    ASSERT_TRUE(c.Open() && c.User() && c.Pass()) << c.ErrorMessage();
    c.SetBinary(true); // both servers resume only binary transfers
    ASSERT_TRUE(c.TypeSet()) << c.ErrorMessage();
    const std::string folder = UniquePeerName("calls");
    c.SetHostDirName(PeerValue(p.dirKey));
    if (!c.HostDirName().empty()) {
        ASSERT_TRUE(c.Cwd()) << c.ErrorMessage();
    }
    c.SetHostFileName(folder);
    ASSERT_TRUE(c.Mkd()) << c.ErrorMessage();
    c.SetHostDirName(folder);
    ASSERT_TRUE(c.Cwd()) << c.ErrorMessage();
    ASSERT_TRUE(c.Pwd()) << c.ErrorMessage();
    // With an empty dirKey this expects "/" followed by the folder name, so the login folder is
    // taken to be the root.
    EXPECT_EQ(c.DirResult(), PeerValue(p.dirKey) + "/" + folder);

    // Half up, the rest from the offset.
    ASSERT_TRUE(WriteBytes(dir.filePath("half.bin"), bytes.left(half)));
    c.SetHostFileName("file.bin");
    c.SetLocalFileName(dir.filePath("half.bin").toStdString());
    ASSERT_TRUE(c.Put()) << c.ErrorMessage();
    c.SetLocalFileName(sent.toStdString());
    // RestPut sends sent.bin from byte 131073 onward, after the first 131073 bytes already
    // uploaded as file.bin, so the remote file ends up whole.
    c.SetResumeAt(half);
    ASSERT_TRUE(c.RestPut()) << c.ErrorMessage();
    // Half down, the rest appended from the local size.
    ASSERT_TRUE(WriteBytes(back, bytes.left(half)));
    c.SetLocalFileName(back.toStdString());
    // Back already holds the first half. RestGet fetches the rest and appends it, so the local
    // copy must equal all the bytes.
    ASSERT_TRUE(c.RestGet()) << c.ErrorMessage();
    EXPECT_EQ(ReadAll(back), bytes);
    c.SetLocalFileName(sent.toStdString());
    // Appending the whole of sent.bin again doubles the remote file: 2 × 262147 = 524294 bytes.
    ASSERT_TRUE(c.Append()) << c.ErrorMessage();
    ASSERT_TRUE(c.Size()) << c.ErrorMessage();
    EXPECT_EQ(c.SizeResult(), 2 * bytes.size());

    // Ren renames HostFileName (file.bin) to the name held in LocalFileName.
    c.SetLocalFileName("renamed.bin");
    ASSERT_TRUE(c.Ren()) << c.ErrorMessage();
    // With an empty HostFileName, Dir lists the current folder into the local listing file. The
    // listing must show the new name and not the old one.
    c.SetHostFileName("");
    c.SetLocalFileName(listing.toStdString());
    ASSERT_TRUE(c.Dir()) << c.ErrorMessage();
    EXPECT_TRUE(ReadAll(listing).contains("renamed.bin"));
    EXPECT_FALSE(ReadAll(listing).contains("file.bin"));
    // Quote sends LocalFileName as a raw command line.
    c.SetLocalFileName("NOOP");
    EXPECT_TRUE(c.Quote()) << c.ErrorMessage();
    c.SetHostFileName("renamed.bin");
    EXPECT_TRUE(c.Dele()) << c.ErrorMessage();
    // CDup returns to the folder that holds the test folder, where Rmd can name it by its plain
    // name.
    ASSERT_TRUE(c.CDup()) << c.ErrorMessage();
    c.SetHostFileName(folder);
    EXPECT_TRUE(c.Rmd()) << c.ErrorMessage();
    EXPECT_TRUE(c.Quit());
    EXPECT_FALSE(c.Connected());
}

// The first peer reads its folder key FTP_PY_NODIR and the second reads FTP_VSFTPD_DIR. Both
// parameterized tests run against each peer.
INSTANTIATE_TEST_SUITE_P(Peers, FtpBlockingRoundTripTest,
                         ::testing::Values(RoundTripPeer{"pyftpdlib", "FTP_PY_PORT", "FTP_PY_USER", "FTP_PY_PASS",
                                                         "FTP_PY_NODIR"},
                                           RoundTripPeer{"vsftpd", "FTP_VSFTPD_PORT", "FTP_VSFTPD_USER",
                                                         "FTP_VSFTPD_PASS", "FTP_VSFTPD_DIR"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrun::test
