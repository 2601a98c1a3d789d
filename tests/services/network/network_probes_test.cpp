// Addresses, PING and TESTPORT against this machine's own network, and the
// paths that need another network in a namespace of the test's own.

#include "services/local_fixture.h"

#include "engine/ipv4.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

bool StartsWithLine(const ScriptRun &run, const std::string &prefix)
{
    for (const std::string &line : run.lines)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(NetworkProbes, AddressHelpers)
{
    EXPECT_EQ(IPAddrToStr(htonl(0x7f000001)), "127.0.0.1");
    EXPECT_EQ(IPAddrToStr(htonl(0xc0000201)), "192.0.2.1");
    struct Case
    {
        const char *host;
        const char *address; // nullptr: does not resolve
    } cases[] = {
        {"", nullptr},
        {"10.1.2.3", "10.1.2.3"},
        {"localhost", "127.0.0.1"},
        {"no-such-host.invalid", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<uint32_t> found = ResolveHostAddr(c.host);
        ASSERT_EQ(found.has_value(), c.address != nullptr) << c.host;
        if (found) {
            EXPECT_EQ(IPAddrToStr(*found), c.address) << c.host;
        }
    }
    EXPECT_EQ(GetHostNameOfIP("127.0.0.1"), "LOCALHOST");
    EXPECT_EQ(GetHostNameOfIP("not an address"), "");
    EXPECT_EQ(IPAddrToStr(GetLocalIPAddr()), LocalIPv4Addresses().front());
}

TEST(NetworkProbes, TestPortAgainstAListenerAndAClosedPort)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string closedPort = std::to_string(closed.serverPort());
    closed.close();
    const std::string open = std::to_string(listener.serverPort());
    struct Case
    {
        std::string line;
        bool success;
        std::string logged;
    } cases[] = {
        {"TESTPORT 127.0.0.1 " + open, true, "   ---> Testing Port " + open + " on 127.0.0.1"},
        {"TESTPORT localhost " + open, true, "   ---> Testing Port " + open + " on localhost"},
        {"TESTPORT 127.0.0.1 " + closedPort, false, "   ---> ERROR TestPort: Connection refused..."},
        {"TESTPORT 127.0.0.1 70000", false, "   ---> ERROR TestPort: Port 70000 is out of range..."},
        {"TESTPORT no-such-host.invalid 80", false, "   ---> ERROR TestPort: "},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        const ScriptRun run = f.Run(Crlf({c.line}));
        EXPECT_EQ(f.engine.Success(), c.success) << c.line << "\n" << run.history;
        EXPECT_TRUE(StartsWithLine(run, c.logged)) << c.line << "\n" << run.history;
    }
}

TEST(NetworkProbes, IfIpAndHostAvailable)
{
    struct Case
    {
        const char *host;
        const char *condition;
        const char *answer;
    } cases[] = {
        {"127.0.0.1", "ipavailable", "yes"},
        {"localhost", "hostavailable", "yes"},
        {"no-such-host.invalid", "hostavailable", "no"},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        const ScriptRun run = f.Run(Crlf({std::string("HOST=") + c.host, std::string("IF ") + c.condition,
                                          "LOG out:yes", "ELSE", "LOG out:no", "ENDIF"}));
        EXPECT_EQ(Outputs(run), std::vector<std::string>{c.answer}) << c.host << " " << c.condition;
    }
}

TEST(NetworkProbes, PingThisMachine)
{
    LocalFixture f;
    const ScriptRun run = f.Run(Crlf({"PING 127.0.0.1 2", "PING 127.0.0.1 0"}));
    if (StartsWithLine(run, "   ---> ERROR Pinging: No ICMP socket"))
        GTEST_SKIP() << "no ICMP socket may be opened here";
    EXPECT_TRUE(HasLine(run, "   ---> Pinging: 127.0.0.1"));
    size_t replies = 0;
    for (const std::string &line : run.lines)
        if (line.rfind("   PING Result: No Error | 40 bytes from 127.0.0.1: icmp_seq=", 0) == 0)
            ++replies;
    EXPECT_EQ(replies, 2u) << run.history;
    EXPECT_EQ(f.engine.GetVariable("PING.NUMERRORS"), "0");
    EXPECT_EQ(f.engine.GetVariable("PING.RECEIVEDBYTES"), "40");
    EXPECT_NE(f.engine.GetVariable("PING.TTL"), "0");
    // A count below 1 is refused, not a success with nothing done.
    EXPECT_FALSE(f.engine.Success());
    EXPECT_TRUE(StartsWithLine(run, "   ---> ERROR Pinging: the count of echoes must be 1 or more, not 0"));
}

// The runner as nobody in a network namespace of its own: with no group
// allowed ICMP datagram sockets and no CAP_NET_RAW nothing may be sent; with
// every group allowed, an address without a route fails at once.
TEST(NetworkProbes, PingInANamespaceOfItsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    struct Case
    {
        const char *range;
        const char *line;
        const char *expected; // a line that begins so
        const char *errors;
    } cases[] = {
        {"1 0", "PING 127.0.0.1 2", "   ---> ERROR Pinging: No ICMP socket may be opened", "2"},
        {"0 2147483647", "PING 192.0.2.1 2", "   PING Result: Host Unreachable | ", "2"},
        {"0 2147483647", "PING 127.0.0.1 1", "   PING Result: No Error | 40 bytes from 127.0.0.1: icmp_seq=1", "0"},
    };
    for (const Case &c : cases) {
        const QString script = dir.path() + "/ping.ftp";
        {
            std::ofstream out(script.toStdString(), std::ios::binary);
            out << c.line << "\r\nLOG errors=%%PING.NUMERRORS%%\r\n";
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QFile::remove(dir.path() + "/ping.History.txt");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        env.insert("KESTRUN_CONFIG_DIR", dir.path() + "/config");
        p.setProcessEnvironment(env);
        const QString inside = QString("ip link set lo up && echo '%1' > /proc/sys/net/ipv4/ping_group_range && "
                                       "exec setpriv --reuid=65534 --regid=65534 --clear-groups '%2' '%3'")
                                   .arg(c.range, kestrun::test_paths::RunnerPath(), script);
        p.start("unshare", {"--net", "sh", "-c", inside});
        ASSERT_TRUE(p.waitForFinished(30000));
        std::ifstream in((dir.path() + "/ping.History.txt").toStdString(), std::ios::binary);
        const std::string history((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ScriptRun run;
        run.lines = StripMargins(history);
        EXPECT_TRUE(StartsWithLine(run, c.expected)) << c.line << " (" << c.range << ")\n"
                                                     << history << p.readAllStandardError().toStdString();
        EXPECT_TRUE(StartsWithLine(run, std::string("errors=") + c.errors)) << history;
    }
}
