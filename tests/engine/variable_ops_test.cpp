/*
 * Checks how the script engine types, stores, masks and refreshes its variables, driving it both
 * through direct engine calls and through whole scripts run by EngineHarness. Most cases build a
 * fresh harness, seed or read the shared Variables() store, and compare kinds, type codes and text
 * against tables of expected values. Script runs return their history lines, which are compared
 * verbatim, so message wording and leading spaces are part of each expectation. A FakeWrapper
 * stands in for the automation layer and records each method call and property access as text.
 */
#include "common/datetime.h"
#include "common/text.h"
#include "common/tick_count.h"
#include "engine/arguments.h"
#include "engine/automation.h"
#include "engine/expression_parser.h"
#include "engine/quoting.h"
#include "engine/run_variables.h"
#include "engine/windowed_dates.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSysInfo>

#include <cmath>

using namespace kestrun;
using kestrun::testing::CommaFormat;
using kestrun::testing::EngineHarness;
using kestrun::testing::var;

namespace {

// The history lines of a run without the start-up noise.
std::vector<std::string> linesOf(const kestrun::testing::ScriptRun &run) { return run.lines; }

} // namespace

// ---------------------------------------------------------------------------
// Value typing

TEST(ValueTyping, GenericRules)
{
    // Each row gives the raw text, whether the comma format is active, the autoType flag, and the
    // kind and text TypedValue is expected to give back with no target variable.
    struct Case
    {
        const char *text;
        bool comma; // engine format with "," as decimal separator
        // With autoType false, only digits stay text: "NuLL" still reads as Null and "false" as
        // Boolean, while "123" is kept as Text.
        bool autoType;
        ValueKind kind;
        std::string asText;
    } cases[] = {
        {"null", false, true, ValueKind::Null, ""},
        {"NuLL", false, false, ValueKind::Null, ""},
        {"TRUE", false, true, ValueKind::Boolean, "True"},
        {"false", false, false, ValueKind::Boolean, "False"},
        {"123", false, true, ValueKind::Integer, "123"},
        {"-42", false, true, ValueKind::Integer, "-42"},
        {"007", false, true, ValueKind::Integer, "7"},
        {"2147483648", false, true, ValueKind::Double, "2147483648"},
        {"2.5", false, true, ValueKind::Double, "2.5"},
        {"2,5", true, true, ValueKind::Double, "2,5"},
        {"2,5", false, true, ValueKind::Text, "2,5"},
        {"12/13/2024", false, true, ValueKind::DateTime, "12/13/2024"},
        {"13:45:10", false, true, ValueKind::DateTime, "12/30/1899 13:45:10"},
        {"12/13/2024 13:45:10", false, true, ValueKind::DateTime, "12/13/2024 13:45:10"},
        {"13.12.2024", true, true, ValueKind::DateTime, "13.12.2024"},
        {"hello world", false, true, ValueKind::Text, "hello world"},
        {"", false, true, ValueKind::Text, ""},
        {"123", false, false, ValueKind::Text, "123"},
    };
    // Table rows show the edges: "007" loses its zeros as Integer 7, "2147483648" is one past the
    // 32-bit range so it becomes Double, and a bare time gets day zero, 12/30/1899.
    for (const auto &c : cases) {
        EngineHarness h;
        // The comma format makes "2,5" a Double and "13.12.2024" a date; in the default format
        // "2,5" stays Text.
        if (c.comma)
            SetCurrentFormat(CommaFormat());
        // An empty target name means no variable steers the reading, so only the text and autoType
        // decide the kind.
        TValue v = h.engine.TypedValue(c.text, "", c.autoType);
        EXPECT_EQ(v.Kind(), c.kind) << c.text;
        EXPECT_EQ(v.ToText(), c.asText) << c.text;
    }
}

// A target variable's type code overrides the generic rules; the table pairs each code with inputs
// that match it and inputs that do not.
TEST(ValueTyping, TargetCodeSteersTheReading)
{
    // For vtLogical only "1" and a case-insensitive "true" give True; "-1" and "yes" give False. A
    // date code drops the fraction, so 45000.7 shows as 3/15/2023, while vtDateTime keeps 45000.5
    // as 12:00:00.
    struct Case
    {
        uint8_t code;
        const char *text;
        ValueKind kind;
        std::string asText;
    } cases[] = {
        {vtText, "123", ValueKind::Text, "123"},
        {vtText, "true", ValueKind::Text, "true"},
        {vtInteger, "12", ValueKind::Integer, "12"},
        {vtInteger, "abc", ValueKind::Text, "abc"},
        {vtInteger, "2.5", ValueKind::Double, "2.5"},
        {vtFloat, "2,5", ValueKind::Double, "2.5"}, // either separator for a number target
        {vtLogical, "1", ValueKind::Boolean, "True"},
        {vtLogical, "TrUe", ValueKind::Boolean, "True"},
        {vtLogical, "-1", ValueKind::Boolean, "False"},
        {vtLogical, "yes", ValueKind::Boolean, "False"},
        {vtDateTime, "12/13/2024 10:00:00", ValueKind::DateTime, "12/13/2024 10:00:00"},
        {vtDateTime, "45000.5", ValueKind::DateTime, "3/15/2023 12:00:00"},
        {vtDate, "45000.7", ValueKind::DateTime, "3/15/2023"},
        {vtTime, "null", ValueKind::Null, ""},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        // The target is created with empty text but the given code, because the code alone is what
        // TypedValue consults here.
        Variables().SetVariable("target", TValue(std::string()), c.code);
        TValue v = h.engine.TypedValue(c.text, "target", true);
        EXPECT_EQ(v.Kind(), c.kind) << int(c.code) << " " << c.text;
        EXPECT_EQ(v.ToText(), c.asText) << int(c.code) << " " << c.text;
    }
}

// A text that is a valid variable name copies that variable, kind included, instead of being
// parsed as a literal.
TEST(ValueTyping, NameRuleAndCopy)
{
    EngineHarness h;
    // "other" is stored with code vtInteger so the copy can be checked to keep Integer rather than
    // fall back to Text.
    Variables().SetVariable("other", TValue(int32_t(5)), vtInteger);
    // A bare variable name copies the value with its kind, in any letter case.
    TValue v = h.engine.TypedValue("OTHER", "", true);
    EXPECT_EQ(v.Kind(), ValueKind::Integer);
    EXPECT_EQ(v.ToText(), "5");
    // Texts that cannot be names are never looked up.
    EXPECT_EQ(h.engine.TypedValue("1other", "", true).Kind(), ValueKind::Text);
    EXPECT_EQ(h.engine.TypedValue("other x", "", true).ToText(), "other x");
    // A target that does not exist is created as empty text.
    h.engine.TypedValue("x", "newtarget", true);
    // TypedValue has a side effect: naming an absent target creates it with code vtText.
    ASSERT_NE(var("newtarget"), nullptr);
    EXPECT_EQ(var("newtarget")->VarType, vtText);
}

// Values marked as outside data must reach the store verbatim, never resolved as a variable name,
// a function call or a literal.
TEST(ValueTyping, OutsideDataStaysText)
{
    EngineHarness h;
    int calls = 0;
    // The hook answers only "myfunc" and returns false for other names; calls counts how often it
    // was reached.
    h.engine.CallFunctionHook = [&calls](TScriptKestrun &, const std::string &name, const std::string &,
                                         TValue &result) {
        if (!SameText(name, "myfunc"))
            return false;
        ++calls;
        result = TValue(std::string("called"));
        return true;
    };
    // A variable named "other" exists, so an outside "other" that were looked up would read
    // "secret" instead of "other".
    Variables().SetVariable("other", TValue(std::string("secret")), vtText);

    struct Case
    {
        const char *text;
        std::string stored;
    } cases[] = {{"other", "other"}, {"myfunc", "myfunc"}, {"true", "true"}, {"007", "007"}, {"null", "null"}};
    // Every row stores its text unchanged, both through SetOutsideVariable and through TypedValue
    // with voOutside; calls must stay 0 afterwards.
    for (const auto &c : cases) {
        h.engine.SetOutsideVariable("line", TValue(std::string(c.text)), vtText);
        EXPECT_EQ(h.engine.GetVariable("line"), c.stored) << c.text;
        EXPECT_EQ(h.engine.TypedValue(c.text, "line", true, voOutside).ToText(), c.stored) << c.text;
    }
    EXPECT_EQ(calls, 0);

    // Script text keeps the rules: a name copies, a function name calls.
    h.engine.SetVariable("line", TValue(std::string("other")), vtText);
    EXPECT_EQ(h.engine.GetVariable("line"), "secret");
    h.engine.SetVariable("line", TValue(std::string("myfunc")), vtText);
    EXPECT_EQ(h.engine.GetVariable("line"), "called");
    EXPECT_EQ(calls, 1);

    // An outside number into an integer variable still reaches the evaluator.
    h.engine.SetOutsideVariable("size", TValue(std::string("1234")), vtInteger);
    EXPECT_EQ(h.engine.NumericVariableText("size"), "1234");
    EXPECT_EQ(var("size")->Value.ToText(), "1234");
}

// ---------------------------------------------------------------------------
// Setting and reading

TEST(VariableOps, SetVariableRules)
{
    // SetVariable with a code keeps the variable's existing code even when the text is not a
    // number of that kind.
    EngineHarness h;
    // Text that is no number into an existing integer variable: stored as text with code 2.
    Variables().SetVariable("count", TValue(int32_t(3)), vtInteger);
    h.engine.SetVariable("count", TValue(std::string("many")), vtInteger);
    EXPECT_EQ(var("count")->VarType, vtInteger);
    EXPECT_EQ(h.engine.GetVariable("count"), "many");
    // ...and the evaluator keeps the last number.
    h.engine.SetVariable("count", TValue(std::string("17")), vtInteger);
    // The evaluator keeps its own copy, keyed by the upper-case name, and a non-numeric store
    // leaves that copy at 17.
    EXPECT_EQ(h.engine.NumericMirror().GetVariable("COUNT"), 17.0);
    h.engine.SetVariable("count", TValue(std::string("many")), vtInteger);
    EXPECT_EQ(h.engine.NumericMirror().GetVariable("COUNT"), 17.0);

    // Into a new variable: the text with the given code.
    h.engine.SetVariable("fresh", TValue(std::string("many")), vtFloat);
    EXPECT_EQ(var("fresh")->VarType, vtFloat);
    EXPECT_EQ(h.engine.GetVariable("fresh"), "many");

    // A leading "LET " is dropped; code 4 is stored unchanged.
    h.engine.SetVariable("let Named", TValue(std::string("v")), vtText);
    EXPECT_EQ(h.engine.GetVariable("named"), "v");
    // Code 4 is vtDateTime here; its text is stored as is, with no date parse and no error.
    h.engine.SetVariable("stamp", TValue(std::string("not a date")), vtDateTime);
    EXPECT_EQ(var("stamp")->Value.ToText(), "not a date");

    // An invalid name changes nothing and raises nothing.
    const int before = Variables().GetCount();
    h.engine.SetVariable("1bad", TValue(std::string("x")), vtInteger);
    EXPECT_EQ(Variables().GetCount(), before);
}

TEST(VariableOps, NumericVariablesAndTheirText)
{
    // Run once per format: the stored text follows the current format while NumericVariableText
    // always uses a dot.
    for (bool comma : {false, true}) {
        EngineHarness h;
        if (comma)
            SetCurrentFormat(CommaFormat());
        // SetNumericVariable stores text with code vtFloat, and also sets remotenumber, coded
        // vtInteger, whose evaluator value is 2.5.
        h.engine.SetNumericVariable("amount", 2.5);
        EXPECT_EQ(var("amount")->VarType, vtFloat);
        EXPECT_EQ(var("amount")->Value.Kind(), ValueKind::Text);
        EXPECT_EQ(h.engine.GetVariable("amount"), comma ? "2,5" : "2.5");
        EXPECT_EQ(h.engine.NumericVariableText("amount"), "2.5");
        EXPECT_EQ(var("remotenumber")->VarType, vtInteger);
        EXPECT_EQ(h.engine.NumericMirror().GetVariable("REMOTENUMBER"), 2.5);

        h.engine.SetIntegerVariable("items", 7);
        EXPECT_EQ(var("items")->VarType, vtInteger);
        EXPECT_EQ(h.engine.NumericVariableText("items"), "7");
        // Not numeric: "0".
        h.engine.SetVariable("word", TValue(std::string("7")), vtText);
        EXPECT_EQ(h.engine.NumericVariableText("word"), "0");
    }
}

// Reading functions differ in whether they create what they ask about.
TEST(VariableOps, LookupsAndAutoCreation)
{
    EngineHarness h;
    // GetVariable, VariableExists and IsTextVariable on an absent name leave it absent, as the
    // second VariableExists shows.
    EXPECT_EQ(h.engine.GetVariable("missing"), "");
    EXPECT_FALSE(h.engine.VariableExists("missing"));
    EXPECT_FALSE(h.engine.IsTextVariable("missing"));
    EXPECT_FALSE(h.engine.VariableExists("missing"));
    // IsNumericVariable answers false but creates the name as text, so the next IsTextVariable is
    // true; IsDateVariable and VariableType create in the same way.
    EXPECT_FALSE(h.engine.IsNumericVariable("missing"));
    EXPECT_TRUE(h.engine.IsTextVariable("missing"));
    EXPECT_FALSE(h.engine.IsDateVariable("other"));
    EXPECT_TRUE(h.engine.VariableExists("other"));
    EXPECT_EQ(h.engine.VariableType("third"), vtText);
    // "4th" is not a valid name, so VariableType gives vtNone and creates nothing.
    EXPECT_EQ(h.engine.VariableType("4th"), vtNone);
    h.engine.SetVariable("quoted", TValue(std::string("a''b")), vtText);
    // The second argument turns each pair of single quotes into one double quote; without it the
    // stored text is returned unchanged.
    EXPECT_EQ(h.engine.GetVariable("quoted", true), "a\"b");
    EXPECT_EQ(h.engine.GetVariable("quoted"), "a''b");
}

// ---------------------------------------------------------------------------
// Dynamic variables

TEST(DynamicVariables, ClockValues)
{
    EngineHarness h;
    // The text is scanned for %%name%% references, matched in any case, and each referenced clock
    // variable is refreshed.
    h.engine.RefreshDynamicVariables("LOG %%TickCount%% %%NOW%% %%today%% %%TimeNow%% %%WeekNumber%%");
    ASSERT_NE(var("tickcount"), nullptr);
    EXPECT_EQ(var("tickcount")->VarType, vtInteger);
    // A double, so the count is not cut to 32 bits after 24.8 days.
    EXPECT_EQ(var("tickcount")->Value.Kind(), ValueKind::Double);
    EXPECT_GE(var("tickcount")->Value.ToDouble(), 0.0);
    EXPECT_EQ(var("now")->VarType, vtFloat);
    EXPECT_EQ(var("today")->VarType, vtDate);
    // Today is a whole day number and TimeNow a fraction of a day, in the same day-number scale
    // that puts day zero at 12/30/1899.
    EXPECT_EQ(var("today")->Value.ToDouble(), std::trunc(var("today")->Value.ToDouble()));
    EXPECT_EQ(var("timenow")->VarType, vtTime);
    EXPECT_LT(var("timenow")->Value.ToDouble(), 1.0);
    EXPECT_EQ(var("weeknumber")->VarType, vtInteger);
    const int week = var("weeknumber")->Value.ToInteger();
    EXPECT_TRUE(week >= 1 && week <= 52) << week;

    // Only referenced names are refreshed.
    EXPECT_EQ(var("lastserverreply"), nullptr);
    // A large tick count survives the store and the evaluator.
    h.engine.SetVariable("ticks", TValue(3.0e9), vtInteger);
    EXPECT_EQ(h.engine.GetVariable("ticks"), "3000000000");
    EXPECT_EQ(h.engine.NumericVariableText("ticks"), "3000000000");
}

TEST(DynamicVariables, TickCountIsSixtyFourBitAndMonotonic)
{
    // Two readings taken back to back must be positive and must not go down.
    const int64_t a = TickCountMs();
    const int64_t b = TickCountMs();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
    EngineHarness h;
    // TICKCOUNT is set to 0, yet reading it by name gives at least the earlier reading, so a read
    // by name refreshes it.
    h.engine.SetIntegerVariable("TICKCOUNT", 0);
    const double seen = std::stod(h.engine.NumericVariableText("TICKCOUNT"));
    EXPECT_GE(seen, static_cast<double>(a));
}

TEST(DynamicVariables, ServerReplyAndRefreshByName)
{
    // The error code is the number at the start of the reply; text without one, including the
    // empty reply, gives 0.
    struct Case
    {
        const char *reply;
        int32_t code;
    } cases[] = {{"550 No such file", 550}, {"Connection lost", 0}, {"", 0}, {"22", 22}};
    for (const auto &c : cases) {
        EngineHarness h;
        std::string reply = c.reply;
        // The hook reads reply by reference, so changing reply later changes what the next refresh
        // sees.
        h.engine.FtpSession.LastReplyText = [&reply](TScriptKestrun &) { return reply; };
        h.engine.RefreshDynamicVariables("%%LastServerError%% %%lastservererrortext%% %%lastserverreply%%");
        EXPECT_EQ(h.engine.GetVariable("lastservererrortext"), c.reply);
        EXPECT_EQ(var("lastservererror")->VarType, vtInteger);
        EXPECT_EQ(var("lastservererror")->Value.ToInteger(), c.code) << c.reply;
        // lastserverreply is expected to carry the same number as lastservererror.
        EXPECT_EQ(h.engine.NumericVariableText("lastserverreply"), std::to_string(c.code));
        // Asked for by name, a dynamic variable is fresh too.
        reply = "421 Timeout";
        // No refresh call comes first; the upper-case name read still returns the new reply, so
        // GetVariable refreshes dynamic variables itself.
        EXPECT_EQ(h.engine.GetVariable("LASTSERVERREPLYTEXT"), "421 Timeout");
    }
}

// ---------------------------------------------------------------------------
// The commands through the line loop

TEST(VariableCommands, DeclaringCommands)
{
    EngineHarness h;
    // Each command is written into the history with one leading space and in its original
    // spelling, spaces and empty list entries included.
    auto run = h.Run("CHARVARIABLE c1, c2\r\nLOGICALVARIABLE l\r\nDATETIMEVARIABLE dt\r\nDATEVARIABLE d\r\n"
                     "TIMEVARIABLE t\r\nFLOATVARIABLE f\r\nNUMVARIABLE n1,, n2 ,n3\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    std::vector<std::string> expected = {" CHARVARIABLE c1, c2",    " LOGICALVARIABLE l", " DATETIMEVARIABLE dt",
                                         " DATEVARIABLE d",         " TIMEVARIABLE t",    " FLOATVARIABLE f",
                                         " NUMVARIABLE n1,, n2 ,n3"};
    EXPECT_EQ(linesOf(run), expected);
    // Defaults by kind: empty text, False, day zero for both date codes, 00:00:00 for time and 0
    // for numbers; NUMVARIABLE declares vtFloat and also sets remotenumber.
    struct Case
    {
        const char *name;
        uint8_t code;
        std::string text;
    } cases[] = {{"c1", vtText, ""},
                 {"c2", vtText, ""},
                 {"l", vtLogical, "False"},
                 {"dt", vtDateTime, "12/30/1899"},
                 {"d", vtDate, "12/30/1899"},
                 {"t", vtTime, "00:00:00"},
                 {"f", vtFloat, "0"},
                 {"n1", vtFloat, "0"},
                 {"n2", vtFloat, "0"},
                 {"n3", vtFloat, "0"},
                 {"remotenumber", vtInteger, "0"}};
    for (const auto &c : cases) {
        ASSERT_NE(var(c.name), nullptr) << c.name;
        EXPECT_EQ(var(c.name)->VarType, c.code) << c.name;
        EXPECT_EQ(h.engine.GetVariable(c.name), c.text) << c.name;
    }
    // "n1,, n2 ,n3" yields three names: the empty entry is skipped and the spaces around names are
    // trimmed.
    EXPECT_TRUE(h.engine.NumericMirror().HasVariable("N2"));
    // A declared float is known to the evaluator, as a NUMVARIABLE is.
    EXPECT_TRUE(h.engine.NumericMirror().HasVariable("F"));
}

TEST(VariableCommands, Let)
{
    // Every row runs in its own harness, so variables defined in one script are absent from the
    // next.
    struct Case
    {
        // A new LET target takes code vtText; a declared target keeps its code and steers how the
        // value is read.
        const char *name;
        std::string script;
        const char *variable;
        std::string text;
        uint8_t code;
    } cases[] = {
        {"new target stores text", "LET a = 5\r\n", "a", "5", vtText},
        {"quotes at both ends dropped", "LET a = \"two words\"\r\n", "a", "two words", vtText},
        {"a lone leading quote dropped", "LET a = \"open\r\n", "a", "open", vtText},
        {"bare name copies", "LET b = x\r\nLET src = hello\r\nLET a = src\r\n", "a", "hello", vtText},
        {"unknown name is text", "LET a = nosuchvar\r\n", "a", "nosuchvar", vtText},
        {"float target takes 2.5", "FLOATVARIABLE f\r\nLET f = 2.5\r\n", "f", "2.5", vtFloat},
        {"arithmetic", "NUMVARIABLE n\r\nLET n = 3*4+1\r\n", "n", "13", vtFloat},
        {"arithmetic with variables", "NUMVARIABLE n, m\r\nLET m = 4\r\nLET n = m * 2\r\n", "n", "8", vtFloat},
        {"logical 1", "LOGICALVARIABLE b\r\nLET b = 1\r\n", "b", "True", vtLogical},
        {"logical -1 is false", "LOGICALVARIABLE b\r\nLET b = -1\r\n", "b", "False", vtLogical},
        {"logical TRUE", "LOGICALVARIABLE b\r\nLET b = TRUE\r\n", "b", "True", vtLogical},
        {"date target from a number", "DATEVARIABLE d\r\nLET d = 45000\r\n", "d", "3/15/2023", vtDate},
        {"lethidden stores", "LETHIDDEN secret = abc\r\n", "secret", "abc", vtText},
        {"value with =", "LET a = x=y\r\n", "a", "x=y", vtText},
        {"funcresult outside a function", "LET funcresult = 5\r\n", "funcresult", "", vtText},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(c.script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        ASSERT_NE(var(c.variable), nullptr) << c.name;
        EXPECT_EQ(h.engine.GetVariable(c.variable), c.text) << c.name;
        EXPECT_EQ(var(c.variable)->VarType, c.code) << c.name;
    }
}

TEST(VariableCommands, LetHistoryAndErrors)
{
    EngineHarness h;
    // NODIALOGS lets errors be logged as history lines rather than end the run, so each error line
    // can be compared in order.
    auto run = h.Run("NODIALOGS\r\nDATEVARIABLE d\r\nLET d = soon\r\n"
                     "LETHIDDEN code = 12345\r\nLET password = hunter2\r\nLOG \"12345 hunter2\"\r\nx = 5\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    // LETHIDDEN and a variable named password both show <hidden> for the value, and later logged
    // text masks "hunter2" but not "12345". The unknown command is echoed with the spaces around
    // "=" removed.
    std::vector<std::string> expected = {
        " NODIALOGS",
        "   ---> No error dialogs will be shown",
        " DATEVARIABLE d",
        " LET d = soon",
        "   ---> Error: (2) 'soon' is not a valid floating point value",
        " LETHIDDEN code = <hidden>",
        " LET password = <hidden>",
        " LOG \"12345 *******\"",
        "12345 *******",
        " x=5",
        "   ---> Error: Unknown command: x=5",
    };
    EXPECT_EQ(run.lines, expected);
    // Masking affects only the history; the stored value stays the plain text.
    EXPECT_EQ(h.engine.GetVariable("password"), "hunter2");

    // An expression that does not compile is reported and gives 0.
    EngineHarness h2;
    auto run2 = h2.Run("NUMVARIABLE n\r\nLET n = 7\r\nLET n = 3+\r\n");
    ASSERT_GE(run2.lines.size(), 4u);
    // rfind with position 0 checks only for a prefix, since the message goes on with parser
    // details that are not compared.
    EXPECT_EQ(run2.lines[3].rfind("   ---> Math parsing error: \"Error parsing expression:", 0), 0u) << run2.history;
    // After a failed expression the variable holds 0 in both views, not the 7 stored before it.
    EXPECT_EQ(h2.engine.NumericVariableText("n"), "0");
    EXPECT_EQ(h2.engine.GetVariable("n"), "0");
}

TEST(VariableCommands, HideVariableAndSwitches)
{
    EngineHarness h;
    // The script hides the same name twice in different case, hides an empty value, then flips the
    // case and auto-define switches.
    auto run = h.Run("LET secret = abcdefg\r\nHIDEVARIABLE Secret\r\nHIDEVARIABLE secret\r\nLOG xABCDEFGx\r\n"
                     "LET empty = \"\"\r\nHIDEVARIABLE empty\r\nLOG \"still here\"\r\n"
                     "AUTODEFINEOFF\r\nFORCELOWERON\r\nFORCEUPPERON\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    // Names are kept lower case and once each, in the order first hidden.
    EXPECT_EQ(h.engine.HiddenVariables(), (std::vector<std::string>{"secret", "empty"}));
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "x*******x"), run.lines.end()) << run.history;
    // Masking matched "ABCDEFG" against the stored lower-case value, and the empty hidden value
    // masks nothing, so "still here" is logged as is.
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "still here"), run.lines.end()) << run.history;
    // FORCELOWERON and FORCEUPPERON cannot both be on: the later one clears the other, as the rows
    // below show too.
    EXPECT_EQ(h.engine.AutoDefine(), 0);
    EXPECT_EQ(h.engine.ForceUpper(), 1);
    EXPECT_EQ(h.engine.ForceLower(), 0);

    struct Case
    {
        const char *script;
        uint8_t lower, upper, autoDefine;
    } cases[] = {
        {"FORCEUPPERON\r\nFORCELOWERON\r\n", 1, 0, 1},
        {"FORCELOWERON\r\nFORCELOWEROFF\r\n", 0, 0, 1},
        {"FORCEUPPERON\r\nFORCEUPPEROFF\r\nAUTODEFINEOFF\r\nAUTODEFINEON\r\n", 0, 0, 1},
    };
    for (const auto &c : cases) {
        EngineHarness h2;
        h2.Run(c.script);
        EXPECT_EQ(h2.engine.ForceLower(), c.lower) << c.script;
        EXPECT_EQ(h2.engine.ForceUpper(), c.upper) << c.script;
        EXPECT_EQ(h2.engine.AutoDefine(), c.autoDefine) << c.script;
    }
}

// The password variables the system masks of its own compare with their
// letter case and from four characters on; HIDEVARIABLE's names mask any
// value without regard to case, also when they name a password variable.
TEST(VariableCommands, PasswordMaskingLeavesOtherWordsReadable)
{
    struct Case
    {
        const char *setup;
        const char *logged;
        const char *shown;
    } cases[] = {
        {"LET password = p", "PWD TYPE /tmp passive", "PWD TYPE /tmp passive"},
        {"LET password = abc", "xabcx", "xabcx"},
        {"LET proxypassword = Secret", "Secret secret SECRET", "****** secret SECRET"},
        {"LET password = abcd", "xabcdx", "x****x"},
        {"LET password = p\r\nHIDEVARIABLE password", "PWD passive", "*WD *assive"},
        {"LET token = Ab\r\nHIDEVARIABLE token", "xabx xABx", "x**x x**x"},
    };
    // Each row sets up a value, logs a line and expects the masked form among the history lines:
    // "abc" is too short to mask by itself, "Secret" masks only its exact case, and a hidden "p"
    // masks every p or P.
    for (const Case &c : cases) {
        EngineHarness h;
        const auto run = h.Run(std::string(c.setup) + "\r\nLOG \"" + c.logged + "\"\r\n");
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.shown), run.lines.end()) << c.setup << run.history;
    }
}

TEST(VariableCommands, LetCallsUserFunctions)
{
    EngineHarness h;
    // The hook answers "answer" with Integer 42 and "today2" with day number 45000; other names
    // fall through to the normal rules.
    h.engine.CallFunctionHook = [](TScriptKestrun &, const std::string &name, const std::string &, TValue &result) {
        if (SameText(name, "answer")) {
            result = TValue(int32_t(42));
            return true;
        }
        if (SameText(name, "today2")) {
            result = TValue::DateTime(45000.0);
            return true;
        }
        return false;
    };
    auto run = h.Run("LET a = answer\r\nNUMVARIABLE n\r\nLET n = answer\r\nDATEVARIABLE d\r\nLET d = today2\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(h.engine.GetVariable("a"), "42");
    // The function's Integer result lands in a new variable, which keeps code vtText.
    EXPECT_EQ(var("a")->VarType, vtText);
    EXPECT_EQ(h.engine.NumericVariableText("n"), "42");
    EXPECT_EQ(h.engine.GetVariable("d"), "3/15/2023");

    // Inside a function, funcresult receives the value.
    TValue result;
    int start = -1;
    // Passing a result pointer runs the line as a function body, so LET funcresult fills result
    // instead of a variable; start is set to -1 again before the second call.
    h.engine.ExecuteLines(start, 1, {"LET funcresult = answer"}, &result);
    EXPECT_EQ(result.ToText(), "42");
    h.engine.ExecuteLines(start = -1, 1, {"LET funcresult = plain"}, &result);
    EXPECT_EQ(result.ToText(), "plain");
}

TEST(VariableCommands, RunawayRecursionStopsWithAnError)
{
    EngineHarness h;
    // The hook re-enters the engine for every call of "loop", so LET x = loop recurses until the
    // depth limit ends it.
    h.engine.CallFunctionHook = [](TScriptKestrun &e, const std::string &name, const std::string &, TValue &result) {
        if (!SameText(name, "loop"))
            return false;
        // The script lines are copied before the nested run and written back after it, so the
        // outer run goes on with the same lines.
        std::vector<std::string> lines = e.FScriptLines;
        int start = 0; // behind the FUNCTION line
        e.ExecuteLines(start, 1, lines, &result);
        e.FScriptLines = lines;
        return true;
    };
    auto run = h.Run("FUNCTION loop\r\nLET x = loop\r\n");
    EXPECT_TRUE(run.ended_by_error);
    EXPECT_NE(run.error.find("Function calls nested too deeply"), std::string::npos) << run.error;
    // When the error unwinds, the depth counter returns to 0.
    EXPECT_EQ(h.engine.FunctionCallDepth(), 0);

    // Without error dialogs the deepest call logs one error line and the run goes on.
    EngineHarness h2;
    h2.engine.CallFunctionHook = h.engine.CallFunctionHook;
    auto run2 = h2.Run("NODIALOGS\r\nFUNCTION loop\r\nLET x = loop\r\nLOG done\r\n");
    EXPECT_FALSE(run2.ended_by_error) << run2.error;
    size_t errors = 0;
    // Only one line in the history may carry the depth error, and "done" must still be logged
    // after it.
    for (const auto &l : run2.lines)
        errors += l.find("Function calls nested too deeply") != std::string::npos;
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(run2.lines.back(), "done");
}

TEST(VariableCommands, RunParametersAreOutsideData)
{
    EngineHarness h;
    // Run parameters become Param1 and Param2 as outside data: "PORT" is not resolved to the PORT
    // variable and "true" stays text.
    auto run = h.Run("LOG x\r\n", {"PORT", "true"});
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(h.engine.GetVariable("Param1"), "PORT");
    EXPECT_EQ(h.engine.GetVariable("Param2"), "true");
}

// ---------------------------------------------------------------------------
// Predefined variables

TEST(PredefinedVariables, InitialVariablesAndScan)
{
    EngineHarness h;
    // ForceLower is set to 1 so the test can see that InitialVariables resets it to 0.
    h.engine.SetForceLower(1);
    // LOADSKIN is found in any case, with quotes stripped and extra words ignored; the one after
    // the thirty LOG lines is past the scanned head and is not picked up.
    std::vector<std::string> lines = {"; head", "  LoadSkin \"my skin\" extra", "HIDEAPP", "LOADSKIN second"};
    for (int i = 0; i < 30; ++i)
        lines.push_back("LOG x");
    lines.push_back("LOADSKIN toolate");
    TStartScan scan = InitialVariables(h.engine, lines);
    EXPECT_EQ(scan.Skins, (std::vector<std::string>{"my skin", "second"}));
    EXPECT_TRUE(scan.HideApp);
    EXPECT_TRUE(scan.SkinLoaded());
    EXPECT_EQ(h.engine.ForceLower(), 0);

    struct Case
    {
        const char *name;
        uint8_t code;
        std::string text;
    } cases[] = {
        {"KestrunDir", vtText, "/usr/bin/"},       {"ZentilDir", vtText, "/usr/bin/"},
        {"ScriptDir", vtText, "/usr/bin/Scripts"}, {"WindowsDir", vtText, ""},
        {"SystemDir", vtText, "/usr/bin"},         {"NewLine", vtText, "//13////10//"},
        {"lastservererror", vtInteger, "0"},       {"lastserverreplytext", vtText, ""},
        {"NUMLOCALFILES", vtFloat, "0"},           {"REGNUMVALUENAMES", vtFloat, "0"},
        {"Today", vtDate, DateToText(Now())},
    };
    for (const auto &c : cases) {
        ASSERT_NE(var(c.name), nullptr) << c.name;
        EXPECT_EQ(var(c.name)->VarType, c.code) << c.name;
        EXPECT_EQ(h.engine.GetVariable(c.name), c.text) << c.name;
    }
    EXPECT_EQ(var("weeknumber")->VarType, vtInteger);
    // NOW is known to the evaluator right after InitialVariables, so expressions can use it.
    EXPECT_TRUE(h.engine.NumericMirror().HasVariable("NOW"));
}

TEST(PredefinedVariables, RunStartVariables)
{
    EngineHarness h;
    // A variable that equals the host name must not be copied into COMPUTERNAME.
    const std::string host = QSysInfo::machineHostName().toStdString();
    if (IsValidVariableName(host))
        Variables().SetVariable(host, TValue(std::string("copied")), vtText);
    auto run = h.Run("LOG x\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    struct Case
    {
        const char *name;
        uint8_t code;
        std::string text;
    } cases[] = {
        {"HOST", vtText, ""},
        {"KeepTimeStamp", vtLogical, "False"},
        {"COMPILEDSCRIPT", vtLogical, "False"},
        {"FORMCENTERED", vtLogical, "True"},
        {"FORMWIDTH", vtInteger, "200"},
        {"TIMEOUT", vtText, "60"},
        {"EmailPort", vtInteger, "25"},
        {"PORT", vtInteger, "21"},
        {"COMPUTERNAME", vtText, host},
        {"CurrentLocalDir", vtText, h.dir.path().toStdString()},
    };
    for (const auto &c : cases) {
        ASSERT_NE(var(c.name), nullptr) << c.name;
        EXPECT_EQ(var(c.name)->VarType, c.code) << c.name;
        EXPECT_EQ(h.engine.GetVariable(c.name), c.text) << c.name;
    }
    EXPECT_EQ(h.engine.NumericVariableText("PORT"), "21");
    EXPECT_EQ(var("httpdate")->VarType, vtDateTime);
    EXPECT_FALSE(h.engine.GetVariable("SYSTEMUSER").empty());
}

TEST(PredefinedVariables, RefreshIpList)
{
    EngineHarness h;
    h.engine.RefreshIPList();
    ASSERT_FALSE(h.engine.IPList().empty());
    // The list variables count from 1, so IPList_1 holds element 0 of IPList().
    EXPECT_EQ(h.engine.GetVariable("IPList_1"), h.engine.IPList()[0]);
    EXPECT_EQ(var("numiplist")->VarType, vtInteger);
    EXPECT_EQ(h.engine.NumericVariableText("NUMIPLIST"), std::to_string(h.engine.IPList().size()));
    auto run = h.Run("REFRESHIPLIST\r\n");
    // REFRESHIPLIST logs only its own line, with no result line after it.
    EXPECT_EQ(run.lines, (std::vector<std::string>{" REFRESHIPLIST"}));
}

// ---------------------------------------------------------------------------
// Text and date helpers

TEST(ArgumentHelpers, SplitArgumentsAndQuotes)
{
    struct Case
    {
        const char *rest, *first, *second;
    } cases[] = {
        {"\"two words\" alpha beta", "two words", "alpha"},
        {"one two three", "one", "two"},
        {"word \"quoted text\"", "word", "quoted text"},
        {"'' ''", "\"", "\""},
        {"", "", ""},
        {"single", "single", ""},
    };
    for (const auto &c : cases) {
        // first and second start as "x" so the rows can show that both are always overwritten,
        // with empty text when no argument is left.
        std::string first = "x", second = "x";
        SplitArguments(c.rest, first, second);
        EXPECT_EQ(first, c.first) << c.rest;
        EXPECT_EQ(second, c.second) << c.rest;
    }
    // Quotes are stripped only when both ends carry one, after outer spaces are trimmed; a lone or
    // unmatched quote is kept.
    EXPECT_EQ(StripOuterQuotes("  \"a b\"  "), "a b");
    EXPECT_EQ(StripOuterQuotes("\"open"), "\"open");
    EXPECT_EQ(StripOuterQuotes("\""), "\"");
}

TEST(DateHelpers, WindowedTexts)
{
    EngineHarness h;
    int y = 0, m = 0, d = 0;
    // Two-digit years are windowed: 05 reads as 2005 and 99 as 1999; text that is no date throws
    // EVariantError.
    DecodeDate(StrToDateWindowed("1/2/05"), y, m, d);
    EXPECT_EQ(y, 2005);
    DecodeDate(StrToDateWindowed("1/2/99"), y, m, d);
    EXPECT_EQ(y, 1999);
    DecodeDate(StrToDateTimeWindowed("12/31/2021 10:00:00"), y, m, d);
    EXPECT_EQ(y, 2021);
    EXPECT_THROW(StrToDateWindowed("no date"), EVariantError);
    EXPECT_THROW(StrToDateTimeWindowed("31/31/2021"), EVariantError);
    // A file stamp: 2001-09-09 01:46:40 UTC, read as local time.
    DecodeDate(FileDateToDateTimeWindowed(1000000000), y, m, d);
    EXPECT_EQ(y, 2001);
}

// ---------------------------------------------------------------------------
// Automation statements

namespace {

// An empty object type whose only role is to put a non-null object pointer into a variable.
struct FakeObject : AutomationObject
{ };

// Records each automation access as "call", "set" or "get" text, in order, so tests can compare
// exactly what reached the wrapper.
class FakeWrapper : public TAutomationWrapper
{
public:
    std::vector<std::string> calls;
    // Each argument is appended after a "|" as its text; "Fail" throws after recording, "Count"
    // and "Name" return fixed values, and any other member returns true.
    TValue CallMethod(const TValue &, const std::string &member, const std::vector<TValue> &args) override
    {
        std::string c = "call " + member;
        for (const auto &a : args)
            c.append("|").append(a.ToText());
        calls.push_back(c);
        if (member == "Fail")
            throw std::runtime_error("no such member");
        if (member == "Count")
            return TValue(int32_t(3));
        if (member == "Name")
            return TValue(std::string("Doc"));
        return TValue(true);
    }
    void SetProperty(const TValue &, const std::string &member, const TValue &value) override
    {
        calls.push_back("set " + member + "=" + value.ToText());
        // "Locked" throws after the call is recorded, to act as a read-only property.
        if (member == "Locked")
            throw std::runtime_error("Property Locked is read-only.");
    }
    TValue GetDispatchProperty(const TValue &, const std::string &member) override
    {
        calls.push_back("get " + member);
        return TValue(std::string("prop"));
    }
};

} // namespace

TEST(Automation, Statements)
{
    EngineHarness h;
    auto wrapper = std::make_shared<FakeWrapper>();
    h.engine.FAutomation = wrapper;
    // The variable gets code vtOther and holds the object pointer, which is what lets obj.Member
    // lines reach the wrapper.
    Variables().SetVariable("obj", TValue(std::shared_ptr<AutomationObject>(std::make_shared<FakeObject>())), vtOther);
    Variables().SetVariable("num", TValue(int32_t(9)), vtInteger);
    auto run = h.Run("obj.Open \"a b.txt\" num 5\r\nLET c = obj.Count\r\nLET s = obj.Name \"x\"\r\n"
                     "LET obj.Visible = true\r\nobj.Fail\r\nnosuch.Method\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    // Arguments are read one by one: quotes are stripped from "a b.txt", num resolves to 9 and 5
    // stays; an argument to a property read keeps its quotes.
    std::vector<std::string> expectedCalls = {"call Open|a b.txt|9|5", "call Count", "call Name|\"x\"",
                                              "set Visible=True", "call Fail"};
    EXPECT_EQ(wrapper->calls, expectedCalls);
    std::vector<std::string> expected = {
        " obj.Open \"a b.txt\" num 5",
        "   ---> ActiveX Method Executed: Open=True",
        " LET c = obj.Count",
        "   ---> ActiveX Property returned: 3",
        " LET s = obj.Name \"x\"",
        "   ---> ActiveX Property returned: Doc",
        " LET obj.Visible = true",
        "   ---> ActiveX Property assigned: Visible=True",
        " obj.Fail",
        "   ---> Unable to Perform Automation Method Fail: no such member",
        " nosuch.Method",
        "   ---> Error: Unknown command: nosuch.Method",
    };
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(var("c")->VarType, vtInteger);
    EXPECT_EQ(h.engine.NumericVariableText("c"), "3");
    EXPECT_EQ(var("s")->VarType, vtText);
    // LET on obj.Visible also stores a variable under the lower-case dotted name, holding the
    // right-hand text.
    ASSERT_NE(var("obj.visible"), nullptr);
    EXPECT_EQ(h.engine.GetVariable("obj.visible"), "true");

    // Without a wrapper no line is an automation statement.
    EngineHarness h2;
    auto run2 = h2.Run("obj.Open\r\n");
    // Without a wrapper, a dotted line falls through to the ordinary unknown-command error.
    EXPECT_EQ(run2.lines.back(), "   ---> Error: Unknown command: obj.Open");
}

TEST(Automation, ObjectPropertyReadWithoutArguments)
{
    EngineHarness h;
    auto wrapper = std::make_shared<FakeWrapper>();
    h.engine.FAutomation = wrapper;
    Variables().SetVariable("doc", TValue(std::shared_ptr<AutomationObject>(std::make_shared<FakeObject>())), vtOther);
    // With IsObject set, a read without arguments goes through GetDispatchProperty, not
    // CallMethod, and its log line names the target "t=".
    Variables().FindVariable("doc")->IsObject = true;
    auto run = h.Run("LET t = doc.Title\r\n");
    EXPECT_EQ(wrapper->calls, (std::vector<std::string>{"get Title"}));
    EXPECT_EQ(run.lines.back(), "   ---> ActiveX Property returned: t=prop");
    EXPECT_EQ(var("t")->VarType, vtOther);
}

TEST(Automation, AFailedPropertyWriteIsSaidSoAndLetStillStores)
{
    EngineHarness h;
    auto wrapper = std::make_shared<FakeWrapper>();
    h.engine.FAutomation = wrapper;
    Variables().SetVariable("obj", TValue(std::shared_ptr<AutomationObject>(std::make_shared<FakeObject>())), vtOther);
    auto run = h.Run("LET obj.Locked = 5\r\nLOG after\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(wrapper->calls, (std::vector<std::string>{"set Locked=5"}));
    EXPECT_TRUE(HasLine(run, "   ---> Unable to Perform Automation Method Locked: Property Locked is read-only."))
        << run.history;
    // After the failed write no "assigned" line is logged, yet LET still stores obj.locked and the
    // run goes on to "after".
    EXPECT_EQ(CountContaining(run, "assigned"), 0u);
    EXPECT_TRUE(HasLine(run, "after"));
    EXPECT_EQ(h.engine.GetVariable("obj.locked"), "5");
}

// Objects come only from the automation family, which lends the engine its
// wrapper with the first one; a value that holds no object fails the same way
// whether the family was loaded or not.
TEST(Automation, ANonObjectFailsTheSameWithOrWithoutTheWrapper)
{
    // The same script runs without and with a wrapper, and both give identical history lines.
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "family loaded" : "family not loaded");
        EngineHarness h;
        auto wrapper = std::make_shared<FakeWrapper>();
        if (loaded)
            h.engine.FAutomation = wrapper;
        Variables().SetVariable("t", TValue(std::string("text")), vtText);
        // A text value and a Null value with code vtOther both fail the object conversion before
        // any wrapper call, so calls stays empty.
        Variables().SetVariable("o", TValue(), vtOther);
        auto run = h.Run("t.Open 1\r\nLET x = o.Name\r\nLET o.Visible = 1\r\n");
        EXPECT_FALSE(run.ended_by_error) << run.error;
        const std::vector<std::string> expected = {
            " t.Open 1",
            "   ---> Unable to Perform Automation Method Open: Could not convert variant of type (String) into type "
            "(Dispatch)",
            " LET x = o.Name",
            "   ---> Unable to Perform Automation Method Name: Could not convert variant of type (Null) into type "
            "(Dispatch)",
            " LET o.Visible = 1",
            "   ---> Unable to Perform Automation Method Visible: Could not convert variant of type (Null) into type "
            "(Dispatch)",
        };
        EXPECT_EQ(run.lines, expected);
        EXPECT_TRUE(wrapper->calls.empty());
        // As with a failed write, LET still stores the dotted variable even though the property
        // could not be set.
        EXPECT_EQ(h.engine.GetVariable("o.visible"), "1");
    }
}
