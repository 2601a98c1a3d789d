// The local file and folder commands on real files in temporary folders.

#include "services/local_fixture.h"

#include "file_size_limit.h"
#include "quick_check.h"

#include "common/files.h"
#include "engine/variable_store.h"
#include "engine/windowed_dates.h"
#include "services/files/local_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrun::testing {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string &path) { return fs::exists(fs::symlink_status(path)); }

void SetMTime(const std::string &path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(LocalPaths, BareNamesJoinCurrentLocalDirWithOneSlash)
{
    LocalFixture f;
    struct Case
    {
        const char *dir, *path, *expected;
    } cases[] = {
        {"/", "x.txt", "/x.txt"},
        {"/work", "x.txt", "/work/x.txt"},
        {"/work/", "x.txt", "/work/x.txt"},
        {"\\work", "x.txt", "/work/x.txt"},
        {"", "x.txt", "x.txt"},
        {"/work", "  x.txt  ", "/work/x.txt"},
        {"/work", "d:x.txt", "/work/d:x.txt"},
        {"/work", "..\\x.txt", "../x.txt"},
        {"/work", "sub/x.txt", "sub/x.txt"},
        {"/work", "/abs/x.txt", "/abs/x.txt"},
    };
    for (const Case &c : cases) {
        f.engine.SetOutsideVariable("CurrentLocalDir", TValue(std::string(c.dir)), vtText);
        EXPECT_EQ(f.engine.ExpandLocalPath(c.path), c.expected) << c.dir << " + " << c.path;
    }
}

TEST(LocalRename, NeverReplacesAnExistingFile)
{
    LocalFixture f;
    WriteFile(f.Work("old.txt"), "old");
    WriteFile(f.Work("new.txt"), "new");
    const ScriptRun run = f.Run(Crlf({"LOCAL-RENAME old.txt new.txt"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("old.txt")), "old");
    EXPECT_EQ(ReadFile(f.Work("new.txt")), "new");
    EXPECT_EQ(f.Normalised(run),
              " LOCAL-RENAME old.txt new.txt\n"
              "   ---> Local unable to rename: <work>/old.txt to <work>/new.txt\n");

    const ScriptRun renamed = f.Run(Crlf({"LOCAL-RENAME old.txt other.txt"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("other.txt")), "old");
    EXPECT_TRUE(HasLine(renamed, "   ---> Local renamed: " + f.Work("old.txt") + " to " + f.Work("other.txt")));
}

TEST(LocalRename, AQuestionMarkWithoutStarIsTakenLiterally)
{
    LocalFixture f;
    WriteFile(f.Work("a1.txt"), "1");
    f.Run(Crlf({"LOCAL-RENAME a?.txt b.txt"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_TRUE(Exists(f.Work("a1.txt")));
    EXPECT_FALSE(Exists(f.Work("b.txt")));
}

// A mask that would also find what the command writes takes each file once.
TEST(LocalMasks, OwnOutputIsNeverTakenUpAgain)
{
    LocalFixture f;
    for (const char *name : {"a.txt", "b.txt", "c.log"})
        WriteFile(f.Work(name), name);
    f.Run(Crlf({"LOCAL-RENAME * *.bak"}));
    EXPECT_TRUE(f.engine.Success());
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(f.Work()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bak", "b.bak", "c.bak"}));

    // A collision with a name that is taken keeps both files.
    LocalFixture g;
    WriteFile(g.Work("x.txt"), "x");
    WriteFile(g.Work("x.bak"), "kept");
    g.Run(Crlf({"LOCAL-RENAME *.txt *.bak"}));
    EXPECT_FALSE(g.engine.Success());
    EXPECT_EQ(ReadFile(g.Work("x.bak")), "kept");
    EXPECT_EQ(ReadFile(g.Work("x.txt")), "x");
}

TEST(LocalMasks, CopyIntoItsOwnFolderMakesOneCopyEach)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "A");
    WriteFile(f.Work("b.txt"), "B");
    f.Run(Crlf({"NODIALOGS", "LOCAL-COPY *.txt " + f.Work()}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("a (2).txt")), "A");
    EXPECT_EQ(ReadFile(f.Work("b (2).txt")), "B");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Work()), fs::directory_iterator()), 4);

    // With dialogs on, a copy onto itself is refused and nothing is written.
    LocalFixture g;
    WriteFile(g.Work("a.txt"), "A");
    const ScriptRun run = g.Run(Crlf({"LOCAL-COPY *.txt " + g.Work()}));
    EXPECT_FALSE(g.engine.Success());
    EXPECT_EQ(CountContaining(run, "   ---> Error during Local-Copy: Cannot copy a file onto itself"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(g.Work()), fs::directory_iterator()), 1);
}

TEST(LocalCopy, CollisionsFollowDialogsAndForceOverwrite)
{
    struct Case
    {
        std::vector<std::string> setup;
        std::string target; // content of dst/a.txt afterwards
        bool renamedCopy;   // a "a (2).txt" appeared
    } cases[] = {
        {{}, "new", false},
        {{"NODIALOGS"}, "old", true},
        {{"NODIALOGS", "LET FORCEOVERWRITE = -1"}, "new", false},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        fs::create_directory(f.Work("src"));
        fs::create_directory(f.Work("dst"));
        WriteFile(f.Work("src/a.txt"), "new");
        WriteFile(f.Work("dst/a.txt"), "old");
        std::string text;
        for (const std::string &line : c.setup)
            text += line + "\r\n";
        text += "LOCAL-COPY " + f.Work("src/*.txt") + " " + f.Work("dst") + "\r\n";
        f.Run(text);
        EXPECT_TRUE(f.engine.Success()) << text;
        EXPECT_EQ(ReadFile(f.Work("dst/a.txt")), c.target) << text;
        EXPECT_EQ(Exists(f.Work("dst/a (2).txt")), c.renamedCopy) << text;
    }
}

TEST(LocalCopy, SingleFilesOverwriteThroughATemporaryFile)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "fresh");
    WriteFile(f.Work("b.txt"), "stale");
    fs::create_directory(f.Work("into"));
    const int before = open(f.Work("b.txt").c_str(), O_RDONLY);
    const ScriptRun run = f.Run(Crlf({"LOCAL-COPY a.txt b.txt", "LOCAL-COPY a.txt into"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("b.txt")), "fresh");
    EXPECT_EQ(ReadFile(f.Work("into/a.txt")), "fresh");
    // The old file was replaced, not rewritten: an open reader still sees it.
    char buffer[16] = {};
    EXPECT_EQ(read(before, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer), "stale");
    close(before);
    EXPECT_EQ(f.Normalised(run),
              " LOCAL-COPY a.txt b.txt\n"
              "   ---> Local Copy: \"<work>/a.txt\" to \"<work>/b.txt\"\n"
              " LOCAL-COPY a.txt into\n"
              "   ---> Local Copy: \"<work>/a.txt\" to \"<work>/into\"\n");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Work()), fs::directory_iterator()), 3);
}

TEST(LocalCopy, AFailureClearsSuccessAndIsLogged)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "A");
    WriteFile(f.Work("plain"), "not a folder");
    // A path through a plain file stops every user, root too.
    const ScriptRun run = f.Run(Crlf({"LOCAL-COPY a.txt a.txt", "LOCAL-COPY a.txt " + f.Work("plain/a.txt")}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(CountContaining(run, "   ---> Error during Local-Copy: "), 2u);
    EXPECT_EQ(ReadFile(f.Work("a.txt")), "A");
}

TEST(LocalCopy, ReadOnlyFolderRefusesTheCopy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the plain-file path case covers the failure";
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "A");
    fs::create_directory(f.Work("ro"));
    chmod(f.Work("ro").c_str(), 0555);
    f.Run(Crlf({"LOCAL-COPY a.txt ro"}));
    chmod(f.Work("ro").c_str(), 0755);
    EXPECT_FALSE(f.engine.Success());
    EXPECT_FALSE(Exists(f.Work("ro/a.txt")));
}

// Every name below the folder, relative to it and sorted.
std::vector<std::string> TreeNames(const std::string &root)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary files (hidden names) below the folder.
std::vector<std::string> HiddenNames(const std::string &root)
{
    std::vector<std::string> hidden;
    for (const std::string &name : TreeNames(root))
        if (fs::path(name).filename().string().front() == '.')
            hidden.push_back(name);
    return hidden;
}

// However the target is named, a folder copied into itself would grow with
// its own copy until the path is too long: nothing is made, one line says why.
TEST(LocalCopy, AFolderIsNeverCopiedIntoItself)
{
    const struct
    {
        const char *name;
        std::vector<std::string> lines; // "<work>" is the work folder
        std::string source, target;     // as the error line names them
    } cases[] = {
        {"its own \".\" into a new folder", {"LOCAL-COPY . inner"}, "<work>/.", "<work>/inner"},
        {"several levels down", {"LOCAL-COPY <work> <work>/a/b/c"}, "<work>", "<work>/a/b/c"},
        {"named through \"..\"", {"LOCAL-COPY <work>/sub/.. inner"}, "<work>/sub/..", "<work>/inner"},
        {"into a link to itself", {"LOCAL-COPY sub into"}, "<work>/sub", "<work>/into/sub"},
        {"onto its own name, collisions renamed", {"NODIALOGS", "LOCAL-COPY sub sub"}, "<work>/sub", "<work>/sub/sub"},
    };
    for (const auto &c : cases) {
        LocalFixture f;
        fs::create_directory(f.Work("sub"));
        WriteFile(f.Work("sub/f.txt"), "f");
        fs::create_directory_symlink(f.Work("sub"), f.Work("into"));
        const std::vector<std::string> before = TreeNames(f.Work());
        std::string script;
        for (const std::string &line : c.lines)
            script += ReplaceAllNoCase(line, "<work>", f.Work()) + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(f.engine.Success()) << c.name;
        EXPECT_EQ(CountContaining(run, "   ---> Error"), 1u) << c.name << "\n" << run.history;
        const std::string line = "   ---> Error during Local-Copy: Cannot copy a folder into itself: \"" + c.source +
            "\" to \"" + c.target + "\"\n";
        EXPECT_NE(f.Normalised(run).find(line), std::string::npos) << c.name << "\n" << f.Normalised(run);
        EXPECT_EQ(TreeNames(f.Work()), before) << c.name;
    }
}

// A pipe nobody writes to would hold the command in open() for ever, and
// /dev/zero would be copied or enciphered until the disk is full: each is
// refused at once with one error line, nothing is written, the run goes on.
TEST(LocalFileWork, WhatIsNoRegularFileIsRefusedAtOnce)
{
    const struct
    {
        const char *name;
        const char *source; // made as a pipe, or as a link to /dev/zero when named "zero"
        std::string command, error, target;
    } cases[] = {
        {"ENCRYPTFILE of /dev/zero through a link", "zero", "ENCRYPTFILE zero",
         "   ---> Error: During ENCRYPTFILE: \"zero\": \"<work>/zero\": Not a regular file", "zero.rc4"},
        {"ENCRYPTFILE of a pipe", "pipe", "ENCRYPTFILE pipe",
         "   ---> Error: During ENCRYPTFILE: \"pipe\": \"<work>/pipe\": Not a regular file", "pipe.rc4"},
        {"DECRYPTFILE of a pipe", "pipe.rc4", "DECRYPTFILE pipe.rc4",
         "   ---> Error: During DECRYPTFILE: \"pipe.rc4\": \"<work>/pipe.rc4\": Not a regular file", "pipe"},
        {"LOCAL-COPY of /dev/zero through a link", "zero", "LOCAL-COPY zero copy",
         "   ---> Error during Local-Copy: Could not open \"<work>/zero\": Not a regular file", "copy"},
        {"LOCAL-COPY of a pipe", "pipe", "LOCAL-COPY pipe copy",
         "   ---> Error during Local-Copy: Could not open \"<work>/pipe\": Not a regular file", "copy"},
    };
    for (const auto &c : cases) {
        ExpectQuickAndRight(
            [&c] {
                LocalFixture f;
                const std::string source = f.Work(c.source);
                if (std::string(c.source) == "zero")
                    fs::create_symlink("/dev/zero", source);
                else
                    mkfifo(source.c_str(), 0600);
                const ScriptRun run = f.Run(Crlf({"ENCRYPTPASSWORD key", c.command, "LOG out:after"}));
                const std::string history = f.Normalised(run);
                std::string report;
                if (CountContaining(run, "   ---> Error") != 1 || history.find(c.error + "\n") == std::string::npos)
                    report += history;
                if (Exists(f.Work(c.target)) || !HiddenNames(f.Work()).empty())
                    report += "written: " + ::testing::PrintToString(TreeNames(f.Work()));
                if (Outputs(run) != std::vector<std::string>{"after"})
                    report += "the run did not go on";
                return report;
            },
            c.name);
    }
}

// Cancels the run once the work under the folder has begun, which a
// temporary file in it shows: the command is then between two blocks.
class CancelOnceBegun
{
public:
    CancelOnceBegun(TScriptKestrun &engine, const std::string &folder)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, &engine, folder] {
            std::error_code error;
            for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                if (it->path().filename().string().front() == '.') {
                    engine.SetCancelled(true);
                    timer_.stop();
                    return;
                }
            }
        });
        timer_.start(1);
    }

private:
    QTimer timer_;
};

// Cancel, as an end signal, must end long file work at once: the target
// being written is dropped, an existing one keeps its bytes, no further
// file is begun, and the run ends after the command's line. The sources are
// sparse, so they cost no disk; the size limit keeps a copy that does not
// stop from filling it.
TEST(LocalFileWork, CancelBetweenBlocksLeavesTheTargetAsItWas)
{
    const struct
    {
        const char *name;
        std::string source; // a sparse file of 1 GiB; "tree/big" makes the folder too
        std::string command, error;
        std::string target, old; // the target, and its bytes before when it exists
    } cases[] = {
        {"ENCRYPTFILE to a new target", "big", "ENCRYPTFILE big",
         "   ---> Error: During ENCRYPTFILE: \"big\": Stopped: \"<work>/big.rc4\" is left as it was", "big.rc4", ""},
        {"DECRYPTFILE replacing a file", "big.rc4", "DECRYPTFILE big.rc4",
         "   ---> Error: During DECRYPTFILE: \"big.rc4\": Stopped: \"<work>/big\" is left as it was", "big", "old"},
        {"LOCAL-COPY replacing a file", "big", "LOCAL-COPY big copy",
         "   ---> Error during Local-Copy: Stopped: \"<work>/copy\" is left as it was", "copy", "old"},
        {"LOCAL-COPY of a folder", "tree/big", "LOCAL-COPY tree copy",
         "   ---> Error during Local-Copy: Stopped: \"<work>/copy/big\" is left as it was", "copy/big", ""},
    };
    for (const auto &c : cases) {
        LocalFixture f;
        fs::create_directories(fs::path(f.Work(c.source)).parent_path());
        WriteFile(f.Work(c.source), "");
        ASSERT_EQ(truncate(f.Work(c.source).c_str(), off_t{1} << 30), 0);
        if (!c.old.empty())
            WriteFile(f.Work(c.target), c.old);
        const ScriptRun run = [&] {
            TFileSizeLimit limit(256 << 20);
            CancelOnceBegun cancel(f.engine, f.Work());
            return f.Run(Crlf({"ENCRYPTPASSWORD key", c.command, "LOG out:after"}));
        }();
        EXPECT_NE(f.Normalised(run).find(c.error + "\n"), std::string::npos) << c.name << "\n" << f.Normalised(run);
        EXPECT_TRUE(Outputs(run).empty()) << c.name << ": the run went on";
        EXPECT_FALSE(f.engine.Success()) << c.name;
        if (c.old.empty())
            EXPECT_FALSE(Exists(f.Work(c.target))) << c.name;
        else
            EXPECT_EQ(ReadFile(f.Work(c.target)), c.old) << c.name;
        EXPECT_EQ(HiddenNames(f.Work()), std::vector<std::string>{}) << c.name;
    }
}

TEST(LocalDelTree, RefusesFoldersThatHoldTheRunOrTheUser)
{
    LocalFixture f;
    fs::create_directories(f.Work("cur/deeper"));
    fs::create_directories(f.Work("home"));
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", f.Work("home").c_str(), 1);
    const std::string cur = f.Work("cur");
    f.engine.RunParameters[1] = cur + "/script.ftp";
    const std::string refused[] = {"\"\"", ".", cur, f.Work(), f.Work("cur/.."), f.Work("home"), "\"" + cur + "/\""};
    for (const std::string &folder : refused) {
        const ScriptRun run = f.Run(Crlf({"LOCAL-DELTREE " + folder}));
        EXPECT_FALSE(f.engine.Success()) << folder;
        EXPECT_EQ(CountContaining(run, ": Deleting Local Tree - FAILED: Error: Refusing to remove directory: "), 1u)
            << folder;
        EXPECT_TRUE(fs::is_directory(f.Work("cur/deeper"))) << folder;
        EXPECT_TRUE(fs::is_directory(f.Work("home"))) << folder;
    }
    // The root is judged without running the command on it.
    EXPECT_THROW(DeleteLocalDirectory(f.engine, "/"), EScriptError);
    EXPECT_THROW(DeleteLocalDirectory(f.engine, "//"), EScriptError);
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(LocalDelTree, RemovesTheTreeButNotWhatALinkPointsTo)
{
    LocalFixture f;
    TrashHome trash;
    fs::create_directories(f.Work("outside"));
    WriteFile(f.Work("outside/keep.txt"), "keep");
    fs::create_directories(f.Work("tree/sub"));
    WriteFile(f.Work("tree/sub/x.txt"), "x");
    fs::create_directory_symlink(f.Work("outside"), f.Work("tree/sub/link"));
    fs::create_symlink(f.Work("outside/keep.txt"), f.Work("tree/filelink"));
    const ScriptRun run = f.Run(Crlf({"LOCAL-DELTREE tree"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_FALSE(Exists(f.Work("tree")));
    EXPECT_EQ(ReadFile(f.Work("outside/keep.txt")), "keep");
    EXPECT_EQ(f.Normalised(run),
              " LOCAL-DELTREE tree\n"
              "   ---> <time>: Deleting Local Tree tree\n"
              "   ---> <time>: Deleting Local Tree - Success!\n");

    const ScriptRun missing = f.Run(Crlf({"LOCAL-DELTREE tree"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(f.Normalised(missing),
              " LOCAL-DELTREE tree\n"
              "   ---> <time>: Deleting Local Tree tree\n"
              "   ---> <time>: Deleting Local Tree - FAILED: Error: Could not remove "
              "directory: <work>/tree\n");
}

// By name, letters folded, equal folds by their bytes: the folder's byte
// order ("B.txt" before "a.txt") is not the listing's.
TEST(LocalList, NamesSortWithoutRegardToCaseThenByBytes)
{
    LocalFixture f;
    for (const char *name : {"b.TXT", "a.txt", "B.txt", "C.txt"})
        WriteFile(f.Work(name), "x");
    f.Run(Crlf({"LOCAL-LIST *.*"}));
    const std::vector<std::string> expected = {"a.txt", "B.txt", "b.TXT", "C.txt"};
    ASSERT_EQ(f.engine.GetVariable("NUMLOCALFILES"), "4");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(f.engine.GetVariable("LOCALFILES_" + std::to_string(i + 1)), expected[i]) << i;
}

TEST(LocalList, OrdersBySizeDateAndNameWithSizesBeyond4GiB)
{
    LocalFixture f;
    WriteFile(f.Work("b.txt"), std::string(100, 'b'));
    WriteFile(f.Work("A.txt"), std::string(20, 'a'));
    const int big = open(f.Work("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(big, 0);
    ASSERT_EQ(ftruncate(big, 5LL * 1024 * 1024 * 1024), 0); // sparse, takes no room
    close(big);
    fs::create_directory(f.Work("sub"));
    SetMTime(f.Work("b.txt"), 1000000000);
    SetMTime(f.Work("A.txt"), 1200000000);
    SetMTime(f.Work("big.bin"), 1100000000);

    struct Case
    {
        const char *order;
        std::vector<std::string> names;
    } cases[] = {
        {"s", {"A.txt", "b.txt", "big.bin"}},
        {"D", {"b.txt", "big.bin", "A.txt"}},
        {"", {"A.txt", "b.txt", "big.bin"}},
    };
    for (const Case &c : cases) {
        const ScriptRun run = f.Run(Crlf({std::string("LOCAL-LIST *.* ") + c.order}));
        EXPECT_EQ(f.engine.GetVariable("NUMLOCALFILES"), "3");
        EXPECT_EQ(f.engine.GetVariable("NUMLOCALDIRS"), "3");
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(f.engine.GetVariable("LOCALFILES_" + std::to_string(i + 1)), c.names[i]) << c.order;
        EXPECT_TRUE(HasLine(run, "   ---> Local filelist contains 3 files and 3 dirs !"));
    }
    EXPECT_EQ(f.engine.GetVariable("LOCALDIRS_1"), ".");
    EXPECT_EQ(f.engine.GetVariable("LOCALDIRS_2"), "..");
    EXPECT_EQ(f.engine.GetVariable("LOCALDIRS_3"), "sub");
    EXPECT_EQ(f.engine.GetVariable("LOCALSIZES_3"), "5368709120");
    EXPECT_EQ(f.engine.GetVariable("LOCALSIZES_1"), "20");
    EXPECT_EQ(f.engine.GetVariable("LOCALDATES_1"), DateToStrWindowed(FileDateToDateTimeWindowed(1200000000)));

    // The sizes are numbers for expressions too, the big one exact.
    EXPECT_EQ(f.engine.EvaluateExpression("LOCALSIZES_3"), 5368709120.0);

    // A mask of its own.
    f.Run(Crlf({"LOCAL-LIST *.txt s"}));
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALFILES"), "2");
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALDIRS"), "0");
    EXPECT_EQ(f.engine.EvaluateExpression("LOCALSIZES_1 + LOCALSIZES_2"), 120.0);
}

TEST(LocalTreeList, ListsFilesAndFoldersAndCountsThem)
{
    LocalFixture f;
    fs::create_directories(f.Work("t/one/two"));
    WriteFile(f.Work("t/a.txt"), "12345");
    WriteFile(f.Work("t/b.log"), "1");
    WriteFile(f.Work("t/one/two/c.txt"), "");
    fs::create_directory_symlink(f.Work("t"), f.Work("t/one/loop"));
    const ScriptRun run = f.Run(Crlf({"LOCAL-TREELIST t *.txt"}));
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEFILES"), "2");
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEDIRS"), "3");
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_1"), f.Work("t/a.txt"));
    EXPECT_EQ(f.engine.GetVariable("LOCALTREESIZES_1"), "5");
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_2"), f.Work("t/one/two/c.txt"));
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEDIRS_1"), f.Work("t/one"));
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEDIRS_2"), f.Work("t/one/loop"));
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEDIRS_3"), f.Work("t/one/two"));
    EXPECT_EQ(f.Normalised(run),
              " LOCAL-TREELIST t *.txt\n"
              "   ---> Reading local file tree list <work>/t!\n"
              "   ---> Searching for files: <work>/t/*.txt\n"
              "   --->                    : location: <work>/t, files: *.txt\n"
              "   ---> <time>: Found <work>/t/a.txt\n"
              "   ---> Searching for dirs: <work>/t/*.*\n"
              "   ---> <time>: Found <work>/t/one\n"
              "   ---> Searching for files: <work>/t/one/*.txt\n"
              "   --->                    : location: <work>/t/one, files: *.txt\n"
              "   ---> Searching for dirs: <work>/t/one/*.*\n"
              "   ---> <time>: Found <work>/t/one/loop\n"
              "   ---> <time>: Found <work>/t/one/two\n"
              "   ---> Searching for files: <work>/t/one/two/*.txt\n"
              "   --->                    : location: <work>/t/one/two, files: *.txt\n"
              "   ---> <time>: Found <work>/t/one/two/c.txt\n"
              "   ---> Searching for dirs: <work>/t/one/two/*.*\n"
              "   ---> Local file tree list contains 2 files and 3 dirs !\n");

    // A mask in the path itself; the counters start again.
    f.Run(Crlf({"LOCAL-TREELIST " + f.Work("t/*.log")}));
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEFILES"), "1");
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_1"), f.Work("t/b.log"));

    // The routine itself counts on; a folder given with its trailing "/"
    // (the root's only form) is joined without a second one.
    EXPECT_TRUE(LocalTreeList(f.engine, "*.log", f.Work("t") + "/"));
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEFILES"), "2");
    EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_2"), f.Work("t/b.log"));
}

TEST(LocalFolders, MakeRemoveDeleteAndTouch)
{
    LocalFixture f;
    WriteFile(f.Work("x.txt"), "x");
    WriteFile(f.Work("y.txt"), "y");
    WriteFile(f.Work("keep.log"), "k");
    const ScriptRun run = f.Run(Crlf({"LOCAL-MD made", "LOCAL-DELETE *.TXT", "LOCAL-DELETE none*.txt", "LOCAL-MD made",
                                      "TOUCHFILE " + f.Work("keep.log") + " \"1/2/2003 04:05:06\"",
                                      "TOUCHFILE " + f.Work("missing.log") + " \"1/2/2003 04:05:06\"",
                                      "LOCAL-RD " + f.Work("made"), "LOCAL-RD " + f.Work("made")}));
    EXPECT_FALSE(Exists(f.Work("x.txt")));
    EXPECT_FALSE(Exists(f.Work("y.txt")));
    EXPECT_FALSE(Exists(f.Work("made")));
    EXPECT_FALSE(Exists(f.Work("missing.log")));
    EXPECT_EQ(GetFileDateTime(f.Work("keep.log")), EncodeDate(2003, 1, 2) + EncodeTime(4, 5, 6, 0));
    EXPECT_EQ(f.Normalised(run),
              " LOCAL-MD made\n"
              "   ---> Local Make Directory: \"<work>/made\"\n"
              " LOCAL-DELETE *.TXT\n"
              "   ---> <time>: Deleting *.TXT\n"
              "   ---> Local deleted: <work>/x.txt\n"
              "   ---> Local deleted: <work>/y.txt\n"
              " LOCAL-DELETE none*.txt\n"
              "   ---> <time>: Deleting none*.txt\n"
              " LOCAL-MD made\n"
              "   ---> Local Make Directory: \"<work>/made\"\n"
              "   ---> Error: Local Make Directory: \"<work>/made\": File exists\n"
              " TOUCHFILE <work>/keep.log \"<time>\"\n"
              " TOUCHFILE <work>/missing.log \"<time>\"\n"
              "   ---> Error: Could not stamp local time of file: \"<work>/missing.log\": No such file or directory\n"
              " LOCAL-RD <work>/made\n"
              " LOCAL-RD <work>/made\n"
              "   ---> Error during Local-RD: \"<work>/made\": No such file or directory\n");
    EXPECT_FALSE(f.engine.Success());
}

TEST(LocalFolders, ChangeFolderSetsCurrentLocalDir)
{
    LocalFixture f;
    const fs::path before = fs::current_path();
    fs::create_directory(f.Work("into"));
    f.Run(Crlf({"LOCAL-CD " + f.Work("into")}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(f.engine.GetVariable("CurrentLocalDir"), fs::canonical(f.Work("into")).string());
    const ScriptRun run = f.Run(Crlf({"LOCAL-CD " + f.Work("nowhere")}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(CountContaining(run, "   ---> Error during Local-CD: "), 1u);
    fs::current_path(before);
}

TEST(LocalTouch, ATextThatIsNoDateEndsTheCommand)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "a");
    const ScriptRun run = f.Run(Crlf({"TOUCHFILE a.txt tomorrow"}));
    EXPECT_TRUE(run.ended_by_error);
}

} // namespace
} // namespace kestrun::testing
