// The kestrun program's command line, run as a person would run it.
#include "test_paths.h"
#include "x_displays.h"
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ProgramOutcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProgramOutcome runEditorIn(const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcess process;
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

ProgramOutcome runEditor(const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return runEditorIn(env, arguments);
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

// A display left over from a closed session: the editor, which is nothing
// without its window, says so in one line instead of aborting in Qt.
TEST(EditorProgramTest, AnUnreachableDisplayIsSaidPlainly)
{
    const int unused = kestrun::testing::UnusedDisplayNumber();
    ASSERT_GE(unused, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
        env.remove(name);
    const QString display = ":" + QString::number(unused);
    env.insert("DISPLAY", display);
    const ProgramOutcome outcome = runEditorIn(env, {});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.toStdString(),
              "kestrun: the editor needs a display, and DISPLAY=" + display.toStdString() + " cannot be reached\n");
}

} // namespace
