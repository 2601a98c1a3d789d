// In the runner the automation family is a module: vorrix loads it at the
// first AXCREATE and reaches the bus only then; a run that never uses it
// neither loads it nor connects to any bus.

#include "preload_env.h"
#include "private_bus.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrun::testing {
namespace {

struct RunnerRun
{
    bool finished = false;
    std::string history;
    std::string loaderTrace; // LD_DEBUG=files: every library the process mapped
    int busConnections = 0;  // connections the stand-in bus saw
    bool normalExit = false;
    int exitCode = -1;
};

// Runs a script in vorrix with the session bus at busAddress; a stand-in bus
// (a socket nobody answers on) counts and drops what connects to it.
RunnerRun runVorrix(const std::string &script, const QString &busAddress, QLocalServer *standIn,
                    const QString &preload = {})
{
    RunnerRun run;
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("script.ftp"));
        if (!f.open(QIODevice::WriteOnly))
            return run;
        f.write(script.data(), static_cast<qint64>(script.size()));
    }
    if (standIn)
        QObject::connect(standIn, &QLocalServer::newConnection, standIn, [standIn, &run] {
            while (QLocalSocket *s = standIn->nextPendingConnection()) {
                ++run.busConnections;
                s->abort();
                s->deleteLater();
            }
        });
    QProcess p;
    QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    if (!preload.isEmpty())
        PreloadInto(env, preload);
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    p.start(kestrun::test_paths::RunnerPath(), {dir.filePath("script.ftp")});
    loop.exec();
    run.finished = p.state() == QProcess::NotRunning;
    run.normalExit = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    if (standIn) {
        standIn->waitForNewConnection(0); // one the loop had no turn for
        standIn->disconnect();
    }
    run.loaderTrace = p.readAllStandardError().toStdString();
    QFile history(dir.filePath("script.History.txt"));
    if (history.open(QIODevice::ReadOnly))
        run.history = history.readAll().toStdString();
    return run;
}

std::vector<std::string> traceLines(const std::string &trace, const std::string &part)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(AutomationInRunner, ModuleAndBusOnlyOnFirstUse)
{
    TPrivateBus bus;
    std::string whyNot;
    if (!bus.Start(whyNot))
        GTEST_SKIP() << whyNot;
    QTemporaryDir socketDir;
    QLocalServer standIn;
    ASSERT_TRUE(standIn.listen(socketDir.filePath("bus")));
    const QString standInAddress = "unix:path=" + socketDir.filePath("bus");

    const struct
    {
        const char *name;
        std::string script;
        bool realBus;
        bool loadsModule;
        const char *logged;
    } cases[] = {
        {"one LOG line", "LOG hello\r\n", false, false, "|hello"},
        {"AXCREATE against a bus that never answers", "AXCREATE calc org.kestrun.TestCalc\r\n", false, true,
         "|   ---> Unable to Create calc: "},
        {"AXCREATE and a call on the real bus",
         "AXCREATE calc org.kestrun.TestCalc\r\nLET s = calc.Add 2 3\r\nLOG out:%%s%%\r\n", true, true, "|out:5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunnerRun run =
            runVorrix(c.script, c.realBus ? bus.Address() : standInAddress, c.realBus ? nullptr : &standIn);
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.history.find(c.logged), std::string::npos) << run.history;
        EXPECT_EQ(run.loaderTrace.find("libkfamily_automation.so") != std::string::npos, c.loadsModule);
        if (!c.realBus) {
            EXPECT_EQ(run.busConnections > 0, c.loadsModule);
        }
        // The runner itself never needs QtDBus; the module does (and so does
        // the Qt GUI library on this platform, which maps it in every run).
        for (const std::string &line : traceLines(run.loaderTrace, "file=libQt6DBus"))
            EXPECT_EQ(line.find(kestrun::test_paths::RunnerPath()), std::string::npos) << line;
    }
}

// Qt's bus thread frees its own bookkeeping only as it ends, after the exit
// has waited for its run; the exit must not go on (and reach Qt Core's own
// teardown and the sanitizers' leak check) before the thread is gone. The
// preloaded helper makes the thread linger at its end.
TEST(AutomationInRunner, TheExitWaitsForTheBusThreadToEnd)
{
    TPrivateBus bus;
    std::string whyNot;
    if (!bus.Start(whyNot))
        GTEST_SKIP() << whyNot;
    const RunnerRun run =
        runVorrix("AXCREATE calc org.kestrun.TestCalc\r\nLET s = calc.Add 2 3\r\nLOG out:%%s%%\r\n", bus.Address(),
                  nullptr, KESTRUN_BUS_THREAD_RACE);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.history.find("|out:5"), std::string::npos) << run.history;
    // Under the sanitizers a leak report ends the process with a status of its own.
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.loaderTrace.find("bus thread race:"), std::string::npos);
    EXPECT_EQ(run.loaderTrace.find("LeakSanitizer"), std::string::npos);
}

} // namespace
} // namespace kestrun::testing
