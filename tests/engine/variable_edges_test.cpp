// Edge cases of the variable operations: argument lists, password echo,
// masking limits, copies by name and the numeric text of float variables.

#include "common/text.h"
#include "engine/arguments.h"
#include "engine/expression_parser.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrun;
using kestrun::testing::CommaFormat;
using kestrun::testing::EngineHarness;
using kestrun::testing::var;

namespace {

bool hasLine(const kestrun::testing::ScriptRun &run, const std::string &line)
{
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

} // namespace

TEST(ArgumentLists, SplitArgumentsUnterminatedQuote)
{
    std::string first = "x", second = "x";
    SplitArguments("\"open ended", first, second);
    EXPECT_EQ(first, "open ended");
    EXPECT_EQ(second, "");
    // Blanks inside quotes are kept exactly; a plain word after them is cut at its blank.
    SplitArguments("\" a \" b c", first, second);
    EXPECT_EQ(first, " a ");
    EXPECT_EQ(second, "b");
}

TEST(PasswordEcho, HidePassCommand)
{
    struct Case
    {
        const char *in, *out;
    } cases[] = {
        {"pass s3cret", "PASS <hidden>"},
        {"PASS s3cret", "PASS <hidden>"},
        {"> pass s3cret", "> PASS <hidden>"},
        {"< Pass s3cret", "< PASS <hidden>"},
        {"passive mode", "passive mode"},
        {"pass", "pass"},
        {" pass x", " pass x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HidePassCommand(c.in), c.out) << c.in;
}

TEST(HiddenValues, MaskIsAtMostSixtySevenStars)
{
    EngineHarness h;
    const std::string longValue(80, 'k');
    Variables().SetVariable("longsecret", TValue(longValue), vtText);
    Variables().SetVariable("short", TValue(std::string("Abc")), vtText);
    h.engine.AddHiddenVariable("LongSecret");
    h.engine.AddHiddenVariable("short");
    EXPECT_EQ(h.engine.MaskHiddenValues("<" + longValue + ">"), "<" + std::string(67, '*') + ">");
    EXPECT_EQ(h.engine.MaskHiddenValues("xabcx ABC"), "x***x ***");
    // Masks follow the value as it is now.
    Variables().SetVariable("short", TValue(std::string("zz")), vtText);
    EXPECT_EQ(h.engine.MaskHiddenValues("abc zz"), "abc **");
}

TEST(LetEdges, BareNameCopiesValueAndKind)
{
    EngineHarness h;
    auto run = h.Run("NUMVARIABLE n\r\nLET n = 3*2\r\nLET copy = n\r\nLOGICALVARIABLE b\r\nLET b = true\r\n"
                     "LET flag = b\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    ASSERT_NE(var("copy"), nullptr);
    EXPECT_EQ(var("copy")->VarType, vtText);
    EXPECT_EQ(var("copy")->Value.Kind(), ValueKind::Double);
    EXPECT_EQ(h.engine.GetVariable("copy"), "6");
    EXPECT_EQ(var("flag")->Value.Kind(), ValueKind::Boolean);
    EXPECT_EQ(h.engine.GetVariable("flag"), "True");
}

TEST(LetEdges, FloatVariableExpandsWithPoint)
{
    for (bool comma : {false, true}) {
        EngineHarness h;
        if (comma)
            SetCurrentFormat(CommaFormat());
        auto run = h.Run("FLOATVARIABLE f\r\nLET f = 2.5\r\nLOG f=%%f%%;\r\n");
        SetCurrentFormat(EngineFormat{});
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_TRUE(hasLine(run, "f=2.5;")) << run.history;
        EXPECT_EQ(var("f")->VarType, vtFloat);
    }
}

// A declared number is summed before any LET has given it a value, like one
// NUMVARIABLE declared; REMOTENUMBER is left to the counters.
TEST(LetEdges, DeclaredFloatsSumFromTheStart)
{
    const struct
    {
        const char *script;
        const char *line;
    } cases[] = {
        {"FLOATVARIABLE total,part\r\nLET part=0\r\nLET total=total+part\r\nLOG \"total=%%total%%\"\r\n", "total=0"},
        {"FLOATVARIABLE k\r\nLET k=k+0.5\r\nLET k=k+0.5\r\nLOG \"k=%%k%%\"\r\n", "k=1"},
        {"FLOATVARIABLE a, b\r\nLET b=2.25\r\nLET a=a+b*2\r\nLOG \"a=%%a%%\"\r\n", "a=4.5"},
        {"NUMVARIABLE n\r\nLET n=n+0.5\r\nLOG \"n=%%n%%\"\r\n", "n=0.5"},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(std::string("LET REMOTENUMBER=7\r\n") + c.script);
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_TRUE(hasLine(run, c.line)) << run.history;
        EXPECT_EQ(run.history.find("parsing error"), std::string::npos) << run.history;
        if (std::string(c.script).starts_with("FLOAT")) {
            EXPECT_EQ(h.engine.GetVariable("REMOTENUMBER"), "7") << c.script;
        }
    }
}

TEST(LetEdges, DateAndTimeTargets)
{
    struct Case
    {
        const char *script;
        const char *variable;
        const char *text;
        double mirror;
    } cases[] = {
        {"TIMEVARIABLE t\r\nLET t = 0.5\r\n", "t", "12:00:00", 0.5},
        {"DATETIMEVARIABLE dt\r\nLET dt = 45000.25\r\n", "dt", "3/15/2023 06:00:00", 45000.25},
        {"DATEVARIABLE d\r\nLET d = 45000\r\n", "d", "3/15/2023", 45000},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(c.script);
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_EQ(h.engine.GetVariable(c.variable), c.text) << c.script;
        EXPECT_EQ(h.engine.NumericMirror().GetVariable(UpperCase(c.variable)), c.mirror) << c.script;
    }
}

TEST(LetEdges, FuncResultOutsideAFunction)
{
    EngineHarness h;
    Variables().SetVariable("kept", TValue(std::string("same")), vtText);
    auto run = h.Run("LET funcresult = kept\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    ASSERT_NE(var("funcresult"), nullptr);
    EXPECT_EQ(var("funcresult")->VarType, vtText);
    EXPECT_EQ(h.engine.GetVariable("funcresult"), "");
    EXPECT_EQ(h.engine.GetVariable("kept"), "same");
}

// A real user function whose LET calls itself: with error dialogs off one
// error line and the run goes on; with them on the run ends with the error.
TEST(LetEdges, UserFunctionThatCallsItselfStops)
{
    const std::string body = "GOTO main\r\nFUNCTION loop\r\nLET x = loop\r\nENDFUNC\r\n:main\r\nLET y = loop\r\n"
                             "LOG done\r\n";
    EngineHarness h;
    auto run = h.Run("NODIALOGS\r\n" + body);
    EXPECT_FALSE(run.ended_by_error) << run.error;
    const auto errors = std::count_if(run.lines.begin(), run.lines.end(), [](const std::string &l) {
        return l.find("Function calls nested too deeply") != std::string::npos;
    });
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(run.lines.back(), "done");
    EXPECT_EQ(h.engine.FunctionCallDepth(), 0);

    EngineHarness h2;
    auto run2 = h2.Run(body);
    EXPECT_TRUE(run2.ended_by_error);
    EXPECT_NE(run2.error.find("Function calls nested too deeply"), std::string::npos) << run2.error;
    EXPECT_FALSE(hasLine(run2, "done"));
}
