// Script windows in the real runner without a display: they never wait for
// a person, so the run goes through and the runner ends with it.

#include "common/files.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ScriptWindowsRunner, RunEndsWithWindowsOpenOffscreen)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("windows.ftp");
    kestrun::WriteFileAtomically(script.toStdString(),
                                 "SHOWINFO \"Please wait\" 1\r\n"
                                 "CREATEWINDOW 2 Own 10 10 200 100\r\n"
                                 "ADDLABEL 2 Done 5 5 Status\r\n"
                                 "ADDBUTTON 2 OK 5 30\r\n"
                                 "SHOWWINDOW 2\r\n"
                                 "CHANGEINFO \"All done\" 1\r\n"
                                 "LET ExitCode=3\r\n"
                                 "IF success\r\n"
                                 "LET ExitCode=0\r\n"
                                 "ENDIF\r\n");
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRUN_CONFIG_DIR", dir.filePath("config"));
    runner.setProcessEnvironment(env);
    runner.start(kestrun::test_paths::RunnerPath(), {script});
    ASSERT_TRUE(runner.waitForFinished(20000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
    std::string history;
    ASSERT_TRUE(kestrun::ReadWholeFile(dir.filePath("windows.History.txt").toStdString(), history))
        << runner.readAllStandardOutput().toStdString() << QDir(dir.path()).entryList().join(' ').toStdString();
    EXPECT_NE(history.find("|Status"), std::string::npos) << history;
    // The platform's own complaints stay out of the run's log.
    EXPECT_EQ(history.find("plugin does not support"), std::string::npos) << history;
}
