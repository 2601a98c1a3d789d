// Labels, IF blocks, conditions, FOR loops, GOSUB snapshots, user functions,
// includes, protected password lines and ONCLOSEGOSUB, run as scripts.

#include "common/rc4.h"
#include "engine/control_flow.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <QDate>

#include <cstdlib>
#include <fstream>

using namespace kestrun;
using kestrun::testing::EngineHarness;
using kestrun::testing::ScriptRun;
using namespace kestrun::testing;

namespace {

// Like EngineHarness::Run, with the run-start preparation of the lines
// (includes, protected values) that the engine form does before the loop.
ScriptRun runPrepared(EngineHarness &h, const std::string &text)
{
    // The script is written to disk first because the history is based on its path. The history is
    // rotated before any line runs and closed after the run, so the file read back holds what this
    // run logged.
    WriteFile(h.ScriptPath(), text);
    h.engine.History().SetBase(h.ScriptPath(), {});
    h.engine.History().Rotate();
    ScriptRun run;
    try {
        // Unlike EngineHarness::Run, the split lines go through PrepareScriptLines before
        // ExecuteLines. This handles the #INCLUDE expansion and the protected values that the
        // tests calling this helper depend on.
        std::vector<std::string> lines = SplitTextLines(text);
        PrepareScriptLines(h.engine, lines);
        // ExecuteLines takes the start position as a variable it may change. Nothing here reads it
        // back after the call.
        int start = -1;
        h.engine.ExecuteLines(start, 0, lines);
    } catch (const std::exception &e) {
        // An exception that escapes the run is recorded as ended_by_error with its message rather
        // than failing the test here. The history is still closed and read below, so the lines
        // logged before the exception stay available.
        run.ended_by_error = true;
        run.error = e.what();
    }
    h.engine.History().Close();
    // run.history keeps the raw file text. run.lines is the same text with the margins stripped,
    // which is the form the assertions look through.
    run.history = kestrun::testing::ReadFile(h.engine.History().FileName());
    run.lines = kestrun::testing::StripMargins(run.history);
    return run;
}

} // namespace

// --- labels and blocks ---

TEST(ControlFlow, FindLabel)
{
    // The cases show how FindLabel matches. It ignores letter case, a leading colon and
    // surrounding spaces in both the query and the line. A label followed by a comment (":end ;
    // comment") is not found. With two labels differing only in case, the first one (index 4)
    // wins. An empty name finds nothing.
    const std::vector<std::string> lines = {"LOG a", ":Start   ", "  :loop", ":end ; comment", ":Twice", ":twice"};
    struct Case
    {
        const char *label;
        int expected;
    } cases[] = {
        {"start", 1}, {":START", 1}, {"  Loop ", 2}, {":loop", 2}, {"end", -1}, {"twice", 4}, {"missing", -1}, {"", -1},
    };
    // Each case returns a zero-based index into lines, or -1 when no label matches.
    for (const auto &c : cases)
        EXPECT_EQ(FindLabel(lines, c.label), c.expected) << c.label;
}

TEST(ControlFlow, SkipToEndifAndElse)
{
    const std::vector<std::string> lines = {
        "IF a",    // 0
        "  if b",  // 1
        "  ELSE",  // 2
        "  ENDIF", // 3
        "ELSE",    // 4
        "IF c",    // 5 (never closed)
        "ENDIF",   // 6
        "endif",   // 7
    };
    // Starting at the outer IF (0), the nested IF at 1 together with its ELSE (2) and ENDIF (3) is
    // skipped, so the outer ELSE at 4 is returned.
    EXPECT_EQ(SkipToElseOrEndif(lines, 0), 4);
    EXPECT_EQ(SkipToElseOrEndif(lines, 1), 2);
    EXPECT_EQ(SkipToEndif(lines, 2), 3);
    // From the ELSE at 4, the IF at 5 takes the ENDIF at 6 as its own, so the first unmatched
    // ENDIF is 7.
    EXPECT_EQ(SkipToEndif(lines, 4), 7);
    EXPECT_EQ(SkipToEndif(lines, 5), 6);
    EXPECT_EQ(SkipToEndif(lines, 7), 8); // no ENDIF: the line count
    EXPECT_EQ(SkipToElseOrEndif(lines, 7), 8);
}

// Label lookup for GOTO ignores case and trailing spaces (":skip  "). A missing label logs an
// error line and the run goes on with the next line instead of ending by error.
TEST(ControlFlow, GotoAndMissingLabel)
{
    EngineHarness h;
    auto run =
        h.Run(Crlf({"GOTO Skip", "LOG out:not here", ":skip  ", "LOG out:here", "GOTO nowhere", "LOG out:after"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"here", "after"}));
    EXPECT_TRUE(HasLine(run, "   ---> Error: GOTO Label \"nowhere\" not found."));
}

// In all four outer/inner combinations, the inner IF is never reached when the outer condition is
// false. Only outer-else and end are logged then.
TEST(ControlFlow, NestedIfElse)
{
    struct Case
    {
        const char *outer;
        const char *inner;
        std::vector<std::string> expected;
    } cases[] = {
        {"1 = 1", "1 = 1", {"outer", "inner", "end"}},
        {"1 = 1", "1 = 2", {"outer", "inner-else", "end"}},
        {"1 = 2", "1 = 1", {"outer-else", "end"}},
        {"1 = 2", "1 = 2", {"outer-else", "end"}},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        auto run =
            h.Run(Crlf({("IF " + std::string(c.outer)).c_str(), "LOG out:outer",
                        ("  IF " + std::string(c.inner)).c_str(), "  LOG out:inner", "  ELSE", "  LOG out:inner-else",
                        "  ENDIF", "ELSE", "LOG out:outer-else", "ENDIF", "LOG out:end"}));
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_EQ(Outputs(run), c.expected) << c.outer << " / " << c.inner;
    }
}

// --- conditions ---

TEST(Conditions, WordsOperatorsAndOperands)
{
    // This harness serves only to provide a temporary folder for the test files. Each case below
    // builds its own harness, so success and variables never carry over from one case to the next.
    EngineHarness probe;
    const char *days[] = {"ismonday", "istuesday", "iswednesday", "isthursday", "isfriday", "issaturday", "issunday"};
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday). days[today - 1] therefore names today and
    // days[today % 7] names tomorrow. For example, on a Sunday today is 7, giving "issunday" as
    // true and days[0] "ismonday" as false.
    const int today = QDate::currentDate().dayOfWeek();
    const std::string dir = probe.dir.path().toStdString();
    // The ")" in the file name tests a quoted operand inside local-exists(...). small.txt holds
    // three bytes for the local-filesize case.
    WriteFile(dir + "/a)b.txt", "12345");
    WriteFile(dir + "/small.txt", "abc");

    struct Case
    {
        // The setup lines run before the IF. An unknown command such as FROBNICATE is the way the
        // cases leave success false.
        std::string setup; // lines run before the IF
        std::string condition;
        bool expected;
    } cases[] = {
        {"", "success", true},
        {"", "not success", false},
        {"FROBNICATE", "success", false},
        {"FROBNICATE", "NOT success", true},
        {"FROBNICATE", "success = false", true}, // the operator counts
        {"", "success = false", false},
        {"", "success != true", false},
        {"FROBNICATE", "success != true", true},
        {"", "success = true then", true},
        {"", "connected", false},
        {"", "not connected", true},
        {"", "dialconnected", true},
        {"", "ntbased", false},
        {"", "winxp", false},
        {"", std::string(days[today - 1]), true},
        {"", std::string(days[today % 7]), false},
        {"", "remote-exists(/x)", false},
        {"", "ABC = abc", false}, // letter case counts
        {"", "abc = abc", true},
        {"", "abc != abd", true},
        {"", "abc < abd", true},
        {"", "b >= a", true},
        {"", "10 > 9", true}, // numbers, not texts
        {"", "10 <= 9", false},
        {"", "-3 < 2", true},
        {"", "\"x y\" = x y", true},
        {"", "abc", false}, // no operator: true only for an empty text
        {"LOGICALVARIABLE flag\r\nLET flag = true", "flag", true},
        {"LOGICALVARIABLE flag\r\nLET flag = true", "not flag", false},
        {"LOGICALVARIABLE flag", "flag = false", true},
        {"LOGICALVARIABLE flag", "flag != false", false},
        {"LET word = hello", "word = hello", true},
        {"LET n = 7", "n > 6", true},
        {"LET n = 7", "%%n%% = 7", true},
        {"", "local-exists(\"" + dir + "/a)b.txt\")", true},
        {"", "local-exists(" + dir + "/nothing.txt)", false},
        {"", "not local-exists(" + dir + "/nothing.txt)", true},
        {"", "local-direxists(" + dir + ")", true},
        {"", "local-filesize(" + dir + "/small.txt) = 3", true},
        {"", "local-filesize(" + dir + "/nothing.txt) = -1", true},
    };
    // Each case gets a fresh harness so that success, variables and logs from earlier cases do not
    // affect it.
    for (const auto &c : cases) {
        EngineHarness h;
        // CRLF is appended only to a non-empty setup, so a case without setup starts directly with
        // the IF line.
        std::string script = c.setup.empty() ? "" : c.setup + "\r\n";
        script += Crlf({("IF " + c.condition).c_str(), "LOG out:yes", "ELSE", "LOG out:no", "ENDIF"});
        auto run = h.Run(script);
        EXPECT_FALSE(run.ended_by_error) << c.condition << ": " << run.error;
        EXPECT_EQ(Outputs(run), std::vector<std::string>{c.expected ? "yes" : "no"})
            << c.setup << " | IF " << c.condition;
    }
}

// Each probe is a function object the engine calls in place of a live FTP session or network
// lookup. This lets the conditions be checked without a server. With these probes ipavailable
// comes out false, so output 5 never appears.
TEST(Conditions, ProbesFilledByOtherFamilies)
{
    EngineHarness h;
    std::string asked;
    h.engine.FtpSession.Connected = [](TScriptKestrun &) { return true; };
    h.engine.ConditionProbes.RemoteFileExists = [&asked](TScriptKestrun &, const std::string &p) {
        asked = p;
        return p == "/pub/a b.txt";
    };
    h.engine.ConditionProbes.RemoteFileSize = [](TScriptKestrun &, const std::string &) {
        // 5 GiB is 5368709120, which is more than 4294967296. The comparison only holds if the
        // size is kept beyond 32 bits.
        return int64_t(5) * 1024 * 1024 * 1024;
    };
    h.engine.ConditionProbes.ResolveHostAddr = [](const std::string &host, std::string &address) {
        address = "192.0.2.7";
        return host == "ftp.example.com";
    };
    h.engine.ConditionProbes.HostNameOfIP = [](const std::string &ip) {
        return ip == "192.0.2.7" ? std::string("ftp.example.com") : std::string();
    };
    // HOST is set by LET before hostavailable and ipavailable, and the resolver probe accepts only
    // that host name.
    auto run =
        h.Run(Crlf({"IF connected", "LOG out:1", "ENDIF", "IF remote-exists(\"/pub/a b.txt\")", "LOG out:2", "ENDIF",
                    "IF remote-filesize(big.iso) > 4294967296", "LOG out:3", "ENDIF", "LET HOST = ftp.example.com",
                    "IF hostavailable", "LOG out:4", "ENDIF", "IF ipavailable", "LOG out:5", "ENDIF"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(asked, "/pub/a b.txt");
    EXPECT_EQ(h.engine.GetVariable("SYSLastIP"), "ftp.example.com"); // ipavailable copies HOST
}

// The fraction makes the comparison raise error (1). The run does not end, and the line after the
// IF still runs, so both yes and on are logged.
TEST(Conditions, NumberComparisonWithAFractionRaises)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"NODIALOGS", "IF 2.5 > 1", "LOG out:yes", "ENDIF", "LOG out:on"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(CountContaining(run, "   ---> Error: (1) "), 1u);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"yes", "on"}));
}

// QuotedText takes the text between quotes, or the text up to the first ")" when unquoted.
// IsMaskText holds for the empty text and for text made only of asterisks.
TEST(Conditions, QuotedTextAndMasks)
{
    EXPECT_EQ(QuotedText("\"a)b\") = 1"), "a)b");
    EXPECT_EQ(QuotedText("plain) = 1"), "plain");
    EXPECT_EQ(QuotedText("plain"), "plain");
    EXPECT_TRUE(IsMaskText(""));
    EXPECT_TRUE(IsMaskText("****"));
    EXPECT_FALSE(IsMaskText("**a"));
}

// --- FOR loops ---

TEST(ForLoops, RangesStepsAndBreak)
{
    // Each case runs as a whole script, and the expected outputs include the counter's value after
    // the loop. In the first case that value is 4, one past the end.
    struct Case
    {
        const char *name;
        std::string script;
        std::vector<std::string> expected;
    } cases[] = {
        {"one to three",
         Crlf({"FOR i = 1 to 3", "LOG out:%%i%%", "NEXT i", "LOG \"out:after %%i%%\""}),
         {"1", "2", "3", "after 4"}},
        {"end below start runs no body",
         Crlf({"FOR i = 5 to 1", "LOG out:body", "NEXT i", "LOG out:after"}),
         {"after"}},
        {"equal ends run once", Crlf({"FOR i = 2 to 2", "LOG out:%%i%%", "NEXT i"}), {"2"}},
        {"nested loops",
         Crlf({"FOR i = 1 to 2", "FOR j = 1 to 2", "LOG out:%%i%%%%j%%", "NEXT j", "NEXT i"}),
         {"11", "12", "21", "22"}},
        {"break in any letter case",
         Crlf({"FOR k = 1 to 5", "IF %%k%% = 3", "BREAK K", "ENDIF", "LOG out:%%k%%", "NEXT k", "LOG out:done"}),
         {"1", "2", "done"}},
        {"GOTO out of a loop and back does not fill the table",
         Crlf({"NUMVARIABLE n", ":again", "FOR i = 1 to 3", "GOTO out", "NEXT i", ":out", "LET n = n+1",
               "IF %%n%% < 150", "GOTO again", "ENDIF", "LOG out:%%n%%"}),
         {"150"}},
    };
    // Each case gets a fresh harness, so loop tables and variables start empty.
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(c.script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(Outputs(run), c.expected) << c.name;
        // No line may contain "Error". In the GOTO case this shows that leaving a loop 150 times
        // without its NEXT never reaches the 100-loop limit.
        EXPECT_EQ(CountContaining(run, "Error"), 0u) << c.name;
    }
}

TEST(ForLoops, FaultsAreErrorLines)
{
    // NEXT without a loop: an error line, never a jump to the first line.
    EngineHarness h;
    // NEXT with no active loop logs an error and continues with the next line, so both start and
    // end are logged.
    auto run = h.Run(Crlf({"LOG out:start", "NEXT i", "LOG out:end"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"start", "end"}));
    EXPECT_TRUE(HasLine(run, "   ---> Error: NEXT without an active FOR loop: i"));

    // A malformed FOR line.
    EngineHarness h2;
    // A FOR whose start value is not a number still logs its start line, followed by the error
    // line.
    auto run2 = h2.Run(Crlf({"FOR i = a to 3", "LOG out:x"}));
    EXPECT_TRUE(HasLine(run2, "   ---> Error: FOR Loop problem !"));
    EXPECT_TRUE(HasLine(run2, "For loop statement starts: for i = a to 3"));

    // A 101st loop active at once: an error line, the 100 others intact.
    std::string script;
    for (int i = 1; i <= 101; ++i)
        script += "FOR v" + std::to_string(i) + " = 1 to 1\r\n";
    script += "LOG out:inner\r\n";
    for (int i = 101; i >= 1; --i)
        script += "NEXT v" + std::to_string(i) + "\r\n";
    script += "LOG out:done\r\n";
    EngineHarness h3;
    auto run3 = h3.Run(script);
    EXPECT_FALSE(run3.ended_by_error) << run3.error;
    EXPECT_EQ(CountContaining(run3, "More than 100 loops are active."), 1u);
    EXPECT_EQ(CountContaining(run3, "NEXT without an active FOR loop: v101"), 1u);
    EXPECT_EQ(CountContaining(run3, "For Loop ends: v"), 100u);
    EXPECT_EQ(Outputs(run3), (std::vector<std::string>{"inner", "done"}));
}

// --- GOSUB ---

TEST(Gosub, SnapshotsAndReturns)
{
    // Changes to existing variables survive RETURN (keep ends as "innermost"). Variables created
    // inside a subroutine, including the nested one, are gone after it.
    EngineHarness h;
    auto run = h.Run(
        Crlf({"LET keep = before", "GOSUB sub", "LOG out:%%keep%%", "IF %%created%% = ", "LOG \"out:created is gone\"",
              "ENDIF", "ENDSCRIPT", ":sub", "LET created = inside", "LET keep = changed", "GOSUB inner", "RETURN",
              ":inner", "LET keep = innermost", "LET deeper = x", "RETURN"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"innermost", "created is gone"}));
    EXPECT_FALSE(Variables().FindVariable("deeper"));
    EXPECT_TRUE(HasLine(run, "   ---> RETURN: Returning back to line 1"));
    EXPECT_TRUE(HasLine(run, "   ---> RETURN: Returning back to line 10"));
    EXPECT_TRUE(HasLine(run, "   ---> Ending Script."));
    EXPECT_EQ(GosubStack(h.engine).GetCount(), 0);
}

TEST(Gosub, NumbersFollowTheStore)
{
    // The numeric mirror follows the store through a GOSUB. AA keeps the value 5 set inside, and
    // BB, created inside, is removed along with its variable.
    EngineHarness h;
    auto run = h.Run(Crlf({"NUMVARIABLE aa", "LET aa = 1", "GOSUB sub", "LOG out:%%aa%%", "ENDSCRIPT", ":sub",
                           "LET aa = 5", "NUMVARIABLE bb", "LET bb = 2", "RETURN"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"5"}));
    EXPECT_DOUBLE_EQ(h.engine.NumericMirror().GetVariable("AA"), 5.0);
    EXPECT_FALSE(h.engine.NumericMirror().HasVariable("BB")); // created inside: gone with the variable
}

TEST(Gosub, Errors)
{
    // RETURN with an empty stack logs an error and the run continues. GOSUB to a missing label
    // still pushes its entry before the label lookup fails, and that entry is not removed, so the
    // count is 1.
    EngineHarness h;
    auto run = h.Run(Crlf({"RETURN", "GOSUB missing", "LOG out:on"}));
    EXPECT_TRUE(HasLine(run, "   ---> Error: Return without preceeding \"GoSub\""));
    EXPECT_TRUE(HasLine(run, "   ---> Error: GOTO Label \"missing\" not found."));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"on"}));
    EXPECT_EQ(GosubStack(h.engine).GetCount(), 1); // the pushed item stays

    // A GOSUB that never returns ends the whole run at the limit instead of
    // eating memory, with or without error dialogs, also inside a function.
    for (const char *first : {"LOG out:start", "NODIALOGS"}) {
        for (const char *entry : {"GOSUB again", "LET r = runaway"}) {
            EngineHarness h2;
            auto run2 = h2.Run(Crlf({first, entry, "LOG out:after", "ENDSCRIPT", "FUNCTION runaway", "GOSUB again",
                                     "ENDFUNC", ":again", "GOSUB again", "LOG out:never"}));
            EXPECT_TRUE(run2.ended_by_error) << first << entry;
            EXPECT_EQ(run2.error, "GOSUB nested deeper than 1000 levels, the run ends.");
            EXPECT_EQ(GosubStack(h2.engine).GetCount(), 0);
            EXPECT_EQ(CountContaining(run2, "out:after"), 0u) << first << entry;
            EXPECT_EQ(CountContaining(run2, "out:never"), 0u);
        }
    }
}

// --- user functions ---

TEST(Functions, ResultsSnapshotsAndRecursion)
{
    // After a call, existing variables take back their old values (existing is "caller" again),
    // while a variable the function created stays ("new"). In fact the restored n is what makes t
    // = sub*(n+1) correct. For n=3, the inner call gives 2, n is back at 2, and t = 2*3 = 6. From
    // there 24*5 gives 120.
    EngineHarness h;
    auto run = h.Run(Crlf({"LET existing = caller",
                           "LET r = setter",
                           "LOG \"out:%%r%% %%existing%% %%made%%\"",
                           "NUMVARIABLE n, t, sub",
                           "LET n = 5",
                           "LET t = fact",
                           "LOG out:%%t%%",
                           "ENDSCRIPT",
                           "FUNCTION setter",
                           "LET existing = function",
                           "LET made = new",
                           "LET funcresult = result",
                           "ENDFUNC",
                           "FUNCTION fact",
                           "IF %%n%% <= 1",
                           "LET funcresult = 1",
                           "ELSE",
                           "LET n = n-1",
                           "LET sub = fact",
                           "LET t = sub*(n+1)",
                           "LET funcresult = %%t%%",
                           "ENDIF",
                           "ENDFUNC"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"result caller new", "120"}));
}

// The function runs its own loop on i up to 10, but the caller's i is restored after each call, so
// the caller's loop still logs 1, 2 and 3.
TEST(Functions, OwnLoopCounterLeavesTheCallersIntact)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"FOR i = 1 to 3", "LET r = inner", "LOG out:%%i%%", "NEXT i", "ENDSCRIPT", "FUNCTION inner",
                           "FOR i = 1 to 10", "NEXT i", "LET funcresult = 1", "ENDFUNC"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "2", "3"}));
}

// What a function sees and leaves behind, with calls inside calls, a
// function's own loop counter, a type it changes, and a RETURN inside a
// function that ends the caller's GOSUB (the subroutine's variable is gone
// during the call and back with its value after it). The outputs are what
// the runner gave when every call copied the whole store.
TEST(Functions, ScopeOfNestedCallsAndChangedTypes)
{
    // Sample traces from the expected outputs follow. "a 10 before new 99": changer's changes to x
    // and word are undone, while made and the result remain. "f 1 6": counter's loop leaves i at 6
    // for its result, and the caller's i returns. "g before": typer's NUMVARIABLE word is undone
    // too.
    EngineHarness h;
    auto run = h.Run(Crlf({
        "NUMVARIABLE x",
        "LET x = 10",
        "LET word = before",
        "LET r = changer",
        "LOG \"out:a %%x%% %%word%% %%made%% %%r%%\"",
        "LET x = x+1",
        "LOG \"out:b %%x%%\"",
        "LET r = outer",
        "LOG \"out:c %%x%% %%word%% %%innermade%% %%outermade%% %%r%%\"",
        "GOSUB sub",
        "LOG \"out:e [%%gosubmade%%] %%x%%\"",
        "FOR i = 1 to 2",
        "LET r = counter",
        "LOG \"out:f %%i%% %%r%%\"",
        "NEXT i",
        "LET r = typer",
        "LOG \"out:g %%word%%\"",
        "IF word = before",
        "LOG \"out:h same\"",
        "ENDIF",
        "ENDSCRIPT",
        ":sub",
        "LET gosubmade = g",
        "LET r = popper",
        "LOG \"out:d [%%gosubmade%%] %%r%%\"",
        "RETURN",
        "FUNCTION changer",
        "LET x = 99",
        "LET word = after",
        "LET made = new",
        "LET funcresult = %%x%%",
        "ENDFUNC",
        "FUNCTION outer",
        "LET outermade = o1",
        "LET word = outside",
        "LET sub = inner",
        "LET funcresult = %%word%%-%%sub%%-%%x%%-%%outermade%%",
        "ENDFUNC",
        "FUNCTION inner",
        "LET x = 5",
        "LET outermade = changedbyinner",
        "LET innermade = i1",
        "LET word = inside",
        "LET funcresult = %%x%%",
        "ENDFUNC",
        "FUNCTION counter",
        "FOR i = 1 to 5",
        "NEXT i",
        "LET funcresult = %%i%%",
        "ENDFUNC",
        "FUNCTION typer",
        "NUMVARIABLE word",
        "LET word = 3",
        "LET funcresult = 1",
        "ENDFUNC",
        "FUNCTION popper",
        "LET gosubmade = changed",
        "RETURN",
    }));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run),
              (std::vector<std::string>{"a 10 before new 99", "b 11", "c 11 before i1 o1 outside-5-11-o1", "e  11",
                                        "f 1 6", "f 2 6", "g before", "h same", "d g "}));
    // popper's RETURN logs the missing-GoSub error line, and the call depth returns to 0 after
    // every call.
    EXPECT_TRUE(HasLine(run, "   ---> Error: Return without preceeding \"GoSub\""));
    EXPECT_EQ(h.engine.FunctionCallDepth(), 0);
}

// A function name works as a condition operand. yes gives a logical true, and seven gives 7, which
// compares as a number against 6.
TEST(Functions, ConditionOperandAndRunaway)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"IF yes", "LOG out:logical", "ENDIF", "IF seven > 6", "LOG out:number", "ENDIF", "ENDSCRIPT",
                           "FUNCTION yes", "LOGICALVARIABLE ok", "LET ok = true", "LET funcresult = ok", "ENDFUNC",
                           "FUNCTION seven", "LET funcresult = 7", "ENDFUNC"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"logical", "number"}));

    // Endless recursion ends with an error, not with a stack overflow.
    EngineHarness h2;
    auto run2 =
        h2.Run(Crlf({"LET x = forever", "LOG out:not reached", "FUNCTION forever", "LET y = forever", "ENDFUNC"}));
    // The runaway recursion ends the run with a "nested too deeply" error. The nesting counter and
    // the call depth both go back to 0 as the calls unwind.
    EXPECT_TRUE(run2.ended_by_error);
    EXPECT_NE(run2.error.find("nested too deeply"), std::string::npos) << run2.error;
    EXPECT_EQ(ControlFlow(h2.engine).NestedRuns, 0);
    EXPECT_EQ(h2.engine.FunctionCallDepth(), 0);
}

// The same harness runs two scripts that each define f. The second run calls its own f, and the
// index holds one entry, so it is built from that run's lines rather than added to.
TEST(Functions, IndexIsRebuiltForEveryRun)
{
    EngineHarness h;
    h.Run(Crlf({"LOG x", "FUNCTION f", "LET funcresult = first", "ENDFUNC"}));
    auto run =
        h.Run(Crlf({"LET r = f", "LOG out:%%r%%", "ENDSCRIPT", "FUNCTION f", "LET funcresult = second", "ENDFUNC"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"second"}));
    EXPECT_EQ(FunctionIndex(h.engine).GetCount(), 1);
}

// --- ONCLOSEGOSUB and label runs ---

TEST(LabelRuns, OnCloseGosubRunsOnceAtTheEnd)
{
    // The ONCLOSEGOSUB label runs after ENDSCRIPT and ends at its RETURN, so the line after RETURN
    // never logs. The stored label is cleared afterwards.
    EngineHarness h;
    auto run = h.Run(Crlf({"ONCLOSEGOSUB closing", "LOG out:main", "ENDSCRIPT", ":closing", "LOG out:closing", "RETURN",
                           "LOG out:not after return"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"main", "closing"}));
    EXPECT_TRUE(h.engine.OnCloseLabel().empty());

    // RunFromLabel with an unknown name runs nothing. "THERE" matches ":there" regardless of case
    // and runs from there, and FScriptLines is left unchanged.
    h.engine.FScriptLines = {"LOG a", ":there", "LOG out:label"};
    const auto before = h.engine.FScriptLines;
    h.engine.RunFromLabel("nowhere");
    h.engine.RunFromLabel("THERE");
    EXPECT_EQ(h.engine.FScriptLines, before);
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "out:label");
}

// --- includes ---

TEST(Includes, NestedMissingAndCyclic)
{
    // Include names resolve against CurrentLocalDir. self.inc includes itself, and ping.inc and
    // pong.inc include each other, to exercise the refusal of an include that is already on the
    // current chain.
    EngineHarness h;
    const std::string dir = h.dir.path().toStdString();
    WriteFile(dir + "/b.inc", Crlf({"LOG out:b", ":fromb"}));
    WriteFile(dir + "/c.inc", Crlf({"#INCLUDE b.inc", "LOG out:c"}));
    WriteFile(dir + "/self.inc", Crlf({"LOG out:self", "#INCLUDE self.inc"}));
    WriteFile(dir + "/ping.inc", Crlf({"LOG out:ping", "#INCLUDE pong.inc"}));
    WriteFile(dir + "/pong.inc", Crlf({"LOG out:pong", "#INCLUDE ping.inc"}));

    h.engine.SetVariable("CurrentLocalDir", TValue(dir), vtText);
    std::vector<std::string> lines = {"#INCLUDE c.inc", "#INCLUDE \"missing.inc\"", "GOTO fromb"};
    ExpandIncludes(h.engine, lines);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"; Included file c.inc...", "; Included file b.inc...", "LOG out:b", ":fromb",
                                        "LOG out:c", "Message \"File missing.inc not found!!\"",
                                        "; !! Included file missing.inc not found !!", "GOTO fromb"}));
    // The debugger's page line of every line: 0 for included ones.
    EXPECT_EQ(h.engine.FLineOrigin, (std::vector<int>{1, 0, 0, 0, 0, 2, 2, 3}));

    std::vector<std::string> cyclic = {"#INCLUDE self.inc", "#INCLUDE ping.inc"};
    ExpandIncludes(h.engine, cyclic);
    EXPECT_EQ(
        cyclic,
        (std::vector<std::string>{"; Included file self.inc...", "LOG out:self",
                                  "; !! Included file self.inc not included: it includes itself !!",
                                  "; Included file ping.inc...", "LOG out:ping", "; Included file pong.inc...",
                                  "LOG out:pong", "; !! Included file ping.inc not included: it includes itself !!"}));
}

// d0.inc to d39.inc form a chain of 40 files. Only the first kMaxIncludeDepth files contribute
// their LOG line (d0 to d31), and the refusal line names d32.
TEST(Includes, DepthLimitAndRunTimeIncludes)
{
    EngineHarness h;
    const std::string dir = h.dir.path().toStdString();
    h.engine.SetVariable("CurrentLocalDir", TValue(dir), vtText);
    for (int i = 0; i < 40; ++i)
        WriteFile(dir + "/d" + std::to_string(i) + ".inc",
                  "LOG out:" + std::to_string(i) + "\r\n#INCLUDE d" + std::to_string(i + 1) + ".inc\r\n");
    std::vector<std::string> lines = {"#INCLUDE d0.inc"};
    ExpandIncludes(h.engine, lines);
    int logged = 0;
    for (const auto &l : lines)
        logged += l.rfind("LOG out:", 0) == 0;
    EXPECT_EQ(logged, kMaxIncludeDepth);
    EXPECT_EQ(lines.back(), "; !! Included file d32.inc not included: nested deeper than 32 levels !!");

    // An include whose name is known only at run time, with a label and a
    // function inside: the lookups follow the grown lines.
    WriteFile(
        dir + "/late.inc",
        Crlf({"LOG out:late", "GOTO latelabel", "LOG out:skipped", ":latelabel", "LET r = latefunc",
              "LOG \"out:%%r%%\"", "ENDSCRIPT", "FUNCTION latefunc", "LET funcresult = \"from late\"", "ENDFUNC"}));
    // The include's name comes from a variable, so it can only grow the lines at run time. GOTO
    // and the function call inside late.inc must find targets that exist only after that growth.
    // The ENDSCRIPT in the included lines keeps "out:never" from running.
    EngineHarness h2;
    auto run = runPrepared(
        h2,
        Crlf({("LET CurrentLocalDir = " + dir).c_str(), "LET name = late.inc", "#INCLUDE %%name%%", "LOG out:never"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"late", "from late"}));

    // A missing run-time include runs its message line next.
    EngineHarness h3;
    // The missing run-time include inserts its Message line, which is logged as the next line run.
    // The line after the include still logs "after".
    auto run3 = runPrepared(h3, Crlf({"LET name = gone.inc", "#INCLUDE %%name%%", "LOG out:after"}));
    EXPECT_TRUE(HasLine(run3, " Message \"File gone.inc not found!!\""));
    EXPECT_EQ(Outputs(run3), (std::vector<std::string>{"after"}));
}

// A run-time include inside a function grows only that call's lines: every
// call finds its include line again and runs the included lines, and the
// caller's own include after the calls still runs once.
TEST(Includes, RunTimeIncludeInsideAFunctionRunsInEveryCall)
{
    // Each call's include logs the loop's i at that moment. The caller's own include after the
    // loop sees i = 4 and logs "inc 4" exactly once.
    EngineHarness h;
    const std::string dir = h.dir.path().toStdString();
    WriteFile(dir + "/part.inc", Crlf({"LOG \"out:inc %%i%%\"", "LET funcresult = from-include"}));
    auto run = runPrepared(h,
                           Crlf({"LET f = " + dir + "/part.inc", "FOR i = 1 to 3", "LET r = withinclude",
                                 "LOG \"out:call %%i%% %%r%%\"", "NEXT i", "#INCLUDE %%f%%", "LOG out:after",
                                 "ENDSCRIPT", "FUNCTION withinclude", "LOG out:body", "#INCLUDE %%f%%", "ENDFUNC"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run),
              (std::vector<std::string>{"body", "inc 1", "call 1 from-include", "body", "inc 2", "call 2 from-include",
                                        "body", "inc 3", "call 3 from-include", "inc 4", "after"}));
}

// --- protected password values ---

TEST(ProtectedValues, OnlyPasswordLinesAreRestored)
{
    const std::string key = kDefaultProtectKey;
    const std::string hex = EncryptStringHex("s3cret", key);
    const std::string mark = "\xFF";
    std::vector<std::string> lines = {
        "Password=\"" + mark + hex + mark + "\"",
        "DialLoginPassword=\"" + mark + EncryptStringHex("dial", key) + mark + "\"",
        "LOG data" + mark + hex + mark + "stays",
        "Password=\"" + mark + "typed by hand" + mark + "\"",
        "Password=\"" + mark + "single",
        "PROXYPASSWORD=\"" + mark + hex + mark + "\"",
    };
    auto expected = lines;
    expected[0] = "Password=\"s3cret\"";
    expected[1] = "DialLoginPassword=\"dial\"";
    expected[3] = "Password=\"typed by hand\"";
    UnprotectLines(lines, 0, key);
    EXPECT_EQ(lines, expected);

    // The second argument is the first index to process. Starting at 1 leaves from[0] untouched
    // and restores only from[1].
    std::vector<std::string> from = {"Password=\"" + mark + hex + mark + "\"",
                                     "Password=\"" + mark + hex + mark + "\""};
    UnprotectLines(from, 1, key);
    EXPECT_NE(from[0], "Password=\"s3cret\"");
    EXPECT_EQ(from[1], "Password=\"s3cret\"");
}

TEST(ProtectedValues, KeyComesFromTheConfigurationFolder)
{
    QTemporaryDir config;
    // The variable is saved and restored at the end so that later tests see the same environment.
    // The EXPECTs do not abort the test, so the restore always runs. With no kestrun.ini the
    // default key is used. Once the file sets [Security] ProtectKey, that key is used, including
    // by UnprotectLines called without a key.
    const char *saved = std::getenv("KESTRUN_CONFIG_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("KESTRUN_CONFIG_DIR", config.path().toStdString().c_str(), 1);
    EXPECT_EQ(ProtectKey(), kDefaultProtectKey);
    WriteFile(config.path().toStdString() + "/kestrun.ini", "[Security]\r\nProtectKey=other key\r\n");
    EXPECT_EQ(ProtectKey(), "other key");
    std::vector<std::string> lines = {"Password=\"\xFF" + EncryptStringHex("pw", "other key") + "\xFF\""};
    UnprotectLines(lines, 0);
    EXPECT_EQ(lines[0], "Password=\"pw\"");
    if (saved)
        setenv("KESTRUN_CONFIG_DIR", savedValue.c_str(), 1);
    else
        unsetenv("KESTRUN_CONFIG_DIR");
}

// When NestedRuns is already at kMaxNestedRuns, RunFromLabel logs an error line and runs nothing.
// Resetting the counter to 0 lets the next call run the label.
TEST(LabelRuns, NestingLimitIsAnErrorLine)
{
    EngineHarness h;
    h.engine.FScriptLines = {":there", "LOG out:label"};
    ControlFlow(h.engine).NestedRuns = kMaxNestedRuns;
    h.engine.RunFromLabel("there");
    EXPECT_EQ(h.engine.LogList().back(),
              std::string(kLogMargin) + "   ---> Error: Label \"there\" not run: more than 256 nested runs.");
    ControlFlow(h.engine).NestedRuns = 0;
    h.engine.RunFromLabel("there");
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "out:label");
}

// Both ENDSCRIPT and ENDFUNC at the top level end the run before "out:b" is logged.
TEST(ControlFlow, EndScriptAndEndFuncEndTheRun)
{
    for (const char *end : {"ENDSCRIPT", "ENDFUNC"}) {
        EngineHarness h;
        auto run = h.Run(Crlf({"LOG out:a", end, "LOG out:b"}));
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"a"})) << end;
    }
}
