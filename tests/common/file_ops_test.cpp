// Renames, whole-file copies, tree removal and the directory search.

#include "common/file_ops.h"
#include "common/files.h"
#include "common/local_search.h"

#include "folder_names.h"
#include "quick_check.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace kestrun {
namespace {

namespace fs = std::filesystem;

// Wraps a QTemporaryDir, which by default removes itself and everything in it when the Folder goes
// out of scope. Each test therefore starts in an empty folder and leaves nothing behind.
struct Folder
{
    QTemporaryDir dir;
    std::string operator()(const std::string &name = {}) const
    {
        // With no name this returns the folder itself. Otherwise it joins with one slash, so
        // d("tree/a/f") works only after the test has made "tree/a".
        return name.empty() ? dir.path().toStdString() : dir.path().toStdString() + "/" + name;
    }
};

// The temporary stream is closed at the end of this statement, so the bytes are on disk before the
// next line runs. Binary mode keeps "\r\n" as written, and a failed open is silent.
void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string &path)
{
    // Binary mode returns the bytes exactly as stored, which the comparisons in these tests need.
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
    // The existing target must make the call fail instead of overwriting it. The error must carry
    // the system's text for an existing file, and both contents are checked afterwards to show
    // neither side changed.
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
    // The 0640 mode and the fixed time set below both differ from what a freshly created file
    // would get, so seeing them on the copy proves the copy carried them over.
    chmod(d("src").c_str(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, d("src").c_str(), times, 0);
    std::string error;
    ASSERT_TRUE(CopyFileWhole(d("src"), d("dst"), false, error)) << error;
    struct stat info
    { };
    stat(d("dst").c_str(), &info);
    // The 07777 mask keeps the permission and special bits and drops the file-type bits that
    // st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Read(d("dst")), "payload");

    Write(d("src"), "second");
    // With the overwrite flag false, an existing target is refused and keeps its old bytes. With
    // true, on the next call, it is replaced.
    EXPECT_FALSE(CopyFileWhole(d("src"), d("dst"), false, error));
    EXPECT_EQ(Read(d("dst")), "payload");
    EXPECT_TRUE(CopyFileWhole(d("src"), d("dst"), true, error));
    EXPECT_EQ(Read(d("dst")), "second");
    // A file copied onto itself is refused even with overwrite allowed, and the source keeps its
    // bytes.
    EXPECT_FALSE(CopyFileWhole(d("src"), d("src"), true, error));
    EXPECT_EQ(Read(d("src")), "second");
    fs::create_symlink(d("src"), d("alias"));
    // A link to the source names the same file by another path, so it is refused too.
    EXPECT_FALSE(CopyFileWhole(d("src"), d("alias"), true, error));
    EXPECT_EQ(Read(d("src")), "second");
    // Nothing but the three names: no temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d()), fs::directory_iterator()), 3);
}

// Every name below the folder, "/"-joined and sorted, with each file's bytes.
std::vector<std::string> TreeOf(const std::string &root)
{
    std::vector<std::string> out;
    // recursive_directory_iterator does not descend through directory links by default, so a link
    // is listed by name only. is_regular_file follows links, so the !is_symlink test keeps a link
    // to /dev/zero from ever being read.
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        std::string line = entry.path().lexically_relative(root).string();
        if (entry.is_regular_file() && !entry.is_symlink())
            line += "=" + Read(entry.path().string());
        out.push_back(line);
    }
    // The iteration order is unspecified, so sorting lets two snapshots of the same tree compare
    // equal.
    std::sort(out.begin(), out.end());
    return out;
}

using kestrun::testing::NamesIn;

// A pipe nobody writes to would hold the copy's open() for ever; /dev/zero
// would fill the disk. Both are refused at once and nothing is made.
TEST(FileOps, WhatIsNoRegularFileIsRefusedAtOnce)
{
    // The lambda returns a report of every mismatch, empty when each case behaved as listed.
    kestrun::testing::ExpectQuickAndRight(
        [] {
            Folder d;
            fs::create_directory(d("tree"));
            Write(d("tree/plain"), "plain");
            mkfifo(d("tree/pipe").c_str(), 0600);
            // The link is made beside "tree", not inside it, so the tree copy below meets only the
            // plain file and the pipe.
            fs::create_symlink("/dev/zero", d("zero"));
            const struct
            {
                const char *name;
                std::string from, reason;
            } cases[] = {
                {"a pipe without a writer", d("tree/pipe"), "Not a regular file"},
                {"/dev/zero through a link", d("zero"), "Not a regular file"},
                {"a folder", d("tree"), "Is a directory"},
            };
            const std::vector<std::string> before = TreeOf(d());
            std::string report;
            for (const auto &c : cases) {
                std::string error;
                // The error must match exactly: "Could not open \"", the source as given, "\": ",
                // then the reason. For the folder case the reason is "Is a directory".
                if (CopyFileWhole(c.from, d("copy"), true, error) ||
                    error != "Could not open \"" + c.from + "\": " + c.reason)
                    report += std::string(c.name) + ": " + error + "\n";
                // The snapshot is taken again after each case, so a half-made "copy" from any
                // single case is caught.
                if (TreeOf(d()) != before)
                    report += std::string(c.name) + ": something was made\n";
            }
            // In a tree the pipe fails alone; the file beside it is copied.
            std::string error;
            // The tree copy reports failure overall because of the pipe, yet it still copies the
            // other entries, and its error names the pipe's reason.
            if (CopyTree(d("tree"), d("copy"), false, error) || error.find("Not a regular file") == std::string::npos)
                report += "tree: " + error + "\n";
            // The copy must hold the plain file and nothing for the pipe, not even an empty file.
            if (TreeOf(d("copy")) != std::vector<std::string>{"plain=plain"})
                report += "tree: the plain file was not copied alone\n";
            return report;
        },
        "copies of a pipe and a device");
}

// Whatever way the target is named, a folder copied into itself would grow
// with its own copy; nothing is made and the reason is given.
TEST(FileOps, AFolderIsNeverCopiedIntoItself)
{
    Folder d;
    fs::create_directories(d("tree/a"));
    Write(d("tree/a/f"), "f");
    // "alias" resolves to "tree" and "inside" resolves to "tree/a", so targets named through
    // either link land inside the source.
    fs::create_directory_symlink(d("tree"), d("alias"));
    fs::create_directory_symlink(d("tree/a"), d("inside"));
    const struct
    {
        const char *name;
        std::string from, to;
    } cases[] = {
        {"onto itself", d("tree"), d("tree")},
        {"a new folder inside", d("tree"), d("tree/inner")},
        {"several levels down", d("tree"), d("tree/a/b/c")},
        {"from its \".\"", d("tree/."), d("tree/inner")},
        {"through \"..\"", d("tree/a/.."), d("tree/a/inner")},
        {"named through a link", d("alias"), d("tree/inner")},
        {"into a link to it", d("tree"), d("alias/inner")},
        {"into a link to a folder inside", d("tree"), d("inside/inner")},
        {"with a trailing slash", d("tree"), d("tree/inner/")},
    };
    const std::vector<std::string> before = TreeOf(d());
    for (const auto &c : cases) {
        std::string error;
        // Each case must fail and change nothing. The error must echo both paths as the caller
        // gave them, not resolved. FolderHolds must agree, so the check is on where the paths
        // lead. For example, "tree/a/b/c" counts as inside even though "b" does not exist.
        EXPECT_FALSE(CopyTree(c.from, c.to, true, error)) << c.name;
        EXPECT_EQ(error, "Cannot copy a folder into itself: \"" + c.from + "\" to \"" + c.to + "\"") << c.name;
        EXPECT_EQ(TreeOf(d()), before) << c.name;
        EXPECT_TRUE(FolderHolds(c.from, c.to)) << c.name;
    }
    // A name that only begins like the folder's is beside it, not in it.
    std::string error;
    EXPECT_FALSE(FolderHolds(d("tree"), d("tree2")));
    // Following that, a real copy beside the folder must succeed, so the check does not block
    // siblings.
    ASSERT_TRUE(CopyTree(d("tree"), d("tree2"), false, error)) << error;
    EXPECT_EQ(Read(d("tree2/a/f")), "f");
}

// A stop test that turns true on its `after`-th question and stays true.
struct StopAfter
{
    int after;
    int asked = 0;
    // Because the counter keeps growing and the test is >=, later calls stay true. With after = 4,
    // calls 1 to 3 return false and every call from the fourth on returns true.
    bool operator()() { return ++asked >= after; }
};

TEST(FileOps, AStopBetweenBlocksLeavesTheTargetAsItWas)
{
    // 1 << 20 is 1048576 bytes. Given the sixteen blocks, each block is 65536 bytes.
    const std::string big(1 << 20, 'b'); // sixteen blocks
    const struct
    {
        const char *name;
        bool targetExists;
    } cases[] = {{"a new target", false}, {"a target replaced", true}};
    for (const auto &c : cases) {
        Folder d;
        Write(d("big"), big);
        if (c.targetExists)
            Write(d("copy"), "old");
        // The fourth question stops the copy, which by the test's own rule happens between blocks,
        // well before all sixteen are written.
        StopAfter stop{4};
        std::string error;
        // std::function copies its target. std::ref makes the copy ask this very counter instead
        // of a private copy of it.
        EXPECT_FALSE(CopyFileWhole(d("big"), d("copy"), true, error, std::ref(stop))) << c.name;
        EXPECT_EQ(error, "Stopped: \"" + d("copy") + "\" is left as it was") << c.name;
        // A new target must leave no "copy" name at all. A replaced target keeps its name and its
        // old bytes, and no other name may appear.
        EXPECT_EQ(NamesIn(d()),
                  c.targetExists ? (std::vector<std::string>{"big", "copy"}) : (std::vector<std::string>{"big"}))
            << c.name; // and no temporary file
        if (c.targetExists) {
            EXPECT_EQ(Read(d("copy")), "old");
        }
    }
    // In a tree the stop comes two blocks into the second file: that file is
    // not kept and the third is not begun.
    Folder d;
    fs::create_directory(d("tree"));
    for (const char *name : {"a", "b", "c"})
        Write(d("tree/") + name, big);
    // Names starting with '.' are not counted, so only visible, finished copies make the count
    // reach 1.
    auto copiedFiles = [&d] {
        return std::count_if(
            fs::directory_iterator(d("copy")), fs::directory_iterator(),
            [](const fs::directory_entry &entry) { return entry.path().filename().string()[0] != '.'; });
    };
    int asked = 0;
    std::string error;
    // The stop ignores everything until one visible file exists, so the first file copies freely.
    // The counting starts during the second file, and the fourth question from then on stops it.
    EXPECT_FALSE(CopyTree(d("tree"), d("copy"), false, error, [&] { return copiedFiles() == 1 && ++asked >= 4; }));
    // rfind with position 0 matches only at the start, so this checks that the error begins with
    // "Stopped: ".
    EXPECT_EQ(error.rfind("Stopped: ", 0), 0u) << error;
    const std::vector<std::string> copied = NamesIn(d("copy"));
    // Which of "a", "b" or "c" went first is not fixed, so the test reads whichever name is there
    // and checks it holds the full megabyte.
    ASSERT_EQ(copied.size(), 1u);                                  // one whole file, no temporary one
    EXPECT_TRUE(Read(d("copy/") + copied[0]) == big) << copied[0]; // not shown: a megabyte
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
    // The copied link stays a link; its target folder is not copied in.
    EXPECT_TRUE(fs::is_symlink(d("copy/a/out")));

    // Removing both trees must unlink "tree/a/out" and its copy without descending into "outside".
    ASSERT_TRUE(RemoveTree(d("tree"), error)) << error;
    ASSERT_TRUE(RemoveTree(d("copy"), error)) << error;
    EXPECT_FALSE(fs::exists(d("tree")));
    EXPECT_EQ(Read(d("outside/keep")), "keep");

    // A link given as the tree is removed as a link.
    fs::create_directory_symlink(d("outside"), d("linked"));
    ASSERT_TRUE(RemoveTree(d("linked"), error)) << error;
    EXPECT_EQ(Read(d("outside/keep")), "keep");
    // A missing tree is a failure, not a quiet success.
    EXPECT_FALSE(RemoveTree(d("missing"), error));
}

TEST(FileOps, FreeNamesCountUp)
{
    Folder d;
    EXPECT_EQ(FreeName(d("a.txt")), d("a.txt"));
    Write(d("a.txt"), "");
    Write(d("a (2).txt"), "");
    Write(d("noext"), "");
    // "a.txt" and "a (2).txt" are taken, so the count goes on to 3. The number goes before the
    // extension, and a name with no extension gets it at the end.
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
    // The new file is created empty; the number is not merely reported.
    EXPECT_EQ(fs::file_size(d("log.txt.4")), 0u);

    // A missing folder gives an empty path and an error naming the path.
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
    // The "*.txt" mask matches "b.TXT", so masks ignore case. The results come back sorted by
    // name, and folders such as "sub.txt" are included under skAll.
    EXPECT_EQ(names(SearchLocal(d("*.txt"), skAll)), (std::vector<std::string>{"a.txt", "b.TXT", "sub.txt"}));
    EXPECT_EQ(names(SearchLocal(d("*.txt"), skFiles)), (std::vector<std::string>{"a.txt", "b.TXT"}));
    // The true argument adds "." and "..", which the "*.*" mask matches like any folder.
    EXPECT_EQ(names(SearchLocal(d("*.*"), skFolders, true)), (std::vector<std::string>{".", "..", "sub.txt"}));
    // "*." matches only names with no dot, so "README" is found but "c.log" is not.
    EXPECT_EQ(names(SearchLocal(d("*."), skFiles)), (std::vector<std::string>{"README"}));
    EXPECT_EQ(names(SearchLocal(d("README"), skAll)), (std::vector<std::string>{"README"}));
    // A plain name without wildcards is matched exactly, so the case must agree.
    EXPECT_TRUE(SearchLocal(d("readme"), skAll).empty());
    // "sub.txt" is a folder, so asking for files only finds nothing.
    EXPECT_TRUE(SearchLocal(d("sub.txt"), skFiles).empty());
}

// A name holding a NUL byte, which the system would read only up to the NUL,
// names no file: each routine fails on it and touches nothing, not even the
// file the part before the NUL names.
TEST(FileOps, ANameHoldingANulByteTouchesNothing)
{
    const std::string nul(1, '\0');
    using Act = std::function<bool(const Folder &, std::string &)>; // whether it did something
    const struct
    {
        const char *name;
        Act act;
    } cases[] = {
        {"rename from",
         [&](const Folder &d, std::string &e) { return RenameNoReplace(d("keep.txt") + nul, d("b"), e); }},
        {"rename to", [&](const Folder &d, std::string &e) { return RenameNoReplace(d("src.txt"), d("b") + nul, e); }},
        {"copy from",
         [&](const Folder &d, std::string &e) { return CopyFileWhole(d("src.txt") + nul, d("b"), true, e); }},
        {"copy to",
         [&](const Folder &d, std::string &e) {
             // The part before the NUL names "keep.txt", so a copy that stopped reading at the NUL
             // would replace that file.
             return CopyFileWhole(d("src.txt"), d("keep.txt") + nul + ".x", true, e);
         }},
        {"tree copy from",
         [&](const Folder &d, std::string &e) { return CopyTree(d("data/") + nul + "sub", d("copy"), true, e); }},
        {"tree copy to",
         [&](const Folder &d, std::string &e) { return CopyTree(d("data"), d("copy") + nul, true, e); }},
        {"tree removal", [&](const Folder &d, std::string &e) { return RemoveTree(d("data") + nul + ".old", e); }},
        {"numbered file",
         [&](const Folder &d, std::string &e) {
             long long n = 0;
             // Success here is a non-empty path.
             return !CreateNumberedFile(d("made") + nul + ".x", n, e).empty();
         }},
        {"whole write",
         [&](const Folder &d, std::string &e) { return WriteFileAtomically(d("keep.txt") + nul + ".x", "new", e); }},
        {"open to write",
         [&](const Folder &d, std::string &e) {
             const int fd = OpenWithoutWaiting(d("keep.txt") + nul + ".x", O_WRONLY | O_TRUNC, e);
             if (fd >= 0)
                 close(fd);
             // Only a non-negative descriptor counts as having opened something. It is closed so
             // no descriptor leaks between cases.
             return fd >= 0;
         }},
        {"time stamp",
         [&](const Folder &d, std::string &) { return SetFileModifiedSecs(d("keep.txt") + nul + ".x", 1000000000); }},
        {"search", [&](const Folder &d, std::string &) { return !SearchLocal(d("keep.txt") + nul, skAll).empty(); }},
        {"size", [&](const Folder &d, std::string &) { return LocalFileSize(d("keep.txt") + nul + ".x") != 0; }},
        {"folder probe", [&](const Folder &d, std::string &) { return LocalDirExists(d("data") + nul + ".x", true); }},
        {"same file", [&](const Folder &d, std::string &) { return SameFile(d("keep.txt") + nul, d("keep.txt")); }},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh folder, so a change made by one case cannot hide or fake a change
        // in another.
        Folder d;
        Write(d("keep.txt"), "keep");
        Write(d("src.txt"), "src");
        fs::create_directory(d("data"));
        Write(d("data/inner.txt"), "inner");
        const auto before = kestrun::testing::TreeState(d());
        std::string error;
        EXPECT_FALSE(c.act(d, error)) << c.name;
        EXPECT_EQ(kestrun::testing::TreeState(d()), before) << c.name;
    }
}

} // namespace
} // namespace kestrun
