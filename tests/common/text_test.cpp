/*
 * Table-driven checks of the ASCII-only case-insensitive text helpers: prefix tests, three-way
 * comparison and equality, trimming, replacement and search, and the splitting and joining of
 * lines. Each table pairs an input with its expected result, and each loop streams the input into
 * the failure message so a broken row names itself.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrun {
namespace {

struct PrefixCase
{
    const char *text;
    const char *prefix;
    bool expected;
};

TEST(Text, StartsWithNoCaseFoldsAsciiOnly)
{
    // A text shorter than the prefix never matches, while an empty prefix matches any text, the
    // empty one included.
    const PrefixCase cases[] = {
        {"LET a = 1", "let ", true},   {"let", "let ", false}, {"", "", true}, {"abc", "", true},
        {"\xC4rger", "\xE4", false}, // bytes above 127 are not letters to fold
        {"> Pass x", "> pass ", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
}

TEST(Text, CompareTextOrdersLikeLowerCaseBytes)
{
    const struct
    {
        const char *a;
        const char *b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},    {"", "", 0},          {"a", "b", -1}, {"B", "a", 1},
        {"ab", "abc", -1},    {"Zeta", "alpha", 1}, {"_", "A", -1}, // "A" folds to "a" (0x61), behind "_" (0x5F)
        {"\xE4", "z", 1}, // bytes above 127 count as unsigned and are not folded
        {"\xC4", "\xE4", -1},
    };
    // Turns any result into -1, 0 or 1, so only the order CompareText gives is checked and not its
    // size; for example -32 becomes -1.
    auto sign = [](int n) { return (n > 0) - (n < 0); };
    for (const auto &c : cases) {
        EXPECT_EQ(sign(CompareText(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        // Every pair is also checked the other way round, so the comparison must be antisymmetric
        // and SameText must agree with it.
        EXPECT_EQ(sign(CompareText(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
        EXPECT_EQ(SameText(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
}

TEST(Text, TrimBlanksKeepsOtherControlCharacters)
{
    const struct
    {
        const char *text;
        const char *blanks;
        const char *all;
    } cases[] = {
        {" \t 1.2.2026 \t", "1.2.2026", "1.2.2026"},
        {"\r\n12:00\r\n", "\r\n12:00\r\n", "12:00"},
        {" \x01x\x01 ", "\x01x\x01", "x"},
        {"  \t ", "", ""},
        {"", "", ""},
    };
    // TrimBlanks strips only spaces and tabs at the ends, so CR, LF and 0x01 stay, while Trim also
    // strips those control bytes.
    for (const auto &c : cases) {
        EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(Trim(c.text), c.all) << c.text;
    }
}

TEST(Text, ReplaceAllNoCaseDoesNotRescanInsertedText)
{
    // The replacement contains the pattern itself, and each match is replaced once, because the
    // search resumes after the inserted text.
    EXPECT_EQ(ReplaceAllNoCase("%%newline%%x%%NEWLINE%%", "%%NewLine%%", "%%NewLine%%!"), "%%NewLine%%!x%%NewLine%%!");
    // An empty pattern is never found, so nothing is replaced.
    EXPECT_EQ(ReplaceAllNoCase("abc", "", "z"), "abc");
    EXPECT_EQ(FindNoCase("abc", ""), std::string::npos);
}

struct SplitCase
{
    const char *text;
    std::vector<std::string> lines;
};

// Script files and packaged scripts are split alike: every kind of line end,
// no empty line behind a final line end, but an empty line before it kept.
TEST(Text, SplitTextLinesEndsAndTrailingLines)
{
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"x\r\r\ny", {"x", "", "y"}},
    };
    // PrintToString shows the line ends escaped in the failure message instead of breaking it
    // across lines.
    for (const auto &c : cases)
        EXPECT_EQ(SplitTextLines(c.text), c.lines) << ::testing::PrintToString(std::string(c.text));
}

TEST(Text, JoinTextLinesEndsEveryLineWithCrLf)
{
    EXPECT_EQ(JoinTextLines({}), "");
    EXPECT_EQ(JoinTextLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    // Mixed LF and CR ends come back as CRLF, with one after the last line too.
    EXPECT_EQ(JoinTextLines(SplitTextLines("a\nb\rc")), "a\r\nb\r\nc\r\n");
}

} // namespace
} // namespace kestrun
