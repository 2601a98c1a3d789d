// The runner loads the form family (and the browser engine with it) on a
// script's first form command, never for a script without one.

#include "common/files.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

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
        ASSERT_TRUE(kestrun::WriteFileAtomically(dir.path().toStdString() + "/lsan.supp",
                                                 "leak:libQt6WebEngineCore.so\n"));
        env.insert("LSAN_OPTIONS", "suppressions=" + dir.path() + "/lsan.supp");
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

} // namespace
