// ZIP and UNZIP on real files: the archives are read back by Python's
// zipfile and by unzip, archives written by zip, 7-Zip and Python (hostile
// ones too) are unpacked.

#include "folder_names.h"
#include "services/local_fixture.h"
#include "services/traced_runner_env.h"
#include "services/zip/zip_commands.h"
#include "test_paths.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace kestrun::testing {
namespace {

namespace fs = std::filesystem;

struct Tool
{
    int exitCode = -1;
    std::string out;
};

// Runs a program to its end; exit code -1 when it could not start.
Tool RunTool(const QString &program, const QStringList &args, const std::string &folder = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.empty())
        p.setWorkingDirectory(QString::fromStdString(folder));
    p.start(program, args);
    Tool tool;
    if (!p.waitForStarted(10000))
        return tool;
    p.waitForFinished(60000);
    tool.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    tool.out = p.readAll().toStdString();
    return tool;
}

Tool Python(const std::string &code, const QStringList &args = {})
{
    // The system's interpreter: a version manager's shim costs a second a call.
    const QString python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return RunTool(python, QStringList{"-c", QString::fromStdString(code)} + args);
}

bool HaveTool(const char *name) { return RunTool("sh", {"-c", QString("command -v ") + name}).exitCode == 0; }

// Names and contents of an archive as Python's zipfile reads them, after
// its own CRC check of every entry.
std::string PythonListing(const std::string &archive, const std::string &password = {})
{
    return Python("import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "if sys.argv[2]: z.setpassword(sys.argv[2].encode())\n"
                  "bad = z.testzip()\n"
                  "print('bad', bad) if bad else None\n"
                  "for i in z.infolist(): print(i.filename, z.read(i).decode('latin-1'))\n",
                  {QString::fromStdString(archive), QString::fromStdString(password)})
        .out;
}

std::vector<std::string> LeftoverTemps(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".unzip-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

// Paths with a folder part are relative to the process's folder (only a
// bare name joins CurrentLocalDir): the work folder is both here.
class ZipTest : public ::testing::Test
{
protected:
    void TearDown() override { fs::current_path(oldFolder_); }
    void SetUp() override
    {
        RegisterZipCommands();
        oldFolder_ = fs::current_path();
        fs::current_path(f.Work());
        fs::create_directories(f.Work("src/sub/deeper"));
        WriteFile(f.Work("src/a.txt"), "alpha");
        WriteFile(f.Work("src/b.txt"), "bravo");
        WriteFile(f.Work("src/c.dat"), "charlie");
        WriteFile(f.Work("src/sub/d.txt"), "delta");
        WriteFile(f.Work("src/sub/deeper/e.txt"), "echo");
    }
    LocalFixture f;

private:
    fs::path oldFolder_;
};

TEST_F(ZipTest, ArchivesAreReadByOtherReaders)
{
    const ScriptRun run = f.Run(Crlf(
        {"PREPAREZIP out.txt", "LET ZIPSUBDIRS=TRUE", "LET ZIPROOTDIR=" + f.Work("src"), "ADDTOZIP src/*.txt", "ZIP"}));
    ASSERT_FALSE(run.ended_by_error) << run.error;
    EXPECT_TRUE(f.engine.Success()) << run.history;
    ASSERT_TRUE(fs::exists(f.Work("out.zip"))) << run.history;
    EXPECT_FALSE(fs::exists(f.Work("out.txt")));
    EXPECT_EQ(PythonListing(f.Work("out.zip")), "a.txt alpha\nb.txt bravo\nsub/d.txt delta\nsub/deeper/e.txt echo\n");
    if (HaveTool("unzip")) {
        EXPECT_EQ(RunTool("unzip", {"-t", QString::fromStdString(f.Work("out.zip"))}).exitCode, 0);
    }
    // Each event line stands once in the log and twice in the history file.
    EXPECT_EQ(CountContaining(run, "ZIPPING: a.txt 5"), 2u) << run.history;
    EXPECT_EQ(CountContaining(run, "Zipping complete - 4 files."), 2u);
    EXPECT_TRUE(HasLine(run, "   ---> 4 successfully zipped."));
}

TEST_F(ZipTest, StoredNames)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::string listing;
    } cases[] = {
        {"no sub-folders: names only, no recursion", {"ADDTOZIP src/*.txt"}, "a.txt alpha\nb.txt bravo\n"},
        {"relative to the archive's folder",
         {"LET ZIPSUBDIRS=true", "ADDTOZIP src/sub/*.txt"},
         "src/sub/d.txt delta\nsrc/sub/deeper/e.txt echo\n"},
        {"a plain name matches in every folder below",
         {"LET ZIPSUBDIRS=true", "ADDTOZIP src/e.txt"},
         "src/sub/deeper/e.txt echo\n"},
        {"a file outside the root keeps its path without the leading slash",
         {"LET ZIPSUBDIRS=true", "LET ZIPROOTDIR=" + f.Work("src/sub"), "ADDTOZIP src/a.txt"},
         f.Work("src/a.txt").substr(1) + " alpha\n"},
        {"the same file twice is stored once", {"ADDTOZIP src/a.txt", "ADDTOZIP src/a*"}, "a.txt alpha\n"},
    };
    for (const Case &c : cases) {
        fs::remove(f.Work("n.zip"));
        std::string script = "PREPAREZIP n.zip\r\nLET ZIPSUBDIRS=\r\nLET ZIPROOTDIR=\r\n";
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script + "ZIP\r\n");
        EXPECT_EQ(PythonListing(f.Work("n.zip")), c.listing) << c.name << "\n" << run.history;
    }
}

TEST_F(ZipTest, EdgeCases)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::string logged;
        bool success;
        const char *created; // a file that must exist after ("" none)
    } cases[] = {
        {"another extension becomes .zip",
         {"PREPAREZIP x.tar", "ADDTOZIP src/a.txt", "ZIP"},
         "   ---> 1 successfully zipped.",
         true,
         "x.zip"},
        {"no extension gets .zip",
         {"PREPAREZIP noext", "ADDTOZIP src/a.txt", "ZIP"},
         "   ---> 1 successfully zipped.",
         true,
         "noext.zip"},
        {"no ADDTOZIP",
         {"PREPAREZIP y.zip", "ZIP"},
         "   ---> Error: No files have been defined to to ZIP ! ( see command: \"AddToZip\" )",
         false,
         ""},
        {"no file name",
         {"LET ZIPFILENAME=", "ZIP"},
         "   ---> Error: No filename for the ZIP has been defined ! ( see command: \"PrepareZip\" )",
         false,
         ""},
        {"UNZIP without a file name",
         {"LET ZIPFILENAME=", "UNZIP out"},
         "   ---> Error: No filename for the ZIP has been defined ! ( see command: \"PrepareZip\" )",
         false,
         ""},
        {"a mask that finds nothing zips nothing and creates no archive",
         {"PREPAREZIP none.zip", "ADDTOZIP src/*.none", "ZIP"},
         "   ---> 0 successfully zipped.",
         true,
         ""},
        {"UNZIP never appends .zip",
         {"PREPAREZIP arch.zip", "ADDTOZIP src/a.txt", "ZIP", "PREPAREZIP arch", "UNZIP out"},
         "   ---> Error: During UNZIP: " + f.Work("arch") + ": No such file",
         false,
         ""},
    };
    for (const Case &c : cases) {
        std::string script;
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_TRUE(HasLine(run, c.logged)) << c.name << "\n" << run.history;
        EXPECT_EQ(f.engine.Success(), c.success) << c.name;
        if (*c.created) {
            EXPECT_TRUE(fs::exists(f.Work(c.created))) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(f.Work("none.zip")));
}

// The system reads a name only up to a NUL byte: a name holding one is
// refused with an error line before anything is touched, and the run goes on.
TEST_F(ZipTest, NamesHoldingANulAreRefused)
{
    const std::string nul(1, '\0');
    f.Run(
        Crlf({"PREPAREZIP keep.zip", "ADDTOZIP src/b.txt", "ZIP", "PREPAREZIP arch.zip", "ADDTOZIP src/a.txt", "ZIP"}));
    const std::string archive = ReadFile(f.Work("keep.zip"));
    ASSERT_FALSE(archive.empty());
    fs::create_directories(f.Work("keep"));
    WriteFile(f.Work("keep/a.txt"), "kept");
    struct Case
    {
        const char *name;
        std::string value; // %%v%%
        std::vector<std::string> lines;
    } cases[] = {
        {"the archive ZIP writes", "keep.zip" + nul + ".x", {"PREPAREZIP %%v%%", "ADDTOZIP src/a.txt", "ZIP"}},
        {"a file ZIP adds", "src/a.txt" + nul + ".bak", {"PREPAREZIP keep.zip", "ADDTOZIP %%v%%", "ZIP"}},
        {"the folder UNZIP fills", "keep" + nul + ".d", {"PREPAREZIP arch.zip", "UNZIP %%v%%"}},
    };
    for (const Case &c : cases) {
        std::string script = f.LoadValue("v", c.value) + "\r\n";
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script + f.OutcomeLines());
        EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << c.name << "\n"
                                                                                        << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << c.name;
        EXPECT_TRUE(ReadFile(f.Work("keep.zip")) == archive) << c.name;
        EXPECT_EQ(NamesIn(f.Work("keep")), std::vector<std::string>{"a.txt"}) << c.name;
        EXPECT_EQ(ReadFile(f.Work("keep/a.txt")), "kept") << c.name;
    }
}

TEST_F(ZipTest, ThreeHundredFilesAreCountedInFull)
{
    fs::create_directories(f.Work("many"));
    for (int i = 0; i < 300; ++i)
        WriteFile(f.Work("many/f" + std::to_string(i) + ".txt"), std::to_string(i));
    const ScriptRun run = f.Run(Crlf({"PREPAREZIP many.zip", "ADDTOZIP many/*.txt", "ZIP"}));
    EXPECT_TRUE(HasLine(run, "   ---> 300 successfully zipped.")) << run.history;
}

TEST_F(ZipTest, TheArchiveNeverTakesItselfAndZipAddsToIt)
{
    WriteFile(f.Work("src/all.zip.AbC123"), "libzip's temporary file of a killed run");
    // The list is kept: the second ZIP takes the same specifications again.
    const ScriptRun run = f.Run(Crlf({"PREPAREZIP src/all.zip", "ADDTOZIP src/*.*", "ZIP", "LOCAL-DELETE src/a.txt",
                                      "LOCAL-COPY src/b.txt src/a.txt", "ZIP"}));
    EXPECT_TRUE(HasLine(run, "   ---> 3 successfully zipped.")) << run.history;
    EXPECT_EQ(PythonListing(f.Work("src/all.zip")), "a.txt bravo\nb.txt bravo\nc.dat charlie\n");
}

TEST_F(ZipTest, AFailedZipLeavesTheArchiveAsItWas)
{
    WriteFile(f.Work("bad.zip"), "this is no zip archive");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.Work("bad.zip").c_str(), old, 0), 0);
    for (const char *spec : {"src/a.txt", "src/*.none"}) {
        const ScriptRun run = f.Run(Crlf({"PREPAREZIP bad.zip", std::string("ADDTOZIP ") + spec, "ZIP"}));
        EXPECT_EQ(ReadFile(f.Work("bad.zip")), "this is no zip archive") << spec;
        struct stat st;
        ASSERT_EQ(stat(f.Work("bad.zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << spec;
        if (std::string(spec) == "src/a.txt") {
            EXPECT_FALSE(f.engine.Success());
            EXPECT_EQ(CountContaining(run, "   ---> Error: During ZIP: "), 1u) << run.history;
        }
    }
    EXPECT_EQ(fs::directory_iterator(f.Work()) == fs::directory_iterator(), false);
    for (const auto &entry : fs::directory_iterator(f.Work()))
        EXPECT_EQ(entry.path().filename().string().rfind("bad.zip.", 0), std::string::npos) << entry.path();
}

using kestrun::testing::NamesIn;

// Reading a pipe or a device may never end: only regular files are packed,
// the others are named in an error line, the rest is packed and the command
// counts as failed.
TEST_F(ZipTest, OnlyRegularFilesArePacked)
{
    struct Case
    {
        const char *name;
        std::string spec;    // what ADDTOZIP names besides src/a.txt
        std::string refused; // the path the error line names
    } cases[] = {
        {"a link to /dev/zero", "odd/zero.bin", f.Work("odd/zero.bin")},
        {"a named pipe nobody writes to", "odd/pipe", f.Work("odd/pipe")},
        {"a device", "/dev/zero", "/dev/zero"},
        {"a mask that meets a pipe", "odd/p*", f.Work("odd/pipe")},
    };
    fs::create_directories(f.Work("odd"));
    fs::create_directories(f.Work("t"));
    fs::create_symlink("/dev/zero", f.Work("odd/zero.bin"));
    ASSERT_EQ(mkfifo(f.Work("odd/pipe").c_str(), 0600), 0);
    for (const Case &c : cases) {
        fs::remove(f.Work("t/odd.zip"));
        const ScriptRun run =
            f.Run(Crlf({"PREPAREZIP t/odd.zip", "ADDTOZIP src/a.txt", "ADDTOZIP " + c.spec, "ZIP", "LOG after"}));
        EXPECT_TRUE(HasLine(run, "   ---> Error: File not zipped (Not a regular file): " + c.refused)) << c.name << "\n"
                                                                                                       << run.history;
        EXPECT_TRUE(HasLine(run, "   ---> 1 successfully zipped.")) << c.name << "\n" << run.history;
        EXPECT_TRUE(HasLine(run, "after")) << c.name;
        EXPECT_FALSE(f.engine.Success()) << c.name;
        EXPECT_EQ(PythonListing(f.Work("t/odd.zip")), "a.txt alpha\n") << c.name;
        EXPECT_EQ(NamesIn(f.Work("t")), std::vector<std::string>{"odd.zip"}) << c.name;
    }
}

// Cancels the run when a line holding `trigger` is logged: the work that
// line announces then stops at its first look between blocks.
class CancelOnLine : public TRunView
{
public:
    CancelOnLine(TScriptKestrun &engine, std::string trigger)
        : engine_(engine)
        , trigger_(std::move(trigger))
    {
        engine_.SetView(this);
    }
    ~CancelOnLine() override
    {
        engine_.SetView(nullptr);
        engine_.SetCancelled(false);
    }
    void LogLineAdded(const std::string &line) override
    {
        if (line.find(trigger_) != std::string::npos)
            engine_.SetCancelled(true);
    }

private:
    TScriptKestrun &engine_;
    std::string trigger_;
};

// A stopped ZIP or UNZIP removes what it had begun: no archive, no unpacked
// file, no temporary file; an archive or file it was replacing keeps its
// content, and the run goes no further.
TEST_F(ZipTest, CancelStopsTheWorkAndKeepsWhatWasThere)
{
    std::string big(2 * 1024 * 1024, '\0');
    std::uint32_t seed = 12345;
    for (char &c : big) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    WriteFile(f.Work("src/big.bin"), big);
    f.Run(Crlf({"PREPAREZIP big.zip", "ADDTOZIP src/big.bin", "ZIP"}));
    ASSERT_TRUE(f.engine.Success());
    fs::create_directories(f.Work("t"));
    f.Run(Crlf({"PREPAREZIP t/old.zip", "ADDTOZIP src/a.txt", "ZIP"}));
    const std::string oldArchive = ReadFile(f.Work("t/old.zip"));
    ASSERT_FALSE(oldArchive.empty());
    fs::create_directories(f.Work("u"));
    WriteFile(f.Work("u/big.bin"), "old content");

    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::string trigger;
        std::string logged;
        std::string folder;                       // where the target is written
        std::map<std::string, std::string> after; // the folder's files and their contents after
    } cases[] = {
        {"ZIP to a new archive",
         {"PREPAREZIP t/new.zip", "ADDTOZIP src/big.bin"},
         "ZIPPING: big.bin",
         "   ---> Error: During ZIP: Cancelled",
         "t",
         {{"old.zip", oldArchive}}},
        {"ZIP into an archive",
         {"PREPAREZIP t/old.zip", "ADDTOZIP src/big.bin"},
         "ZIPPING: big.bin",
         "   ---> Error: During ZIP: Cancelled",
         "t",
         {{"old.zip", oldArchive}}},
        {"UNZIP to a new file",
         {"PREPAREZIP big.zip"},
         "UN-ZIPPING: big.bin",
         "   ---> Error: During UNZIP: Cancelled",
         "v",
         {}},
        {"UNZIP over a file",
         {"PREPAREZIP big.zip"},
         "UN-ZIPPING: big.bin",
         "   ---> Error: During UNZIP: Cancelled",
         "u",
         {{"big.bin", "old content"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back(c.logged.find("UNZIP") != std::string::npos ? "UNZIP " + c.folder : "ZIP");
        lines.push_back("LOG after");
        std::string script;
        for (const std::string &line : lines)
            script += line + "\r\n";
        ScriptRun run;
        {
            CancelOnLine cancel(f.engine, c.trigger);
            run = f.Run(script);
        }
        EXPECT_TRUE(HasLine(run, c.logged)) << c.name << "\n" << run.history;
        EXPECT_FALSE(HasLine(run, "after")) << c.name << "\n" << run.history;
        EXPECT_FALSE(f.engine.Success()) << c.name;
        std::vector<std::string> names;
        for (const auto &[name, content] : c.after) {
            names.push_back(name);
            EXPECT_TRUE(ReadFile(f.Work(c.folder + "/" + name)) == content) << c.name << ": " << name;
        }
        fs::create_directories(f.Work(c.folder));
        EXPECT_EQ(NamesIn(f.Work(c.folder)), names) << c.name;
    }
}

TEST_F(ZipTest, PasswordsEncryptAndNeverShow)
{
    const ScriptRun run = f.Run(Crlf({"PREPAREZIP enc.zip", "ZIPPASSWORD s3cr3tpw", "ADDTOZIP src/a.txt",
                                      "ADDTOZIP src/b.txt", "ZIP", "LOG out:%ZIPPASSWORD%"}));
    EXPECT_EQ(run.history.find("s3cr3tpw"), std::string::npos) << run.history;
    EXPECT_EQ(PythonListing(f.Work("enc.zip"), "s3cr3tpw"), "a.txt alpha\nb.txt bravo\n");
    if (HaveTool("unzip")) {
        EXPECT_EQ(RunTool("unzip", {"-P", "s3cr3tpw", "-t", QString::fromStdString(f.Work("enc.zip"))}).exitCode, 0);
        EXPECT_NE(RunTool("unzip", {"-P", "wrong", "-t", QString::fromStdString(f.Work("enc.zip"))}).exitCode, 0);
    }

    fs::create_directories(f.Work("out"));
    WriteFile(f.Work("out/a.txt"), "old content");
    for (const char *password : {"nope123", ""}) {
        const ScriptRun bad =
            f.Run(Crlf({"PREPAREZIP enc.zip", std::string("LET ZIPPASSWORD=") + password, "UNZIP out"}));
        EXPECT_TRUE(HasLine(bad, "   ---> Error: During UNZIP: Wrong password for ZIP")) << bad.history;
        EXPECT_FALSE(f.engine.Success());
        EXPECT_EQ(ReadFile(f.Work("out/a.txt")), "old content");
        EXPECT_TRUE(LeftoverTemps(f.Work("out")).empty());
    }
    const ScriptRun good = f.Run(Crlf({"PREPAREZIP enc.zip", "ZIPPASSWORD s3cr3tpw", "UNZIP out"}));
    EXPECT_TRUE(f.engine.Success()) << good.history;
    EXPECT_EQ(ReadFile(f.Work("out/a.txt")), "alpha");
    EXPECT_EQ(CountContaining(good, "Un-Zipping complete - 2 files."), 2u) << good.history;
    EXPECT_EQ(CountContaining(good, "UN-ZIPPING: b.txt"), 2u);
}

// Archives of other writers: zip's traditional encryption, 7-Zip's AES-256
// (AE-2, no CRC) and Python's plain deflate; unpacked files get the entry's time.
TEST_F(ZipTest, ArchivesOfOtherWritersUnpack)
{
    const struct timespec then[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.Work("src/a.txt").c_str(), then, 0), 0);
    std::string big(1024 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 23);
    WriteFile(f.Work("src/big.txt"), big);
    struct Case
    {
        const char *tool;
        QStringList args;
        const char *password;
    } cases[] = {
        {"zip", {"-q", "-P", "pw1", "../ext1.zip", "a.txt", "big.txt"}, "pw1"},
        {"7zz", {"a", "-bd", "-tzip", "-mem=AES256", "-ppw2", "../ext2.zip", "a.txt", "big.txt"}, "pw2"},
        {"7zz", {"a", "-bd", "-tzip", "-mem=AES128", "-mx=0", "-ppw3", "../ext3.zip", "a.txt", "big.txt"}, "pw3"},
        {"python3",
         {"-c",
          "import zipfile; z = zipfile.ZipFile('../ext4.zip', 'w', zipfile.ZIP_DEFLATED); "
          "z.write('a.txt'); z.write('big.txt'); z.close()"},
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        if (!HaveTool(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed (scripts/install-test-deps.sh)";
            continue;
        }
        ASSERT_EQ(RunTool(c.tool, c.args, f.Work("src")).exitCode, 0) << c.tool;
        const std::string out = "x" + std::to_string(n);
        const ScriptRun run = f.Run(Crlf(
            {"PREPAREZIP ext" + std::to_string(n) + ".zip", std::string("ZIPPASSWORD ") + c.password, "UNZIP " + out}));
        EXPECT_TRUE(f.engine.Success()) << c.tool << "\n" << run.history;
        EXPECT_EQ(ReadFile(f.Work(out + "/a.txt")), "alpha") << c.tool;
        EXPECT_TRUE(ReadFile(f.Work(out + "/big.txt")) == big) << c.tool;
        struct stat st;
        ASSERT_EQ(stat(f.Work(out + "/a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1500000000) << c.tool;
        if (*c.password) {
            const ScriptRun wrong =
                f.Run(Crlf({"PREPAREZIP ext" + std::to_string(n) + ".zip", "ZIPPASSWORD nope", "UNZIP " + out}));
            EXPECT_TRUE(HasLine(wrong, "   ---> Error: During UNZIP: Wrong password for ZIP")) << c.tool << "\n"
                                                                                               << wrong.history;
            EXPECT_TRUE(ReadFile(f.Work(out + "/big.txt")) == big) << c.tool;
        }
    }
}

// The old cipher checks one byte of the password: about one wrong password
// in 256 passes it and fails on the data instead. That is still a wrong
// password, for a stored and for a deflated entry, and nothing is written.
TEST_F(ZipTest, AWrongPasswordPastTheCheckByteIsAWrongPassword)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    WriteFile(f.Work("src/big.txt"), std::string(200000, 'q'));
    const struct
    {
        const char *entry;
        const char *level;
    } cases[] = {{"a.txt", "-0"}, {"big.txt", "-9"}};
    int n = 0;
    for (const auto &c : cases) {
        const std::string archive = "check" + std::to_string(++n) + ".zip";
        ASSERT_EQ(RunTool("zip", {"-q", c.level, "-P", "right", QString::fromStdString("../" + archive), c.entry},
                          f.Work("src"))
                      .exitCode,
                  0);
        // A wrong password the check byte lets through, as zipfile finds it.
        const Tool found = Python("import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "for i in range(100000):\n"
                                  "    p = ('nope%d' % i).encode()\n"
                                  "    try:\n"
                                  "        z.open(sys.argv[2], pwd=p).read()\n"
                                  "    except RuntimeError:\n"
                                  "        continue\n"
                                  "    except Exception:\n"
                                  "        print(p.decode(), end='')\n"
                                  "        break\n",
                                  {QString::fromStdString(f.Work(archive)), c.entry});
        ASSERT_FALSE(found.out.empty()) << c.entry;
        const std::string out = "checked" + std::to_string(n);
        const ScriptRun run = f.Run(Crlf({"PREPAREZIP " + archive, "ZIPPASSWORD " + found.out, "UNZIP " + out}));
        EXPECT_TRUE(HasLine(run, "   ---> Error: During UNZIP: Wrong password for ZIP")) << c.entry << "\n"
                                                                                         << run.history;
        EXPECT_FALSE(fs::exists(f.Work(out + "/" + c.entry))) << c.entry;
    }
}

TEST_F(ZipTest, AnAesArchiveWithAForgedCodeIsABadCrc)
{
    if (!HaveTool("7zz"))
        GTEST_SKIP() << "7zz is not installed";
    ASSERT_EQ(
        RunTool("7zz", {"a", "-bd", "-tzip", "-mem=AES256", "-mx=0", "-ppw", "../aes.zip", "a.txt"}, f.Work("src"))
            .exitCode,
        0);
    // The stored entry's last data byte sits just before the 10-byte code.
    Python("import sys\n"
           "d = bytearray(open(sys.argv[1], 'rb').read())\n"
           "i = d.find(b'PK\\x01\\x02')\n"
           "d[i - 11] ^= 1\n"
           "open(sys.argv[1], 'wb').write(d)\n",
           {QString::fromStdString(f.Work("aes.zip"))});
    fs::create_directories(f.Work("o"));
    WriteFile(f.Work("o/a.txt"), "before");
    const ScriptRun run = f.Run(Crlf({"PREPAREZIP aes.zip", "ZIPPASSWORD pw", "UNZIP o"}));
    EXPECT_TRUE(HasLine(run, "   ---> Error: During UNZIP: Bad CRC in Zipfile")) << run.history;
    EXPECT_EQ(ReadFile(f.Work("o/a.txt")), "before");
    EXPECT_TRUE(LeftoverTemps(f.Work("o")).empty());
}

// Hostile entries are skipped with an error line; the rest unpack, and the
// command reports the failure.
TEST_F(ZipTest, HostileEntriesAreSkipped)
{
    const Tool made = Python("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                             "z.writestr('../up.txt', 'x')\n"
                             "z.writestr('/abs.txt', 'x')\n"
                             "z.writestr('back\\\\slash.txt', 'x')\n"
                             "z.writestr('sub/../../dots.txt', 'x')\n"
                             "z.writestr('cr\\r\\n   ---> forged line', 'x')\n"
                             "link = zipfile.ZipInfo('link')\n"
                             "link.create_system = 3\n"
                             "link.external_attr = 0o120777 << 16\n"
                             "z.writestr(link, '/etc/passwd')\n"
                             "z.writestr('trap/inside.txt', 'x')\n"
                             "z.writestr('ok/fine.txt', 'fine')\n"
                             "z.close()\n",
                             {QString::fromStdString(f.Work("hostile.zip"))});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    fs::create_directories(f.Work("dest"));
    fs::create_directories(f.Work("elsewhere"));
    fs::create_directory_symlink(f.Work("elsewhere"), f.Work("dest/trap"));
    const ScriptRun run = f.Run(Crlf({"PREPAREZIP hostile.zip", "UNZIP dest"}));
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("dest/ok/fine.txt")), "fine");
    for (const char *name :
         {"../up.txt", "/abs.txt", "back\\slash.txt", "sub/../../dots.txt", "link", "trap/inside.txt"})
        EXPECT_EQ(CountContaining(run, std::string("): ") + name), 1u) << name << "\n" << run.history;
    EXPECT_FALSE(fs::exists(f.Work("up.txt")));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_FALSE(fs::exists(f.Work("dots.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.Work("dest/link"))));
    EXPECT_TRUE(fs::is_empty(f.Work("elsewhere")));
    EXPECT_TRUE(HasLine(run, "Un-Zipping complete - 1 files.")) << run.history;
    EXPECT_EQ(CountContaining(run, "): cr??   ---> forged line"), 1u) << run.history;
    EXPECT_FALSE(HasLine(run, "   ---> forged line"));
}

TEST_F(ZipTest, BrokenArchivesFailWithoutHarm)
{
    const Tool made = Python("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                             "z.writestr('first.txt', 'first file')\n"
                             "z.writestr('second.txt', 'second file')\n"
                             "z.close()\n"
                             "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                             "i = d.find(b'second file')\n"
                             "d[i] ^= 0x20\n"
                             "open(sys.argv[2], 'wb').write(d)\n"
                             "open(sys.argv[3], 'wb').write(d[:len(d) // 2])\n",
                             {QString::fromStdString(f.Work("good.zip")), QString::fromStdString(f.Work("crc.zip")),
                              QString::fromStdString(f.Work("cut.zip"))});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    struct Case
    {
        const char *archive;
        std::string logged;
    } cases[] = {
        {"crc.zip", "   ---> Error: During UNZIP: Bad CRC in Zipfile"},
        {"cut.zip", "   ---> Error: During UNZIP: " + f.Work("cut.zip") + ": Not a zip archive"},
    };
    for (const Case &c : cases) {
        fs::create_directories(f.Work("t"));
        WriteFile(f.Work("t/second.txt"), "kept");
        fs::permissions(f.Work("t/second.txt"), fs::perms::owner_read);
        const ScriptRun run = f.Run(Crlf({std::string("PREPAREZIP ") + c.archive, "UNZIP t"}));
        EXPECT_TRUE(HasLine(run, c.logged)) << c.archive << "\n" << run.history;
        EXPECT_FALSE(f.engine.Success());
        EXPECT_EQ(ReadFile(f.Work("t/second.txt")), "kept");
        EXPECT_TRUE(LeftoverTemps(f.Work("t")).empty());
    }
    // A read-only file is replaced by a good archive's entry.
    f.Run(Crlf({"PREPAREZIP good.zip", "UNZIP t"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("t/second.txt")), "second file");
}

// The runner loads the zip module on the first zip command; a script without
// one never maps libzip.
TEST(ZipModule, LoadedByTheRunnerOnFirstUseOnly)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    WriteFile(folder + "/a.txt", "alpha");
    WriteFile(folder + "/plain.ftp", "LOG hi\r\n");
    WriteFile(folder + "/zipping.ftp", "PREPAREZIP out.zip\r\nADDTOZIP a.txt\r\nZIP\r\n");
    auto run = [&](const char *script) {
        QProcess p;
        QProcessEnvironment env = TracedRunnerEnvironment(QString::fromStdString(folder));
        p.setProcessEnvironment(env);
        p.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(folder + "/" + script)});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        return p.readAllStandardError().toStdString();
    };
    EXPECT_EQ(run("plain.ftp").find("libzip.so"), std::string::npos);
    EXPECT_NE(run("zipping.ftp").find("libzip.so"), std::string::npos);
    EXPECT_NE(ReadFile(folder + "/zipping.History.txt").find("   ---> 1 successfully zipped."), std::string::npos)
        << ReadFile(folder + "/zipping.History.txt");
    EXPECT_TRUE(fs::exists(folder + "/out.zip"));
}

} // namespace
} // namespace kestrun::testing
