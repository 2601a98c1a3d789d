#include "engine/arguments.h"
#include "engine/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kestrun;

namespace {

// The reference rule: the longest keyword of slots 2..292 that is a prefix of
// the upper-cased line, found by a plain scan of the whole table.
int referenceClassify(const std::string &line)
{
    std::string upper = line;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c -= 32;
    int best = 0;
    size_t bestLen = 0;
    for (int code = 2; code < kKeywordCount; ++code) {
        const char *kw = CommandKeywords[code];
        size_t n = std::strlen(kw);
        if (upper.compare(0, n, kw) == 0 && upper.size() >= n && n > bestLen) {
            best = code;
            bestLen = n;
        }
    }
    return best;
}

int classify(const std::string &line, std::string *rest = nullptr, std::string *first = nullptr,
             std::string *second = nullptr)
{
    std::string r, f, s;
    int code = ClassifyCommandLine(line, r, f, s);
    if (rest)
        *rest = r;
    if (first)
        *first = f;
    if (second)
        *second = s;
    return code;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c += 32;
    return s;
}

} // namespace

TEST(Keywords, TableShape)
{
    EXPECT_STREQ(CommandKeywords[0], "UNKNOWN");
    EXPECT_STREQ(CommandKeywords[1], "NONSTATEMENT");
    EXPECT_STREQ(CommandKeywords[2], "HOST=");
    EXPECT_STREQ(CommandKeywords[24], "GET ");
    EXPECT_STREQ(CommandKeywords[262], "POP3RETRIEVELIST");
    EXPECT_STREQ(CommandKeywords[292], "FORCEUPPEROFF");
    for (int i = 0; i < kKeywordCount; ++i)
        for (int j = i + 1; j < kKeywordCount; ++j)
            ASSERT_STRNE(CommandKeywords[i], CommandKeywords[j]) << i << " " << j;
}

TEST(Keywords, EveryKeywordExactLowerAndWithSuffix)
{
    for (int code = 2; code < kKeywordCount; ++code) {
        const std::string kw = CommandKeywords[code];
        for (const std::string &line : {kw + "x", lower(kw) + "arg", kw + " tail"}) {
            EXPECT_EQ(classify(line), referenceClassify(line)) << line;
        }
        // A keyword alone (trimmed as the loop would pass it) wins unless a
        // longer keyword shares its text.
        std::string alone = kw;
        while (!alone.empty() && alone.back() == ' ')
            alone.pop_back();
        EXPECT_EQ(classify(alone), referenceClassify(alone)) << alone;
        if (kw.back() != ' ') {
            EXPECT_EQ(classify(kw), code) << kw;
        }
    }
}

TEST(Keywords, PrefixGroups)
{
    struct Case
    {
        const char *line;
        int code;
    } cases[] = {
        {"DIAL", 64},
        {"DIALENTRY=office", 61},
        {"DIALLOGINUSER=bob", 62},
        {"DIALLOGINPASSWORD=x", 63},
        {"ZIP", 99},
        {"ZIPPASSWORD abc", 97},
        {"ZIPFILES now", 99},
        {"HTTPGET url", 170},
        {"HTTPGETDATE u", 166},
        {"HTTPGETHEADER u", 169},
        {"PING host", 213},
        {"PINGON", 102},
        {"PINGOFF", 103},
        {"POP3RETRIEVE 3", 252},
        {"POP3RETRIEVEHEADER 3", 251},
        {"POP3RETRIEVELIST", 262},
        {"TELNET.WRITE x", 279},
        {"TELNET.WRITELN x", 278},
        {"ELSEWHERE", 53},
        {"TITLEBAR x", 104},
        {"get file.txt", 24},
        {"GET", 0},
        {"Ge", 0},
        {"GE", 0},
        {"IF", 0},
        {"", 0},
        {"host=ftp.example.com", 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classify(c.line), c.code) << c.line;
        EXPECT_EQ(classify(c.line), referenceClassify(c.line)) << c.line;
    }
}

TEST(Keywords, RestAndArguments)
{
    struct Case
    {
        const char *line, *rest, *first, *second;
    } cases[] = {
        {"GET file.txt", "file.txt", "file.txt", ""},
        {"HOST=ftp.example.com", "ftp.example.com", "ftp.example.com", ""},
        {"LOG one   two  three", "one   two  three", "one", "two"},
        {"LOG \"one two\" three", "\"one two\" three", "one two", "three"},
        {"LOG word \"quoted text\"", "word \"quoted text\"", "word", "quoted text"},
        {"LOG '' ''", "'' ''", "\"", "\""},
        {"log MiXeD CaSe", "MiXeD CaSe", "MiXeD", "CaSe"},
        {"LOG \"unterminated quote", "\"unterminated quote", "unterminated quote", ""},
        {"LOG \t padded \t", "padded", "padded", ""},
    };
    for (const auto &c : cases) {
        std::string rest, first, second;
        ASSERT_NE(classify(c.line, &rest, &first, &second), 0) << c.line;
        EXPECT_EQ(rest, c.rest) << c.line;
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(second, c.second) << c.line;
    }
}

TEST(Keywords, MissLeavesOutputsAlone)
{
    std::string rest = "r", first = "f", second = "s";
    EXPECT_EQ(ClassifyCommandLine("NOSUCHCOMMAND x", rest, first, second), 0);
    EXPECT_EQ(rest, "r");
    EXPECT_EQ(first, "f");
    EXPECT_EQ(second, "s");
}

TEST(Keywords, ArbitraryBytesNeverCrash)
{
    std::string line;
    for (int i = 0; i < 256; ++i)
        line += static_cast<char>(i);
    EXPECT_EQ(classify(line), 0);
    EXPECT_EQ(classify(std::string("GET \0name", 9)), 24);
    EXPECT_EQ(classify(std::string(1 << 20, 'A')), referenceClassify(std::string(1 << 20, 'A')));
}

TEST(Arguments, SplitArgumentsCases)
{
    struct Case
    {
        const char *rest, *first, *second;
    } cases[] = {
        {"\"a b\" c d", "a b", "c"},
        {"one two three", "one", "two"},
        {"word \"quoted text\"", "word", "quoted text"},
        {"'' ''", "\"", "\""},
        {"\"say ''hi''\" x", "say \"hi\"", "x"},
        {"   ", "", ""},
        {"", "", ""},
        {"only", "only", ""},
        {"\"\" next", "", "next"},
    };
    for (const auto &c : cases) {
        std::string first = "old", second = "old";
        SplitArguments(c.rest, first, second);
        EXPECT_EQ(first, c.first) << c.rest;
        EXPECT_EQ(second, c.second) << c.rest;
    }
}

TEST(Arguments, SplitTokenListCases)
{
    struct Case
    {
        const char *text;
        bool unescape;
        std::vector<std::string> list;
    } cases[] = {
        {"", false, {""}},
        {"  a  b   c ", false, {"", "a", "b", "c"}},
        {"first \"second part\" third", false, {"", "first", "second part", "third"}},
        {"'' x", true, {"", "\"", "x"}},
        {"'' x", false, {"", "''", "x"}},
        {"\" padded \" y", false, {"", "padded", "y"}},
        {"   ", false, {""}},
        {"\"a b\" c \"d  e\"", false, {"", "a b", "c", "d  e"}},
        {"it''s ''q''", true, {"", "it\"s", "\"q\""}},
        {"it''s ''q''", false, {"", "it''s", "''q''"}},
        // An unterminated quote takes the rest of the text as one argument.
        {"a \"b c", false, {"", "a", "b c"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> list = {"stale"};
        SplitTokenList(c.text, list, c.unescape);
        EXPECT_EQ(list, c.list) << c.text;
    }
}

// The password of an address (scheme://user:password@host) becomes as many
// stars as it has characters; the rest of the text stays as it was.
TEST(Arguments, AddressPasswordsAreHidden)
{
    const struct
    {
        const char *text, *shown;
    } cases[] = {
        {"HTTPGET http://user:web-secret@host/page.txt out.txt",
         "HTTPGET http://user:**********@host/page.txt out.txt"},
        {"ftp://u:p@ss@host:21/x", "ftp://u:****@host:21/x"},
        {"\"https://u:pw@h\" and ftp://v:key1@k?q=a:b@c", "\"https://u:**@h\" and ftp://v:****@k?q=a:b@c"},
        {"LET HTTPPROXY=http://user:pw@proxy:8080", "LET HTTPPROXY=http://user:**@proxy:8080"},
        {"http://anonymous@host/a", "http://anonymous@host/a"},
        {"http://u:@host/", "http://u:@host/"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"user:pw@host and http://host", "user:pw@host and http://host"},
        {"http://", "http://"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HideAddressPasswords(c.text), c.shown) << c.text;
}

TEST(Arguments, UnescapeAndHidePass)
{
    EXPECT_EQ(UnescapeQuotes("a''b''''c'"), "a\"b\"\"c'");
    struct Case
    {
        const char *text, *shown;
    } cases[] = {
        {"pass s3cret", "PASS <hidden>"},       {"PASS s3cret", "PASS <hidden>"},
        {"> Pass s3cret", "> PASS <hidden>"},   {"< pass s3cret", "< PASS <hidden>"},
        {"password s3cret", "password s3cret"}, {"user pass s3cret", "user pass s3cret"},
        {">pass s3cret", ">pass s3cret"},       {"pass", "pass"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HidePassCommand(c.text), c.shown) << c.text;
}
