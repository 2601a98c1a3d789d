#include "common/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

using namespace kestrun;

TEST(Paths, TrailingSeparators)
{
    EXPECT_EQ(AdjustTrailingBackslash("c\\d\\\\", false), "c\\d\\");
    EXPECT_EQ(SetTrailingBackslash("c\\d\\\\", false), "c\\d");
    EXPECT_EQ(AdjustTrailingBackslash("c\\d\\\\", true), "c\\d\\\\");
    EXPECT_EQ(AdjustTrailingBackslash("c\\d", true), "c\\d\\");
    EXPECT_EQ(SetTrailingBackslash("c\\d\\\\", true), "c\\d\\");
    EXPECT_EQ(AdjustTrailingSlash("/", false), "/");
    EXPECT_EQ(AdjustTrailingSlash("", false), "/");
    EXPECT_EQ(AdjustTrailingSlash("a//", false), "a/");
    EXPECT_EQ(AdjustTrailingSlash("a", true), "a/");
    EXPECT_EQ(SetTrailingSlash("///", false), "/");
    EXPECT_EQ(SetTrailingSlash("a///", true), "a/");
    EXPECT_EQ(TrimSlashes("//a/b//"), "a/b");
    EXPECT_EQ(TrimSlashes("\\/a\\/"), "/a"); // "/" first, then "\"
    EXPECT_EQ(SlashToBackslash("a/b/c"), "a\\b\\c");
    EXPECT_EQ(BackslashToSlash("a\\b\\c"), "a/b/c");
}

TEST(Paths, RemoteParts)
{
    struct Case
    {
        const char *path;
        const char *parent;
        const char *name;
    };
    const Case cases[] = {
        {"/pub/docs/a.txt", "/pub/docs", "a.txt"},
        {"/pub/a.txt", "/pub", "a.txt"},
        {"/a.txt", "/", "a.txt"},
        {"a.txt", "/", "a.txt"},
        {"/pub/docs/", "/pub/docs", ""},
        {"pub\\docs\\a.txt", "pub/docs", "a.txt"},
        {"DISK:FILE.TXT", "DISK:", "FILE.TXT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RemoteParentDir(c.path), c.parent) << c.path;
        EXPECT_EQ(RemoteFileName(c.path), c.name) << c.path;
    }
}

TEST(Paths, RemoteFolderAsCommandsTakeIt)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a/b/c.txt", "a/b"}, {"c.txt", ""},     {"/a.txt", "/"},     {"/pub/a.txt", "/pub"},
        {"a\\b\\c", "a/b"},   {"c:a.txt", "c:"}, {"c:/a.txt", "c:/"}, {"a//b", "a//"},
    };
    for (const auto &[path, dir] : cases)
        EXPECT_EQ(ExtractRemoteDir(path), dir) << path;
}

TEST(Paths, NumberedNamesTakeTheFirstFreeNumber)
{
    struct Case
    {
        std::vector<std::string> names;
        long long first;
    };
    const Case cases[] = {
        {{}, 1},
        {{"log.txt"}, 1},
        {{"log.txt.1", "log.txt.2", "log.txt.4"}, 3},
        {{"/pub/log.1", "dir\\log.2"}, 3},
        // Only a plain decimal extension takes a number.
        {{"log.01", "log.+1", "log.1x", "log.0", "log.", "log.99999999999999999999"}, 1},
        {{"log.1.bak"}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstFreeNameNumber(c.names), c.first) << ::testing::PrintToString(c.names);
}

TEST(Paths, Quotes)
{
    EXPECT_EQ(StripQuotes("\"a b\""), "a b");
    EXPECT_EQ(StripQuotes("\"a b"), "\"a b");
    EXPECT_EQ(StripQuotes("\""), "");
    EXPECT_EQ(StripQuotes(""), "");
    EXPECT_EQ(QuoteIfSpaced("\"a b"), "\"a b\"");
    EXPECT_EQ(QuoteIfSpaced("\"a b\""), "\"a b\"");
    EXPECT_EQ(QuoteIfSpaced("a b"), "\"a b\"");
    EXPECT_EQ(QuoteIfSpaced("\"ab\""), "ab");
    EXPECT_EQ(QuoteIfSpaced("ab"), "ab");
}

TEST(Paths, LocalPathParts)
{
    struct Case
    {
        const char *path;
        const char *dir;
        const char *name;
        const char *ext;
        const char *changed; // ChangeFileExt(path, ".log")
    };
    const Case cases[] = {
        {"/home/u/job.ftp", "/home/u", "job.ftp", ".ftp", "/home/u/job.log"},
        {"/job.ftp", "/", "job.ftp", ".ftp", "/job.log"},
        {"job", "", "job", "", "job.log"},
        {"/home/u.d/job", "/home/u.d", "job", "", "/home/u.d/job.log"},
        {"/a/b.tar.gz", "/a", "b.tar.gz", ".gz", "/a/b.tar.log"},
        {"/a/.hidden", "/a", ".hidden", ".hidden", "/a/.log"},
        {"/a/x:y.txt", "/a", "x:y.txt", ".txt", "/a/x:y.log"},
        {"/a/b\\c.txt", "/a", "c.txt", ".txt", "/a/b\\c.log"},
        {"", "", "", "", ".log"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(ChangeFileExt(c.path, ".log"), c.changed) << c.path;
    }
    EXPECT_EQ(ChangeFileExt("/t/run.ftp", ".History.txt"), "/t/run.History.txt");
}

// The script's and the program's folder: absolute whatever the command line
// wrote, where ExtractFileDir keeps the text as it is.
TEST(Paths, AbsoluteFileDirResolvesAgainstTheCurrentFolder)
{
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string cwd = buffer;
    const struct
    {
        const char *path;
        std::string absolute;
        const char *textual;
    } cases[] = {
        {"/a/b/job.ftp", "/a/b", "/a/b"}, {"/job.ftp", "/", "/"}, {"/a/./b/../c/job.ftp", "/a/c", "/a/./b/../c"},
        {"/a/b/", "/a/b", "/a/b"},        {"job.ftp", cwd, ""},   {"sub/job.ftp", cwd + "/sub", "sub"},
        {"./job.ftp", cwd, "."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AbsoluteFileDir(c.path), c.absolute) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.textual) << c.path;
    }
}
