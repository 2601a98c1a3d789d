/*
 * Tests the engine's debugger: a DebugHost hooks the engine's FOnDebugLine callback, records each
 * stop's page line and text, and answers each stop from the Qt event loop with ContinueDebug or
 * StopDebugRun. Table-driven cases check which lines stop under stepping, breakpoints and
 * run-to-line, and that lines pulled in by an include report 0 while page lines keep their
 * numbers. RunHosted drives StartDebugRun on a QEventLoop and counts RunEnded signals and engine
 * destruction. Debugger state is global, so each case builds a fresh host that resets it.
 */
#include "engine/command_table.h"
#include "engine/debugger.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace kestrun;
using kestrun::testing::EngineHarness;
using kestrun::testing::WriteFile;

namespace {

// Plays the host: records each stop and answers it from the event loop, the
// way a host's menu handler would while the engine waits.
struct DebugHost
{
    std::vector<int> stops;
    std::vector<std::string> texts;
    // The default answer is deferred through a zero-delay timer, so ContinueDebug runs only after
    // the hook has returned; tests replace onStop to stop the run instead.
    std::function<void(int line)> onStop = [](int) { QTimer::singleShot(0, [] { ContinueDebug(); }); };

    explicit DebugHost(TScriptKestrun &engine)
    {
        // Clears global debugger state an earlier case may have left (breakpoints, stepping,
        // run-to-line, where -1 means none, and the paused and stop flags), so cases cannot leak
        // into each other.
        TDebuggerClass &dbg = CreateDebugger();
        dbg.ClearBreakpoints();
        dbg.StepFlag = 0;
        dbg.RunToLine = -1;
        DebugPaused = false;
        DebugStopRequested = false;
        engine.FOnDebugLine = [this](TScriptKestrun &, int line, const std::string &text, TCommandCode) {
            stops.push_back(line);
            texts.push_back(text);
            onStop(line);
        };
    }
    ~DebugHost() { DestroyDebugger(); }
};

const char *kScript = "LOG a\r\n; comment\r\nENDIF\r\n  LOG b\r\n:label\r\nLOG c\r\n";

} // namespace

TEST(Debugger, WhereARunStops)
{
    struct Case
    {
        const char *name;
        int step;
        std::vector<int> breakpoints;
        int runTo;
        std::vector<int> stops;
    } cases[] = {
        {"step stops at every executable line", 1, {}, -1, {1, 4, 6}},
        {"breakpoints on a comment and ENDIF never stop", 0, {2, 3, 5}, -1, {}},
        {"breakpoint on a command", 0, {4}, -1, {4}},
        {"run to a line", 0, {}, 6, {6}},
        {"no debugging wanted", 0, {}, -1, {}},
    };
    // Each case gets its own harness and host, so breakpoints and flags start clean.
    for (const auto &c : cases) {
        EngineHarness h;
        DebugHost host(h.engine);
        Debugger()->StepFlag = static_cast<uint8_t>(c.step);
        Debugger()->RunToLine = c.runTo;
        for (int line : c.breakpoints)
            Debugger()->ToggleBreakpoint(line);
        auto run = h.Run(kScript);
        EXPECT_EQ(host.stops, c.stops) << c.name;
        // Every case continues at each stop, so the run always reaches the last line and logs "c".
        EXPECT_EQ(run.lines.back(), "c") << c.name;
    }
}

TEST(Debugger, HookGetsTheLineAsWritten)
{
    EngineHarness h;
    DebugHost host(h.engine);
    Debugger()->StepFlag = 1;
    h.Run(kScript);
    ASSERT_EQ(host.texts.size(), 3u);
    EXPECT_EQ(host.texts[1], "  LOG b");
}

TEST(Debugger, StopWhilePausedSkipsTheLine)
{
    EngineHarness h;
    DebugHost host(h.engine);
    Debugger()->StepFlag = 1;
    host.onStop = [&h](int line) {
        if (line == 4)
            QTimer::singleShot(0, [&h] { StopDebugRun(h.engine); });
        else
            QTimer::singleShot(0, [] { ContinueDebug(); });
    };
    auto run = h.Run(kScript);
    EXPECT_EQ(host.stops, (std::vector<int>{1, 4}));
    EXPECT_EQ(run.lines, (std::vector<std::string>{" LOG a", "a", " ENDIF", " LOG b"}));
}

TEST(Debugger, StopWhileRunningEndsAfterTheCurrentLine)
{
    EngineHarness h;
    DebugHost host(h.engine);
    Debugger()->StepFlag = 0;
    DebugStopRequested = true; // as the Close button sets it between two lines
    auto run = h.Run(kScript);
    EXPECT_EQ(run.lines, (std::vector<std::string>{" LOG a"}));
}

TEST(Debugger, ToggleTwiceLeavesADisabledEntry)
{
    TDebuggerClass dbg;
    int toggles = 0;
    dbg.OnToggle = [&toggles](TDebuggerClass &, int) { ++toggles; };
    dbg.ToggleBreakpoint(7);
    EXPECT_TRUE(dbg.IsBreakpoint(7));
    dbg.ToggleBreakpoint(7);
    EXPECT_FALSE(dbg.IsBreakpoint(7));
    EXPECT_EQ(dbg.BreakpointCount(), 1);
    EXPECT_EQ(dbg.IndexOfLine(7), 0);
    EXPECT_EQ(dbg.IndexOfLine(8), -1);
    EXPECT_EQ(toggles, 2);
}

TEST(Debugger, VariableChangesReachTheHost)
{
    std::vector<std::string> seen;
    // OnVariableChange is global; it is reset to nullptr below so later tests never call a lambda
    // holding a dead reference to seen.
    OnVariableChange = [&seen](TVariable *, const std::string &name, const std::string &value) {
        seen.push_back(name + "=" + value);
    };
    {
        EngineHarness h; // a new store per debug run: variables report from creation on
        DebugHost host(h.engine);
        // The parameter "alpha" shows up as param1, with paramcount 1.
        h.Run("LOG x\r\n", {"alpha"});
    }
    OnVariableChange = nullptr;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "param1=alpha"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "paramcount=1"), seen.end());
}

TEST(Debugger, IncludedLinesKeepThePageNumbers)
{
    EngineHarness h;
    DebugHost host(h.engine);
    Debugger()->ToggleBreakpoint(3);
    // Page: 1 "LOG a", 2 "#INCLUDE x" (two lines brought in), 3 "LOG b".
    h.engine.FLineOrigin = {1, 2, 0, 0, 3};
    int start = -1;
    h.engine.ExecuteLines(start, 0, {"LOG a", "; Included file x...", "LOG in1", "LOG in2", "LOG b"});
    EXPECT_EQ(host.stops, (std::vector<int>{3}));
    EXPECT_EQ(host.texts.back(), "LOG b");
}

// An include reached by the line loop, at the top and inside a function
// called before the lines that are looked at: the page's own lines keep their
// numbers behind it, the lines it brought report 0.
TEST(Debugger, RunTimeIncludeKeepsThePageNumbers)
{
    const struct
    {
        const char *name;
        std::vector<std::string> script; // page line 1 is "LET f = ..."
        int step;
        std::vector<int> breakpoints;
        std::vector<int> stops;
    } cases[] = {
        {"stepping over an include", {"#INCLUDE %%f%%", "LOG b"}, 1, {}, {1, 2, 0, 0, 3}},
        {"a breakpoint behind an include", {"#INCLUDE %%f%%", "LOG b"}, 0, {3}, {3}},
        {"an include inside a function",
         {"GOTO main", "FUNCTION fn", "#INCLUDE %%f%%", "ENDFUNC", ":main", "LET r = fn", "LOG b", "LET r = fn",
          "LOG c"},
         0,
         {5, 8, 10},
         {5, 8, 5, 10}},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        DebugHost host(h.engine);
        Debugger()->StepFlag = static_cast<uint8_t>(c.step);
        for (int line : c.breakpoints)
            Debugger()->ToggleBreakpoint(line);
        const std::string folder = h.dir.path().toStdString();
        WriteFile(folder + "/two.inc", "LOG in1\r\nLOG in2\r\n");
        // The include path sits in variable f and is read as %%f%%, so the include is resolved
        // while the lines run.
        std::string text = "LET f = " + folder + "/two.inc\r\n";
        for (const auto &line : c.script)
            text += line + "\r\n";
        auto run = h.Run(text);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(host.stops, c.stops) << c.name;
    }
}

TEST(Debugger, ParameterString)
{
    struct Case
    {
        const char *script, *params;
        std::vector<std::string> expected;
    } cases[] = {
        {"/tmp/my scripts/a.ftp", "", {"prog", "/tmp/my scripts/a.ftp"}},
        {"/tmp/a.ftp", "one \"two three\" four", {"prog", "/tmp/a.ftp", "one", "two three", "four"}},
        {"/tmp/a.ftp", "  spaced   out  ", {"prog", "/tmp/a.ftp", "spaced", "out"}},
        {"/tmp/a.ftp", "\"\" x", {"prog", "/tmp/a.ftp", "x"}},
        {"/tmp/a.ftp", "\r\n one two\r\n", {"prog", "/tmp/a.ftp", "one", "two"}},
    };
    // The results begin with the program name and the whole script path, spaces included, then
    // words split on whitespace (CR/LF included), with quotes grouping words and an empty ""
    // dropped.
    for (const auto &c : cases)
        EXPECT_EQ(ParseParameterString("prog", c.script, c.params), c.expected) << c.params;
}

namespace {

// Runs a debug run to its end on the event loop, as a host would: returns how
// often the end was reported (it must be once) and the page lines it stopped at.
struct HostedRun
{
    int ends = 0;
    std::vector<int> stops;
    bool engineFreed = false;
};

HostedRun RunHosted(const std::vector<std::string> &lines, bool step, const std::string &scriptFile,
                    std::function<void(TScriptKestrun &, int)> onStop, std::function<void()> setUp = {})
{
    HostedRun result;
    CreateDebugger();
    if (setUp)
        setUp();
    QEventLoop loop;
    TScriptKestrun *engine = StartDebugRun(
        lines, step, scriptFile,
        [&result, onStop](TScriptKestrun &e, int line, const std::string &, TCommandCode) {
            result.stops.push_back(line);
            onStop(e, line);
        },
        "");
    engine->FShutDownPauseMs = 0;
    QObject::connect(engine, &TScriptKestrun::RunEnded, &loop, [&result](int) { ++result.ends; });
    // Quitting 100 ms after destruction, not at once, leaves time for a late second RunEnded to be
    // counted.
    QObject::connect(engine, &QObject::destroyed, &loop, [&result, &loop] {
        result.engineFreed = true;
        QTimer::singleShot(100, &loop, &QEventLoop::quit); // a second end would show up here
    });
    // A 20 s cap makes a run that never ends fail instead of hanging the test.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Pairs with CreateDebugger above, so the next case starts with a new debugger.
    DestroyDebugger();
    return result;
}

// Same deferred answer as DebugHost's default, for use as a RunHosted stop handler.
void continueLater(TScriptKestrun &, int)
{
    QTimer::singleShot(0, [] { ContinueDebug(); });
}

} // namespace

TEST(DebugRun, EndsExactlyOnceWhateverEndsIt)
{
    QTemporaryDir dir;
    const std::string script = dir.path().toStdString() + "/debugged.ftp";
    const std::vector<std::string> lines = {"LOG a", "LOG b", "LOG c"};
    const std::vector<std::string> longRun = {"FOR i = 1 TO 1000000", "LET x = %%i%%", "NEXT i"};
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        bool step;
        std::function<void(TScriptKestrun &, int)> onStop;
        std::vector<int> stops;
    } cases[] = {
        {"normal end", lines, true, continueLater, {1, 2, 3}},
        {"an error ends it", {"LOG a", "DBRESULT fails", "LOG never"}, true, continueLater, {1, 2}},
        {"stop while paused",
         lines,
         true,
         [](TScriptKestrun &e, int line) {
             if (line == 2)
                 QTimer::singleShot(0, [&e] { StopDebugRun(e); });
             else
                 continueLater(e, line);
         },
         {1, 2}},
        {"stop while running", longRun, false, continueLater, {}},
    };
    // A handler that fails, on a code whose family lives outside the engine.
    const TCommandHandler saved = FindCommandHandler(cmdDbResult);
    RegisterCommand(cmdDbResult, [](TScriptKestrun &, TExecContext &) { throw EScriptError("handler failed"); });
    for (auto &c : cases) {
        std::function<void()> setUp;
        // The stop arrives 300 ms in, while the million-iteration loop is still running;
        // ScriptKestrun() is checked in case no engine exists by then.
        if (std::string(c.name) == "stop while running")
            setUp = [] {
                QTimer::singleShot(300, [] {
                    if (ScriptKestrun())
                        StopDebugRun(*ScriptKestrun());
                });
            };
        auto result = RunHosted(c.lines, c.step, script, c.onStop, setUp);
        EXPECT_EQ(result.ends, 1) << c.name;
        EXPECT_TRUE(result.engineFreed) << c.name;
        EXPECT_EQ(result.stops, c.stops) << c.name;
    }
    RegisterCommand(cmdDbResult, saved);
}

TEST(DebugRun, HostSeesVariablesAndParameters)
{
    QTemporaryDir dir;
    // A blank in the script path checks that param0 keeps the whole path.
    const std::string script = dir.path().toStdString() + "/with blank.ftp";
    std::string seenAtStop;
    ResetVariables();
    auto result = RunHosted(
        {"NUMVARIABLE x", "LET x = 41", "LET x = %%x%% + 1", "LOG %%x%%"}, false, script,
        [&seenAtStop](TScriptKestrun &e, int line) {
            if (line == 4)
                seenAtStop = e.GetVariable("x");
            continueLater(e, line);
        },
        [] { Debugger()->ToggleBreakpoint(4); });
    EXPECT_EQ(result.stops, (std::vector<int>{4}));
    EXPECT_EQ(seenAtStop, "42");
    EXPECT_EQ(Variables().FindVariable("param0")->GetAsText(), script);
}
