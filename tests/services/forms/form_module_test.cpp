// The runner loads the form family (and the browser engine with it) on a
// script's first form command, never for a script without one.

#include "common/files.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(FormModule, LoadedOnFirstUseOnly)
{
    const struct
    {
        const char *script;
        bool mapsBrowser;
        const char *historyHolds;
    } cases[] = {
        {"LOG one line\r\n", false, "one line"},
        // Without an open form UPDATEFORM does nothing, but it is a form command.
        {"UPDATEFORM\r\nLOG two\r\n", true, "two"},
        // A page in the real program, loaded after the application object exists.
        {"OPENFORM \"<form method=post><input name=city><input type=submit></form>\"\r\nLOG \"city %%city%%\"\r\n",
         true, "city Oslo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
#ifdef KESTRUN_SANITIZED
        // A sanitized runner aborts inside the browser engine, which is not
        // built with the sanitizers; the in-process form tests cover the
        // family there, and the Release pass runs this case.
        if (std::string_view(c.script).find("OPENFORM") != std::string_view::npos)
            continue;
#endif
        QTemporaryDir dir;
        const std::string script = dir.path().toStdString() + "/run.ftp";
        ASSERT_TRUE(kestrun::WriteFileAtomically(script, c.script));
        QProcess runner;
        QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
#ifdef KESTRUN_SANITIZED
        // The browser engine frees some objects through a base of another
        // size; it is not built with the sanitizers.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":new_delete_type_mismatch=0");
        // Its threads keep what they allocated until the process ends.
        ASSERT_TRUE(AddLeakSuppressions(env, dir.path(), "leak:libQt6WebEngineCore.so\n"));
#endif
        ASSERT_TRUE(
            kestrun::WriteFileAtomically(dir.path().toStdString() + "/answers", "FORM set city Oslo\nFORM submit\n"));
        env.insert("KESTRUN_DIALOG_ANSWERS", dir.path() + "/answers");
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(dir.path());
        runner.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(script)});
        ASSERT_TRUE(runner.waitForFinished(60000));
        EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runner.exitCode(), 0);
        const QByteArray loads = runner.readAllStandardError();
        EXPECT_EQ(loads.contains("libQt6WebEngineCore"), c.mapsBrowser);
        EXPECT_EQ(loads.contains("libkfamily_forms.so"), c.mapsBrowser);
        std::string history;
        ASSERT_TRUE(kestrun::ReadWholeFile(dir.path().toStdString() + "/run.History.txt", history));
        EXPECT_NE(history.find(c.historyHolds), std::string::npos) << history;
    }
}

#ifndef KESTRUN_SANITIZED
// A sanitized runner is not started with the browser engine (see above).

struct FormRunner
{
    QTemporaryDir dir;
    QProcess runner;

    void Start(const std::string &script, const std::string &answers)
    {
        ASSERT_TRUE(kestrun::WriteFileAtomically(Path("run.ftp"), script));
        ASSERT_TRUE(kestrun::WriteFileAtomically(Path("answers"), answers));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRUN_CONFIG_DIR", dir.path() + "/config");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("KESTRUN_DIALOG_ANSWERS", dir.path() + "/answers");
        env.remove("KESTRUN_MODULE_DIR");
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(dir.path());
        runner.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(Path("run.ftp"))});
        ASSERT_TRUE(runner.waitForStarted(10000));
    }
    std::string Path(const std::string &name) const { return dir.path().toStdString() + "/" + name; }
    std::string History() const
    {
        std::string history;
        kestrun::ReadWholeFile(Path("run.History.txt"), history);
        return history;
    }
};

// The browser engine says a lot while it starts and shows a page; a run
// from cron would mail all of it. Only what fails is told, in the history.
TEST(FormModule, QuietUnlessSomethingFails)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort) + "/form.html";
    const struct
    {
        std::string script;
        const char *historyHolds;
    } cases[] = {
        {"OPENFORM \"<form method=post><input name=city><input type=submit></form>\"\r\nLOG \"city %%city%%\"\r\n",
         "city Oslo"},
        {"OPENFORM " + nowhere + "\r\n", "   ---> Error: Form page not loaded: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        FormRunner run;
        run.Start(c.script, "FORM set city Oslo\nFORM submit\n");
        ASSERT_TRUE(run.runner.waitForFinished(60000));
        EXPECT_EQ(run.runner.exitCode(), 0);
        EXPECT_EQ(run.runner.readAllStandardError().toStdString(), "");
        EXPECT_NE(run.History().find(c.historyHolds), std::string::npos) << run.History();
    }
}

// A page that asks and then never finishes loading: the question does not
// wait for anyone, and SIGTERM ends the run at once.
TEST(FormModule, EndSignalEndsAFormRunWithinASecond)
{
    FormRunner run;
    run.Start("OPENFORM \"<html><body><form method=post><input name=city></form><script>alert('busy');"
              "while (true) {}</script></body></html>\"\r\nLOG after\r\n",
              "FORM set city Oslo\n");
    QElapsedTimer waited;
    waited.start();
    while (run.History().find("Page alert") == std::string::npos && waited.elapsed() < 30000 &&
           run.runner.state() == QProcess::Running)
        QThread::msleep(50);
    // Let it settle into its wait for the page.
    QThread::msleep(500);
    ASSERT_EQ(run.runner.state(), QProcess::Running) << run.History();
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(run.runner.processId()), SIGTERM);
    ASSERT_TRUE(run.runner.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(run.runner.exitCode(), 128 + SIGTERM);
    EXPECT_NE(run.History().find("   ---> Page alert, answered OK: busy"), std::string::npos) << run.History();
}
#endif

} // namespace
