// The local tree routines: LocalTreeList's variables over a tree with a link
// loop, names as they are on disk and a depth bound; DeleteLocalDirectory's
// refusals, the trash, and deletion where no trash can take the folder.

#include "services/local_fixture.h"

#include "common/local_search.h"
#include "services/files/local_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrun::testing {
namespace {

namespace fs = std::filesystem;

bool PathExists(const std::string &path) { return fs::exists(fs::symlink_status(path)); }

// Case forcing is for remote names: the listed names are those on disk, so
// every listed file can be opened.
TEST(LocalTreeListNames, KeepTheirCaseAndALinkLoopEnds)
{
    LocalFixture f;
    fs::create_directories(f.Work("T/Sub Dir"));
    WriteFile(f.Work("T/Mixed Case.TXT"), "12345");
    WriteFile(f.Work("T/Sub Dir/Inner.txt"), "1");
    fs::create_directory_symlink(f.Work("T"), f.Work("T/Sub Dir/Back To Top"));
    for (const char *force : {"FORCEUPPERON", "FORCELOWERON"}) {
        const ScriptRun run = f.Run(Crlf({force, "LOCAL-TREELIST T", "FORCEUPPEROFF", "FORCELOWEROFF"}));
        EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEFILES"), "2") << force;
        EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEDIRS"), "2") << force;
        EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_1"), f.Work("T/Mixed Case.TXT")) << force;
        EXPECT_EQ(f.engine.GetVariable("LOCALTREEFILES_2"), f.Work("T/Sub Dir/Inner.txt")) << force;
        EXPECT_EQ(f.engine.GetVariable("LOCALTREEDIRS_1"), f.Work("T/Sub Dir")) << force;
        EXPECT_EQ(f.engine.GetVariable("LOCALTREEDIRS_2"), f.Work("T/Sub Dir/Back To Top")) << force;
        EXPECT_EQ(f.engine.GetVariable("LOCALTREESIZES_1"), "5") << force;
        EXPECT_TRUE(f.engine.Success()) << force;
        EXPECT_TRUE(HasLine(run, "   ---> Local file tree list contains 2 files and 2 dirs !")) << force;
    }
}

// A tree deeper than the walk's bound (as a loop that no link shows would
// be) is listed down to the bound and the command fails with one error line.
TEST(LocalTreeListNames, ADeepTreeEndsAtTheBound)
{
    LocalFixture f;
    std::string path = f.Work("deep");
    for (int level = 0; level <= kMaxTreeDepth + 5; ++level)
        path += "/d";
    fs::create_directories(path);
    WriteFile(path + "/bottom.txt", "b");
    const ScriptRun run = f.Run(Crlf({"LOCAL-TREELIST deep"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEFILES"), "0");
    EXPECT_EQ(f.engine.GetVariable("NUMLOCALTREEDIRS"), std::to_string(kMaxTreeDepth + 1));
    EXPECT_EQ(CountContaining(run, " folder levels; the deeper folders are not listed"), 1u);
}

// Refused folders stay where they are and nothing reaches the trash.
TEST(DeleteLocalDirectoryRefusals, NeverTheRootTheHomeOrNothing)
{
    LocalFixture f;
    TrashHome trash;
    fs::create_directories(trash.Home() + "/keep");
    const std::string refused[] = {
        "", "   ", "/", "//", "/.", trash.Home(), trash.Home() + "/", trash.Home() + "/keep/.."};
    for (const std::string &path : refused) {
        EXPECT_THROW(DeleteLocalDirectory(f.engine, path), EScriptError) << "[" << path << "]";
        EXPECT_TRUE(fs::is_directory(trash.Home() + "/keep")) << path;
    }
    EXPECT_FALSE(PathExists(trash.Data() + "/Trash"));
}

// The folder goes to the trash whole, the links in it as links; where no
// trash can be made it is deleted, the log says so, and what a link inside
// pointed to is kept.
TEST(DeleteLocalDirectoryTrash, TrashWhereThereIsOneElseDeleteWithoutFollowingLinks)
{
    for (const bool withTrash : {true, false}) {
        LocalFixture f;
        TrashHome trash;
        if (!withTrash) {
            fs::remove(trash.Data());
            WriteFile(trash.Data(), "a file where the data folder should be");
        }
        fs::create_directories(f.Work("outside"));
        WriteFile(f.Work("outside/keep.txt"), "keep");
        fs::create_directories(f.Work("tree/sub"));
        WriteFile(f.Work("tree/sub/x.txt"), "x");
        fs::create_directory_symlink(f.Work("outside"), f.Work("tree/sub/link"));
        const ScriptRun run = f.Run(Crlf({"LOCAL-DELTREE tree"}));
        EXPECT_TRUE(f.engine.Success()) << withTrash;
        EXPECT_FALSE(PathExists(f.Work("tree"))) << withTrash;
        EXPECT_EQ(ReadFile(f.Work("outside/keep.txt")), "keep") << withTrash;
        EXPECT_EQ(CountContaining(run, "   ---> No trash can take " + f.Work("tree") + "; it is deleted"),
                  withTrash ? 0u : 1u)
            << f.Normalised(run);
        // Never below the process's folder, where a missing trash once put it.
        EXPECT_FALSE(PathExists(fs::current_path() / "files" / "tree")) << withTrash;
        if (withTrash) {
            EXPECT_EQ(ReadFile(trash.Trashed("tree/sub/x.txt")), "x");
            EXPECT_TRUE(fs::is_symlink(trash.Trashed("tree/sub/link")));
            EXPECT_TRUE(PathExists(trash.Data() + "/Trash/info/tree.trashinfo"));
        }
    }
}

} // namespace
} // namespace kestrun::testing
