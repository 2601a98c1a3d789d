// Bad input of every kind must end in a value, an error line or an
// exception the line loop knows — never a crash, a hang or runaway memory.
// The inputs are random but drawn from fixed seeds, so every run sees the
// same cases and a failure names the case that caused it.

#include "engine/arguments.h"
#include "engine/expansion.h"
#include "engine/expression_parser.h"
#include "engine/keywords.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

// A random source with the helpers the generators share.
class Dice
{
public:
    explicit Dice(unsigned seed)
        : gen_(seed)
    { }
    int Below(int n) { return static_cast<int>(gen_() % static_cast<unsigned>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }
    template <typename T, size_t N>
    const T &Pick(const T (&items)[N])
    {
        return items[Below(static_cast<int>(N))];
    }
    template <typename T>
    const T &Pick(const std::vector<T> &items)
    {
        return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
    }

    // Bytes weighted towards the ones the parsers care about.
    std::string Bytes(int maxLength)
    {
        static const char special[] = {'\0', '\xFF', '"', '\'', '%',  '(',  ')', ',', ' ', '\t', '/',    '[',   ']',
                                       ':',  ';',    '=', '\r', '\n', '\\', '-', '.', '<', '>',  '\x80', '\xE9'};
        std::string s;
        const int length = Below(maxLength + 1);
        while (static_cast<int>(s.size()) < length) {
            const int kind = Below(10);
            if (kind < 4)
                s += Pick(special);
            else if (kind < 7)
                s += static_cast<char>('a' + Below(26) - (OneIn(2) ? 32 : 0));
            else if (kind < 8)
                s += static_cast<char>('0' + Below(10));
            else if (kind < 9)
                s += static_cast<char>(Below(256));
            else // a run of one byte, the kind that trips counting loops
                s.append(static_cast<size_t>(1 + Below(OneIn(20) ? 5000 : 40)), Pick(special));
        }
        return s;
    }

private:
    std::mt19937 gen_;
};

std::string Keyword(Dice &d) { return CommandKeywords[static_cast<size_t>(2 + d.Below(kKeywordCount - 2))]; }

} // namespace

// ---------------------------------------------------------------------------
// Line classification and argument splitting.

TEST(Robustness, ArgumentHelpersTakeAnyBytes)
{
    Dice d(20240501);
    for (int i = 0; i < 4000; ++i) {
        std::string line = d.OneIn(3) ? Keyword(d) + d.Bytes(60) : d.Bytes(120);
        SCOPED_TRACE(::testing::Message() << "case " << i);
        std::string rest, first, second;
        const TCommandCode code = ClassifyCommandLine(line, rest, first, second);
        EXPECT_LT(code, kKeywordCount);
        EXPECT_LE(rest.size(), line.size());

        SplitArguments(line, first, second);
        EXPECT_LE(first.size() + second.size(), line.size());

        for (bool unescape : {false, true}) {
            std::vector<std::string> list;
            SplitTokenList(line, list, unescape);
            ASSERT_FALSE(list.empty());
            EXPECT_TRUE(list[0].empty());
            EXPECT_LE(list.size(), line.size() + 1);
        }
        EXPECT_LE(UnescapeQuotes(line).size(), line.size());
        EXPECT_LE(HidePassCommand(line).size(), line.size() + 16);
    }
}

// ---------------------------------------------------------------------------
// The expression evaluator: a value or EMathParserError, nothing else.

namespace {

std::string Expression(Dice &d, int depth)
{
    static const char *const functions1[] = {"TAN",  "SIN",   "COS",  "SINH", "COSH", "ARCTAN", "COTAN", "EXP",
                                             "LN",   "LOG10", "LOG2", "SQR",  "SQRT", "ABS",    "TRUNC", "INT",
                                             "CEIL", "FLOOR", "HEAV", "SIGN", "ZERO", "PH",     "RND",   "RANDOM"};
    static const char *const functions2[] = {"MAX", "MIN", "POWER", "INTPOWER", "LOGN", "ARG"};
    static const char *const operators[] = {"+", "-", "*", "/", "^", " DIV ", " MOD ", "DIV", "MOD", "**", "--"};
    static const char *const numbers[] = {"0",
                                          "1",
                                          "-1",
                                          "2.5",
                                          ".5",
                                          "5.",
                                          "1e308",
                                          "1E-308",
                                          "1e309",
                                          "-0",
                                          "9223372036854775807",
                                          "9223372036854775808",
                                          "4.9e-324",
                                          "1e",
                                          "1.2.3",
                                          "00012",
                                          "3,5",
                                          "NAN",
                                          "INF"};
    static const char *const names[] = {"A", "B", "X",  "Y", "T", "BIG", "TINY", "ZEROVAL", "UNDEFINED_NAME",
                                        "_", ".", "A.B"};
    if (depth > 6 || d.OneIn(3)) {
        switch (d.Below(3)) {
        case 0: return d.Pick(numbers);
        case 1: return d.Pick(names);
        default: return std::to_string(static_cast<long long>(d.Below(2000000)) - 1000000);
        }
    }
    switch (d.Below(7)) {
    case 0: return "(" + Expression(d, depth + 1) + ")";
    case 1: return std::string(d.Pick(functions1)) + "(" + Expression(d, depth + 1) + ")";
    case 2:
        return std::string(d.Pick(functions2)) + "(" + Expression(d, depth + 1) + "," + Expression(d, depth + 1) + ")";
    case 3: return "-" + Expression(d, depth + 1);
    case 4: { // a damaged one: a bracket or comma too many or too few
        std::string e = Expression(d, depth + 1);
        static const char *const damage[] = {"(", ")", ",", "", " ", "((", "))"};
        e.insert(static_cast<size_t>(d.Below(static_cast<int>(e.size()) + 1)), d.Pick(damage));
        return e;
    }
    default: return Expression(d, depth + 1) + d.Pick(operators) + Expression(d, depth + 1);
    }
}

// Evaluates and reports anything that is neither a value nor a parser error.
void EvaluateSafely(TParser &parser, const std::string &text)
{
    try {
        (void)parser.Evaluate(text);
    } catch (const EMathParserError &) {
    } catch (const std::exception &e) {
        ADD_FAILURE() << "'" << text << "' raised " << typeid(e).name() << ": " << e.what();
    }
}

} // namespace

TEST(Robustness, EvaluatorGrammarExpressions)
{
    Dice d(7);
    TParser parser;
    parser.SetVariable("BIG", 1e308);
    parser.SetVariable("TINY", 1e-308);
    parser.SetVariable("ZEROVAL", 0);
    for (int i = 0; i < 6000; ++i) {
        const std::string text = Expression(d, 0);
        EvaluateSafely(parser, text);
        EvaluateSafely(parser, RemoveBlanks(text));
    }
}

TEST(Robustness, EvaluatorRandomBytesAndDeepNesting)
{
    Dice d(99);
    TParser parser;
    for (int i = 0; i < 3000; ++i)
        EvaluateSafely(parser, d.Bytes(80));
    for (int n : {100, 1000, 5000}) {
        EvaluateSafely(parser,
                       std::string(static_cast<size_t>(n), '(') + "1" + std::string(static_cast<size_t>(n), ')'));
        EvaluateSafely(parser, std::string(static_cast<size_t>(n), '-') + "1");
        std::string chain = "1";
        for (int k = 0; k < n; ++k)
            chain += d.OneIn(2) ? "+1" : "^1";
        EvaluateSafely(parser, chain);
        std::string calls;
        for (int k = 0; k < n; ++k)
            calls += "SIN(";
        EvaluateSafely(parser, calls + "1" + std::string(static_cast<size_t>(n), ')'));
    }
}

// ---------------------------------------------------------------------------
// Expansion: three rounds over lines full of half-written references.

namespace {

std::string ExpansionLine(Dice &d)
{
    static const char *const pieces[] = {"%%",
                                         "%%v1%%",
                                         "%%v2%%",
                                         "%%self%%",
                                         "%%twice%%",
                                         "[%%",
                                         "[%%v1%%]",
                                         "%%]",
                                         "(",
                                         ")",
                                         "\"",
                                         "'",
                                         "''",
                                         "//",
                                         "//13//",
                                         "//999//",
                                         "//0//",
                                         "//-1//",
                                         "//abc//",
                                         ",",
                                         " ",
                                         "SUBSTR(",
                                         "ENTRY(",
                                         "NUMENTRIES(",
                                         "ENTRYINDEX(",
                                         "POSITION(",
                                         "LENGTH(",
                                         "TRIMTEXT(",
                                         "VALIDFILENAME(",
                                         "ENVVAR(",
                                         "LOWER(",
                                         "UPPER(",
                                         "MONTH(",
                                         "DAY(",
                                         "YEAR(",
                                         "DAYOFWEEK(",
                                         "DATETOJULIAN(",
                                         "JULIANTODATE(",
                                         "[DATE:",
                                         "[TIME:",
                                         "[DATE:yyyy-mm-dd]",
                                         "[TIME:hh:nn:ss]",
                                         "[DATE:",
                                         "]",
                                         "local-filesize(",
                                         "local-fileexists(",
                                         "local-filedate(",
                                         "%v1%",
                                         "%",
                                         "-1",
                                         "0",
                                         "99999999999",
                                         "2147483648",
                                         "1,2,3",
                                         "\"a,b\"",
                                         "x",
                                         "%%NewLine%%",
                                         "%%%%",
                                         "%%%",
                                         "\xFF"};
    std::string line;
    const int n = 1 + d.Below(14);
    for (int k = 0; k < n; ++k) {
        if (d.OneIn(12))
            line += std::string(1, '\0');
        else if (d.OneIn(10))
            line += d.Bytes(8);
        else
            line += d.Pick(pieces);
    }
    return line;
}

} // namespace

TEST(Robustness, ExpansionOfBrokenReferences)
{
    Dice d(31337);
    EngineHarness h;
    h.engine.SetOutsideVariable("v1", TValue(std::string("one")), vtText);
    h.engine.SetOutsideVariable("v2", TValue(std::string("%%v1%%,%%v2%%")), vtText);
    h.engine.SetOutsideVariable("self", TValue(std::string("%%self%%")), vtText);
    h.engine.SetOutsideVariable("twice", TValue(std::string("%%twice%%%%twice%%(SUBSTR(")), vtText);
    for (int i = 0; i < 3000; ++i) {
        const std::string original = ExpansionLine(d);
        std::string line = original;
        for (int round = 0; round < 3; ++round) {
            try {
                ExpandRoundInPlace(h.engine, line);
            } catch (const std::exception &) {
                break; // the line loop's error rule; what matters is that it is an exception
            }
            ASSERT_LT(line.size(), 1u << 20) << "case " << i << ": '" << original << "'";
        }
    }
}

// ---------------------------------------------------------------------------
// Whole scripts: real keywords, random arguments, random nesting.

namespace {

// Ends a run that goes on past a fixed number of log lines; forward jumps
// and small loops keep the scripts finite, this is the safety net.
class LineBudget : public TRunView
{
public:
    LineBudget(TScriptKestrun &engine, int budget)
        : engine_(engine)
        , left_(budget)
    { }
    void LogLineAdded(const std::string &) override
    {
        if (--left_ <= 0)
            engine_.SetCancelled(true);
    }
    bool Exhausted() const { return left_ <= 0; }

private:
    TScriptKestrun &engine_;
    int left_;
};

class ScriptMaker
{
public:
    explicit ScriptMaker(unsigned seed)
        : d_(seed)
    { }

    std::string Make()
    {
        lines_.clear();
        labelCount_ = 0;
        forCount_ = 0;
        const int functions = d_.Below(3);
        Block(0, 2 + d_.Below(30), false);
        // Labels are written after every line that could jump to them.
        lines_.push_back("ENDSCRIPT");
        for (int k = 0; k < labelCount_; ++k) {
            lines_.push_back(":L" + std::to_string(k));
            labelFloor_ = k + 1;
            Block(1, d_.Below(4), false);
            if (!d_.OneIn(4))
                lines_.push_back("RETURN");
        }
        // A function calls only the ones defined behind it, so calls cannot
        // recurse.
        for (int f = 0; f < functions; ++f) {
            lines_.push_back("FUNCTION fn" + std::to_string(f));
            functionFloor_ = f + 1;
            Block(1, d_.Below(4), true);
            lines_.push_back("LET funcresult = " + Word());
            if (!d_.OneIn(5))
                lines_.push_back("ENDFUNC");
        }
        functionFloor_ = 0;
        labelFloor_ = 0;
        if (lines_.size() > 70)
            lines_.resize(70);
        std::string text;
        for (auto &l : lines_)
            text += l + (d_.OneIn(15) ? "\n" : "\r\n");
        return text;
    }

private:
    std::string Word()
    {
        static const char *const words[] = {"v1",
                                            "v2",
                                            "v3",
                                            "x",
                                            "42",
                                            "-7",
                                            "3.5",
                                            "\"a b\"",
                                            "''",
                                            "",
                                            "%%v1%%",
                                            "%%v2%%",
                                            "[%%v3%%]",
                                            "%%",
                                            "true",
                                            "false",
                                            "1e400",
                                            "SUBSTR(%%v1%%,1,2)",
                                            "ENTRY(2,\"a,b\")",
                                            "[DATE:yyyy]",
                                            "//13//",
                                            "LENGTH(%%v2%%)",
                                            "(",
                                            ")",
                                            "\"",
                                            "fn1",
                                            "fn2",
                                            "%%funcresult%%",
                                            "*",
                                            "<",
                                            ">=",
                                            "=",
                                            "c:\\temp\\x.txt",
                                            "\xFF\xFE"};
        std::string w = d_.Pick(words);
        // A call only where it cannot recurse.
        if ((w == "fn1" || w == "fn2") && w.back() - '0' < functionFloor_)
            w = "v1";
        if (d_.OneIn(8))
            w = d_.Bytes(12);
        return w;
    }

    // A line of bytes that begins with ":" is a label, and ":" alone is the
    // empty one that a bare GOSUB finds: a backward jump.
    static std::string NotALabel(std::string line)
    {
        return line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == ':'
            ? "x" + line
            : line;
    }

    std::string Arguments()
    {
        std::string a;
        const int n = d_.Below(4);
        for (int k = 0; k < n; ++k) {
            if (k)
                a += ' ';
            a += Word();
        }
        return a;
    }

    std::string Label()
    {
        // Mostly a label behind the jumping line, sometimes a missing one:
        // jumps only go forward, so a run cannot go round for ever.
        if (d_.OneIn(6))
            return "nowhere";
        if (labelCount_ < 6 && (labelCount_ <= labelFloor_ || d_.OneIn(2)))
            ++labelCount_;
        if (labelCount_ <= labelFloor_)
            return "nowhere";
        return "L" + std::to_string(labelFloor_ + d_.Below(labelCount_ - labelFloor_));
    }

    void Block(int depth, int count, bool inFunction)
    {
        for (int k = 0; k < count && lines_.size() < 60; ++k) {
            const int kind = d_.Below(20);
            if (kind < 7) {
                lines_.push_back(Keyword(d_) + Arguments());
            } else if (kind < 9) {
                lines_.push_back("LET " + std::string(d_.Pick(kTargets)) + " = " + Arguments());
            } else if (kind < 10) {
                static const char *const declarations[] = {"NUMVARIABLE",   "CHARVARIABLE", "LOGICALVARIABLE",
                                                           "DATEVARIABLE",  "TIMEVARIABLE", "DATETIMEVARIABLE",
                                                           "FLOATVARIABLE", "REALVARIABLE", "HIDEVARIABLE"};
                lines_.push_back(std::string(d_.Pick(declarations)) + " " + d_.Pick(kTargets));
            } else if (kind < 11) {
                lines_.push_back("LOG " + Arguments());
            } else if (kind < 12 && depth < 4) {
                lines_.push_back("IF " + Word() + " " + Word() + " " + Word());
                Block(depth + 1, d_.Below(4), inFunction);
                if (d_.OneIn(2)) {
                    lines_.push_back("ELSE");
                    Block(depth + 1, d_.Below(3), inFunction);
                }
                if (!d_.OneIn(8))
                    lines_.push_back("ENDIF");
            } else if (kind < 13 && depth < 3) {
                // Each loop has its own counter, never a LET target, so
                // the bounds hold even when a subroutine runs another loop.
                const std::string counter = "f" + std::to_string(forCount_++);
                lines_.push_back("FOR " + counter + " = " + std::to_string(d_.Below(3)) + " TO " +
                                 std::to_string(d_.Below(4)) + (d_.OneIn(3) ? " STEP -1" : ""));
                Block(depth + 1, d_.Below(4), inFunction);
                if (d_.OneIn(6))
                    lines_.push_back("BREAK " + counter);
                if (!d_.OneIn(8))
                    lines_.push_back("NEXT " + counter);
            } else if (kind < 14 && !inFunction) {
                lines_.push_back("GOTO " + Label());
            } else if (kind < 15 && !inFunction) {
                lines_.push_back("GOSUB " + Label());
            } else if (kind < 16) {
                static const char *const stray[] = {"ELSE", "ENDIF", "NEXT f99", "RETURN", "ENDFUNC",  "BREAK", "NEXT",
                                                    "FOR",  "IF",    "GOTO",     "GOSUB",  "FUNCTION", ";x"};
                lines_.push_back(d_.Pick(stray));
            } else if (kind < 17) {
                lines_.push_back(NotALabel(d_.Bytes(40)));
            } else if (kind < 18) {
                static const char *const switches[] = {"AUTODEFINEON",
                                                       "AUTODEFINEOFF",
                                                       "FORCELOWERON",
                                                       "FORCEUPPERON",
                                                       "FORCELOWEROFF",
                                                       "FORCEUPPEROFF",
                                                       "SKIPCOMMANDLOG",
                                                       "CLEARLOG",
                                                       "LETHIDDEN p = secret",
                                                       "ONCLOSEGOSUB L0",
                                                       "ALLPARAMS LOG %%ALLPAR%%"};
                lines_.push_back(d_.Pick(switches));
            } else {
                lines_.push_back(Keyword(d_) + d_.Bytes(30));
            }
        }
    }

    static constexpr const char *kTargets[] = {"v1", "v2", "v3", "x", "funcresult", "p", "1bad", "%%v1%%", ""};
    Dice d_;
    std::vector<std::string> lines_;
    int labelCount_ = 0;
    int functionFloor_ = 0;
    int labelFloor_ = 0;
    int forCount_ = 0;
};

// Runs generated scripts; with dialogs shown an exception may end a run.
void RunScripts(unsigned seed, int count, bool noDialogs)
{
    ScriptMaker maker(seed);
    int exhausted = 0;
    for (int i = 0; i < count; ++i) {
        const std::string script = (noDialogs ? std::string("NODIALOGS\r\n") : std::string()) + maker.Make();
        EngineHarness h;
        LineBudget budget(h.engine, 4000);
        h.engine.SetView(&budget);
        h.engine.SetShowDialogs(!noDialogs);
        const ScriptRun run = h.Run(script, {"first", "second"});
        h.engine.SetView(nullptr);
        exhausted += budget.Exhausted();
        EXPECT_FALSE(budget.Exhausted()) << "case " << i << "\n" << script;
        // SHOWDIALOGS turns raising back on.
        if (noDialogs && script.find("SHOWDIALOGS") == std::string::npos) {
            EXPECT_FALSE(run.ended_by_error) << "case " << i << ": " << run.error << "\n" << script;
        }
        EXPECT_LT(run.history.size(), 8u << 20) << "case " << i;
    }
    // The generator keeps runs finite; the budget is only a net.
    EXPECT_EQ(exhausted, 0);
}

} // namespace

TEST(Robustness, RandomScriptsWithoutDialogsOnlyLogErrors) { RunScripts(4242, 250, true); }

TEST(Robustness, RandomScriptsWithDialogsEndByExceptionAtWorst) { RunScripts(777, 250, false); }
