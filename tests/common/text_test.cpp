#include "common/text.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

struct PrefixCase {
    const char *text;
    const char *prefix;
    bool expected;
};

TEST(Text, StartsWithNoCaseFoldsAsciiOnly)
{
    const PrefixCase cases[] = {
        {"LET a = 1", "let ", true},
        {"let", "let ", false},
        {"", "", true},
        {"abc", "", true},
        {"\xC4rger", "\xE4", false}, // bytes above 127 are not letters to fold
        {"> Pass x", "> pass ", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
}

TEST(Text, ReplaceAllNoCaseDoesNotRescanInsertedText)
{
    EXPECT_EQ(ReplaceAllNoCase("%%newline%%x%%NEWLINE%%", "%%NewLine%%", "%%NewLine%%!"),
              "%%NewLine%%!x%%NewLine%%!");
    EXPECT_EQ(ReplaceAllNoCase("abc", "", "z"), "abc");
    EXPECT_EQ(FindNoCase("abc", ""), std::string::npos);
}

} // namespace
} // namespace kestrun
