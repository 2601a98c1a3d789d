// The runner loads the HTTP family (and libcurl with it) on a script's first
// HTTP command, never for a script without one.

#include "common/files.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One table row: a script, whether its run must map libcurl and the HTTP family library, and a
// text its history file must hold.
struct Case
{
    const char *script;
    bool mapsCurl;
    const char *historyHolds;
};

} // namespace

TEST(HttpModule, LoadedOnFirstUseOnly)
{
    const Case cases[] = {
        {"LOG one line\r\n", false, "one line"},
        {"HTTPPARSEFILES missing.html\r\n", true, "   ---> Parse found 0 files."},
    };
    // Each row gets a fresh temporary folder, so one run's script or history cannot satisfy
    // another row's checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir dir;
        const std::string script = dir.path().toStdString() + "/run.ftp";
        ASSERT_TRUE(kestrun::WriteFileAtomically(script, c.script));
        QProcess runner;
        QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(dir.path());
        runner.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(script)});
        // A run that does not finish within 30 seconds fails the row here, before its output or
        // history is read.
        ASSERT_TRUE(runner.waitForFinished(30000));
        const QByteArray loads = runner.readAllStandardError();
        // Both names must match mapsCurl: neither may appear for the LOG script, and both must
        // appear for HTTPPARSEFILES.
        EXPECT_EQ(loads.contains("libcurl"), c.mapsCurl);
        EXPECT_EQ(loads.contains("libkfamily_http.so"), c.mapsCurl);
        std::string history;
        ASSERT_TRUE(kestrun::ReadWholeFile(dir.path().toStdString() + "/run.History.txt", history));
        // For HTTPPARSEFILES on a file that does not exist, the history must report a count of 0
        // files.
        EXPECT_NE(history.find(c.historyHolds), std::string::npos) << history;
    }
}
