// Edge cases of control flow that scripts meet in practice: how bare
// variables compare, BREAK's log lines, ENDSCRIPT and RETURN inside a
// function, where #INCLUDE looks for its file, and GOSUB snapshots of
// variables that vanish inside the subroutine.

#include "engine/control_flow.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fstream>

using namespace kestrun;
using kestrun::testing::EngineHarness;
using kestrun::testing::ScriptRun;
using namespace kestrun::testing;

namespace { } // namespace

// A bare variable compares by the kind of its stored value; written as a
// reference it is expanded first and compares as what its text reads as.
TEST(ConditionOperands, BareVariablesCompareByTheirStoredValue)
{
    struct Case
    {
        const char *name;
        std::string setup;
        std::string condition;
        const char *expected; // "yes", "no" or "error"
    } cases[] = {
        {"a new LET target holds text", "LET n = 9", "n > 10", "yes"},
        {"a numeric variable given a number by LET", "NUMVARIABLE n\r\nLET n = 9", "n > 10", "no"},
        {"a fraction raises", "NUMVARIABLE f\r\nLET f = 2.5", "f > 1", "error"},
        {"a counter set by SetNumericVariable is text", "", "counter > 10", "yes"},
        {"its reference compares as number", "", "%%counter%% > 10", "no"},
        {"text variable against a word", "LET w = Apple", "w = apple", "no"},
        {"bytes above 127 sort high", "LET w = \xE9t\xE9", "w > zz", "yes"},
        {"quoted right side", "LET w = a b", "w = \"a b\"", "yes"},
        {"then with capitals", "LET n = 3", "n = 3 THEN", "yes"},
        {"empty right side of a number raises", "NUMVARIABLE n\r\nLET n = 3", "n =", "error"},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        h.engine.SetNumericVariable("counter", 9);
        auto run = h.Run(Crlf(
            {"NODIALOGS", c.setup, "IF " + c.condition, "LOG out:yes", "ELSE", "LOG out:no", "ENDIF", "LOG out:on"}));
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        const std::string expected = c.expected;
        if (expected == "error") {
            EXPECT_EQ(CountContaining(run, "   ---> Error: ("), 1u) << c.name;
            // A raising IF runs its next line, as the line loop goes on.
            EXPECT_EQ(Outputs(run), (std::vector<std::string>{"yes", "on"})) << c.name;
        } else {
            EXPECT_EQ(Outputs(run), (std::vector<std::string>{expected, "on"})) << c.name;
        }
    }
}

TEST(ForLoops, LogTextsOfForNextAndBreak)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"FOR Idx = 1 TO 3", "IF %%idx%% = 2", "BREAK IDX", "ENDIF", "NEXT idx", "LOG out:after"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_TRUE(HasLine(run, "For loop statement starts: for idx = 1 to 3"));
    // The BREAK line is echoed by the line loop and once more by BREAK.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), " BREAK IDX"), 2);
    EXPECT_TRUE(HasLine(run, "Break out of For Loop: IDX"));
    EXPECT_EQ(CountContaining(run, "For Loop ends"), 0u);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"after"}));

    EngineHarness h2;
    auto run2 = h2.Run(Crlf({"FOR i = 1 to 2", "NEXT I"}));
    EXPECT_TRUE(HasLine(run2, "For Loop ends: I"));
    EXPECT_EQ(h2.engine.GetVariable("i"), "3");
}

TEST(ForLoops, BreakWithoutItsNextEndsTheRun)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"FOR i = 1 to 3", "BREAK i", "LOG out:not reached", "NEXT j", "LOG out:nor this"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_TRUE(Outputs(run).empty());
}

TEST(Functions, EndScriptAndReturnEndOnlyTheCall)
{
    struct Case
    {
        const char *name;
        const char *ending;
    } cases[] = {{"ENDSCRIPT", "ENDSCRIPT"}, {"RETURN with an empty stack", "RETURN"}};
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(Crlf({"LET r = f", "LOG \"out:back %%r%%\"", "ENDSCRIPT", "FUNCTION f",
                               "LET funcresult = early", c.ending, "LET funcresult = late", "ENDFUNC"}));
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"back early"})) << c.name;
    }
}

TEST(Functions, FirstOfTwoSameNamesIsCalled)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"LET r = Twice", "LOG out:%%r%%", "ENDSCRIPT", "function twice", "LET funcresult = one",
                           "ENDFUNC", "FUNCTION TWICE", "LET funcresult = two", "ENDFUNC"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"one"}));
}

TEST(Functions, UnassignedResultIsEmpty)
{
    EngineHarness h;
    auto run = h.Run(Crlf({"LET r = before", "LET r = nothing", "LOG \"out:<%%r%%>\"", "ENDSCRIPT", "FUNCTION nothing",
                           "LET other = 1", "ENDFUNC"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"<>"}));
}

TEST(Gosub, VariableDeletedInsideComesBackWithItsOldValue)
{
    EngineHarness h;
    h.engine.SetVariable("kept", TValue(std::string("old")), vtText);
    h.engine.SetVariable("gone", TValue(std::string("was here")), vtText);
    TGosubList stack;
    stack.Push(h.engine, 7);
    h.engine.SetVariable("kept", TValue(std::string("new")), vtText);
    Variables().DeleteVariable("gone");
    h.engine.SetVariable("made", TValue(std::string("inside")), vtText);
    EXPECT_EQ(stack.Pop(h.engine), 7);
    EXPECT_EQ(h.engine.GetVariable("kept"), "new");
    EXPECT_EQ(h.engine.GetVariable("gone"), "was here");
    EXPECT_EQ(Variables().FindVariable("made"), nullptr);
    EXPECT_EQ(stack.Pop(h.engine), -1);
}

// Where an #INCLUDE at run start and one reached by the line loop look for
// their file, and in which order.
TEST(Includes, ResolutionOrder)
{
    EngineHarness h;
    const std::string root = h.dir.path().toStdString();
    const std::string program = root + "/bin";
    const std::string local = root + "/local";
    const std::string scriptDir = root + "/scripts";
    for (const auto &d : {program, program + "/Scripts", local, scriptDir})
        QDir().mkpath(QString::fromStdString(d));
    WriteFile(program + "/both.inc", "LOG \"out:program\"\r\n");
    WriteFile(local + "/both.inc", "LOG \"out:local\"\r\n");
    WriteFile(program + "/Scripts/deep.inc", "LOG \"out:program scripts\"\r\n");
    WriteFile(scriptDir + "/beside.inc", "LOG \"out:beside script\"\r\n");
    h.engine.RunParameters = {program + "/vorrix", scriptDir + "/job.ftp"};
    h.engine.SetVariable("CurrentLocalDir", TValue(local), vtText);

    // At run start the current local folder comes before the program's.
    std::vector<std::string> lines = {"#INCLUDE both.inc", "#INCLUDE deep.inc", "#INCLUDE beside.inc",
                                      "#INCLUDE \"" + local + "\\both.inc\""};
    ExpandIncludes(h.engine, lines);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "; Included file both.inc...", "LOG \"out:local\"", "; Included file deep.inc...",
                  "LOG \"out:program scripts\"", "Message \"File beside.inc not found!!\"",
                  "; !! Included file beside.inc not found !!", "; Included file both.inc...", "LOG \"out:local\""}));

    // In the line loop the program's folder comes first, and the script's
    // own folder is the last place looked in.
    struct Case
    {
        const char *name;
        const char *expected;
    } cases[] = {{"both.inc", "program"}, {"deep.inc", "program scripts"}, {"beside.inc", "beside script"}};
    for (const auto &c : cases) {
        EngineHarness run;
        run.engine.RunParameters = {program + "/vorrix", scriptDir + "/job.ftp"};
        auto result =
            run.Run(Crlf({"LET CurrentLocalDir = " + local, std::string("LET name = ") + c.name, "#INCLUDE %%name%%"}));
        EXPECT_FALSE(result.ended_by_error) << c.name << ": " << result.error;
        EXPECT_EQ(Outputs(result), std::vector<std::string>{c.expected}) << c.name;
    }
}
