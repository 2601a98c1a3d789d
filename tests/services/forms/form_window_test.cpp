// The form a person fills in, as the person sees it: the runner on an Xvfb
// of the test's own, bare and under openbox, with no answers file. The
// window stays mapped until a click on its page submits it, and stands where
// FORMLEFT and FORMTOP put it.

#include "common/files.h"
#include "test_paths.h"
#include "x_displays.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

#ifndef KESTRUN_SANITIZED
// A sanitized runner is not started with the browser engine (see the form
// module's test).

// One X display: Xvfb, and openbox on it when asked. Both end with the object.
class FormDisplay
{
public:
    ~FormDisplay()
    {
        if (windowManager_.state() != QProcess::NotRunning) {
            windowManager_.terminate();
            if (!windowManager_.waitForFinished(5000))
                windowManager_.kill();
            windowManager_.waitForFinished(5000);
        }
    }

    // Empty when it runs; else why not.
    QString Start(bool withWindowManager)
    {
        for (const char *tool : {"xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is missing (scripts/install-test-deps.sh installs it)").arg(tool);
        display_ = xvfb_.Start();
        if (display_.isEmpty())
            return QStringLiteral("Xvfb cannot run here");
        if (!withWindowManager)
            return {};
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return QStringLiteral("openbox is missing (scripts/install-test-deps.sh installs it)");
        // Its own settings folders: no desktop's configuration reaches the test.
        QProcessEnvironment env = Environment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            env.insert(QString::fromLatin1(name), home_.path() + QLatin1Char('/') + QString::fromLatin1(name));
        windowManager_.setProcessEnvironment(env);
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QElapsedTimer waited;
        waited.start();
        // Ready once it announces itself on the root window.
        while (waited.elapsed() < 10000 && windowManager_.state() != QProcess::NotRunning) {
            if (Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains(QLatin1String("window id")))
                return {};
            QThread::msleep(100);
        }
        return QStringLiteral("openbox did not start");
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "KESTRUN_DIALOG_ANSWERS", "KESTRUN_MODULE_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), display_);
        return env;
    }

    // A desktop tool on this display, run to its end (bounded); its output.
    QString Tool(const char *program, const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(QString::fromLatin1(program), arguments);
        if (!tool.waitForFinished(5000)) {
            tool.kill();
            tool.waitForFinished(1000);
            return {};
        }
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

private:
    kestrun::testing::TOwnXvfb xvfb_;
    QString display_;
    QTemporaryDir home_;
    QProcess windowManager_;
};

// A window as the X server has it.
struct ShownWindow
{
    QString id;
    int clientLeft = 0, clientTop = 0, width = 0, height = 0;
    int frameLeft = 0, frameTop = 0; // the window manager's decoration included
};

int field(const QString &text, const char *label)
{
    const QRegularExpression re(QRegularExpression::escape(QString::fromLatin1(label)) +
                                QStringLiteral(":\\s*(-?\\d+)"));
    return re.match(text).captured(1).toInt();
}

// The mapped window of that title; nothing when there is none.
std::optional<ShownWindow> windowTitled(const FormDisplay &display, const QString &title)
{
    const QString found = display.Tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    const QString id = found.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    const QString info = display.Tool("xwininfo", {"-id", id});
    ShownWindow w;
    w.id = id;
    w.clientLeft = field(info, "Absolute upper-left X");
    w.clientTop = field(info, "Absolute upper-left Y");
    w.width = field(info, "Width");
    w.height = field(info, "Height");
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"; none without a window manager.
    const QString extents = display.Tool("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section(QLatin1Char('='), 1);
    const QStringList sides = extents.split(QLatin1Char(','), Qt::SkipEmptyParts);
    w.frameLeft = w.clientLeft - (sides.size() == 4 ? sides[0].trimmed().toInt() : 0);
    w.frameTop = w.clientTop - (sides.size() == 4 ? sides[2].trimmed().toInt() : 0);
    return w;
}

// The runner on a display, with a script in a folder of its own.
class DisplayedRun
{
public:
    // False when the script cannot be written or the runner does not start.
    bool Start(const FormDisplay &display, const std::string &script)
    {
        if (!kestrun::WriteFileAtomically(folder_ + "/run.ftp", script))
            return false;
        QProcessEnvironment env = display.Environment();
        env.insert("KESTRUN_CONFIG_DIR", dir_.path() + "/config");
        env.insert("XDG_DATA_HOME", dir_.path() + "/data");
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(dir_.path());
        runner.start(kestrun::test_paths::RunnerPath(), {dir_.path() + "/run.ftp"});
        return runner.waitForStarted(10000);
    }
    const std::string &Folder() const { return folder_; }
    std::string History() const
    {
        std::string text;
        kestrun::ReadWholeFile(folder_ + "/run.History.txt", text);
        return text;
    }

private:
    QTemporaryDir dir_;
    const std::string folder_ = dir_.path().toStdString();

public:
    QProcess runner;
};

// The page is one big submit button. A click sends the form only once the
// page has been filled (its hidden field holds the variable's value "filled"
// then), so a submit shows that the window was still there after the fill.
const char kPage[] = R"(<html><body style="margin:0"><form method="post"><input type="hidden" name="city">
<input type="submit" value="Send" style="position:fixed;left:0;top:0;width:100%;height:100%;background:#00c000"
 onclick="if (this.form.city.value !== 'filled') return false; this.form.city.value = 'Oslo';">
</form></body></html>
)";

struct PlacedFormCase
{
    const char *name;
    bool windowManager;
    const char *command;
    const char *hideCloseButton;
    int left, top;
    const char *sizeLines; // FORMWIDTH and FORMHEIGHT, or none (the run's 200 by 200)
    bool triesAltF4;       // the window manager's close request, refused without a close button
};

// Both commands wait for the person the same way: OPENFORM in its form,
// SHOWFORM in a loop until the submit has set the variable. FORMCENTERED
// keeps the value it has at the start of a run: a place the script gives
// wins over it.
std::string placedFormScript(const PlacedFormCase &c)
{
    std::string script = std::string("LET FORMHIDECLOSEBUTTON=") + c.hideCloseButton + "\r\n" +
        "LET FORMLEFT=" + std::to_string(c.left) + "\r\n" + "LET FORMTOP=" + std::to_string(c.top) + "\r\n" +
        c.sizeLines + "LET HideButtons=true\r\nLET HideLocationBar=true\r\n"
        "LET DIALOGCAPTION=Placed form\r\nLET city=filled\r\n" +
        c.command + " page.html\r\n";
    if (std::string_view(c.command) == "SHOWFORM")
        script += ":Wait\r\nWAITSECONDS 1\r\nIF %%city%% = filled\r\nGOTO Wait\r\nENDIF\r\nCLOSEFORM\r\n";
    return script + "LOG \"city %%city%%\"\r\nLOG after\r\n";
}

const char *const kSized = "LET FORMWIDTH=400\r\nLET FORMHEIGHT=300\r\n";

// FORMLEFT and FORMTOP place the frame, the window manager's decoration
// included, as a window's left and top do; without a window manager the
// frame is the client area.
TEST(FormWindow, StaysMappedAtItsPlaceUntilItsSubmit)
{
    const PlacedFormCase cases[] = {
        {"bare, OPENFORM without a close button", false, "OPENFORM", "-1", 100, 60, "", false},
        {"bare, SHOWFORM", false, "SHOWFORM", "0", 400, 10, kSized, false},
        {"openbox, OPENFORM without a close button", true, "OPENFORM", "-1", 100, 60, "", true},
        {"openbox, SHOWFORM", true, "SHOWFORM", "0", 400, 10, kSized, false},
    };
    for (const PlacedFormCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormDisplay display;
        const QString why = display.Start(c.windowManager);
        if (!why.isEmpty()) {
            std::printf("note: the row \"%s\" is left out: %s\n", c.name, qPrintable(why));
            continue;
        }
        DisplayedRun run;
        ASSERT_TRUE(kestrun::WriteFileAtomically(run.Folder() + "/page.html", kPage));
        ASSERT_TRUE(run.Start(display, placedFormScript(c)));
        QProcess &runner = run.runner;
        const auto history = [&run] { return run.History(); };

        // The browser engine's start takes a while on a loaded machine.
        std::optional<ShownWindow> form;
        QElapsedTimer waited;
        waited.start();
        while (!form && waited.elapsed() < 60000 && runner.state() == QProcess::Running) {
            QThread::msleep(200);
            form = windowTitled(display, QStringLiteral("Placed form"));
        }
        ASSERT_TRUE(form.has_value()) << "no mapped form window\n" << history();
        EXPECT_EQ(form->frameLeft, c.left);
        EXPECT_EQ(form->frameTop, c.top);
        // A size the script does not set is the run's 200 by 200.
        EXPECT_EQ(form->width, *c.sizeLines ? 400 : 200);
        EXPECT_EQ(form->height, *c.sizeLines ? 300 : 200);
        if (c.triesAltF4) {
            display.Tool("xdotool", {"windowactivate", "--sync", form->id});
            display.Tool("xdotool", {"key", "alt+F4"});
        }

        // Clicks on the page until one submits it; before that the window
        // must stay mapped and where it was.
        bool submitted = false;
        waited.restart();
        while (!submitted && waited.elapsed() < 30000) {
            const std::optional<ShownWindow> now = windowTitled(display, QStringLiteral("Placed form"));
            if (!now) {
                // SHOWFORM's loop sees the submit within a second.
                QElapsedTimer gone;
                gone.start();
                while (!(submitted = history().find("city Oslo") != std::string::npos) && gone.elapsed() < 5000)
                    QThread::msleep(100);
                if (!submitted)
                    ADD_FAILURE() << "the form was unmapped before its submit\n" << history();
                break;
            }
            EXPECT_EQ(now->frameLeft, c.left);
            EXPECT_EQ(now->frameTop, c.top);
            display.Tool("xdotool",
                         {"mousemove", QString::number(now->clientLeft + now->width / 2),
                          QString::number(now->clientTop + now->height / 2), "click", "1"});
            QThread::msleep(300);
            submitted = history().find("city Oslo") != std::string::npos;
        }
        EXPECT_TRUE(submitted) << history();
        if (!runner.waitForFinished(20000)) {
            runner.kill();
            runner.waitForFinished(5000);
        }
        EXPECT_EQ(runner.exitCode(), 0);
        // The run went on after the submit, and only then.
        const std::string text = history();
        const std::size_t city = text.find("city Oslo");
        EXPECT_NE(city, std::string::npos) << text;
        EXPECT_NE(text.find("after", city == std::string::npos ? 0 : city), std::string::npos) << text;
    }
}

// A person's form closed by the script takes its page along: the page's
// timer, due after the close, shows no dialog that the run would wait for.
TEST(FormWindow, AClosedFormsPageShowsNothingMore)
{
    FormDisplay display;
    const QString why = display.Start(false);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Once loaded, the page follows the link whose label closes the form,
    // and only then sets its timer: due after the close, never before it
    // (an alert on the open form is one the person must answer). The label runs while the script
    // works on between its lines.
    const std::string script =
        "LET DIALOGCAPTION=Late form\r\nLET FORMWIDTH=300\r\nLET FORMHEIGHT=200\r\nLET shut=no\r\n"
        "NUMVARIABLE n\r\nSKIPCOMMANDLOG\r\n"
        "SHOWFORM \"<html><body><a id=l href='gosub:Shut'>x</a><script>onload = function () {"
        " document.getElementById('l').click(); setTimeout(function () { alert('late') }, 3000) }</script></body></html>\"\r\n"
        ":Spin\r\nLET n = n+1\r\nIF %%shut%% = no\r\nIF %%n%% < 30000000\r\nGOTO Spin\r\nENDIF\r\nENDIF\r\n"
        "LOG \"closed %%shut%%\"\r\nWAITSECONDS 5\r\nLOG done\r\nGOTO End\r\n"
        ":Shut\r\nCLOSEFORM\r\nLET shut=yes\r\nRETURN\r\n:End\r\n";
    DisplayedRun run;
    ASSERT_TRUE(run.Start(display, script));
    QProcess &runner = run.runner;
    const auto history = [&run] { return run.History(); };
    // The browser engine's start takes a while on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    while (history().find("closed yes") == std::string::npos && waited.elapsed() < 120000 &&
           runner.state() == QProcess::Running)
        QThread::msleep(200);
    ASSERT_NE(history().find("closed yes"), std::string::npos) << "the page's link never closed its form\n"
                                                               << history();
    // The form goes from the screen soon after the close; from then to the
    // run's end (4 s and a bit) nothing of its title is mapped again, the
    // page's alert above all.
    waited.restart();
    while (windowTitled(display, QStringLiteral("Late form")) && waited.elapsed() < 5000)
        QThread::msleep(100);
    bool shown = windowTitled(display, QStringLiteral("Late form")).has_value();
    waited.restart();
    while (runner.state() == QProcess::Running && waited.elapsed() < 15000) {
        shown = shown || windowTitled(display, QStringLiteral("Late form")).has_value();
        QThread::msleep(200);
    }
    const bool ended = runner.waitForFinished(100);
    if (!ended) {
        runner.kill();
        runner.waitForFinished(5000);
    }
    EXPECT_FALSE(shown) << "a window of the closed form was shown";
    EXPECT_TRUE(ended) << "the run waited on the closed form's page\n" << history();
    EXPECT_EQ(runner.exitCode(), 0);
    EXPECT_NE(history().find("done"), std::string::npos) << history();
}
#endif

} // namespace
