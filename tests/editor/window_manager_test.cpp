// The editor and the runner under a real window manager: openbox on a
// virtual display, started by tests/editor/under_window_manager.sh, which
// CTest runs as editor_under_window_manager. There the window manager gives
// the focus and shows the titles, and keys come from the X server to the
// focused window, as on a person's desktop. Run elsewhere, these tests skip.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/debug_front_end.h"
#include "editor/editor_settings.h"
#include "editor/main_window.h"
#include "editor/script_page.h"
#include "services/net_peers.h"
#include "services/run_window/run_window.h"
#include "test_paths.h"

#include <Qsci/qsciscintilla.h>

#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <set>

namespace kestrun::test {

namespace {

using kestrun::testing::PumpUntil;

bool underWindowManager()
{
    return qEnvironmentVariable("KESTRUN_WINDOW_MANAGER") == QLatin1String("openbox") &&
        QGuiApplication::platformName() == QLatin1String("xcb");
}

// A desktop tool run to its end (bounded); its standard output.
QString tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a window's property as xprop shows it: what stands between the
// first and the last double quote.
QString windowProperty(const QString &window, const char *property)
{
    const QString line = tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QString::fromLatin1(property)});
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? line.mid(first + 1, last - first - 1) : QStringLiteral("<none>");
}

// The titles of a process's mapped windows, as the window manager reads
// them: _NET_WM_NAME, and WM_NAME when it differs.
std::multiset<QString> windowTitles(qint64 pid)
{
    std::multiset<QString> titles;
    const QString found = tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--pid"), QString::number(pid)});
    for (const QString &window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The splash form is borderless: it has no caption to show.
        if (tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_SPLASH")))
            continue;
        const QString netName = windowProperty(window, "_NET_WM_NAME");
        const QString name = windowProperty(window, "WM_NAME");
        titles.insert(name == netName ? netName : netName + QStringLiteral(" (WM_NAME ") + name + QLatin1Char(')'));
    }
    return titles;
}

std::string joined(const std::multiset<QString> &titles)
{
    QStringList list(titles.begin(), titles.end());
    return (QLatin1Char('[') + list.join(QStringLiteral("] [")) + QLatin1Char(']')).toStdString();
}

// Presses keys on the display as a keyboard does: the X server gives them
// to the window that has the focus. Does not wait, so that a run paused in
// its own event loop takes them.
void pressKeys(QObject *owner, const QString &keys)
{
    auto *xdotool = new QProcess(owner);
    QObject::connect(xdotool, &QProcess::finished, xdotool, &QObject::deleteLater);
    xdotool->start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

class WindowManagerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!underWindowManager())
            GTEST_SKIP() << "runs under a window manager: ctest -R editor_under_window_manager";
    }
};

struct TitleCase
{
    const char *name;
    QString program;
    QStringList arguments;
    std::multiset<QString> titles;
};

// Every window is titled with its caption alone: a title with the program's
// name appended is cut in the title bar and found by no exact search.
TEST_F(WindowManagerTest, WindowTitlesAreExactlyTheCaptions)
{
    const std::string script = NewScript("backup.ftp", "APPLICATIONCAPTION \"Nightly job\"\r\nLET DIALOGCAPTION=Backup\r\n"
                                                      "MESSAGE \"Nightly backup done\"\r\n");
    const QString folder = QFileInfo(QString::fromLatin1(kestrun::test_paths::RunnerPath())).absolutePath();
    const TitleCase cases[] = {
        {"the editor and its tips", folder + "/kestrun", {}, {"Kestrun 5.8", "Tips"}},
        {"the runner and a message box", folder + "/vorrix", {QString::fromStdString(script)},
         {"Script Kestrun", "Backup"}},
    };
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        program.setWorkingDirectory(Path("scripts"));
        program.start(c.program, c.arguments);
        ASSERT_TRUE(program.waitForStarted());
        std::multiset<QString> titles;
        PumpUntil(
            [&] {
                titles = windowTitles(program.processId());
                return titles == c.titles;
            },
            20000);
        EXPECT_EQ(joined(titles), joined(c.titles));
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(2000);
        }
    }
}

struct DebugKeysCase
{
    const char *name;
    std::vector<const char *> keysAtStops; // pressed at the 1st, 2nd, ... stop
    std::vector<int> stops;
};

// Ctrl+F7 starts a stepping run and shows the runner's window; the keys
// that drive the run must still reach the editor without a click.
TEST_F(WindowManagerTest, DebugKeysReachTheEditorWhileTheRunWindowIsShown)
{
    const DebugKeysCase cases[] = {
        {"F8 steps through every line", {"F8", "F8", "F8"}, {1, 2, 3}},
        {"F7 runs the rest", {"F8", "F7"}, {1, 2}},
        {"Ctrl+F8 stops the run", {"ctrl+F8"}, {1}},
    };
    {
        TIniFile ini(EditorIniFileName()); // no tips at the start: a person would close them first
        ini.WriteBool("Startup", "ShowTips", false);
    }
    for (const DebugKeysCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 10000));
        ScriptPage *page = window->OpenScript(NewScript("steps.ftp", "LOG one\r\nLOG two\r\nLOG three\r\n"));
        ASSERT_NE(page, nullptr);
        page->Editor().setFocus();
        ASSERT_TRUE(PumpUntil([&] { return page->Editor().hasFocus(); }, 5000));

        std::vector<int> stops;
        bool editorActiveAtFirstStop = false;
        bool runWindowShownAtFirstStop = false;
        QSignalSpy finished(&window->Debug(), &TDebugFrontEnd::RunFinished);
        QObject::connect(&window->Debug(), &TDebugFrontEnd::LineReached, window.get(), [&](int line) {
            if (stops.empty()) {
                editorActiveAtFirstStop = QGuiApplication::focusWindow() == window->windowHandle();
                runWindowShownAtFirstStop = window->Debug().RunWindow() != nullptr &&
                    window->Debug().RunWindow()->View().isVisible();
            }
            stops.push_back(line);
            if (stops.size() <= c.keysAtStops.size())
                pressKeys(window.get(), QString::fromLatin1(c.keysAtStops[stops.size() - 1]));
        });
        // A paused run waits in an event loop of its own, above any wait of
        // the test: a run the keys never reach is stopped from inside.
        bool keysLost = false;
        QTimer::singleShot(20000, window.get(), [&] {
            keysLost = true;
            window->Debug().StopClick();
        });
        pressKeys(window.get(), QStringLiteral("ctrl+F7"));
        EXPECT_TRUE(finished.wait(40000));
        EXPECT_FALSE(keysLost) << "the keys did not reach the editor";
        EXPECT_TRUE(editorActiveAtFirstStop) << "the focus left the editor when the run began";
        EXPECT_TRUE(runWindowShownAtFirstStop);
        EXPECT_EQ(stops, c.stops);
    }
}

// The debug windows come up wide enough for a name and its value, at the
// width they were last left at, and the main window keeps its size.
TEST_F(WindowManagerTest, TheDebugWindowsShowNameAndValueAtTheirStoredWidth)
{
    {
        TIniFile ini(EditorIniFileName());
        ini.WriteBool("Startup", "ShowTips", false);
    }
    const int chosenWidth = 340;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "after a restart");
        auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 10000));
        ASSERT_NE(window->OpenScript(NewScript("steps.ftp", "LOG one\r\nLOG two\r\n")), nullptr);
        QTest::qWait(200);
        const QSize before = window->size();
        auto *variables = window->findChild<QDockWidget *>(QStringLiteral("twDebugVariables"));
        auto *logs = window->findChild<QDockWidget *>(QStringLiteral("twExecLogs"));
        ASSERT_NE(variables, nullptr);
        ASSERT_NE(logs, nullptr);
        QSize atStop;
        int variablesWidth = 0;
        int logsWidth = 0;
        QSignalSpy finished(&window->Debug(), &TDebugFrontEnd::RunFinished);
        QObject::connect(&window->Debug(), &TDebugFrontEnd::LineReached, window.get(), [&](int) {
            atStop = window->size();
            variablesWidth = variables->width();
            logsWidth = logs->width();
            if (round == 0)
                window->resizeDocks({variables}, {chosenWidth}, Qt::Horizontal);
            QTimer::singleShot(300, window.get(), [&] { window->Debug().StopClick(); });
        });
        window->Action(QStringLiteral("DebugStepinto1"))->trigger();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(atStop, before);
        EXPECT_EQ(window->size(), before);
        // The grid's columns: a name of 150 pixels and a value of 122.
        EXPECT_GE(variablesWidth, 150 + 122);
        EXPECT_GE(logsWidth, 2 * 100);
        if (round == 1) {
            EXPECT_NEAR(variablesWidth, chosenWidth, 2);
        }
        ASSERT_TRUE(window->close());
    }
}

} // namespace

} // namespace kestrun::test
