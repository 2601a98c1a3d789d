/*
 * Tests a parser that compiles a text expression once with SetExpression or ParseExpression and
 * then evaluates the compiled list with Value, reading variables at each evaluation. The cases
 * cover grouping and precedence, every built-in function, compile errors and the exact texts they
 * carry, nesting and complexity limits, and arithmetic failures raised only at evaluation. They
 * also cover variable handling (case-insensitive names, fixed names, deletion, snapshots) and the
 * compile-error event. Number format and a compile cache that must stay correct past its size are
 * tested too, as is the bare TCustomParser base without fixed variables or functions. Each fixture
 * test gets a fresh TParser, but the engine number format is global and is put back after it is
 * changed.
 */
#include "engine/expression_parser.h"

#include "common/engine_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kestrun {
namespace {

// Expected value for the PI constant and for the angle results of ARCTAN, ARG and PH.
constexpr double kPi = std::numbers::pi;

// Joins `count` copies of `operand` with `op`, so Chain(3, "+") gives "1+1+1"; a count of 1 or
// less gives the operand alone.
std::string Chain(int count, const std::string &op, const std::string &operand = "1")
{
    std::string text = operand;
    for (int i = 1; i < count; ++i)
        text += op + operand;
    return text;
}

// Wraps 0 in `count` nested SIN calls, e.g. NestedCalls(2) gives "SIN(SIN(0))", so the value is
// always 0 and only the nesting depth matters.
std::string NestedCalls(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "SIN(";
    return text + "0" + std::string(count, ')');
}

// A full tree of sums down to level 5; below it, the first `busy` of the 64
// operands are themselves sums, so level 6 holds exactly `busy` operations.
std::string WideTree(int busy)
{
    // Counts depth-6 leaves in the order they are built, so exactly the first `busy` leaves become
    // "(1+1)".
    int made = 0;
    // A lambda cannot name itself, so it takes itself as `self` to recurse; depths 0 to 5 make
    // sums and depth 6 gives 2^6 = 64 leaves, so the tree's value is 64 + busy.
    auto build = [&](auto &self, int depth) -> std::string {
        if (depth == 6)
            return made++ < busy ? "(1+1)" : "1";
        // The order in which the two calls run is unspecified, so which leaves become sums may
        // differ, but their number is always `busy`.
        return "(" + self(self, depth + 1) + "+" + self(self, depth + 1) + ")";
    };
    return build(build, 0);
}

// Fixture holding one parser; gtest builds a new one for each TEST_F, so variables set in one test
// do not reach another.
class ExpressionParserTest : public ::testing::Test
{
protected:
    // Compiles then evaluates, so compile errors come from SetExpression and arithmetic errors
    // from Value.
    double Eval(const std::string &text)
    {
        parser.SetExpression(text);
        return parser.Value();
    }
    TParser parser;
};

TEST_F(ExpressionParserTest, GroupingAndPrecedence)
{
    // Variables are set before any compile, because a compile only resolves names that already
    // exist.
    parser.SetVariable("X", -3);
    parser.SetVariable("A", 5);
    parser.SetVariable("B", 2);
    struct Case
    {
        std::string text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"10-4-3", 3},     // "-" groups from the left
        {"3*5DIV2", 6},    // "*" takes the rest of its level: 3*(5 DIV 2)
        {"2*3MOD4", 6},    // 2*(3 MOD 4)
        {"7DIV2*3", 9},    // (7 DIV 2)*3
        {"12DIV5MOD2", 0}, // (12 DIV 5) MOD 2
        {"8/4/2", 1},      // "/" groups from the left
        {"6/3*2", 4},
        {"12/2DIV2", 3}, // (12/2) DIV 2
        {"7MOD3", 1},
        {"-7DIV2", -3}, // truncation toward zero
        {"-7MOD2", -1},
        {"7.9DIV2", 3},
        {"(2^3)^2", 64},
        {"((5))", 5},
        {"X^2", 9},
        {"X^3", -27},
        {"2^(3)", 8},
        {"2^0.5", std::sqrt(2.0)},
        {"2^-1", 0.5},
        {"2^-2", 0.25},
        {"-2^2", -4}, // negation of a power
        {"-X^2", -9},
        {"1+2*3", 7},
        {"2*3+1", 7},
        {"1-2+3-4", -2},
        {"1+2-3-4", -4},
        {"2-3*4", -10},
        {"2*-3", -6},    // a negative number may be a right operand
        {"2*(-A)", -10}, // and so may a bracketed negation
        {"-A*B", -10},
        {"-A/B", -2.5},
        {"-ADIVB", -2},
        {"-A+B", -3},
        {"-A-B", -7}, // mended: a difference may start with a negation
        {"-2-1", -3},
        {"-2*3-1", -7},
        {"(-A)-B", -7},
        {"A--2", 7},
        {"PI", kPi},
        {"-PI", -kPi},
        {"2*PI", 2 * kPi},
        {"  1+2  ", 3}, // blanks at both ends do not count
        {"1E-5-2", 1e-5 - 2},
        {"2-1E-5", 2 - 1e-5},
        {"1E+2+1", 101},
        {"+5", 5},
        {".5+1.", 1.5},
        {"sin(0)+a", 5}, // names are not case sensitive
        {"MAX(MAX(1,2),3)", 3},
        {"MIN(A,B)*MAX(A,B)", 10},
        {"SQRT((A+4))", 3},
        {Chain(21, "+"), 21}, // 21 numbers: 20 levels below the root
        {Chain(20, "*", "2"), 1048576},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Exact expected values, so the default four-ULP tolerance of EXPECT_DOUBLE_EQ is enough;
        // the last two cases check that 21 operands and 20 products, 2^20 = 1048576, still
        // compile.
        EXPECT_DOUBLE_EQ(Eval(c.text), c.expected);
    }
}

// Each function is checked against the standard library or a closed form; ARG(0,0) gives -pi/2 and
// HEAV(0) gives 1, the chosen values at those edges.
TEST_F(ExpressionParserTest, EveryFunction)
{
    struct Case
    {
        const char *text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"TAN(0.5)", std::tan(0.5)},
        {"SIN(1)", std::sin(1.0)},
        {"COS(1)", std::cos(1.0)},
        {"SINH(1)", (std::exp(1.0) - std::exp(-1.0)) / 2},
        {"COSH(1)", (std::exp(1.0) + std::exp(-1.0)) / 2},
        {"ARCTAN(1)", kPi / 4},
        {"COTAN(1)", 1 / std::tan(1.0)},
        {"EXP(1)", std::exp(1.0)},
        {"LN(10)", std::log(10.0)},
        {"LOG10(1000)", 3},
        {"LOG2(8)", 3},
        {"SQR(-3)", 9},
        {"SQRT(16)", 4},
        {"ABS(-2.5)", 2.5},
        {"TRUNC(-2.7)", -2},
        {"INT(2.7)", 2},
        {"CEIL(2.1)", 3},
        {"CEIL(-2.1)", -2},
        {"CEIL(2)", 2},
        {"FLOOR(-2.1)", -3},
        {"FLOOR(2.9)", 2},
        {"FLOOR(-2)", -2},
        {"HEAV(0)", 1},
        {"HEAV(-1)", 0},
        {"SIGN(-5)", -1},
        {"SIGN(0)", 0},
        {"SIGN(3)", 1},
        {"ZERO(5)", 1},
        {"ZERO(0)", 0},
        {"PH(1)", (kPi / 2 - 2) * 2 * kPi},
        {"PH(0.6)", (0.6 * kPi / 2 - 1) * 2 * kPi},
        {"MAX(2,2)", 2},
        {"MAX(1,3)", 3},
        {"MIN(1,3)", 1},
        {"POWER(2,10)", 1024},
        {"POWER(4,0.5)", 2},
        {"INTPOWER(2,-2)", 0.25},
        {"INTPOWER(2,3.9)", 8},
        {"LOGN(2,8)", 3},
        {"ARG(0,1)", kPi / 2},
        {"ARG(0,-1)", -kPi / 2},
        {"ARG(0,0)", -kPi / 2},
        {"ARG(1,1)", kPi / 4},
        {"ARG(-1,1)", 3 * kPi / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A 1e-12 tolerance instead of ULPs, since the parser's own formulas may differ from the
        // library in the last bits.
        EXPECT_NEAR(Eval(c.text), c.expected, 1e-12);
    }
}

// Whatever its argument, RANDOM stays in [0, 1), while RND(n) gives a whole number in [0, n); 200
// rounds make an out-of-range draw likely to show.
TEST_F(ExpressionParserTest, RandomFunctionsStayInRange)
{
    for (int i = 0; i < 200; ++i) {
        const double r = Eval("RANDOM(5)");
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        const double n = Eval("RND(10)");
        EXPECT_GE(n, 0.0);
        EXPECT_LT(n, 10.0);
        EXPECT_EQ(n, std::trunc(n));
    }
}

// Every case must fail in SetExpression; the message must match exactly, with "\r" separating the
// pieces of a syntax error, and the error must be of the class named by its kind.
TEST_F(ExpressionParserTest, CompileErrorsAndTheirTexts)
{
    parser.SetVariable("X", 1);
    parser.SetVariable("Y", 2);
    enum Kind { Blanks, Brackets, Syntax, Nestings, Complex };
    struct Case
    {
        std::string text;
        Kind kind;
        std::string message;
    };
    // "2^3^2" fails while "(2^3)^2" gives 64, so chained powers need brackets; "X*-Y" fails while
    // "2*-3" compiles, so only a number literal may carry a sign as a right operand.
    const std::vector<Case> cases = {
        {"1 +2", Blanks, "Expression has blanks"},
        {"(1+2", Brackets, "Missing brackets in expression"},
        {"1+2)", Brackets, "Missing brackets in expression"},
        {")1(", Syntax, "Error parsing expression:\r)1("},
        {"2^3^2", Syntax, "Error parsing expression:\r2^3\r2"},
        {"X*-Y", Syntax, "Error parsing expression:\rX\r-Y"},
        {"X+-Y", Syntax, "Error parsing expression:\rX+\rY"},
        {"1+", Syntax, "Error parsing expression:\r1+"},
        {"FOO+1", Syntax, "Error parsing expression:\rFOO\r1"},
        {"SIN(1,2)", Syntax, "Error parsing expression:\rSIN(1,2)"},
        {"MAX(1)", Syntax, "Error parsing expression:\rMAX(1)"},
        {"()", Syntax, "Error parsing expression:\r()"},
        {"   ", Syntax, "Error parsing expression:\r"},
        {"1E400", Syntax, "Error parsing expression:\r1E400"},
        {Chain(22, "+"), Nestings, "Expression contains too many nestings"},
        {Chain(22, "-"), Nestings, "Expression contains too many nestings"},
        {NestedCalls(21), Nestings, "Expression contains too many nestings"},
        {Chain(300, "-"), Nestings, "Expression contains too many nestings"},
        {Chain(3000, "+"), Nestings, "Expression contains too many nestings"},
        // Left-grouping chains this long are refused before trying them all.
        {Chain(30000, "-"), Complex, "Expression is too complex"},
        {Chain(30000, "MOD"), Complex, "Expression is too complex"},
        {WideTree(51), Complex, "Expression is too complex"},
    };
    for (const Case &c : cases) {
        // Traces only the first 60 characters, since some chains are tens of thousands long.
        SCOPED_TRACE(c.text.substr(0, 60));
        try {
            parser.SetExpression(c.text);
            ADD_FAILURE() << "compiled";
            // Skips the after-failure checks when the text compiled, as there is no failed state
            // to inspect.
            continue;
        } catch (const EMathParserError &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            // dynamic_cast to each class checks the concrete error type, since every case is
            // caught through the common base.
            switch (c.kind) {
            case Blanks: EXPECT_NE(dynamic_cast<const EExpressionHasBlanks *>(&error), nullptr); break;
            case Brackets: EXPECT_NE(dynamic_cast<const EMissMatchingBracket *>(&error), nullptr); break;
            case Syntax: EXPECT_NE(dynamic_cast<const ESyntaxError *>(&error), nullptr); break;
            case Nestings: EXPECT_NE(dynamic_cast<const ETooManyNestings *>(&error), nullptr); break;
            case Complex: EXPECT_NE(dynamic_cast<const EExpressionTooComplex *>(&error), nullptr); break;
            }
        }
        // A failed compile leaves ParseError set.
        EXPECT_TRUE(parser.ParseError());
        EXPECT_EQ(parser.Value(), 0.0); // no list after a failed compile
    }
}

// Each limit is reached but not passed: WideTree(50) evaluates to 64 + 50 = 114 where 51 is too
// complex, and 20 nested calls compile where 21 are too many.
TEST_F(ExpressionParserTest, LimitsAreInclusive)
{
    EXPECT_DOUBLE_EQ(Eval(WideTree(50)), 64 + 50);
    EXPECT_DOUBLE_EQ(Eval(NestedCalls(20)), 0);
    EXPECT_DOUBLE_EQ(Eval(std::string(3000, '(') + "7" + std::string(3000, ')')), 7); // pairs are no levels
}

// Each text compiles, but Value throws an EMathParserError whose message names the failure kind;
// "7DIV0.5" fails because DIV truncates its divisor, and 1E19 or 9.3E18 exceed the signed 64-bit
// range that DIV and MOD need.
TEST_F(ExpressionParserTest, ArithmeticFailuresAreErrorsWithClearTexts)
{
    const std::string divZero = "Division by zero";
    const std::string overflow = "Floating point overflow";
    const std::string invalid = "Invalid floating point operation";
    const std::string range = "Number out of integer range";
    struct Case
    {
        const char *text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"1/0", divZero},           {"0/0", divZero},           {"1DIV0", divZero},        {"1MOD0", divZero},
        {"7DIV0.5", divZero}, // the divisor truncates to 0
        {"COTAN(0)", divZero},      {"LOGN(1,5)", divZero},     {"0^-1", divZero},         {"INTPOWER(0,-1)", divZero},
        {"POWER(0,-0.5)", divZero}, {"1E300*1E300", overflow},  {"1E308+1E308", overflow}, {"-1E308-1E308", overflow},
        {"1E300/1E-300", overflow}, {"SQR(1E200)", overflow},   {"1E200^2", overflow},     {"1E100^4", overflow},
        {"10^400", overflow},       {"EXP(1000)", overflow},    {"COSH(1000)", overflow},  {"LN(0)", invalid},
        {"LN(-1)", invalid},        {"LOG10(0)", invalid},      {"LOG2(-1)", invalid},     {"LOGN(0,5)", invalid},
        {"SQRT(-1)", invalid},      {"POWER(-8,1/3)", invalid}, {"(-8)^0.5", invalid},     {"1E19DIV1", range},
        {"1MOD1E19", range},        {"-1E19DIV3", range},       {"9.3E18MOD2", range},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Outside the try, so a compile error would end the case as an unexpected exception
        // instead of passing as the awaited one.
        parser.SetExpression(c.text);
        try {
            parser.Value();
            ADD_FAILURE() << "no error";
        } catch (const EMathParserError &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// -2^63 is the lowest signed 64-bit value and its quotient by -1, 2^63, does not fit that type, so
// the expected double shows the result is formed without a signed overflow.
TEST_F(ExpressionParserTest, IntegerEdgesHaveNoUndefinedBehaviour)
{
    EXPECT_DOUBLE_EQ(Eval("-9223372036854775808DIV-1"), 9223372036854775808.0);
    EXPECT_DOUBLE_EQ(Eval("-9223372036854775808MOD-1"), 0);
    EXPECT_DOUBLE_EQ(Eval("-9223372036854775808DIV2"), -4611686018427387904.0);
}

// The failed Value keeps the compiled list, and X is read again on the next call: 1/4 = 0.25 with
// no recompile.
TEST_F(ExpressionParserTest, FailedEvaluationKeepsTheCompiledList)
{
    parser.SetVariable("X", 0);
    parser.SetExpression("1/X");
    EXPECT_THROW(parser.Value(), EMathParserError);
    parser.SetVariable("X", 4);
    EXPECT_DOUBLE_EQ(parser.Value(), 0.25);
}

// Non-finite values may be stored, but any evaluation that reads one throws, through a function
// argument or DIV as well as directly.
TEST_F(ExpressionParserTest, NonFiniteVariablesAreRefusedWhenUsed)
{
    parser.SetVariable("X", std::nan(""));
    parser.SetVariable("Y", INFINITY);
    for (const char *text : {"X", "HEAV(X)", "MAX(X,1)", "XDIV1"}) {
        SCOPED_TRACE(text);
        parser.SetExpression(text);
        EXPECT_THROW(parser.Value(), EMathParserError);
    }
    parser.SetExpression("Y+1");
    EXPECT_THROW(parser.Value(), EMathParserError);
}

// Names are case-insensitive, so "Count", "COUNT", "count" and "cOuNt" share one cell; an unknown
// name reads as 0 without being created.
TEST_F(ExpressionParserTest, VariablesAreReadAtEachEvaluation)
{
    parser.SetVariable("Count", 1);
    parser.SetExpression("COUNT+1");
    EXPECT_DOUBLE_EQ(parser.Value(), 2);
    parser.SetVariable("count", 41);
    EXPECT_DOUBLE_EQ(parser.Value(), 42);
    EXPECT_DOUBLE_EQ(parser.GetVariable("cOuNt"), 41);
    EXPECT_DOUBLE_EQ(parser.GetVariable("UNKNOWN"), 0);
    EXPECT_FALSE(parser.HasVariable("UNKNOWN"));

    // DefineVariable hands back the cell itself, so a write through the pointer is seen by the
    // next Value without SetVariable: 9 + 1 = 10.
    double *cell = parser.DefineVariable("COUNT", 7);
    *cell = 9;
    EXPECT_DOUBLE_EQ(parser.Value(), 10);
}

// These eight names exist in every new TParser with the value 0.
TEST_F(ExpressionParserTest, FixedVariablesExistFromCreation)
{
    for (const char *name : {"A", "B", "C", "D", "E", "T", "X", "Y"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(parser.HasVariable(name));
        EXPECT_EQ(parser.GetVariable(name), 0.0);
    }
    EXPECT_DOUBLE_EQ(Eval("A+B+C+D+E+T+X+Y"), 0);
}

TEST_F(ExpressionParserTest, NewVariableIsNotSeenByAnEarlierCompile)
{
    parser.SetExpression("PI");
    parser.SetVariable("PI", 3); // a variable takes precedence over the number
    EXPECT_DOUBLE_EQ(parser.Value(), kPi);
    EXPECT_DOUBLE_EQ(Eval("PI"), 3); // compiling the same text again sees it
}

// Names may start with a letter, "_" or "." and hold digits, "_" and "." after that; a refused
// name raises EBadName with the name upper-cased and leaves no variable behind.
TEST_F(ExpressionParserTest, OneVariableNameRule)
{
    for (const char *name : {"_X", ".X", "X.Y_1", "abc", "N9", "REMOTESIZES_12", "Q"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(parser.SetVariable(name, 1));
    }
    struct Case
    {
        const char *name;
        const char *message;
    };
    // The last case shows that only ASCII letters are upper-cased in the message: the non-ASCII
    // bytes stay as given.
    for (const Case &c : std::vector<Case>{{"a-b", "A-B"},
                                           {"+", "+"},
                                           {"-", "-"},
                                           {"*", "*"},
                                           {"/", "/"},
                                           {"^", "^"},
                                           {"1X", "1X"},
                                           {"9", "9"},
                                           {"List[1]", "LIST[1]"},
                                           {"A B", "A B"},
                                           {"", ""},
                                           {"\xe9t\xe9", "\xe9T\xe9"}}) {
        SCOPED_TRACE(c.name);
        try {
            parser.SetVariable(c.name, 1);
            ADD_FAILURE() << "accepted";
        } catch (const EBadName &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(parser.HasVariable(c.name));
    }
    // So "A-B" always reads as a difference.
    parser.SetVariable("A", 5);
    parser.SetVariable("B", 2);
    EXPECT_DOUBLE_EQ(Eval("A-B"), 3);
}

// Deleting a made name removes it, and a second delete reports false; the text compiled earlier
// still evaluates because its list keeps the cell alive, but a recompile no longer finds the name.
TEST_F(ExpressionParserTest, DeleteAndClear)
{
    parser.SetVariable("N", 5);
    parser.SetVariable("X", 3);
    parser.SetExpression("N+X");
    EXPECT_TRUE(parser.DeleteVariable("n"));
    EXPECT_FALSE(parser.HasVariable("N"));
    EXPECT_FALSE(parser.DeleteVariable("N"));
    EXPECT_DOUBLE_EQ(parser.Value(), 8); // the compiled list keeps its cell alive
    EXPECT_THROW(parser.SetExpression("N+X"), ESyntaxError);

    EXPECT_TRUE(parser.DeleteVariable("X")); // a fixed variable stays, as 0
    EXPECT_TRUE(parser.HasVariable("X"));
    EXPECT_EQ(parser.GetVariable("X"), 0.0);

    parser.SetVariable("M", 1);
    parser.SetVariable("Y", 2);
    // ClearVariables removes made names and resets the fixed ones to 0.
    parser.ClearVariables();
    EXPECT_FALSE(parser.HasVariable("M"));
    EXPECT_TRUE(parser.HasVariable("Y"));
    EXPECT_EQ(parser.GetVariable("Y"), 0.0);
}

TEST_F(ExpressionParserTest, SnapshotAndRestore)
{
    parser.SetVariable("I", 1);
    parser.SetVariable("KEEP", 10);
    parser.SetVariable("X", 4);
    // A snapshot holds both made and fixed names with their values, as the check of "A" shows.
    const NumberSnapshot saved = parser.Snapshot();
    EXPECT_EQ(saved.at("I"), 1);
    EXPECT_EQ(saved.at("A"), 0);

    parser.SetExpression("I+KEEP");
    parser.SetVariable("I", 2);
    parser.SetVariable("INNER", 7);
    parser.DeleteVariable("KEEP");
    parser.SetVariable("X", 9);

    // Restore brings back deleted names and their values and removes names made since, so a second
    // snapshot equals the saved one.
    parser.Restore(saved);
    EXPECT_EQ(parser.GetVariable("I"), 1);
    EXPECT_EQ(parser.GetVariable("KEEP"), 10);
    EXPECT_EQ(parser.GetVariable("X"), 4);
    EXPECT_FALSE(parser.HasVariable("INNER"));
    EXPECT_EQ(parser.Snapshot(), saved);
    // Recompiles, because KEEP was deleted and made again by Restore.
    EXPECT_DOUBLE_EQ(Eval("I+KEEP"), 11);

    // Restoring values only: names made since stay.
    parser.SetVariable("I", 5);
    parser.SetVariable("INNER", 3);
    // RestoreValues resets the values of saved names but leaves INNER, made after the snapshot, as
    // it is.
    parser.RestoreValues(saved);
    EXPECT_EQ(parser.GetVariable("I"), 1);
    EXPECT_EQ(parser.GetVariable("INNER"), 3);
}

// With OnParserError set, ParseExpression and Evaluate report compile errors to the handler and
// return false or 0 instead of throwing; the handler receives the parser itself as sender.
TEST_F(ExpressionParserTest, ParserErrorEventTakesCompileErrors)
{
    std::vector<std::string> reported;
    parser.OnParserError = [&](TCustomParser &sender, const EMathParserError &error) {
        EXPECT_EQ(&sender, &parser);
        reported.push_back(error.what());
    };
    EXPECT_FALSE(parser.ParseExpression("2^3^2"));
    EXPECT_TRUE(parser.ParseError());
    EXPECT_EQ(parser.Value(), 0.0);
    // Evaluate does not strip blanks, so "1 + 1" fails to compile and adds the second report.
    EXPECT_EQ(parser.Evaluate("1 + 1"), 0.0);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "Error parsing expression:\r2^3\r2");
    EXPECT_EQ(reported[1], "Expression has blanks");

    EXPECT_TRUE(parser.ParseExpression("1+1"));
    EXPECT_FALSE(parser.ParseError());
    EXPECT_EQ(parser.Value(), 2.0);

    // Arithmetic failures are not compile errors: they reach the caller.
    parser.SetExpression("1/0");
    EXPECT_THROW(parser.Value(), EMathParserError);
    // The division by zero throws to the caller and never reaches the handler, so the count stays
    // at 2.
    EXPECT_EQ(reported.size(), 2u);
}

// An empty text is not a parse error, but it drops the earlier list, so Value gives 0 and the
// expression reads back empty.
TEST_F(ExpressionParserTest, EmptyTextLeavesNoList)
{
    parser.SetExpression("1+1");
    EXPECT_FALSE(parser.ParseExpression(""));
    EXPECT_FALSE(parser.ParseError());
    EXPECT_EQ(parser.Expression(), "");
    EXPECT_EQ(parser.Value(), 0.0);
}

TEST_F(ExpressionParserTest, RemoveBlanksRemovesEveryBlank)
{
    // Strips blanks everywhere, including inside the text, so a spaced text can be compiled even
    // though compiling refuses blanks.
    EXPECT_EQ(RemoveBlanks(" 1 +  2 * X "), "1+2*X");
    EXPECT_EQ(Eval(RemoveBlanks("7 MOD 3")), 1.0);
}

TEST_F(ExpressionParserTest, CacheStaysCorrectBeyondItsSize)
{
    // One hundred texts beyond the cache size, run twice, so the second round meets texts the
    // first round evicted and must still get each sum right.
    const int count = static_cast<int>(kExpressionCacheSize) + 100;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < count; ++i)
            ASSERT_DOUBLE_EQ(Eval(std::to_string(i) + "+1"), i + 1.0);
    parser.SetVariable("LATE", 2); // a new name invalidates compiled texts
    EXPECT_DOUBLE_EQ(Eval("LATE*3"), 6);
}

TEST_F(ExpressionParserTest, NumberFormatSwitch)
{
    // Both settings accept "1.5" while the engine format keeps its default "." separator.
    parser.SetPascalNumberformat(false); // the C locale also uses "."
    EXPECT_DOUBLE_EQ(Eval("1.5*2"), 3);
    parser.SetPascalNumberformat(true);
    EXPECT_DOUBLE_EQ(Eval("1.5*2"), 3);
}

// Changes the global engine format, so the last line sets it back for the tests that follow.
TEST_F(ExpressionParserTest, LocalNumbersUseTheEngineSeparator)
{
    EngineFormat comma;
    comma.DecimalSeparator = ',';
    SetCurrentFormat(comma);
    parser.SetPascalNumberformat(false);
    EXPECT_DOUBLE_EQ(Eval("1,5*2"), 3);
    // With the comma as separator, "1.5" is refused at compile time as a syntax error.
    EXPECT_THROW(parser.SetExpression("1.5*2"), ESyntaxError);
    // A change of the engine format is seen by a text compiled before.
    SetCurrentFormat(EngineFormat{});
    EXPECT_DOUBLE_EQ(Eval("1.5*2"), 3);
    SetCurrentFormat(comma);
    EXPECT_DOUBLE_EQ(Eval("1,5*2"), 3);
    parser.SetPascalNumberformat(true); // the fixed "." whatever the engine format
    EXPECT_DOUBLE_EQ(Eval("1.5*2"), 3);
    SetCurrentFormat(EngineFormat{});
}

// The base parser has no fixed variables or functions: "A" is absent until set and SIN does not
// compile, yet PI is still recognised.
TEST(CustomParserTest, WithoutFixedVariablesOrFunctions)
{
    TCustomParser parser;
    EXPECT_FALSE(parser.HasVariable("A"));
    parser.SetVariable("a", 2); // takes the component's own field
    parser.SetExpression("A*PI");
    EXPECT_DOUBLE_EQ(parser.Value(), 2 * kPi);
    EXPECT_THROW(parser.SetExpression("SIN(0)"), ESyntaxError);
}

} // namespace
} // namespace kestrun
