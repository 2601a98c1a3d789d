// The kestrun program's command line, run as a person would run it.
#include "test_paths.h"
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ProgramOutcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProgramOutcome runEditor(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QString(kestrun::test_paths::EditorPath()), arguments);
    ProgramOutcome outcome;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kestrun did not end";
        return outcome;
    }
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

TEST(EditorProgramTest, HelpPrintsTheUsage)
{
    const ProgramOutcome outcome = runEditor({"--help"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.out.startsWith("usage: kestrun [FILE]")) << outcome.out.toStdString();
}

TEST(EditorProgramTest, AnUnknownOptionIsOneLineAndExitTwo)
{
    const ProgramOutcome outcome = runEditor({"--frobnicate", "x.ftp"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("--frobnicate"));
    EXPECT_TRUE(outcome.out.isEmpty());
}

} // namespace
