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
    const PrefixCase cases[] = {
        {"LET a = 1", "let ", true},   {"let", "let ", false}, {"", "", true}, {"abc", "", true},
        {"\xC4rger", "\xE4", false}, // bytes above 127 are not letters to fold
        {"> Pass x", "> pass ", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
}

TEST(Text, ReplaceAllNoCaseDoesNotRescanInsertedText)
{
    EXPECT_EQ(ReplaceAllNoCase("%%newline%%x%%NEWLINE%%", "%%NewLine%%", "%%NewLine%%!"), "%%NewLine%%!x%%NewLine%%!");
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
    for (const auto &c : cases)
        EXPECT_EQ(SplitTextLines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
}

TEST(Text, JoinTextLinesEndsEveryLineWithCrLf)
{
    EXPECT_EQ(JoinTextLines({}), "");
    EXPECT_EQ(JoinTextLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinTextLines(SplitTextLines("a\nb\rc")), "a\r\nb\r\nc\r\n");
}

} // namespace
} // namespace kestrun
