// SIGTERM while a server floods the runner (tests/peers/hostile_peer.py):
// the run ends within a second, writes its end banner and exits with
// 128+15, and the flood has not grown the runner's memory on the way.

#include "hostile_peer.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace kestrun::testing;

namespace {

std::string readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

struct SignalCase
{
    const char *mode;
    const char *started; // what the peer reports once the flood is on
    std::vector<std::string> lines;
};

// Each script meets the flood, or one flood after another, for far longer
// than the test waits before its signal.
const SignalCase kCases[] = {
    {"smtp-trickle",
     "CONNECTED",
     {"LET EmailServer=127.0.0.1", "LET EmailPort=%PORT%", "LET EmailSender=a@example.org",
      "ADDRECIPIENT b@example.org", "SENDEMAIL"}},
    {"smtp-ehlo-flood",
     "FLOODING",
     {"LET EmailServer=127.0.0.1", "LET EmailPort=%PORT%", "LET EmailSender=a@example.org", ":again",
      "ADDRECIPIENT b@example.org", "SENDEMAIL", "GOTO again"}},
    {"pop3-retr-flood",
     "FLOODING",
     {"POP3SERVER=127.0.0.1", "POP3PORT=%PORT%", "POP3USERNAME=u", "POP3PASSWORD=p", ":again", "POP3CONNECT",
      "POP3RETRIEVE 1", "GOTO again"}},
    {"telnet-sub-flood",
     "FLOODING",
     {"LET TELNET.HOST=127.0.0.1", "LET TELNET.PORT=%PORT%", "TELNET.CONNECT", "TELNET.WAITFORANSWER 60"}},
    {"telnet-text-flood",
     "FLOODING",
     {"LET TELNET.HOST=127.0.0.1", "LET TELNET.PORT=%PORT%", "TELNET.CONNECT", "WAITSECONDS 60"}},
};

} // namespace

TEST(RunnerFloods, SigtermEndsTheRunWithinASecond)
{
    for (const SignalCase &c : kCases) {
        SCOPED_TRACE(c.mode);
        THostilePeer peer(c.mode, {"--seconds", "40", "--max-bytes", QString::number(256 << 20)});
        if (!peer.WhyNot().empty())
            GTEST_SKIP() << peer.WhyNot();
        QTemporaryDir dir;
        std::string script = "NODIALOGS\r\n";
        for (std::string line : c.lines) {
            if (const std::size_t at = line.find("%PORT%"); at != std::string::npos)
                line.replace(at, 6, peer.PortText());
            script += line + "\r\n";
        }
        script += "LOG not reached\r\n";
        {
            QFile f(dir.filePath("flood.ftp"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(script.data(), static_cast<qint64>(script.size()));
        }
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRUN_CONFIG_DIR", dir.filePath("config"));
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(dir.path());
        runner.start(kestrun::test_paths::RunnerPath(), {dir.filePath("flood.ftp")});
        ASSERT_TRUE(runner.waitForStarted());
        ASSERT_TRUE(peer.WaitFor("CONNECTED", 15000)) << "the runner never connected";
        const std::int64_t connectedKb = ProcStatusKb(runner.processId(), "VmRSS");
        ASSERT_TRUE(peer.WaitFor(c.started, 15000));
        QThread::msleep(3000); // the flood goes on
        const std::int64_t peakKb = ProcStatusKb(runner.processId(), "VmHWM");
        ASSERT_EQ(runner.state(), QProcess::Running) << readText(dir.filePath("flood.History.txt"));

        const QString historyPath = dir.filePath("flood.History.txt");
        const auto banner = [&] {
            return readText(historyPath).find(": End script flood.ftp ****") != std::string::npos;
        };
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(runner.processId()), SIGTERM);
        qint64 bannerMs = -1;
        while (!runner.waitForFinished(10) && clock.elapsed() < 20000)
            if (bannerMs < 0 && banner())
                bannerMs = clock.elapsed();
        const qint64 elapsed = clock.elapsed();
        const bool finished = runner.state() == QProcess::NotRunning;
        if (!finished)
            runner.kill();
        ASSERT_TRUE(finished);
        if (bannerMs < 0 && banner())
            bannerMs = elapsed;
        const std::string history = readText(historyPath);
        EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runner.exitCode(), 128 + SIGTERM);
        // The run's end: its banner is written within the second.
        EXPECT_GE(bannerMs, 0) << history.substr(0, 3000);
        EXPECT_LT(bannerMs, 1000);
#ifndef KESTRUN_SANITIZED
        // And the process is gone (the sanitizers' leak check at the exit
        // takes its own time).
        EXPECT_LT(elapsed, 1000);
#endif
        EXPECT_LT(elapsed, 10000);
        EXPECT_EQ(history.find("not reached"), std::string::npos);
        EXPECT_LT(peakKb - connectedKb, kFloodMemoryBudgetKb) << "kB before " << connectedKb << ", peak " << peakKb;
    }
}
