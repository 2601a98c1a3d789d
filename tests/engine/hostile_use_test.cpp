// The engine used as a hostile or unlucky user would: secrets in every kind
// of line, numbers too large for their text, files that are no scripts, byte
// order marks and scripts that include themselves.

#include "engine/control_flow.h"
#include "engine/script_file.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

// --- secrets ---------------------------------------------------------------

TEST(HostileUse, LetToAHiddenVariableEchoesNoValue)
{
    for (const char *keyword : {"LET", "LETHIDDEN"}) {
        EngineHarness h;
        const std::string let = std::string(keyword) + " token = ";
        auto run = h.Run(Crlf({"LET token = old1", "HIDEVARIABLE token", let + "new2", "LOG \"%%token%% old1\""}));
        EXPECT_FALSE(run.ended_by_error) << run.error;
        const std::vector<std::string> expected = {" LET token = old1", " HIDEVARIABLE token",
                                                   std::string(" ").append(let).append("<hidden>"),
                                                   " LOG \"**** old1\"", "**** old1"};
        EXPECT_EQ(run.lines, expected) << keyword;
    }
}

TEST(HostileUse, SecretThatFailsConversionIsNotQuoted)
{
    // Every kind of target whose conversion can fail, given a secret that
    // fits none of them, by every way a value is a secret.
    const char *const declarations[] = {"DATEVARIABLE", "TIMEVARIABLE", "DATETIMEVARIABLE", "NUMVARIABLE",
                                        "FLOATVARIABLE"};
    const struct
    {
        const char *target, *before, *let;
    } secrets[] = {
        {"code", "", "LETHIDDEN"},
        {"password", "", "LET"},
        {"token", "HIDEVARIABLE token", "LET"},
    };
    for (const char *dialogs : {"NODIALOGS", "SHOWDIALOGS"}) {
        for (const char *declaration : declarations) {
            for (const auto &s : secrets) {
                EngineHarness h;
                const std::string script = Crlf({dialogs, std::string(declaration) + " " + s.target, s.before,
                                                 std::string(s.let) + " " + s.target + " = 9 s3cr3t!", "LOG after"});
                // Twice: the first history becomes the ".History.old" file.
                h.Run(script);
                auto run = h.Run(script);
                const std::string what = std::string(dialogs) + " " + declaration + " " + s.target;
                const std::string old = ReadFile(h.engine.History().OldFileName());
                EXPECT_EQ(run.history.find("s3cr3t"), std::string::npos) << what << "\n" << run.history;
                EXPECT_EQ(old.find("s3cr3t"), std::string::npos) << what;
                EXPECT_EQ(run.error.find("s3cr3t"), std::string::npos) << what << run.error;
                EXPECT_TRUE(
                    HasLine(run, std::string(" ").append(s.let).append(" ").append(s.target).append(" = <hidden>")))
                    << what;
                // The failure still names its target.
                const std::string upper = UpperCase(s.target);
                EXPECT_TRUE(run.error.find(upper) != std::string::npos || CountContaining(run, upper) > 0)
                    << what << "\n"
                    << run.history << run.error;
            }
        }
    }
}

// --- exit status -----------------------------------------------------------

TEST(HostileUse, NumericExitCodeOutsideEightBitsIsNeverSuccess)
{
    const struct
    {
        const char *value;
        int status;
    } cases[] = {
        {"2^62", 255}, {"10^20", 255}, {"-(10^20)", 255}, {"1e30", 255}, {"256", 255},
        {"-1", 255},   {"3", 3},       {"255", 255},      {"0", 0},
    };
    for (const char *declaration : {"NUMVARIABLE", "FLOATVARIABLE"}) {
        for (const auto &c : cases) {
            EngineHarness h;
            auto run = h.Run(Crlf({std::string(declaration) + " ExitCode", std::string("LET ExitCode = ") + c.value}));
            EXPECT_FALSE(run.ended_by_error) << run.error;
            EXPECT_EQ(h.engine.ExitStatus(), c.status)
                << declaration << " " << c.value << " -> '" << h.engine.GetVariable("ExitCode") << "'";
        }
    }
}

// --- script files ----------------------------------------------------------

TEST(HostileUse, ScriptFileThatCannotBeReadWholeIsAnError)
{
    QTemporaryDir dir;
    std::vector<std::string> lines = {"kept"};
    std::string error;
    EXPECT_FALSE(LoadScriptFile(dir.path().toStdString(), lines, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

TEST(HostileUse, ByteOrderMarkIsSkippedInScriptsAndIncludes)
{
    EngineHarness h;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string folder = h.dir.path().toStdString();
    WriteFile(folder + "/marked.inc", bom + "LOG out:included\r\n");
    WriteFile(folder + "/marked.ftp", bom + "LOG out:first\r\n");

    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(LoadScriptFile(folder + "/marked.ftp", lines, error)) << error;
    EXPECT_EQ(lines, std::vector<std::string>{"LOG out:first"});

    // At run start and in the line loop.
    {
        EngineHarness starter;
        std::vector<std::string> start = {"#INCLUDE " + folder + "/marked.inc"};
        PrepareScriptLines(starter.engine, start);
        EXPECT_EQ(start.back(), "LOG out:included");
    }
    auto run = h.Run(Crlf({"LET f = " + folder + "/marked.inc", "#INCLUDE %%f%%"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"included"}) << run.history;
    EXPECT_EQ(CountContaining(run, "Unknown command"), 0u);
}

// --- includes --------------------------------------------------------------

TEST(HostileUse, RunTimeIncludeOfAnAncestorIsRefused)
{
    EngineHarness h;
    const std::string folder = h.dir.path().toStdString();
    WriteFile(folder + "/other.inc", "LOG out:other\r\n#INCLUDE %%Param0%%\r\n");
    const struct
    {
        const char *name;
        std::vector<std::string> script;
        std::vector<std::string> outputs;
    } cases[] = {
        {"the script itself, twice",
         {"#INCLUDE %%Param0%%", "#INCLUDE %%Param0%%", "LOG out:line", "ENDSCRIPT"},
         {"line"}},
        {"through another file", {"LET f = other.inc", "#INCLUDE %%f%%", "LOG out:line"}, {"other", "line"}},
    };
    for (const auto &c : cases) {
        std::string text;
        for (const auto &line : c.script)
            text += line + "\r\n";
        auto run = h.Run(text);
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_EQ(Outputs(run), c.outputs) << c.name << "\n" << run.history;
        EXPECT_GE(CountContaining(run, "not included: it includes itself"), 1u) << c.name;
    }
}

// A run-time include puts its lines where it stood and moves the lines behind
// it without any line, label, return position or loop losing its place: the
// lookups are built first (the GOTO at the top), the subroutines that include
// stand above the lines that call them.
TEST(HostileUse, RunTimeIncludeMovesNothingOutOfPlace)
{
    EngineHarness h;
    const std::string folder = h.dir.path().toStdString();
    WriteFile(folder + "/two.inc", Crlf({"LOG out:in1", "LOG out:in2"}));
    WriteFile(folder + "/self.inc", Crlf({"LOG out:self", "#INCLUDE %%f%%"}));
    const struct
    {
        const char *name;
        std::vector<std::string> script; // after "GOTO main", ":main" is among them
        std::vector<std::string> outputs;
    } cases[] = {
        {"included lines run where the include stood",
         {":main", "LOG out:before", "#INCLUDE %%f%%", "LOG out:after"},
         {"before", "in1", "in2", "after"}},
        {"labels behind the include still resolve",
         {":main", "#INCLUDE %%f%%", "GOTO behind", "LOG out:skipped", ":behind", "LOG out:behind", "GOTO end",
          "LOG out:skipped", ":end"},
         {"in1", "in2", "behind"}},
        {"RETURN goes back behind its GOSUB, which the include moved",
         {"ENDSCRIPT", ":sub", "#INCLUDE %%f%%", "RETURN", ":main", "LOG out:before", "GOSUB sub", "LOG out:after"},
         {"before", "in1", "in2", "after"}},
        {"nested GOSUBs both return after an include in the inner one",
         {"ENDSCRIPT", ":inner", "#INCLUDE %%f%%", "RETURN", ":outer", "GOSUB inner", "LOG out:outer", "RETURN",
          ":main", "GOSUB outer", "LOG out:main"},
         {"in1", "in2", "outer", "main"}},
        {"a FOR loop whose body includes above its FOR line",
         {"ENDSCRIPT", ":sub", "#INCLUDE %%f%%", "RETURN", ":main", "FOR i = 1 to 2", "GOSUB sub", "LOG out:%%i%%",
          "NEXT i", "LOG out:done"},
         {"in1", "in2", "1", "in1", "in2", "2", "done"}},
        {"an IF skipped before the include finds its ENDIF where the include moved it",
         {":main", "FOR i = 1 to 3", "IF %%i%% = 2", "#INCLUDE %%f%%", "ENDIF", "LOG out:%%i%%", "NEXT i"},
         {"1", "in1", "in2", "2", "3"}},
        {"a user function behind the include is called at its line",
         {":main", "#INCLUDE %%f%%", "LET r = seven", "LOG out:%%r%%", "ENDSCRIPT", "FUNCTION seven",
          "LET funcresult = 7", "ENDFUNC"},
         {"in1", "in2", "7"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> script = {"LET f = " + folder + "/two.inc", "GOTO main"};
        script.insert(script.end(), c.script.begin(), c.script.end());
        std::string text;
        for (const auto &line : script)
            text += line + "\r\n";
        auto run = h.Run(text);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(Outputs(run), c.outputs) << c.name << "\n" << run.history;
    }

    // A file that includes itself at run time is still refused, the script goes on.
    auto run = h.Run(Crlf({"LET f = " + folder + "/self.inc", "#INCLUDE %%f%%", "LOG out:after"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"self", "after"})) << run.history;
    EXPECT_EQ(CountContaining(run, "not included: it includes itself"), 1u) << run.history;
}

// Positions name a line wherever replacements move it, in the copy that was
// changed only; a replaced line is found nowhere.
TEST(HostileUse, LinePositionsFollowReplacements)
{
    const TScriptLines original = {"a", "b", "c", "d", "e"};
    TScriptLines lines = original;
    const TLinePos b = lines.PosAt(1), d = lines.PosAt(3), e = lines.PosAt(4);
    auto block = [](std::vector<std::string> text) { return std::make_shared<const TLineBlock>(std::move(text)); };
    lines.ReplaceLine(2, {block({"x1", "x2"}), block({"y"})}); // a b x1 x2 y d e
    lines.ReplaceLine(0, {});                                  // b x1 x2 y d e
    const TLinePos x2 = lines.PosAt(2);
    lines.ReplaceLine(4, {block({"z1", "z2", "z3"})}); // b x1 x2 y z1 z2 z3 e
    lines.ReplaceLine(1, {block({"w"})});              // b w x2 y z1 z2 z3 e
    EXPECT_EQ(lines.View(), (std::vector<std::string>{"b", "w", "x2", "y", "z1", "z2", "z3", "e"}));
    const struct
    {
        TLinePos pos;
        long index;
    } cases[] = {{b, 0}, {x2, 2}, {d, -1}, {e, 7}, {original.PosAt(0), -1}, {TLinePos{}, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(lines.IndexOf(c.pos), c.index) << c.pos.Offset;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines.IndexOf(lines.PosAt(i)), static_cast<long>(i)) << i;
    // The copy that was not changed keeps its lines and its positions.
    EXPECT_EQ(original.View(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(original.IndexOf(d), 3);
    EXPECT_EQ(original.IndexOf(x2), -1);
}

// --- GOSUB frames ------------------------------------------------------------

TEST(HostileUse, GosubDeepOverALargeStoreKeepsItsMeaning)
{
    EngineHarness h;
    for (int i = 0; i < 20000; ++i)
        Variables().SetVariable(std::string("v").append(std::to_string(i)), TValue(std::string("x")), vtText);
    auto run = h.Run(Crlf({"SKIPCOMMANDLOG", "SKIPEXECUTIONLOG", "NUMVARIABLE depth", "GOSUB down",
                           "LOG \"out:%%depth%% %%v0%% %%v19999%%\"", "ENDSCRIPT", ":down", "LET depth = depth+1",
                           "LET made%%depth%% = here", "NUMVARIABLE n%%depth%%", "IF %%depth%% < 900", "GOSUB down",
                           "ELSE", "LET v0 = deepest", "ENDIF", "RETURN"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"900 deepest x"});
    for (const char *name : {"made1", "made900", "n1", "n900"})
        EXPECT_EQ(Variables().FindVariable(name), nullptr) << name;
    EXPECT_FALSE(h.engine.NumericMirror().HasVariable("N900"));
    EXPECT_EQ(GosubStack(h.engine).GetCount(), 0);
    EXPECT_EQ(Variables().FrameDepth(), 0);
}

TEST(HostileUse, GosubItemDeletedInTheMiddleHandsItsRecordDown)
{
    EngineHarness h;
    TGosubList stack;
    stack.Push(h.engine, 1);
    h.engine.SetVariable("a", TValue(std::string("1")), vtText);
    stack.Push(h.engine, 2);
    h.engine.SetVariable("b", TValue(std::string("2")), vtText);
    h.engine.NumericMirror().SetVariable("NB", 2);
    stack.Push(h.engine, 3);
    h.engine.SetVariable("c", TValue(std::string("3")), vtText);
    stack.Delete(1);
    EXPECT_EQ(stack.Pop(h.engine), 3);
    EXPECT_EQ(Variables().FindVariable("c"), nullptr);
    EXPECT_NE(Variables().FindVariable("b"), nullptr);
    EXPECT_EQ(stack.Pop(h.engine), 1);
    for (const char *name : {"a", "b", "c"})
        EXPECT_EQ(Variables().FindVariable(name), nullptr) << name;
    EXPECT_FALSE(h.engine.NumericMirror().HasVariable("NB"));
}

// --- shared lines ----------------------------------------------------------

TEST(HostileUse, FunctionSharesTheLinesAndLeavesTheCallersAlone)
{
    EngineHarness h;
    const std::string folder = h.dir.path().toStdString();
    WriteFile(folder + "/part.inc", "LOG out:included\r\n");
    std::vector<std::string> lines = {"LET f = " + folder + "/part.inc",
                                      "LET r = answer",
                                      "LET r2 = answer",
                                      "LOG \"out:%%r%% %%r2%%\"",
                                      "ENDSCRIPT",
                                      "FUNCTION answer",
                                      "#INCLUDE %%f%%",
                                      "LET funcresult = 42",
                                      "ENDFUNC"};
    lines.resize(50000, "; filler");
    std::string text;
    for (const auto &line : lines)
        text += line + "\r\n";
    auto run = h.Run(text);
    EXPECT_FALSE(run.ended_by_error) << run.error;
    // Each call includes the file into its own lines: the caller's still hold the #INCLUDE.
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"included", "included", "42 42"}));
    EXPECT_EQ(h.engine.FScriptLines.View(), lines);
}

TEST(HostileUse, RunTimeIncludeKeepsEveryLookupRight)
{
    // Jumps before the include build the lookups; the include adds to them.
    EngineHarness h;
    const std::string folder = h.dir.path().toStdString();
    WriteFile(folder + "/parts.inc",
              Crlf({"GOTO after", ":inc", "LOG out:label", "RETURN", "FUNCTION seven", "LET funcresult = 7", "ENDFUNC",
                    ":after"}));
    auto run = h.Run(Crlf({"GOTO start", "LOG out:skipped", ":start", "LET f = " + folder + "/parts.inc",
                           "#INCLUDE %%f%%", "GOSUB inc", "LET r = seven", "LOG out:%%r%%", "FOR i = 1 to 2",
                           "LOG out:loop%%i%%", "NEXT i", "GOTO end", "LOG out:skipped", ":end", "LOG out:end"}));
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"label", "7", "loop1", "loop2", "end"})) << run.history;
}

} // namespace
