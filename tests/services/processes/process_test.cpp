// Programs started by scripts, and the waits: real processes, real timers.

#include "services/local_fixture.h"
#include "services/pump_events.h"

#include "common/engine_format.h"
#include "services/processes/process.h"
#include "services/processes/script_waits.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kestrun::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrintArgs = kestrun::test_paths::PrintArgsPath();

std::vector<std::string> LinesOf(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts the ticks of a 20 ms timer while it lives: a wait that keeps the
// event loop running lets it tick.
struct Ticker
{
    Ticker()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(20);
    }
    QTimer timer;
    int ticks = 0;
};

TEST(CommandLine, QuotesGroupAndNothingElseIsSpecial)
{
    struct Case
    {
        const char *line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a  ", {"prog", "a"}},
        {"\"/my folder/prog\" \"two words\" x", {"/my folder/prog", "two words", "x"}},
        {"prog a;b $(id) `id` it's \\n", {"prog", "a;b", "$(id)", "`id`", "it's", "\\n"}},
        {"prog \"say \"\"hi\"\"\" \"\"", {"prog", "say \"hi\"", ""}},
        {"prog ab\"c d\"e", {"prog", "abc de"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(LocalExecAndWait, ArgumentsArriveLiterallyAndNoDescriptorLeaks)
{
    LocalFixture f;
    // A descriptor of the runner without close-on-exec, like an inherited one.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    const std::string out = f.Work("args.txt");
    const ScriptRun run = f.Run(Crlf(
        {"LOCAL-EXECANDWAIT \"''" + kPrintArgs + "'' " + out + " a;b $(id) ''two words'' it's ''say ''''hi''''''\""}));
    close(leaky);
    EXPECT_EQ(LinesOf(out), (std::vector<std::string>{"a;b", "$(id)", "two words", "it's", "say \"hi\"", "fds:"}));
    EXPECT_EQ(f.engine.GetVariable("ExecExitCode"), "5");
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(CountContaining(run, "   ---> Local Executed : "), 1u);
}

TEST(LocalExecAndWait, ExitCodesOfEndsAndFailures)
{
    struct Case
    {
        std::string line;
        const char *exitCode;
        bool success;
        const char *logged;
    } cases[] = {
        {"LOCAL-EXECANDWAIT /bin/false", "1", true, "   ---> Local Executed : /bin/false"},
        {"LOCAL-EXECANDWAIT /bin/true", "0", true, "   ---> Local Executed : /bin/true"},
        {"LOCAL-EXECANDWAIT /no/such/program", "255", false, "   ---> Local Execute failed : /no/such/program"},
        {"LOCAL-EXECANDWAIT \"''/bin/sh'' -c ''kill -TERM $$''\"", "143", true, nullptr},
        {"LOCAL-EXECANDWAIT false usepath", "1", true, "   ---> Local Executed : false"},
        {"LOCAL-EXECANDWAIT false", "255", false, nullptr}, // resolved against CurrentLocalDir
    };
    for (const Case &c : cases) {
        LocalFixture f;
        const ScriptRun run = f.Run(Crlf({c.line}));
        EXPECT_EQ(f.engine.GetVariable("ExecExitCode"), c.exitCode) << c.line;
        EXPECT_EQ(f.engine.Success(), c.success) << c.line;
        if (c.logged) {
            EXPECT_TRUE(HasLine(run, c.logged)) << c.line;
        }
    }
}

TEST(LocalExec, LinesShowTheResolvedProgram)
{
    struct Case
    {
        std::string line;   // "<work>" stands for the current local folder
        std::string logged; // likewise
    } cases[] = {
        {"LOCAL-EXECANDWAIT mytrue", "   ---> Local Executed : <work>/mytrue"},
        {"LOCAL-EXECANDWAIT mytrue \"a b\"", "   ---> Local Executed : <work>/mytrue a b"},
        {"LOCAL-EXECANDWAIT nothere", "   ---> Local Execute failed : <work>/nothere"},
        {"LOCAL-EXECANDWAIT \"''my true'' x\"", "   ---> Local Executed : \"<work>/my true\" x"},
        {"LOCAL-EXECANDWAIT true usepath", "   ---> Local Executed : true"},
        {"LOCAL-EXEC mytrue", "   ---> Local Executed : <work>/mytrue"},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        for (const char *name : {"mytrue", "my true"})
            ASSERT_TRUE(QFile::copy("/bin/true", QString::fromStdString(f.Work(name))));
        const ScriptRun run = f.Run(Crlf({c.line}));
        const std::string expected = ReplaceAllNoCase(c.logged, "<work>", f.Work());
        EXPECT_TRUE(HasLine(run, expected)) << c.line << "\n" << run.history;
    }
}

TEST(LocalExecAndWait, CancelEndsTheWaitAtOnce)
{
    LocalFixture f;
    Ticker ticker;
    QTimer::singleShot(300, [&f] { f.engine.SetCancelled(true); });
    QElapsedTimer clock;
    clock.start();
    // The program keeps running after the cancel; its output does not hold
    // the test's pipes open meanwhile.
    f.Run(Crlf({"LOCAL-EXECANDWAIT \"''/bin/sh'' -c ''exec sleep 20 >/dev/null 2>&1''\""}));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_GE(ticker.ticks, 5);
}

TEST(LocalExec, ReportsTheStartAndLeavesNoZombie)
{
    LocalFixture f;
    const std::string pidFile = f.Work("pid");
    Ticker ticker;
    const ScriptRun run = f.Run(Crlf({"LOCAL-EXEC \"''/bin/sh'' -c ''echo $$ > " + pidFile + "; sleep 0.3''\""}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(f.engine.GetVariable("ExecExitCode"), "0");
    QElapsedTimer clock;
    clock.start();
    while (!fs::exists(pidFile) || fs::file_size(pidFile) == 0) {
        ASSERT_LT(clock.elapsed(), 5000);
        PumpFor(10);
    }
    const std::string pid = Trim(ReadFile(pidFile));
    // It runs in a session of its own, so the end of the run does not reach it.
    const std::string stat = ReadFile("/proc/" + pid + "/stat");
    if (!stat.empty()) {
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state, ppid, pgrp, session;
        fields >> state >> ppid >> pgrp >> session;
        EXPECT_EQ(session, pid);
    }
    // Once it has ended it is reaped: no zombie stays behind.
    while (fs::exists("/proc/" + pid)) {
        ASSERT_LT(clock.elapsed(), 5000) << ReadFile("/proc/" + pid + "/stat");
        PumpFor(20);
    }
}

TEST(LocalExec, AnAddressGoesToTheDesktopOpener)
{
    LocalFixture f;
    // A stand-in opener on PATH records what it was asked to open.
    const std::string bin = f.Work("bin");
    fs::create_directory(bin);
    const std::string record = f.Work("opened.txt");
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + record + "\nexit $OPENER_EXIT\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string oldPath = qEnvironmentVariable("PATH").toStdString();
    qputenv("PATH", QByteArray::fromStdString(bin + ":" + oldPath));

    qputenv("OPENER_EXIT", "0");
    ScriptRun run = f.Run(Crlf({"LOCAL-EXEC http://example.invalid/page"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(record), "http://example.invalid/page\n");
    EXPECT_EQ(CountContaining(run, "failed"), 0u);

    qputenv("OPENER_EXIT", "4");
    run = f.Run(Crlf({"LOCAL-EXEC HTTP://example.invalid/page"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_TRUE(HasLine(run, "   ---> Local Execute failed : HTTP://example.invalid/page"));
    qputenv("PATH", QByteArray::fromStdString(oldPath));
}

TEST(Waits, EveryWaitKeepsTimersRunning)
{
    LocalFixture f;
    const std::string later = f.Work("later.txt");
    struct Case
    {
        std::function<std::string()> line; // made when the case runs
        int minMs, maxMs;
    } cases[] = {
        {[] { return "WAITSECONDS 1"; }, 950, 1500},
        {[&later] {
             // A file that a timer creates ends the wait when it appears.
             QTimer::singleShot(400, [&later] { WriteFile(later, "here"); });
             return "WAITFORFILE later.txt";
         },
         350, 1000},
        {[] { return "LOCAL-EXECANDWAIT \"''/bin/sleep'' 0.5\""; }, 450, 1500},
        {[] { return "WAITUNTIL \"" + FormatDateTime(Now() + 3.0 / 86400) + "\""; }, 1000, 4000},
    };
    for (const Case &cs : cases) {
        const struct
        {
            std::string line;
            int minMs, maxMs;
        } c{cs.line(), cs.minMs, cs.maxMs};
        Ticker ticker;
        QElapsedTimer clock;
        clock.start();
        f.Run(Crlf({c.line}));
        EXPECT_GE(clock.elapsed(), c.minMs) << c.line;
        EXPECT_LE(clock.elapsed(), c.maxMs) << c.line;
        EXPECT_GE(ticker.ticks, c.minMs / 40) << c.line;
    }
}

TEST(Waits, CancelEndsEveryWait)
{
    for (const std::string line : {"WAITSECONDS 30", "WAITFORFILE never.txt", "WAITUNTIL 23:59:59"}) {
        LocalFixture f;
        QTimer::singleShot(200, [&f] { f.engine.SetCancelled(true); });
        QElapsedTimer clock;
        clock.start();
        f.Run(Crlf({line}));
        EXPECT_LT(clock.elapsed(), 1500) << line;
    }
}

TEST(Waits, WaitUntilEndsAtItsMoment)
{
    LocalFixture f;
    // A time of day alone means today; whole seconds, so round up first.
    const TDateTime moment = std::ceil((Now() + 2.0 / 86400) * 86400) / 86400;
    const ScriptRun run = f.Run(Crlf({"WAITUNTIL " + TimeToText(moment)}));
    EXPECT_LT(std::abs(ElapsedMs(Now(), moment)), 1000);
    EXPECT_GE(ElapsedMs(Now(), moment), 0);
    EXPECT_TRUE(HasLine(run, "   ---> Waiting until: " + TimeToText(moment) + "..."));
}

TEST(Waits, BadValuesAreErrorLines)
{
    LocalFixture f;
    QElapsedTimer clock;
    clock.start();
    const ScriptRun run = f.Run(Crlf({"WAITSECONDS soon", "WAITSECONDS -1", "WAITSECONDS 0", "WAITUNTIL someday",
                                      "SLEEP", "SLEEP x", "BEEP nothing"}));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(f.Normalised(run),
              " WAITSECONDS soon\n"
              "   ---> Waiting soon seconds...\n"
              "   ---> Error: Not a number of seconds: soon\n"
              " WAITSECONDS -1\n"
              "   ---> Waiting -1 seconds...\n"
              " WAITSECONDS 0\n"
              "   ---> Waiting 0 seconds...\n"
              " WAITUNTIL someday\n"
              "   ---> ERROR: Waiting until: 'someday' is not a valid date and time...\n"
              " SLEEP\n"
              " SLEEP x\n"
              " BEEP nothing\n");
}

TEST(Waits, SleepBlocksTheLoop)
{
    LocalFixture f;
    Ticker ticker;
    QElapsedTimer clock;
    clock.start();
    f.Run(Crlf({"SLEEP 300"}));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LE(ticker.ticks, 2);
}

TEST(Waits, ElapsedMsCutsTheFraction)
{
    EXPECT_EQ(ElapsedMs(1.0, 0.0), 86400000);
    EXPECT_EQ(ElapsedMs(0.0, 1.0), -86400000);
    EXPECT_EQ(ElapsedMs(1.5 / 86400000, 0), 1);
}

} // namespace
} // namespace kestrun::testing
