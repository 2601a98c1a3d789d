// Renames, whole-file copies, tree removal and the directory search.

#include "common/file_ops.h"
#include "common/local_search.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrun {
namespace {

namespace fs = std::filesystem;

struct Folder
{
    QTemporaryDir dir;
    std::string operator()(const std::string &name = {}) const
    {
        return name.empty() ? dir.path().toStdString() : dir.path().toStdString() + "/" + name;
    }
};

void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileOps, RenameNeverReplaces)
{
    Folder d;
    Write(d("a"), "a");
    Write(d("b"), "b");
    std::string error;
    EXPECT_FALSE(RenameNoReplace(d("a"), d("b"), error));
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    EXPECT_EQ(Read(d("a")), "a");
    EXPECT_EQ(Read(d("b")), "b");
    EXPECT_TRUE(RenameNoReplace(d("a"), d("c"), error));
    EXPECT_EQ(Read(d("c")), "a");
}

TEST(FileOps, CopyKeepsModeAndTimeAndRefusesItself)
{
    Folder d;
    Write(d("src"), "payload");
    chmod(d("src").c_str(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, d("src").c_str(), times, 0);
    std::string error;
    ASSERT_TRUE(CopyFileWhole(d("src"), d("dst"), false, error)) << error;
    struct stat info
    { };
    stat(d("dst").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Read(d("dst")), "payload");

    Write(d("src"), "second");
    EXPECT_FALSE(CopyFileWhole(d("src"), d("dst"), false, error));
    EXPECT_EQ(Read(d("dst")), "payload");
    EXPECT_TRUE(CopyFileWhole(d("src"), d("dst"), true, error));
    EXPECT_EQ(Read(d("dst")), "second");
    EXPECT_FALSE(CopyFileWhole(d("src"), d("src"), true, error));
    EXPECT_EQ(Read(d("src")), "second");
    fs::create_symlink(d("src"), d("alias"));
    EXPECT_FALSE(CopyFileWhole(d("src"), d("alias"), true, error));
    EXPECT_EQ(Read(d("src")), "second");
    // Nothing but the three names: no temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d()), fs::directory_iterator()), 3);
}

TEST(FileOps, TreeCopyAndRemovalLeaveLinkTargetsAlone)
{
    Folder d;
    fs::create_directories(d("outside"));
    Write(d("outside/keep"), "keep");
    fs::create_directories(d("tree/a/b"));
    Write(d("tree/a/b/f"), "f");
    fs::create_directory_symlink(d("outside"), d("tree/a/out"));
    std::string error;
    ASSERT_TRUE(CopyTree(d("tree"), d("copy"), false, error)) << error;
    EXPECT_EQ(Read(d("copy/a/b/f")), "f");
    EXPECT_TRUE(fs::is_symlink(d("copy/a/out")));

    ASSERT_TRUE(RemoveTree(d("tree"), error)) << error;
    ASSERT_TRUE(RemoveTree(d("copy"), error)) << error;
    EXPECT_FALSE(fs::exists(d("tree")));
    EXPECT_EQ(Read(d("outside/keep")), "keep");

    // A link given as the tree is removed as a link.
    fs::create_directory_symlink(d("outside"), d("linked"));
    ASSERT_TRUE(RemoveTree(d("linked"), error)) << error;
    EXPECT_EQ(Read(d("outside/keep")), "keep");
    EXPECT_FALSE(RemoveTree(d("missing"), error));
}

TEST(FileOps, FreeNamesCountUp)
{
    Folder d;
    EXPECT_EQ(FreeName(d("a.txt")), d("a.txt"));
    Write(d("a.txt"), "");
    Write(d("a (2).txt"), "");
    Write(d("noext"), "");
    EXPECT_EQ(FreeName(d("a.txt")), d("a (3).txt"));
    EXPECT_EQ(FreeName(d("noext")), d("noext (2)"));
}

TEST(FileOps, NumberedFilesAreCreatedOnceEach)
{
    Folder d;
    Write(d("log.txt.1"), "old");
    Write(d("log.txt.3"), "old");
    std::string error;
    long long n = 0;
    // Each call creates its file, so the next one (another run) moves on.
    EXPECT_EQ(CreateNumberedFile(d("log.txt"), n, error), d("log.txt.2"));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(CreateNumberedFile(d("log.txt"), n, error), d("log.txt.4"));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Read(d("log.txt.1")), "old");
    EXPECT_TRUE(fs::exists(d("log.txt.2")));
    EXPECT_EQ(fs::file_size(d("log.txt.4")), 0u);

    EXPECT_EQ(CreateNumberedFile(d("missing/log"), n, error), "");
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(LocalSearch, MasksIgnoreCaseAndSortTheirFinds)
{
    Folder d;
    for (const char *name : {"b.TXT", "a.txt", "c.log", "README"})
        Write(d(name), "x");
    fs::create_directory(d("sub.txt"));
    auto names = [](const std::vector<TLocalEntry> &entries) {
        std::vector<std::string> out;
        for (const TLocalEntry &e : entries)
            out.push_back(e.Name);
        return out;
    };
    EXPECT_EQ(names(SearchLocal(d("*.txt"), skAll)), (std::vector<std::string>{"a.txt", "b.TXT", "sub.txt"}));
    EXPECT_EQ(names(SearchLocal(d("*.txt"), skFiles)), (std::vector<std::string>{"a.txt", "b.TXT"}));
    EXPECT_EQ(names(SearchLocal(d("*.*"), skFolders, true)), (std::vector<std::string>{".", "..", "sub.txt"}));
    EXPECT_EQ(names(SearchLocal(d("*."), skFiles)), (std::vector<std::string>{"README"}));
    EXPECT_EQ(names(SearchLocal(d("README"), skAll)), (std::vector<std::string>{"README"}));
    EXPECT_TRUE(SearchLocal(d("readme"), skAll).empty());
    EXPECT_TRUE(SearchLocal(d("sub.txt"), skFiles).empty());
}

} // namespace
} // namespace kestrun
