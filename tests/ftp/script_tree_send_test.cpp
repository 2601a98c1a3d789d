// SENDTREE and SENDTREENEW against the real servers, and case forcing across
// the upload commands. The servers' folders are local folders: what arrived
// is read there and compared by checksum with what was sent.
#include "peer_files.h"
#include "script_peer_fixture.h"

#include "common/local_search.h"

#include <QDirIterator>

#include <filesystem>
#include <map>
#include <set>

namespace kestrun::test::peers {
namespace {

namespace fs = std::filesystem;
using kestrun::testing::CountContaining;
using kestrun::testing::Outputs;
using kestrun::testing::ScriptRun;

void Write(const std::string &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    f.write(bytes);
}

// Every file under `root` (links not followed, hidden files included) by its
// path below `root`, with its checksum; folders as paths ending in "/".
std::map<std::string, QByteArray> Snapshot(const std::string &root)
{
    std::map<std::string, QByteArray> files;
    const QString base = QString::fromStdString(root);
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string relative = QDir(base).relativeFilePath(path).toStdString();
        if (it.fileInfo().isDir())
            files[relative + "/"] = {};
        else
            files[relative] = FileSha256(path);
    }
    return files;
}

const char *const kFolders[] = {"", "a", "a/b", "a/b/c", "with blank", "with blank/deep er"};
constexpr int kFileCount = 1000;

// The generated tree: nested folders, kFileCount files of differing sizes
// (every other name with a blank), a hidden file among them, and a link in
// a nested folder back to the top.
void MakeTree(const std::string &top)
{
    for (const char *folder : kFolders)
        fs::create_directories(top + "/" + folder);
    for (int i = 0; i < kFileCount; ++i) {
        const std::string folder = kFolders[i % std::size(kFolders)];
        const std::string name = i == 7 ? ".hidden" : (i % 2 ? "file " : "f-") + std::to_string(i) + ".dat";
        Write(top + "/" + (folder.empty() ? name : folder + "/" + name), Pattern(i * 37 % 3000 + 1, i));
    }
    fs::create_directory_symlink(top, top + "/a/b/up");
}

class SendTreePeers : public ScriptPeerTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

// The whole tree arrives as it is; the link is not followed. SENDTREENEW
// then lists each folder once and sends only what is missing or larger.
TEST_P(SendTreePeers, SendsTheTreeAndThenOnlyWhatChanged)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam(), "tree");
    const std::string top = Local("top");
    MakeTree(top);
    const std::time_t start = std::time(nullptr);
    const ScriptRun sent =
        RunInFolder({"SENDTREE " + top + "/*.* " + R("tree"), "IF success", "LOG out:sent", "ENDIF"});
    ASSERT_EQ(Outputs(sent), (std::vector<std::string>{"sent"})) << Dump(sent);
    std::map<std::string, QByteArray> local = Snapshot(top);
    EXPECT_EQ(local.size(), kFileCount + std::size(kFolders) - 1);
    EXPECT_EQ(Snapshot(Server("tree")), local);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Server("tree/a/b/up"))));
    EXPECT_EQ(CountContaining(sent, "STOR "), std::size_t(kFileCount)) << Dump(sent);
    EXPECT_EQ(CountContaining(sent, "LIST"), 0u);
    EXPECT_EQ(CountContaining(sent, "Linked folder not entered: " + top + "/a/b/up"), 1u);
    // The server stamps what it receives.
    struct stat info
    { };
    ASSERT_EQ(::stat(Server("tree/a/b/c/file 9.dat").c_str(), &info), 0);
    EXPECT_GE(info.st_mtime, start - 2);

    // One file larger, one smaller (the server's copy is kept), one new in
    // a nested folder with blanks.
    Write(top + "/a/b/c/file 9.dat", Pattern(5000, 99));
    Write(top + "/f-0.dat", Pattern(1, 98));
    Write(top + "/with blank/deep er/new one.dat", Pattern(10, 97));
    const ScriptRun again = RunInFolder({"SENDTREENEW top " + R("tree"), "IF success", "LOG out:new", "ENDIF"});
    EXPECT_EQ(Outputs(again), (std::vector<std::string>{"new"})) << Dump(again);
    EXPECT_EQ(CountContaining(again, "STOR "), 2u) << Dump(again);
    EXPECT_EQ(CountContaining(again, "LIST"), std::size(kFolders)) << Dump(again);
    EXPECT_EQ(CountContaining(again, "File already existing: "), std::size_t(kFileCount - 1)) << Dump(again);
    EXPECT_EQ(FileSha256(QString::fromStdString(Server("tree/a/b/c/file 9.dat"))),
              FileSha256(QString::fromStdString(top + "/a/b/c/file 9.dat")));
    EXPECT_EQ(ReadAll(QString::fromStdString(Server("tree/with blank/deep er/new one.dat"))), Pattern(10, 97));
    EXPECT_EQ(ReadAll(QString::fromStdString(Server("tree/f-0.dat"))), Pattern(1, 0));
}

INSTANTIATE_TEST_SUITE_P(Servers, SendTreePeers, ::testing::Values(kPyftpd, kProftpd, kVsftpd, kPureFtpd),
                         [](const auto &info) { return std::string(info.param.name); });

using SendTreeTest = ScriptPeerTest;

// The mask picks the files of every folder; folders are entered whatever
// their names.
TEST_F(SendTreeTest, TheMaskAppliesInEveryFolder)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd, "tree");
    fs::create_directories(Local("m/one/two"));
    for (const char *name : {"m/a.txt", "m/b.log", "m/one/c.txt", "m/one/two/d.log", "m/one/two/e.txt"})
        kestrun::testing::WriteFile(Local(name), name);
    const ScriptRun run =
        RunInFolder({"SENDTREE " + Local("m") + "/*.txt " + R("masked"), "IF success", "LOG out:sent", "ENDIF"});
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"sent"})) << Dump(run);
    std::set<std::string> names;
    for (const auto &[name, sum] : Snapshot(Server("masked")))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "one/", "one/c.txt", "one/two/", "one/two/e.txt"}));
}

// The first failed upload ends the tree with one error line and a failure;
// a remote folder that cannot be made or entered, or a missing local folder,
// fails before any file.
TEST_F(SendTreeTest, AFailureStopsTheTreeWithOneErrorLine)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd, "tree");
    fs::create_directories(Local("f/sub"));
    kestrun::testing::WriteFile(Local("f/a-clash"), "clash");
    kestrun::testing::WriteFile(Local("f/b-later"), "later");
    kestrun::testing::WriteFile(Local("f/sub/c"), "c");
    fs::create_directories(Server("out/a-clash")); // a folder where the file should go
    QFile::setPermissions(QString::fromStdString(Server("out")), QFileDevice::Permissions(0x7777));
    const ScriptRun run = RunInFolder(
        {"SENDTREE " + Local("f") + "/*.* " + R("out"), "IF success", "LOG out:wrong", "ENDIF",
         "SENDTREENEW " + Local("f") + "/*.* " + R("no-such/deeper"), "IF success", "LOG out:wrong too", "ENDIF",
         "SENDTREE " + Local("nowhere") + "/*.* " + R("x"), "IF success", "LOG out:wrong as well", "ENDIF"});
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during SENDTREE: " + Local("f/a-clash") + ": "), 1u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during SENDTREE: "), 2u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during SENDTREE: no local folder \"" + Local("nowhere") + "\""), 1u)
        << Dump(run);
    EXPECT_FALSE(fs::exists(Server("x")));
    EXPECT_EQ(CountContaining(run, "   ---> Error during SENDTREENEW: cannot enter the remote folder "), 1u)
        << Dump(run);
    EXPECT_FALSE(fs::exists(Server("out/b-later")));
    EXPECT_FALSE(fs::exists(Server("out/sub")));
    EXPECT_EQ(CountContaining(run, "STOR "), 1u) << Dump(run);
}

// A tree deeper than the walk's bound (as a loop that no link shows would
// be) is sent down to the bound; the command fails with one error line.
TEST_F(SendTreeTest, ADeepTreeEndsAtTheBound)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd, "tree");
    std::string levels;
    for (int level = 0; level < kMaxTreeDepth; ++level)
        levels += "/d";
    fs::create_directories(Local("deep" + levels + "/d"));
    kestrun::testing::WriteFile(Local("deep" + levels + "/at-the-bound"), "sent");
    kestrun::testing::WriteFile(Local("deep" + levels + "/d/below-it"), "not sent");
    const ScriptRun run = RunInFolder({"SENDTREE deep " + R("deep"), "IF success", "LOG out:wrong", "ENDIF"});
    EXPECT_TRUE(Outputs(run).empty()) << Dump(run);
    EXPECT_EQ(ReadAll(QString::fromStdString(Server("deep" + levels + "/at-the-bound"))), "sent");
    EXPECT_FALSE(fs::exists(Server("deep" + levels + "/d")));
    EXPECT_EQ(CountContaining(run, "   ---> Error during SENDTREE: "), 1u) << Dump(run);
    EXPECT_EQ(CountContaining(run, " folder levels; the deeper folders are not sent"), 1u) << Dump(run);
}

// FORCEUPPERON and FORCELOWERON shape every remote name that an upload
// command takes from a local name; the local files keep theirs.
TEST_F(SendTreeTest, CaseForcingReachesEveryUploadCommand)
{
    REQUIRE_PEER("FTP_PY_PORT");
    Use(kPyftpd, "tree");
    struct Case
    {
        const char *force;
        std::string line;
        const char *local;  // the local file, under CurrentLocalDir
        const char *remote; // what the server must hold, below the test's folder
    } cases[] = {
        {"FORCEUPPERON", "SEND SendOne.txt", "SendOne.txt", "SENDONE.TXT"},
        {"FORCEUPPERON", "APPEND-SEND AppendOne.txt", "AppendOne.txt", "APPENDONE.TXT"},
        {"FORCEUPPERON", "MOVETOSERVER MoveOne.txt", "MoveOne.txt", "MOVEONE.TXT"},
        {"FORCEUPPERON", "INCREMENTAL-SEND IncOne.txt", "IncOne.txt", "INCONE.TXT.1"},
        {"FORCEUPPERON", "RESUME-SEND ResOne.txt", "ResOne.txt", "RESONE.TXT"},
        {"FORCEUPPERON", "SEND Mask*.txt", "MaskOne.txt", "MASKONE.TXT"},
        {"FORCEUPPERON", "SENDIFNEWER Newer*.txt " + remoteDir_, "NewerOne.txt", "NEWERONE.TXT"},
        {"FORCEUPPERON", "SENDIFOLDER Older*.txt " + remoteDir_, "OlderOne.txt", "OLDERONE.TXT"},
        {"FORCEUPPERON", "SENDTREE " + Local("tree") + "/*.* " + R("Tree"), "tree/In Tree.txt", "Tree/IN TREE.TXT"},
        {"FORCELOWERON", "SENDTREENEW " + Local("lower") + "/*.* " + R("Lower"), "lower/Sub/Deep.TXT",
         "Lower/Sub/deep.txt"},
        {"FORCELOWERON", "SEND LowOne.TXT", "LowOne.TXT", "lowone.txt"},
    };
    std::vector<std::string> lines; // in the test's folder, which RunInFolder makes current
    for (const Case &c : cases) {
        fs::create_directories(fs::path(Local(c.local)).parent_path());
        kestrun::testing::WriteFile(Local(c.local), c.local);
        lines.insert(lines.end(), {c.force, c.line, "FORCEUPPEROFF", "FORCELOWEROFF"});
    }
    // SENDIFOLDER sends only over a newer file: it must find the forced name.
    kestrun::testing::WriteFile(Server("OLDERONE.TXT"), "newer on the server");
    const std::time_t old = std::time(nullptr) - 5 * 86400;
    const utimbuf times{old, old};
    ASSERT_EQ(::utime(Local("OlderOne.txt").c_str(), &times), 0);
    const ScriptRun run = RunInFolder(lines);
    for (const Case &c : cases) {
        EXPECT_EQ(ReadAll(QString::fromStdString(Server(c.remote))), QByteArray(c.local)) << c.line << Dump(run);
        const bool moved = c.line.rfind("MOVETOSERVER", 0) == 0;
        EXPECT_EQ(fs::exists(Local(c.local)), !moved) << c.line;
    }
    EXPECT_EQ(CountContaining(run, "Error"), 0u) << Dump(run);
}

} // namespace
} // namespace kestrun::test::peers
