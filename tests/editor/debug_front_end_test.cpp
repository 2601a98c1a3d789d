// The debugger in the editor: a page run inside the editor's own process,
// driven by the Debug commands as a person drives them while the run waits.
#include "editor_fixture.h"

#include "editor/debug_front_end.h"
#include "editor/main_window.h"
#include "editor/page_debug_marks.h"
#include "editor/script_execution.h"
#include "editor/script_page.h"
#include "engine/debugger.h"
#include "engine/variable_store.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFrame>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kestrun::test {

namespace {

using Action = std::function<void(TfrmMain &)>;

// Each action triggers one Debug menu command by its action name, as a key press would while the
// run is paused.
const Action kStep = [](TfrmMain &w) { w.Action("DebugSteptonext1")->trigger(); };
const Action kRun = [](TfrmMain &w) { w.Action("DebugRun1")->trigger(); };
const Action kStop = [](TfrmMain &w) { w.Action("DebugStop1")->trigger(); };

const QByteArray kScript = "; a comment first\r\n"
                           "LET a = 1\r\n"
                           "LET b = 2\r\n"
                           "\r\n"
                           "LET c = 3\r\n"
                           "LOG \"%%a%% %%b%% %%c%%\"\r\n";

// Every LineReached is recorded in stops, passed to onStop and answered with the next queued
// action, so a case lays out its whole dialogue with the paused run before starting it.
class DebugFrontEndTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
        connect();
    }
    void TearDown() override
    {
        // The window goes first, so it is destroyed before the base fixture's own teardown runs.
        window.reset();
        EditorTest::TearDown();
    }
    void connect()
    {
        // With window.get() as the context, Qt drops this connection when the window is destroyed;
        // a case that builds a new window must call connect again.
        QObject::connect(&window->Debug(), &TDebugFrontEnd::LineReached, window.get(), [this](int line) {
            stops.push_back(line);
            // onStop runs first, so it sees the pause before the queued action resumes the run.
            if (onStop)
                onStop(line);
            if (actions.empty())
                return;
            // Taking and popping the front before scheduling it makes each stop consume exactly
            // one action; with the queue empty, the run stays paused.
            Action next = actions.front();
            actions.pop_front();
            // As a person's key press: handled by the loop the paused run turns.
            QTimer::singleShot(0, window.get(), [this, next] { next(*window); });
        });
    }
    // Shows the window and waits for its start-up, which reopens the pages the
    // last window left open, as it runs before a person can act.
    void ShowStarted()
    {
        window->show();
        // Start-up is done once the timStartup timer is no longer active; finding no such timer
        // fails the test at once.
        const QTimer *startup = window->findChild<QTimer *>(QStringLiteral("timStartup"));
        ASSERT_NE(startup, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([startup] { return !startup->isActive(); }, 10000));
    }
    ScriptPage *OpenPage(const std::string &name, const QByteArray &bytes = kScript)
    {
        // Writes the bytes to a script path and opens it as a page; a null return means the page
        // did not open.
        const std::string path = Script(name);
        WriteBytes(path, bytes);
        return window->OpenScript(path);
    }
    // Starts a run with the command and waits until the debugger is idle again.
    void RunToEnd(const char *command)
    {
        // The spy exists before the trigger, so a RunFinished emitted at any point after it is
        // counted.
        QSignalSpy finished(&window->Debug(), &TDebugFrontEnd::RunFinished);
        window->Action(QString::fromLatin1(command))->trigger();
        // Right after the trigger the run is still going, because it waits at stops or turns the
        // event loop.
        ASSERT_TRUE(window->Debug().RunOn());
        // QSignalSpy::wait turns the event loop, which runs the queued actions and the timers that
        // drive the run, for up to 60 seconds.
        ASSERT_TRUE(finished.wait(60000)) << "the run did not end";
        EXPECT_FALSE(window->Debug().RunOn());
        // After any ending (run through, stopped or closed), the engine's debugger must be back to
        // Idle.
        ASSERT_NE(Debugger(), nullptr);
        EXPECT_EQ(Debugger()->StateValue, TDebuggerClass::Idle);
    }
    static std::optional<std::string> Value(const char *name)
    {
        // A name missing from the variable store means the line that would set it never ran, which
        // is how the cases tell what a run did.
        const TVariable *variable = Variables().FindVariable(name);
        return variable != nullptr ? std::optional<std::string>(variable->GetAsText()) : std::nullopt;
    }
    QString GridValue(const QString &name) const
    {
        // Scans column 0 for the name and returns its column-1 cell; "<no row>" cannot match a
        // value, so a missing row fails the comparison visibly.
        QTableWidget &grid = window->Debug().VariablesGrid();
        for (int row = 0; row < grid.rowCount(); ++row)
            if (grid.item(row, 0)->text() == name)
                return grid.item(row, 1)->text();
        return QStringLiteral("<no row>");
    }
    static void SetCaretLine(ScriptPage &page, int line) { page.Editor().setCursorPosition(line - 1, 0); }

    std::unique_ptr<TfrmMain> window;
    std::vector<int> stops;
    std::deque<Action> actions;
    // Called with the stopped line before any queued action runs; empty unless a test sets it.
    std::function<void(int)> onStop;
};

TEST_F(DebugFrontEndTest, WhereARunStopsAndWhatItRan)
{
    struct Case
    {
        const char *name;
        const char *command;
        std::vector<int> breakpoints;
        int caretLine;
        std::vector<Action> actions;
        std::vector<int> stops;
        std::vector<const char *> ran; // the variables the run set
    } cases[] = {
        {"step into, then step to the end",
         "DebugStepinto1",
         {},
         1,
         {kStep, kStep, kStep, kStep},
         {2, 3, 5, 6},
         {"a", "b", "c"}},
        {"step into, then run", "DebugStepinto1", {}, 1, {kRun}, {2}, {"a", "b", "c"}},
        {"run to breakpoints", "DebugRun1", {3, 6}, 1, {kRun, kRun}, {3, 6}, {"a", "b", "c"}},
        {"a breakpoint on an empty line never stops", "DebugRun1", {4}, 1, {}, {}, {"a", "b", "c"}},
        {"run to the cursor", "DebugRuntoCursor1", {}, 5, {kRun}, {5}, {"a", "b", "c"}},
        {"stop while paused: the line does not run", "DebugRun1", {3}, 1, {kStop}, {3}, {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPage *page = OpenPage("steps.ftp");
        ASSERT_NE(page, nullptr);
        // The marks object attached to this page's editor holds its breakpoints; without one there
        // is nothing to toggle.
        TPageDebugMarks *marks = TPageDebugMarks::Of(page->Editor());
        ASSERT_NE(marks, nullptr);
        for (int line : c.breakpoints)
            marks->ToggleBreakpoint(line);
        SetCaretLine(*page, c.caretLine);
        stops.clear();
        // The whole dialogue is queued before the run begins, since the run only hands control
        // back at its stops.
        actions.assign(c.actions.begin(), c.actions.end());
        RunToEnd(c.command);
        EXPECT_EQ(stops, c.stops);
        std::vector<const char *> ran;
        for (const char *name : {"a", "b", "c"})
            if (Value(name))
                ran.push_back(name);
        // Copied into strings so the vectors compare texts; vectors of const char pointers would
        // compare addresses.
        EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.end()),
                  std::vector<std::string>(c.ran.begin(), c.ran.end()));
        // Closes the page, so the next case opens steps.ftp again as a new page.
        window->CloseAllClick();
    }
}

TEST_F(DebugFrontEndTest, StopWhileRunningEndsTheRun)
{
    // An endless loop that raises n by one per pass, with no breakpoints, so only Stop can end it.
    ASSERT_NE(OpenPage("loop.ftp", "NUMVARIABLE n\r\n:top\r\nLET n = %%n%% + 1\r\nGOTO top\r\n"), nullptr);
    // Watches the run from inside it, as a person watches the variables.
    QTimer watch;
    // The timer fires from within the running script's event loop and presses Stop once n has
    // reached 20.
    QObject::connect(&watch, &QTimer::timeout, window.get(), [this, &watch] {
        const TVariable *n = Variables().FindVariable("n");
        if (n != nullptr && n->AsInteger() >= 20) {
            watch.stop();
            kStop(*window);
        }
    });
    watch.start(5);
    RunToEnd("DebugRun1");
    // Stopping while running never pauses the run, so no line is reported as reached.
    EXPECT_TRUE(stops.empty());
    EXPECT_GE(Variables().FindVariable("n")->AsInteger(), 20);
}

TEST_F(DebugFrontEndTest, ClosingTheWindowDuringARunningRunEndsTheRunFirst)
{
    ShowStarted();
    ASSERT_NE(OpenPage("loop.ftp", "NUMVARIABLE n\r\n:top\r\nLET n = %%n%% + 1\r\nGOTO top\r\n"), nullptr);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, window.get(), [this, &watch] {
        const TVariable *n = Variables().FindVariable("n");
        if (n != nullptr && n->AsInteger() >= 20) {
            watch.stop();
            window->close();
            // A close that comes while the run is going does not hide the window at once; the run
            // has to end first.
            EXPECT_TRUE(window->isVisible()) << "closed before the run ended";
        }
    });
    watch.start(5);
    RunToEnd("DebugRun1");
    // Once the run is over, the deferred close goes through and the window hides.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 30000));
}

TEST_F(DebugFrontEndTest, ClosingDuringAPausedRunEndsTheRunFirst)
{
    struct Case
    {
        const char *name;
        Action close;
        std::function<bool(TfrmMain &)> closed;
    } cases[] = {
        {"the window", [](TfrmMain &w) { w.close(); }, [](TfrmMain &w) { return !w.isVisible(); }},
        {"the page", [](TfrmMain &w) { w.CloseClick(); }, [](TfrmMain &w) { return w.Pages().Count() == 0; }},
        {"all pages", [](TfrmMain &w) { w.CloseAllClick(); }, [](TfrmMain &w) { return w.Pages().Count() == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own window, because the first case closes it; connect is called
        // again since the old connection went with the old window.
        window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
        connect();
        ShowStarted();
        ScriptPage *page = OpenPage("close.ftp");
        ASSERT_NE(page, nullptr);
        TPageDebugMarks::Of(page->Editor())->ToggleBreakpoint(3);
        stops.clear();
        actions = {c.close};
        RunToEnd("DebugRun1");
        EXPECT_EQ(stops, std::vector<int>{3});
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.closed(*window); }, 30000));
        EXPECT_TRUE(Value("a").has_value());
        EXPECT_FALSE(Value("b").has_value()) << "the stopped line ran";
    }
}

TEST_F(DebugFrontEndTest, BreakpointsBelongToTheirPageAndMoveWithTheirLine)
{
    ScriptPage *first = OpenPage("first.ftp");
    ScriptPage *second = OpenPage("second.ftp");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    TPageDebugMarks::Of(first->Editor())->ToggleBreakpoint(3);
    TPageDebugMarks::Of(second->Editor())->ToggleBreakpoint(5);
    window->Tabs().setCurrentIndex(0);

    actions = {kRun};
    RunToEnd("DebugRun1");
    EXPECT_EQ(stops, std::vector<int>{3});

    // A line added above moves the stop point with its line.
    first->Editor().insertAt(QStringLiteral("; added\n"), 0, 0);
    EXPECT_EQ(TPageDebugMarks::Of(first->Editor())->Breakpoints(), std::vector<int>{4});
    stops.clear();
    actions = {kRun};
    RunToEnd("DebugRun1");
    EXPECT_EQ(stops, std::vector<int>{4});

    // The other page's own stop point is its run's.
    window->Tabs().setCurrentIndex(1);
    stops.clear();
    actions = {kRun};
    RunToEnd("DebugRun1");
    EXPECT_EQ(stops, std::vector<int>{5});
}

TEST_F(DebugFrontEndTest, TheGridShowsTheVariablesAndWritesEditsBackByType)
{
    const QByteArray script = "NUMVARIABLE i\r\n"
                              "FLOATVARIABLE x\r\n"
                              "LOGICALVARIABLE f\r\n"
                              "LET i = 5\r\n"
                              "LET x = 1.5\r\n"
                              "LET f = true\r\n"
                              "LET s = hello\r\n"
                              "LOG \"end\"\r\n";
    ScriptPage *page = OpenPage("grid.ftp", script);
    ASSERT_NE(page, nullptr);
    TPageDebugMarks::Of(page->Editor())->ToggleBreakpoint(8);
    ShowStarted();

    struct Edit
    {
        const char *name;
        const char *text;
        const char *value; // as the variable then reads
    } edits[] = {
        {"i", "42", "42"},     {"i", "abc", "42"},  {"f", "False", "False"},
        {"f", "True", "True"}, {"f", "0", "False"}, {"f", "TRUE", "True"},
        {"f", "1", "True"},    {"x", "2.5", "2.5"}, {"s", "any text", "any text"},
    };
    std::vector<std::string> failures;
    onStop = [&](int) {
        EXPECT_EQ(GridValue("i"), QStringLiteral("5"));
        EXPECT_EQ(GridValue("f"), QStringLiteral("True"));
        EXPECT_EQ(GridValue("s"), QStringLiteral("hello"));
        EXPECT_EQ(window->Debug().LastVariableName(), QStringLiteral("s"));
        EXPECT_EQ(window->Debug().LastVariableValue(), QStringLiteral("hello"));
        QTableWidget &grid = window->Debug().VariablesGrid();
        for (const Edit &edit : edits) {
            // Sets the value cell in the row of the edited variable, which writes the text back to
            // the store.
            for (int row = 0; row < grid.rowCount(); ++row)
                if (grid.item(row, 0)->text() == QLatin1String(edit.name))
                    grid.item(row, 1)->setText(QString::fromLatin1(edit.text));
            const std::string now = Value(edit.name).value_or("<none>");
            // Mismatches are collected and compared with an empty list after the run, so one
            // report lists them all.
            if (now != edit.value)
                failures.push_back(std::string(edit.name) + " := " + edit.text + " gives " + now);
        }
        // A text the type cannot take is replaced by the value kept.
        EXPECT_EQ(GridValue("i"), QStringLiteral("42"));
    };
    actions = {kRun};
    RunToEnd("DebugRun1");
    EXPECT_EQ(failures, std::vector<std::string>{});
    // The last variable tracks the edit made to s, not only what the script set.
    EXPECT_EQ(window->Debug().LastVariableName(), QStringLiteral("s"));
    EXPECT_EQ(window->Debug().LastVariableValue(), QStringLiteral("any text"));
    // Copy puts the last variable's value on the clipboard.
    window->Debug().CopyToClipboardClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("any text"));
}

TEST_F(DebugFrontEndTest, TheToolWindowsShowTheStopAndGoBackToIdle)
{
    ScriptPage *page = OpenPage("status.ftp");
    ASSERT_NE(page, nullptr);
    // The stored parameters reach the run split on blanks, with the quoted "two 2" kept whole as
    // param2.
    ASSERT_TRUE(SetExecutionParameters(page->FilePath(), "one \"two 2\""));
    TPageDebugMarks *marks = TPageDebugMarks::Of(page->Editor());
    TDebugFrontEnd &debug = window->Debug();
    ShowStarted();

    onStop = [&](int line) {
        EXPECT_EQ(debug.HeaderText(), QStringLiteral("Waiting for user command."));
        EXPECT_EQ(debug.ProgressText(),
                  QStringLiteral("F8: Step to next\nF7: Run uninterupted\nCtrl+F8: Cancel execution"));
        EXPECT_TRUE(debug.WorkProgress().isVisible());
        EXPECT_EQ(debug.StatusData(TDebugFrontEnd::rowCurrentLine), QString::number(line));
        // kScript has six lines.
        EXPECT_EQ(debug.StatusData(TDebugFrontEnd::rowTotalLines), QStringLiteral("6"));
        EXPECT_EQ(debug.StatusData(TDebugFrontEnd::rowExecParameters), QStringLiteral("one \"two 2\""));
        EXPECT_EQ(marks->CurrentLine(), line);
        int caret = 0;
        int index = 0;
        page->Editor().getCursorPosition(&caret, &index);
        EXPECT_EQ(caret, line - 1);
        // markersAtLine returns a bit mask with one bit per marker number; the current-line
        // background must be among them.
        const unsigned colours = page->Editor().markersAtLine(line - 1);
        EXPECT_TRUE(colours & (1u << TPageDebugMarks::mkBackCurrent)) << line;
        if (line == 3) {
            EXPECT_EQ(debug.StatusData(TDebugFrontEnd::rowCurrentCommand), QStringLiteral("LET"));
            EXPECT_EQ(debug.StatusData(TDebugFrontEnd::rowLastCommand), QStringLiteral("LET"));
            // The hint names a variable under the mouse with its value.
            marks->DwellAt(1, 4, QPoint());
            EXPECT_EQ(marks->ShownHint(), QStringLiteral("a=1"));
        }
    };
    // The parameters reach the run as Execute hands them to the runner.
    actions = {kStep, kRun};
    RunToEnd("DebugStepinto1");
    EXPECT_EQ(stops, (std::vector<int>{2, 3}));
    EXPECT_EQ(Value("param1"), "one");
    EXPECT_EQ(Value("param2"), "two 2");

    // Back to idle: the header is reset, the progress and variables windows are hidden, and no
    // line is current.
    EXPECT_EQ(debug.HeaderText(), QStringLiteral("Debug Status"));
    EXPECT_FALSE(debug.WorkProgress().isVisible());
    EXPECT_FALSE(window->findChild<QDockWidget *>("twDebugVariables")->isVisible());
    EXPECT_EQ(marks->CurrentLine(), 0);
    EXPECT_EQ(page->Editor().markersAtLine(2) & (1u << TPageDebugMarks::mkBackCurrent), 0u);
    EXPECT_EQ(debug.RunWindow(), nullptr);
    // Outside a run, the same dwell gives no hint.
    marks->DwellAt(1, 4, QPoint());
    EXPECT_EQ(marks->ShownHint(), QString());
}

TEST_F(DebugFrontEndTest, TheMarginAndTheToggleCommandSetBreakpointsWithTheirColours)
{
    ScriptPage *page = OpenPage("marks.ftp");
    ASSERT_NE(page, nullptr);
    QsciScintilla &editor = page->Editor();
    TPageDebugMarks *marks = TPageDebugMarks::Of(editor);
    emit editor.marginClicked(TPageDebugMarks::kSymbolMargin, 1, Qt::NoModifier);
    SetCaretLine(*page, 5);
    window->Action("DebugToggleBreakpoint1")->trigger();
    EXPECT_EQ(marks->Breakpoints(), (std::vector<int>{2, 5}));
    EXPECT_TRUE(editor.markersAtLine(1) & (1u << TPageDebugMarks::mkBackBreakpoint));
    window->Action("DebugToggleBreakpoint1")->trigger();
    EXPECT_EQ(marks->Breakpoints(), std::vector<int>{2});
    EXPECT_EQ(editor.markersAtLine(4), 0u);
    // Removing the lines above moves it up.
    editor.setSelection(0, 0, 1, 0);
    editor.removeSelectedText();
    EXPECT_EQ(marks->Breakpoints(), std::vector<int>{1});
}

TEST(WordUnderMouse, TakesTheWordAndJoinsDottedNames)
{
    // The index points at a character in the line. A blank there gives no word, nor does an index
    // at the end of the text. Dots join name parts into one word, but a dot at the start or end of
    // a word is left out.
    struct Case
    {
        const char *line;
        int index;
        const char *word;
    } cases[] = {
        {"LOG %%total%%", 6, "total"},
        {"LOG %%total%%", 2, "LOG"},
        {"LOG %%total%%", 3, ""},
        {"x = ftp.host + 1", 5, "ftp.host"},
        {"x = ftp.host + 1", 9, "ftp.host"},
        {"a.b.c", 2, "a.b.c"},
        {"end.", 1, "end"},
        {".start", 2, "start"},
        {"", 0, ""},
        {"abc", 3, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WordUnderMouse(QString::fromLatin1(c.line), c.index), QString::fromLatin1(c.word))
            << c.line << " @" << c.index;
}

} // namespace

} // namespace kestrun::test
