// GETTREE, GETTREENEW, REMOTE-TREELIST and REMOTE-DELTREE run by the engine
// against the real servers. The trees are laid out in the server's folder on
// disk; links in them are relative, so they lead to the same place inside a
// server's chroot, and never "..", which proftpd leaves out of its listings.
#include "script_peer_fixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <map>
#include <set>

namespace kestrun::test::peers {
namespace {

using kestrun::testing::CountContaining;
using kestrun::testing::HasLine;
using kestrun::testing::Outputs;
using kestrun::testing::ReadFile;
using kestrun::testing::ScriptRun;

struct FileStamp
{
    std::string bytes;
    std::time_t modified;
};

// The files below `top` (links are not followed), by their path below it.
std::map<std::string, FileStamp> FilesBelow(const std::string &top)
{
    std::map<std::string, FileStamp> files;
    QDirIterator it(QString::fromStdString(top), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        struct stat info
        { };
        ::stat(path.c_str(), &info);
        files[path.substr(top.size() + 1)] = {ReadFile(path), info.st_mtime};
    }
    return files;
}

std::set<std::string> NamesOf(const std::map<std::string, FileStamp> &files)
{
    std::set<std::string> names;
    for (const auto &[name, file] : files)
        names.insert(name);
    return names;
}

// A minute boundary an hour ago: listings show the minute of recent files.
std::time_t RecentStamp() { return (std::time(nullptr) - 3600) / 60 * 60; }

class RemoteTreeTest : public ScriptPeerTest
{
protected:
    void Link(const std::string &name, const std::string &target) const
    {
        ASSERT_EQ(::symlink(target.c_str(), Server(name).c_str()), 0) << name;
        OwnedByServer(Server(name));
    }

    // Nested folders with `count` files, names with blanks among them, and a
    // link from a sub-folder back to the top.
    void PutGeneratedTree(const std::string &top, int count)
    {
        const std::vector<std::string> folders = {top, top + "/alpha", top + "/alpha/b c", top + "/alpha/b c/deep",
                                                  top + "/omega"};
        for (const std::string &folder : folders)
            MakeServerFolder(Server(folder));
        const std::time_t stamp = RecentStamp();
        for (int i = 0; i < count; ++i) {
            const std::string name =
                i % 7 == 0 ? "file " + std::to_string(i) + ".txt" : "f" + std::to_string(i) + (i % 2 ? ".dat" : ".txt");
            std::string bytes(static_cast<std::size_t>((i * 37) % 2000), '\0');
            for (std::size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<char>((b * 31 + static_cast<std::size_t>(i)) % 251);
            PutServerFile(folders[static_cast<std::size_t>(i) % folders.size()] + "/" + name, bytes, stamp - i % 50);
        }
        Link(top + "/alpha/up", "../../" + top);
    }

    // A small tree: a.txt; sub/b.txt, sub/c.dat; sub/inner/d.txt; sub/up, a link to the top
    void PutSmallTree(const std::string &top)
    {
        for (const std::string &folder : {top, top + "/sub", top + "/sub/inner"})
            MakeServerFolder(Server(folder));
        const std::time_t stamp = RecentStamp();
        PutServerFile(top + "/a.txt", "aaa", stamp);
        PutServerFile(top + "/sub/b.txt", "bb", stamp);
        PutServerFile(top + "/sub/c.dat", "c", stamp);
        PutServerFile(top + "/sub/inner/d.txt", "dddd", stamp);
        Link(top + "/sub/up", "../../" + top);
    }
};

class RemoteTreePeers : public RemoteTreeTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

// The whole tree comes over byte for byte with its times, the link back up
// is not followed; GETTREENEW then fetches only what changed.
TEST_P(RemoteTreePeers, GetTreeFetchesTheTreeIdenticalAndGetTreeNewOnlyWhatChanged)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam(), "gettree");
    PutGeneratedTree("tree", 1000);
    const std::string copy = Local("copy");

    ScriptRun run = RunInFolder(WithOutcome("GETTREE " + R("tree") + " " + copy));
    ASSERT_EQ(Outputs(run), std::vector<std::string>{"1"}) << Dump(run);
    const auto server = FilesBelow(Server("tree"));
    ASSERT_EQ(server.size(), 1000u);
    auto local = FilesBelow(copy);
    ASSERT_EQ(NamesOf(local), NamesOf(server));
    for (const auto &[name, file] : server) {
        EXPECT_EQ(local[name].bytes, file.bytes) << name;
        EXPECT_EQ(local[name].modified, file.modified) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(copy + "/alpha/up")));

    // Two files newer on the server, one gone locally.
    const std::time_t later = RecentStamp() + 1800;
    PutServerFile("tree/alpha/f1.dat", "changed one", later);
    PutServerFile("tree/omega/file 14.txt", "changed two", later);
    QFile::remove(QString::fromStdString(copy + "/alpha/b c/f2.txt"));
    run = RunInFolder(WithOutcome("GETTREENEW " + R("tree") + " " + copy));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"1"}) << Dump(run);
    EXPECT_EQ(CountContaining(run, ": Retrieving /"), 3u) << Dump(run);
    local = FilesBelow(copy);
    EXPECT_EQ(local["alpha/f1.dat"].bytes, "changed one");
    EXPECT_EQ(local["omega/file 14.txt"].bytes, "changed two");
    EXPECT_EQ(local["alpha/b c/f2.txt"].bytes, server.at("alpha/b c/f2.txt").bytes);
}

// A file the server will not send fails the command with one line; the
// local copy it had stays as it was, the other files come.
TEST_F(RemoteTreeTest, AFileTheServerRefusesFailsGetTree)
{
    REQUIRE_PEER(kVsftpd.portKey);
    Use(kVsftpd, "getrefused");
    PutSmallTree("tree");
    ::chmod(Server("tree/sub/b.txt").c_str(), 0600); // vsftpd sends world-readable files only
    QDir().mkpath(QString::fromStdString(Local("copy/sub")));
    kestrun::testing::WriteFile(Local("copy/sub/b.txt"), "old copy");
    const ScriptRun run = RunInFolder(WithOutcome("GETTREE " + R("tree") + " " + Local("copy")));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"0"}) << Dump(run);
    EXPECT_EQ(CountContaining(run, "  Download New/changed files - Error: " + R("tree/sub/b.txt") + ": "), 1u)
        << Dump(run);
    EXPECT_EQ(ReadFile(Local("copy/sub/b.txt")), "old copy");
    EXPECT_EQ(NamesOf(FilesBelow(Local("copy"))),
              (std::set<std::string>{"a.txt", "sub/b.txt", "sub/c.dat", "sub/inner/d.txt"}));
}

// Files and folders as numbered variables, the same counts when listed again.
// A refused remote folder ends both commands with the synchronisation's
// error line, and nothing is made locally.
TEST_F(RemoteTreeTest, ARefusedRemoteFolderFailsGetTreeWithItsLine)
{
    REQUIRE_PEER(kPyftpd.portKey);
    Use(kPyftpd, "getmissing");
    std::vector<std::string> lines = WithOutcome("GETTREE " + R("missing") + " " + Local("copy"));
    const auto second = WithOutcome("GETTREENEW " + R("missing") + " " + Local("copy"));
    lines.insert(lines.end(), second.begin(), second.end());
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "0"})) << Dump(run);
    EXPECT_EQ(CountContaining(run, "  Download New/changed files - Error: "), 2u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "Error during GETTREE"), 0u) << Dump(run);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Local("copy"))));
}

// Local links inside the target folder are neither entered nor replaced:
// what they lead to stays as it was, the rest of the tree comes.
TEST_F(RemoteTreeTest, GetTreeNeverWritesThroughALocalLink)
{
    REQUIRE_PEER(kPyftpd.portKey);
    Use(kPyftpd, "getlinks");
    PutSmallTree("tree");
    const std::string outside = Local("outside");
    QDir().mkpath(QString::fromStdString(outside));
    kestrun::testing::WriteFile(outside + "/b.txt", "outside b");
    kestrun::testing::WriteFile(outside + "/a.txt", "outside a");
    QDir().mkpath(QString::fromStdString(Local("copy")));
    ASSERT_EQ(::symlink(outside.c_str(), Local("copy/sub").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/a.txt").c_str(), Local("copy/a.txt").c_str()), 0);
    for (const char *command : {"GETTREE ", "GETTREENEW "}) {
        const ScriptRun run = RunInFolder(WithOutcome(std::string(command) + R("tree") + " " + Local("copy")));
        EXPECT_EQ(Outputs(run), std::vector<std::string>{"0"}) << Dump(run);
        EXPECT_EQ(CountContaining(run, "  Download New/changed files - Error: A local link, not written through: "), 2u)
            << Dump(run);
        EXPECT_EQ(ReadFile(outside + "/b.txt"), "outside b");
        EXPECT_EQ(ReadFile(outside + "/a.txt"), "outside a");
        EXPECT_EQ(NamesOf(FilesBelow(outside)), (std::set<std::string>{"a.txt", "b.txt"}));
        EXPECT_TRUE(QFileInfo(QString::fromStdString(Local("copy/a.txt"))).isSymLink());
    }
}

TEST_P(RemoteTreePeers, RemoteTreeListFillsTheVariables)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam(), "treelist");
    PutSmallTree("tree");
    const std::string counts = "LOG out:%%NUMREMOTETREEFILES%%/%%NUMREMOTETREEDIRS%%";
    std::vector<std::string> lines = WithOutcome("REMOTE-TREELIST " + R("tree"));
    lines.insert(lines.end(),
                 {counts, "REMOTE-TREELIST " + R("tree"), counts,
                  "LOG out:%%REMOTETREEFILES_1%%|%%REMOTETREESIZES_1%%|%%REMOTETREEFILES_4%%",
                  "LOG out:%%REMOTETREEDIRS_1%%|%%REMOTETREEDIRS_2%%", "REMOTE-TREELIST " + R("tree/*.txt"), counts,
                  "REMOTE-TREELIST \"" + R("no such folder") + "\"", counts});
    const ScriptRun run = RunInFolder(lines);
    const std::string top = R("tree");
    EXPECT_EQ(Outputs(run),
              (std::vector<std::string>{"1", "4/3", "4/3", top + "/a.txt|3|" + top + "/sub/inner/d.txt",
                                        top + "/sub|" + top + "/sub/inner", "3/3", "0/0"}))
        << Dump(run);
    EXPECT_TRUE(HasLine(run, "   ---> Remote file tree list contains 4 files and 3 dirs !")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "   ---> Error during REMOTE-TREELIST: "), 1u) << Dump(run);
}

// A link inside the tree is removed as a link: the folder it leads to, outside
// the tree, keeps its files; so does the folder a linked top leads to.
TEST_P(RemoteTreePeers, RemoteDelTreeRemovesLinksNotWhatTheyLeadTo)
{
    REQUIRE_PEER(GetParam().portKey);
    Use(GetParam(), "deltree");
    PutSmallTree("tree");
    MakeServerFolder(Server("outside"));
    PutServerFile("outside/keep.txt", "kept");
    Link("tree/sub/out", "../../outside");
    Link("tree/keep-link.txt", "../outside/keep.txt");
    Link("toplink", "outside");
    std::vector<std::string> lines = WithOutcome("REMOTE-DELTREE " + R("tree"));
    const auto second = WithOutcome("REMOTE-DELTREE " + R("toplink"));
    lines.insert(lines.end(), second.begin(), second.end());
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "1"})) << Dump(run);
    EXPECT_FALSE(ServerHas("tree"));
    EXPECT_FALSE(ServerHas("toplink"));
    EXPECT_EQ(ReadFile(Server("outside/keep.txt")), "kept");
    EXPECT_EQ(CountContaining(run, "Deleting Remote Tree - Success!"), 2u) << Dump(run);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteTreePeers, ::testing::Values(kPyftpd, kProftpd, kVsftpd, kPureFtpd),
                         [](const auto &info) { return std::string(info.param.name); });

// The mask picks the files in every folder; GETTREE fetches each matching
// file again, GETTREENEW none that is already there.
TEST_F(RemoteTreeTest, MasksPickTheFilesOfEveryFolder)
{
    REQUIRE_PEER(kPyftpd.portKey);
    Use(kPyftpd, "treemask");
    PutSmallTree("tree");
    struct Case
    {
        std::string mask;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"*.txt", {"a.txt", "sub/b.txt", "sub/inner/d.txt"}},
        {"*.dat;d*", {"sub/c.dat", "sub/inner/d.txt"}},
        {"x*", {}},
        {"*", {"a.txt", "sub/b.txt", "sub/c.dat", "sub/inner/d.txt"}},
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto one = WithOutcome("GETTREE " + R("tree/" + cases[i].mask) + " " + Local(std::to_string(i)));
        lines.insert(lines.end(), one.begin(), one.end());
    }
    // Again: GETTREE fetches, GETTREENEW does not, until the server's times
    // read two hours later.
    lines.insert(lines.end(),
                 {"GETTREE " + R("tree/*.txt") + " " + Local("0"), "GETTREENEW " + R("tree/*.txt") + " " + Local("0"),
                  "HOSTTZDIFF +2", "GETTREENEW " + R("tree/*.txt") + " " + Local("0")});
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), std::vector<std::string>(std::size(cases), "1")) << Dump(run);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(NamesOf(FilesBelow(Local(std::to_string(i)))), cases[i].files) << cases[i].mask;
    // 3 + 2 + 0 + 4 by the cases, 3 by the second GETTREE, none by the first
    // GETTREENEW, 3 by the second.
    EXPECT_EQ(CountContaining(run, ": Retrieving /"), 15u) << Dump(run);
    EXPECT_TRUE(QDir(QString::fromStdString(Local("2") + "/sub/inner")).exists());
}

// What REMOTE-DELTREE refuses; the server's folder stays as it was.
TEST_F(RemoteTreeTest, RemoteDelTreeRefusals)
{
    REQUIRE_PEER(kPyftpd.portKey);
    Use(kPyftpd, "delrefuse");
    PutSmallTree("tree");
    struct Case
    {
        std::string operand;
        std::string message;
    };
    const Case cases[] = {
        {"", "No remote folder named"},
        {"\"\"", "No remote folder named"},
        {".", "You can not remove the current folder or its parent"},
        {"tree/..", "You can not remove the current folder or its parent"},
        {"/", "You can not remove the root folder !"},
        {"\\", "You can not remove the root folder !"},
        {"//", "You can not remove the root folder !"},
        {"missing", "No remote folder \"missing\""},
        {"tree/a.txt", "\"tree/a.txt\" is no folder"},
    };
    std::vector<std::string> lines;
    for (const Case &c : cases) {
        const auto one = WithOutcome("REMOTE-DELTREE " + c.operand);
        lines.insert(lines.end(), one.begin(), one.end());
    }
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), std::vector<std::string>(std::size(cases), "0")) << Dump(run);
    for (const Case &c : cases)
        EXPECT_GE(CountContaining(run, "Deleting Remote Tree - FAILED: " + c.message), 1u) << c.operand << Dump(run);
    EXPECT_EQ(NamesOf(FilesBelow(Server("tree"))),
              (std::set<std::string>{"a.txt", "sub/b.txt", "sub/c.dat", "sub/inner/d.txt"}));
}

// A server without a chroot: the login folder, however it is named, and the
// root are refused.
TEST_F(RemoteTreeTest, RemoteDelTreeRefusesTheLoginFolder)
{
    const ScriptPeer unrooted{
        "proftpd-restart",         "FTP_PROFTPD_RESTART_PORT", "FTP_PROFTPD_USER", "FTP_PROFTPD_PASS", "",
        "FTP_PROFTPD_RESTART_ROOT"};
    REQUIRE_PEER(unrooted.portKey);
    peer_ = unrooted;
    const std::string home = PeerValue(unrooted.rootKey);
    std::vector<std::string> lines;
    for (const char *operand : {"../home", "../home/", ".././home", "/"}) {
        const auto one = WithOutcome(std::string("REMOTE-DELTREE ") + operand);
        lines.insert(lines.end(), one.begin(), one.end());
    }
    const ScriptRun run = h_.Run(ConnectLines() + [&] {
        std::string text;
        for (const auto &l : lines)
            text += l + "\r\n";
        return text + "DISCONNECT\r\n";
    }());
    EXPECT_EQ(Outputs(run), std::vector<std::string>(4, "0")) << Dump(run);
    EXPECT_EQ(CountContaining(run, "FAILED: You can not remove the login folder !"), 3u) << Dump(run);
    EXPECT_EQ(CountContaining(run, "FAILED: You can not remove the root folder !"), 1u) << Dump(run);
    EXPECT_TRUE(QDir(QString::fromStdString(home)).exists());
}

// A server that refuses one DELE: the command fails with one error line and
// the folder stays.
TEST_F(RemoteTreeTest, ARefusedDeleteFailsRemoteDelTree)
{
    const ScriptPeer keepDele{"fixture", "FTP_FIXTURE_PORT", "", "FTP_PY_PASS", "", "FTP_FIXTURE_ROOT"};
    REQUIRE_PEER(keepDele.portKey);
    Use(keepDele, "keepdele");
    PutSmallTree("tree");
    PutServerFile("tree/sub/keep-1.txt", "stays");
    const ScriptRun run =
        h_.Run(kestrun::testing::Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(keepDele.portKey),
                                       "USER=keepdele", "PASSWORD=" + PeerValue(keepDele.passKey), "CONNECT"}) +
               [&] {
                   std::string text;
                   for (const auto &l : WithOutcome("REMOTE-DELTREE " + R("tree")))
                       text += l + "\r\n";
                   return text + "DISCONNECT\r\n";
               }());
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"0"}) << Dump(run);
    EXPECT_EQ(
        CountContaining(run, "Deleting Remote Tree - FAILED: Could not delete \"" + R("tree/sub/keep-1.txt") + "\": "),
        1u)
        << Dump(run);
    EXPECT_EQ(CountContaining(run, "FAILED"), 1u) << Dump(run);
    EXPECT_TRUE(ServerHas("tree/sub/keep-1.txt"));
}

// A server that lists like an AS/400 IFS, with "/" behind each folder's
// name: REMOTE-LIST counts the folders by their names, GETTREE brings them.
TEST_F(RemoteTreeTest, As400FoldersMarkedWithASlashAreListedAndFetched)
{
    const ScriptPeer as400{"fixture", "FTP_FIXTURE_PORT", "", "FTP_PY_PASS", "", "FTP_FIXTURE_ROOT"};
    REQUIRE_PEER(as400.portKey);
    Use(as400, "as400");
    for (const char *folder : {"tree", "tree/sub", "tree/sub/inner"})
        MakeServerFolder(Server(folder));
    PutServerFile("tree/a.txt", "aaa", RecentStamp());
    PutServerFile("tree/sub/b.txt", "bb", RecentStamp());
    PutServerFile("tree/sub/inner/d.txt", "dddd", RecentStamp());
    std::vector<std::string> lines = {"REMOTE-CD " + R("tree"), "REMOTE-LIST",
                                      "LOG out:%%NUMREMOTEFILES%%/%%NUMREMOTEDIRS%%/%%REMOTEDIRS_1%%"};
    const auto get = WithOutcome("GETTREE " + R("tree") + " " + Local("copy"));
    lines.insert(lines.end(), get.begin(), get.end());
    std::string text = kestrun::testing::Crlf({"NODIALOGS", "HOST=127.0.0.1", "PORT=" + PeerValue(as400.portKey),
                                               "USER=as400", "PASSWORD=" + PeerValue(as400.passKey), "CONNECT"});
    for (const std::string &line : lines)
        text += line + "\r\n";
    const ScriptRun run = h_.Run(text + "DISCONNECT\r\n");
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1/1/sub", "1"})) << Dump(run);
    EXPECT_EQ(CountContaining(run, "Skipped the listed name"), 0u) << Dump(run);
    const auto local = FilesBelow(Local("copy"));
    EXPECT_EQ(NamesOf(local), (std::set<std::string>{"a.txt", "sub/b.txt", "sub/inner/d.txt"}));
    EXPECT_EQ(local.count("sub/inner/d.txt") ? local.at("sub/inner/d.txt").bytes : "", "dddd");
}

// Folders deeper than the walks go: the list fails, the removal too, and
// nothing is removed.
TEST_F(RemoteTreeTest, TooDeepATreeEndsTheWalk)
{
    REQUIRE_PEER(kPyftpd.portKey);
    Use(kPyftpd, "deep");
    std::string path = "deep";
    for (int i = 0; i < 70; ++i) {
        MakeServerFolder(Server(path));
        path += "/d";
    }
    PutServerFile(path.substr(0, path.size() - 2) + "/bottom.txt", "b");
    std::vector<std::string> lines = WithOutcome("REMOTE-TREELIST " + R("deep"));
    const auto del = WithOutcome("REMOTE-DELTREE " + R("deep"));
    lines.insert(lines.end(), del.begin(), del.end());
    const ScriptRun run = RunInFolder(lines);
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "0"})) << Dump(run);
    EXPECT_EQ(CountContaining(run, "levels of folders"), 2u) << Dump(run);
    EXPECT_TRUE(ServerHas(path.substr(0, path.size() - 2) + "/bottom.txt"));
}

} // namespace
} // namespace kestrun::test::peers
