#include "common/masks.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <random>

using namespace kestrun;

namespace {

std::string RandomText(std::mt19937 &rng, std::string_view alphabet, int maxLength)
{
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (int i = length(rng); i > 0; --i)
        text.push_back(alphabet[pick(rng)]);
    return text;
}

bool Oracle(const std::string &name, const std::string &mask)
{
    // No "[" is ever generated and escapes are off, so fnmatch sees the same
    // two wildcards as the masks do.
    return fnmatch(mask.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

} // namespace

TEST(MatchMask, AgreesWithFnmatchOnGeneratedCases)
{
    std::mt19937 rng(20240611);
    int checked = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string name = RandomText(rng, "abA.", 9);
        std::string mask = RandomText(rng, "abA.*?", 7);
        if (mask.empty())
            continue;
        ASSERT_EQ(MatchMask(name, mask), Oracle(name, mask)) << "name '" << name << "' mask '" << mask << "'";
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

TEST(MatchMask, MaskListAgreesWithCaseFoldedFnmatch)
{
    std::mt19937 rng(77);
    for (int i = 0; i < 3000; ++i) {
        const std::string name = RandomText(rng, "aBc.", 8);
        const std::string maskText = RandomText(rng, "AbC.*?;", 9);
        const MaskList list = BuildMaskList(maskText);
        std::string folded = LowerCase(name);
        if (folded.find('.') == std::string::npos)
            folded.push_back('.');
        bool expected = maskText.empty();
        for (const std::string &mask : list)
            expected = expected || (!mask.empty() && Oracle(folded, mask));
        ASSERT_EQ(MatchMaskList(name, list), expected) << "name '" << name << "' masks '" << maskText << "'";
    }
}

TEST(MatchMask, Table)
{
    struct Case
    {
        const char *name;
        const char *mask;
        bool match;
    };
    const Case cases[] = {
        {"anything", "*", true},
        {"", "*", true},
        {"a.b", "*.*", true},
        {"ab", "*.*", false},
        {"report.txt", "report.txt", true},
        {"report.txt", "Report.txt", false}, // letter case counts here
        {"report.txt.bak", "*.txt", false},  // the literal after "*" must end the name
        {"a.txt.txt", "*.txt", true},
        {"abcabd", "*abd", true}, // needs backtracking past the first "ab"
        {"xaxbxc", "*a*b*c", true},
        {"aaa", "a?a", true},
        {"aa", "a?a", false},
        {"a", "?", true},
        {"", "?", false},
        {"abc", "", false},
        {"", "", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST(MaskList, BuildKeepsEmptyPiecesLowerCasedAndSorted)
{
    EXPECT_EQ(BuildMaskList(""), MaskList{"*"});
    EXPECT_EQ(BuildMaskList("*.TXT;A*"), (MaskList{"*.txt", "a*"}));
    EXPECT_EQ(BuildMaskList("b;;a;"), (MaskList{"", "a", "b"}));
    MaskList list{"old"};
    BuildMaskList("x", list);
    EXPECT_EQ(list, MaskList{"x"});
}

TEST(MaskList, Edges)
{
    EXPECT_TRUE(MatchMaskList("anything", nullptr));
    EXPECT_TRUE(MatchMaskList("anything", MaskList{}));
    EXPECT_TRUE(MatchMaskList("README", BuildMaskList("*.")));
    EXPECT_TRUE(MatchMaskList("README", BuildMaskList("*.*")));
    EXPECT_FALSE(MatchMaskList("read.me", BuildMaskList("*.")));
    EXPECT_TRUE(MatchMaskList("any.thing", BuildMaskList("")));
    EXPECT_TRUE(MatchMaskList("Data.TXT", BuildMaskList("*.doc;*.txt")));
    EXPECT_FALSE(MatchMaskList("notes.txt.bak", BuildMaskList("*.txt")));
    EXPECT_FALSE(MatchMaskList("x.txt", BuildMaskList("a;;b")));
}

TEST(MaskList, NameMatchesMaskList)
{
    EXPECT_TRUE(NameMatchesMaskList("File[1].txt", "File[1].txt")); // equal text, no mask reading
    EXPECT_TRUE(NameMatchesMaskList("File.TXT", "*.txt"));
    EXPECT_TRUE(NameMatchesMaskList("b.doc", "*.txt;*.doc"));
    EXPECT_FALSE(NameMatchesMaskList("b.pdf", "*.txt;*.doc"));
}

TEST(ApplyRenameMask, Table)
{
    struct Case
    {
        const char *name;
        const char *mask;
        const char *result;
    };
    const Case cases[] = {
        {"report.txt", "*.bak", "report.bak"},
        {"file1.txt", "*.*", "file1.txt"},
        {"file1.txt", "new?.txt", "newe.txt"},
        {"archive.tar.gz", "*.zip", "archive.zip"}, // fewer mask parts drop the name's extra parts
        {"abc.txt", "x*.txt", "xbc.txt"},           // "*" at position 2 takes the name from position 2 on
        {"abc.txt", "a*zz.txt", "abc.txt"},         // text after the "*" is dropped
        {"ab.txt", "????.log", "ab.log"},           // "?" beyond the part's end gives nothing
        {"ab.txt", "?x?.?", "ax.t"},
        {"readme", "*.txt", "readme.txt"},
        {"file.txt", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyRenameMask(c.name, c.mask, '*'), c.result) << c.name << " / " << c.mask;
}
