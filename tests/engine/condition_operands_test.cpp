// IF results over a table of mixed operands: literals, numbers beyond 32
// bits, fractions, texts, dates, variables written bare and as references,
// and operands that name a user function, which then gives the value.

#include "engine_fixture.h"

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

enum class Outcome { Yes, No, Raises };

struct ConditionCase
{
    const char *condition;
    Outcome withoutFunction; // the script defines no function named "5"
    Outcome withFunction;    // FUNCTION 5 gives 9: a bare 5 is a call (also inside "five")
};

constexpr Outcome Y = Outcome::Yes, N = Outcome::No, R = Outcome::Raises;

const ConditionCase kCases[] = {
    {"5 > 0", Y, Y},
    {"5 = 5", Y, Y},
    {"5 = 9", N, Y},
    {"007 = 7", Y, Y},
    {"-0 = 0", Y, Y},
    {"+5 = 5", Y, N}, // "+5" is no plain literal: it is typed, not called
    {"-12 < -3", Y, Y},
    {"123456789 < 999999999", Y, Y},
    {"1234567890 > 999999999", Y, Y},
    {"2147483648 > 2147483647", Y, Y}, // beyond 32 bits: compared in 64
    {"99999999999 > 5", Y, Y},
    {"10 > 9", Y, Y},
    {"10 > 9.5", R, R}, // a fraction on the right raises the conversion error
    {"9.5 < 10", R, R},
    {"abc < abd", Y, Y},
    {"10 < 9a", R, R},
    {"9a > 10", Y, Y}, // the left operand is a text: texts compare
    {"%%n%% = 42", Y, Y},
    {"%%n%% > 41", Y, Y},
    {"n = 42", Y, Y},
    {"n < 100", N, N},
    {"%%f%% > 2", R, R},
    {"f = 2.5", Y, Y},
    {"%%t%% = hello", Y, Y},
    {"t = hello", Y, Y},
    {"t = HELLO", N, N},
    {"%%d%% = %%d%%", Y, Y},
    {"d = d", Y, Y},
    {"d < 5", Y, Y}, // a date compares as its text
    {"%%num%% = 5", Y, Y},
    {"five = 5", Y, Y},
    {"5 = five", Y, Y},
    {"five", N, N},
    {"%%empty%% = 0", N, N},
    {"1 = true", R, R},
    {"0", R, R}, // a number without an operator has no right side to read
    {"-", N, N},
    {"- = -", Y, Y},
    {"5 >= 5", Y, Y},
    {"5 <= 4", N, N},
    {"5 != 5", N, N},
    {"5 != 6", Y, Y},
    {"not 5 = 5", Y, Y}, // "not" applies to logical operands only
};

const char *outcomeName(Outcome o) { return o == Y ? "yes" : o == N ? "no" : "raises"; }

} // namespace

TEST(ConditionOperands, MixedOperandTable)
{
    for (const bool withFunction : {false, true}) {
        for (const ConditionCase &c : kCases) {
            EngineHarness h;
            const std::string functions = withFunction ? "FUNCTION 5\r\nLET funcresult = 9\r\nENDFUNC\r\n" : "";
            auto run =
                h.Run(Crlf({"NODIALOGS", "LET n = 42", "LET f = 2.5", "LET t = hello", "DATEVARIABLE d", "LET num = 5",
                            "LET empty = ", std::string("IF ") + c.condition, "LOG out:yes", "ELSE", "LOG out:no",
                            "ENDIF", "ENDSCRIPT", "FUNCTION five", "LET funcresult = 5", "ENDFUNC"}) +
                      functions);
            const Outcome expected = withFunction ? c.withFunction : c.withoutFunction;
            const bool raised = CountContaining(run, "Could not convert variant") > 0;
            // A comparison that raises ends the IF line; the next line runs.
            const Outcome got = raised ? R : Outputs(run) == std::vector<std::string>{"yes"} ? Y : N;
            EXPECT_EQ(outcomeName(got), std::string(outcomeName(expected)))
                << "IF " << c.condition << (withFunction ? " (with FUNCTION 5)" : "");
            if (raised) {
                EXPECT_EQ(Outputs(run), std::vector<std::string>{"yes"}) << c.condition;
            }
        }
    }
}
