// The runner's start before any script runs: what it answers without one,
// and a display named in the environment that nobody serves; and its end,
// which loads no fonts for a run that drew none.

#include "engine/package/compiled_program.h"
#include "runner_fixture.h"
#include "x_displays.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace kestrun::runner_test;

// Everything in the folder the runner ran in, but the settings it may make.
QStringList LeftIn(const QString &folder)
{
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll("config");
    return left;
}

TEST_F(RunnerTest, HelpAndVersionAnswerAndLeaveNoFile)
{
    const struct
    {
        QStringList args;
        const char *starts;
    } cases[] = {
        {{"--help"}, "usage: vorrix SCRIPT.ftp"},
        {{"-h"}, "usage: vorrix SCRIPT.ftp"},
        {{"/hide", "--help"}, "usage: vorrix SCRIPT.ftp"},
        {{"--version"}, "vorrix "},
    };
    const QString reference =
        QFileInfo(QFileInfo(kestrun::test_paths::RunnerPath()).absolutePath() + "/../share/kestrun/help/index.html")
            .canonicalFilePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const RunnerResult r = Run(c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.stdOut.startsWith(c.starts)) << r.stdOut.toStdString();
        EXPECT_EQ(r.stdErr.toStdString(), "");
        EXPECT_EQ(LeftIn(dir.path()), QStringList());
        if (c.args.contains("--version"))
            continue;
        for (const char *part : {"/hide", "/tray", "/logdir:FOLDER", "%%Param1%%", "KESTRUN_DIALOG_ANSWERS"})
            EXPECT_TRUE(r.stdOut.contains(part)) << part << "\n" << r.stdOut.toStdString();
        ASSERT_FALSE(reference.isEmpty()) << "the build tree has no help page";
        EXPECT_TRUE(r.stdOut.contains(("The command reference: " + reference + "\n").toUtf8()))
            << r.stdOut.toStdString();
    }
}

// A compiled program's first parameter is its script's: "--help" reaches
// the script as Param1 and nothing is printed.
TEST_F(RunnerTest, CompiledProgramPassesHelpToItsScript)
{
    const QString program = Path("tool");
    std::string error;
    ASSERT_TRUE(kestrun::WriteCompiledProgram(kestrun::test_paths::RunnerPath(), "LOG \"first=%%Param1%%\"\r\n",
                                              program.toStdString(), error))
        << error;
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    for (const char *request : {"--help", "--version"}) {
        SCOPED_TRACE(request);
        const RunnerResult r = Finish(*Start({request}, program));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.stdOut.toStdString(), "");
        EXPECT_EQ(CountOf(ReadText(Path("tool.History.txt")), "|first=" + std::string(request) + "\r\n"), 1);
    }
}

// A display left over from a closed session: the script runs as without a
// display, hidden or not, and its history says so at the top.
TEST_F(RunnerTest, UnreachableDisplayRunsTheScriptWithoutOne)
{
    const int unused = kestrun::testing::UnusedDisplayNumber();
    ASSERT_GE(unused, 0);
    const QString x11 = ":" + QString::number(unused);
    const struct
    {
        const char *name;
        const char *variable;
        QString value;
        QStringList switches;
        std::string named;
    } cases[] = {
        {"x11", "DISPLAY", x11, {}, "DISPLAY=" + x11.toStdString()},
        {"x11hidden", "DISPLAY", x11, {"/hide"}, "DISPLAY=" + x11.toStdString()},
        {"wayland", "WAYLAND_DISPLAY", "kestrun-gone-0", {}, "WAYLAND_DISPLAY=kestrun-gone-0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTRUN_DIALOG_ANSWERS"})
            env.remove(name);
        env.insert(c.variable, c.value);
        env.insert("XDG_RUNTIME_DIR", dir.path());
        const QString script = WriteScript(QString(c.name) + ".ftp", "MESSAGE hello\r\nLOG \"after the message\"\r\n");
        QElapsedTimer clock;
        clock.start();
        const RunnerResult r = Finish(*StartIn(env, QStringList{script} + c.switches));
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.crashed) << r.stdErr.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
        EXPECT_LT(clock.elapsed(), 10000);
        const std::string history = ReadText(Path(QString(c.name) + ".History.txt"));
        const std::string note = "|   ---> The display " + c.named +
            " cannot be reached: the script runs without a "
            "display, and its dialogs take their no-display outcome\r\n";
        const size_t noteAt = history.find(note);
        EXPECT_NE(noteAt, std::string::npos) << history;
        EXPECT_LT(noteAt, history.find(" MESSAGE hello")) << history;
        EXPECT_EQ(CountOf(history, "|   ---> Error: No display for MESSAGE, taken as cancelled\r\n"), 1) << history;
        EXPECT_EQ(CountOf(history, "|after the message\r\n"), 1) << history;
        EXPECT_EQ(CountOf(history, ": End script " + std::string(c.name) + ".ftp ****"), 1) << history;
    }
}

// fontconfig writes a cache for each font folder it scans, so a
// configuration of one empty folder and a cache folder of the test's own
// shows whether a run loaded it. A run that drew nothing must not: that
// load at the end cost each run its configuration files and caches, and
// held a signalled run past its second on a busy machine. A run whose
// window was drawn loaded it at its start and still ends cleanly.
TEST_F(RunnerTest, OnlyARunThatDrewTextLoadsTheFontConfiguration)
{
    kestrun::testing::TOwnXvfb xvfb;
    const QString display = xvfb.Start();
    const struct
    {
        const char *name;
        bool onDisplay;
        QStringList switches;
        bool drawn;
    } cases[] = {
        {"offscreen", false, {}, false},
        {"hiddenOnADisplay", true, {"/hide"}, false},
        {"windowOnADisplay", true, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onDisplay && display.isEmpty()) {
            std::printf("note: no Xvfb here, the row \"%s\" is left out\n", c.name);
            continue;
        }
        const QString fonts = Path(QString(c.name) + "-fonts");
        const QString cache = Path(QString(c.name) + "-cache");
        ASSERT_TRUE(QDir().mkpath(fonts));
        const QString config = WriteScript(QString(c.name) + "-fonts.conf",
                                           "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts.toStdString() +
                                               "</dir>\n  <cachedir>" + cache.toStdString() +
                                               "</cachedir>\n</fontconfig>\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KESTRUN_DIALOG_ANSWERS"})
            env.remove(name);
        if (c.onDisplay)
            env.insert("DISPLAY", display);
        else
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("FONTCONFIG_FILE", config);
        env.insert("XDG_RUNTIME_DIR", dir.path());
        const QString script = WriteScript(QString(c.name) + ".ftp", "LOG \"a line\"\r\n");
        const RunnerResult r = Finish(*StartIn(env, QStringList{script} + c.switches));
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.crashed) << r.stdErr.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
        EXPECT_EQ(CountOf(ReadText(Path(QString(c.name) + ".History.txt")), "|a line\r\n"), 1);
        EXPECT_EQ(QFileInfo::exists(cache), c.drawn);
    }
}

} // namespace
