// The script text file commands on real files, compared byte for byte.

#include "services/local_fixture.h"

#include "quick_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrun::testing {
namespace {

// Runs the script text file commands on real files through a LocalFixture and compares what lands
// on disk byte for byte. Error builds one expected error line and Errors gathers every error line
// of a run, so most tests compare the whole list of errors, in order, as well as the Outputs of
// LOG lines. Table-driven tests give each case its own fresh fixture, so no file or open slot
// carries over between cases. Pipes and devices are made with mkfifo or a link to /dev/zero, and
// their checks run as callbacks for ExpectQuickAndRight that return an empty string when the run
// matched and the run's history otherwise.
std::string Error(const std::string &keyword, const std::string &reason)
{
    return "   ---> Error: " + keyword + ": " + reason;
}

// Keeps a line only when it starts with the error prefix; rfind from position 0 returning 0 is a
// starts-with test, so an error text later in a line is not counted.
std::vector<std::string> Errors(const ScriptRun &run)
{
    std::vector<std::string> lines;
    for (const std::string &l : run.lines)
        if (l.rfind("   ---> Error", 0) == 0)
            lines.push_back(l);
    return lines;
}

// The table pins how each text turns into bytes: SAVETOFILE trims blanks outside the text, splits
// at a CR LF escape into trimmed pieces, and reads variables and true or null, while ADDTOFILE
// writes the text as it stands and appends.
TEST(SaveToFile, TextsBecomeTheseBytes)
{
    const struct
    {
        const char *name;
        std::vector<std::string> script;
        std::string bytes;
    } cases[] = {
        {"word", {"SAVETOFILE out.txt hello"}, "hello"},
        {"quoted blanks", {"SAVETOFILE out.txt \"  a b  \""}, "a b"},
        {"blanks and CR LF", {"SAVETOFILE out.txt \"  a  //13////10//  b  \""}, "a\r\nb"},
        {"LF alone stays inside its piece", {"SAVETOFILE out.txt \"a//10//b\""}, "a\nb"},
        {"a variable's value", {"LET greeting=hi there", "SAVETOFILE out.txt greeting"}, "hi there"},
        {"true", {"SAVETOFILE out.txt true"}, "True"},
        {"null", {"SAVETOFILE out.txt null"}, ""},
        {"addtofile twice", {"ADDTOFILE out.txt x", "ADDTOFILE out.txt x"}, "xx"},
        {"addtofile takes the text as it is", {"ADDTOFILE out.txt true"}, "true"},
        {"addtofile reads no variable", {"LET t=value", "ADDTOFILE out.txt t"}, "t"},
        {"addtofile cuts at CR", {"ADDTOFILE out.txt \"a //13//b\""}, "a\r\nb"},
        {"savetofile replaces", {"SAVETOFILE out.txt first", "SAVETOFILE out.txt second"}, "second"},
    };
    for (const auto &c : cases) {
        LocalFixture f;
        // Each line gets CR LF by hand, the same line end Crlf gives the other tests.
        std::string script;
        for (const std::string &l : c.script)
            script += l + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_EQ(ReadFile(f.Work("out.txt")), c.bytes) << c.name << "\n" << run.history;
        EXPECT_TRUE(f.engine.Success()) << c.name;
        EXPECT_TRUE(Errors(run).empty()) << c.name << "\n" << run.history;
    }
}

// The folder nofolder does not exist, so both commands fail, and each must leave its own error
// line.
TEST(SaveToFile, AFailureLeavesTheOldFileWholeAndSaysWhy)
{
    LocalFixture f;
    const std::string missing = f.Work("nofolder/out.txt");
    const ScriptRun run = f.Run(Crlf({"SAVETOFILE " + missing + " hello", "ADDTOFILE " + missing + " hello"}));
    EXPECT_FALSE(f.engine.Success());
    // ASSERT stops the test here when fewer than two error lines came, before the two lines below
    // index the list.
    ASSERT_EQ(Errors(run).size(), 2u) << run.history;
    // Only the prefix is checked for SAVETOFILE, with an empty reason, so any reason text passes;
    // ADDTOFILE's reason is pinned in full below.
    EXPECT_EQ(Errors(run)[0].rfind(Error("SAVETOFILE", ""), 0), 0u);
    EXPECT_EQ(Errors(run)[1], Error("ADDTOFILE", "\"" + missing + "\": No such file or directory"));

    // A file that cannot be replaced keeps what it held.
    WriteFile(f.Work("keep.txt"), "old");
    // With read and enter rights only, no entry in the work folder can be made or removed, so
    // SAVETOFILE cannot replace keep.txt.
    std::filesystem::permissions(f.Work(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root ignores permission bits, so the failure is expected only for other users; the check
    // that keep.txt still holds "old" runs either way.
    if (::geteuid() != 0) {
        f.Run(Crlf({"SAVETOFILE keep.txt new"}));
        EXPECT_FALSE(f.engine.Success());
    }
    // Write rights come back before the file is read and before the fixture is destroyed, so the
    // folder can be changed again.
    std::filesystem::permissions(f.Work(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFile(f.Work("keep.txt")), "old");
}

TEST(InputRead, ReadsEveryLineEndAndStaysSilentAtTheEnd)
{
    const struct
    {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CR", "one\rtwo\r", {"one", "two"}},
        {"last line without end", "one\r\ntwo", {"one", "two"}},
        {"empty lines", "\r\n\n\rx", {"", "", "", "x"}},
        {"empty file", "", {}},
    };
    for (const auto &c : cases) {
        LocalFixture f;
        WriteFile(f.Work("in.txt"), c.bytes);
        std::string script = "LET v=before\r\nINPUTOPEN 20 in.txt\r\n";
        // One read per line plus one past the end: for "CR LF", two lines give three reads and the
        // outputs <one>, <two>, end <two>.
        for (size_t i = 0; i <= c.lines.size(); ++i)
            script +=
                "INPUTREAD 20 v\r\nIF success\r\nLOG \"out:<%%v%%>\"\r\nELSE\r\nLOG \"out:end <%%v%%>\"\r\nENDIF\r\n";
        script += "INPUTCLOSE 20\r\n";
        const ScriptRun run = f.Run(script);
        std::vector<std::string> expected;
        for (const std::string &l : c.lines)
            expected.push_back("<" + l + ">");
        // A failed read leaves v as it was, so the end line shows the last line read, or "before"
        // for the empty file, where no read succeeds.
        expected.push_back("end <" + (c.lines.empty() ? std::string("before") : c.lines.back()) + ">");
        EXPECT_EQ(Outputs(run), expected) << c.name << "\n" << run.history;
        EXPECT_TRUE(Errors(run).empty()) << c.name << "\n" << run.history;
    }
}

TEST(InputRead, ALongFileReadsAcrossBlocks)
{
    LocalFixture f;
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    WriteFile(f.Work("in.txt"), bytes);
    std::string script =
        "INPUTOPEN 1 in.txt\r\nNUMVARIABLE n\r\n:again\r\nINPUTREAD 1 v\r\nIF success\r\nLET n = n+1\r\n"
        "GOTO again\r\nENDIF\r\nLOG \"out:%%n%% %%v%%\"\r\n";
    const ScriptRun run = f.Run(script);
    // Only the first 400 characters of a history go into a failure message, since this run is
    // long.
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"20000 line 19999"}) << run.history.substr(0, 400);
}

TEST(OutputSlots, WriteAppendAndEveryLineAtOnce)
{
    LocalFixture f;
    WriteFile(f.Work("app.txt"), "old\r\n");
    // OUTPUTWRITE ends each line with CR LF; both slots stay open after this run and are closed
    // only by the second run on the same fixture.
    f.Run(Crlf(
        {"OUTPUTOPEN 1 new.txt", "OUTPUTWRITE 1 \"first line\"", "OUTPUTAPPEND 2 app.txt", "OUTPUTWRITE 2 added"}));
    EXPECT_TRUE(f.engine.Success());
    // Still open, yet every line is in the file.
    EXPECT_EQ(ReadFile(f.Work("new.txt")), "first line\r\n");
    EXPECT_EQ(ReadFile(f.Work("app.txt")), "old\r\nadded\r\n");
    // Opening an open slot again closes its file first; OUTPUTOPEN truncates.
    f.Run(Crlf({"OUTPUTOPEN 1 new.txt", "OUTPUTWRITE 1 again", "OUTPUTCLOSE 1", "OUTPUTCLOSE 2"}));
    EXPECT_TRUE(f.engine.Success());
    // The earlier "first line" is gone, which shows that reopening slot 1 truncated new.txt.
    EXPECT_EQ(ReadFile(f.Work("new.txt")), "again\r\n");
}

TEST(TextFileSlots, BadSlotsAndFilesSayWhy)
{
    LocalFixture f;
    // Every line fails in its own way and the run goes on; slots 3 and 6 fail to open, so their
    // INPUTREAD lines find the slot closed.
    const ScriptRun run = f.Run(Crlf({"OUTPUTOPEN 0 a.txt", "OUTPUTOPEN 21 a.txt", "OUTPUTWRITE 5 text",
                                      "INPUTREAD x v", "INPUTOPEN 3 missing.txt", "INPUTREAD 3 v", "INPUTCLOSE 4",
                                      "OUTPUTOPEN 2 " + f.Work("nofolder/a.txt"), "LOADFROMFILE v missing.txt",
                                      // A folder is no file to read: the slot stays closed.
                                      "INPUTOPEN 6 " + f.Work(), "INPUTREAD 6 v"}));
    const std::vector<std::string> expected = {
        Error("OUTPUTOPEN", "Slot 0 is not between 1 and 20"),
        Error("OUTPUTOPEN", "Slot 21 is not between 1 and 20"),
        Error("OUTPUTWRITE", "Slot 5 is not open"),
        Error("INPUTREAD", "\"x\" is no slot number"),
        Error("INPUTOPEN", "\"" + f.Work("missing.txt") + "\": No such file or directory"),
        Error("INPUTREAD", "Slot 3 is not open"),
        Error("INPUTCLOSE", "Slot 4 is not open"),
        Error("OUTPUTOPEN", "\"" + f.Work("nofolder/a.txt") + "\": No such file or directory"),
        Error("LOADFROMFILE", "\"" + f.Work("missing.txt") + "\": No such file or directory"),
        Error("INPUTOPEN", "\"" + f.Work() + "\": Is a directory"),
        Error("INPUTREAD", "Slot 6 is not open"),
    };
    // The whole list is compared, so an extra, missing or reordered error line fails the test.
    EXPECT_EQ(Errors(run), expected) << run.history;
    EXPECT_FALSE(f.engine.Success());
    // Slots 0 and 21 are refused before any file is opened, so a.txt is never made.
    EXPECT_FALSE(std::filesystem::exists(f.Work("a.txt")));
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds; both calls count the same way, so only the difference matters, and without /proc both
// give 0.
int OpenDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// The fixture ends with slots 1, 20 and 7 still open; the count after it must match the count
// before, so the engine's end closes them.
TEST(TextFileSlots, SlotsStillOpenCloseWithTheEngine)
{
    const int before = OpenDescriptors();
    {
        LocalFixture f;
        WriteFile(f.Work("in.txt"), "x\r\n");
        f.Run(Crlf({"OUTPUTOPEN 1 a.txt", "OUTPUTOPEN 20 b.txt", "INPUTOPEN 7 in.txt", "OUTPUTWRITE 20 kept"}));
        EXPECT_TRUE(f.engine.Success());
        // b.txt holds the line while its slot is still open.
        EXPECT_EQ(ReadFile(f.Work("b.txt")), "kept\r\n");
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// Every line gets CR LF, the last one too, whatever its end was; an empty file gives an empty
// value that replaces "old".
TEST(LoadFromFile, LinesEachEndWithCrLf)
{
    const struct
    {
        std::string bytes, value;
    } cases[] = {
        {"a\nb", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\rb\r", "a\r\nb\r\n"}, {"", ""}, {"\n", "\r\n"}};
    for (const auto &c : cases) {
        LocalFixture f;
        WriteFile(f.Work("in.txt"), c.bytes);
        f.Run(Crlf({"LET v=old", "LOADFROMFILE v in.txt"}));
        EXPECT_TRUE(f.engine.Success());
        EXPECT_EQ(f.engine.GetVariable("v"), c.value);
    }
}

// A pipe nobody writes to would hold open() for ever, and /dev/zero never
// ends: each reader refuses them at once with its own error line, leaves the
// variable alone, and the run goes on.
TEST(FileReaders, APipeOrADeviceIsRefusedAtOnce)
{
    // Each maker puts a file at the path that no reader can finish at once; their return values
    // are ignored.
    const struct
    {
        const char *name;
        void (*make)(const std::string &path);
    } files[] = {
        {"/dev/zero through a link", [](const std::string &path) { (void)::symlink("/dev/zero", path.c_str()); }},
        {"a pipe without a writer", [](const std::string &path) { (void)::mkfifo(path.c_str(), 0600); }},
    };
    // "<file>" stands for the file's path in the lines and the errors.
    const struct
    {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> errors;
    } readers[] = {
        {"LOADFROMFILE", {"LOADFROMFILE v <file>"}, {Error("LOADFROMFILE", "\"<file>\": Not a regular file")}},
        {"INPUTOPEN and INPUTREAD",
         {"INPUTOPEN 1 <file>", "INPUTREAD 1 v"},
         {Error("INPUTOPEN", "\"<file>\": Not a regular file"), Error("INPUTREAD", "Slot 1 is not open")}},
        {"OPENINIFILE and READINIFILE",
         {"OPENINIFILE <file>", "READINIFILE v Section key"},
         {"   ---> Error: Unable to read <file>: Not a regular file"}},
        // A picture that cannot be read leaves its control empty, silently.
        {"ADDIMAGE", {"CREATEWINDOW 1", "ADDIMAGE 1 <file> 0 0"}, {}},
    };
    // Every reader meets every file: two files times four readers make eight runs.
    for (const auto &file : files) {
        for (const auto &reader : readers) {
            const std::string name = std::string(reader.name) + " of " + file.name;
            ExpectQuickAndRight(
                [&] {
                    LocalFixture f;
                    const std::string path = f.Work("input");
                    file.make(path);
                    std::string script = "LET v=kept\r\n";
                    for (const std::string &line : reader.lines)
                        script += ReplaceAllNoCase(line, "<file>", path) + "\r\n";
                    script += "LOG \"out:after <%%v%%>\"\r\n";
                    const ScriptRun run = f.Run(script);
                    std::vector<std::string> errors;
                    for (const std::string &line : reader.errors)
                        errors.push_back(ReplaceAllNoCase(line, "<file>", path));
                    // Both the exact error lines and the LOG line must match: v still "kept" shows
                    // the variable was not touched, and the LOG shows the run went on.
                    if (Errors(run) != errors || Outputs(run) != std::vector<std::string>{"after <kept>"})
                        return run.history;
                    return std::string();
                },
                name);
        }
    }
}

// A pipe nobody reads would hold open() for ever: each writer refuses it at
// once and the run goes on. A pipe that is read, and a device such as
// /dev/null, take the text as a file would.
TEST(FileWriters, APipeWithoutAReaderIsRefusedAtOnce)
{
    const struct
    {
        const char *name;
        std::vector<std::string> lines;
        const char *keyword; // of the error line
        std::string bytes;   // what a reader of the pipe gets
    } writers[] = {
        {"OUTPUTOPEN", {"OUTPUTOPEN 1 <file>", "OUTPUTWRITE 1 line", "OUTPUTCLOSE 1"}, "OUTPUTOPEN", "line\r\n"},
        {"OUTPUTAPPEND", {"OUTPUTAPPEND 1 <file>", "OUTPUTWRITE 1 line", "OUTPUTCLOSE 1"}, "OUTPUTAPPEND",
         "line\r\n"},
        {"ADDTOFILE", {"ADDTOFILE <file> text"}, "ADDTOFILE", "text"},
    };
    const struct
    {
        const char *name;
        bool read; // something reads the pipe
    } pipes[] = {{"nobody", false}, {"a reader", true}};
    for (const auto &writer : writers) {
        for (const auto &pipe : pipes) {
            ExpectQuickAndRight(
                [&]() -> std::string {
                    LocalFixture f;
                    const std::string path = f.Work("pipe");
                    if (::mkfifo(path.c_str(), 0600) != 0)
                        return "no pipe";
                    // Opening the read end with O_NONBLOCK returns at once without a writer, and
                    // once it is open a writer's open finds a reader at the other end.
                    const int reader = pipe.read ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
                    std::string script;
                    for (const std::string &line : writer.lines)
                        script += ReplaceAllNoCase(line, "<file>", path) + "\r\n";
                    script += "LOG \"out:after\"\r\n";
                    const ScriptRun run = f.Run(script);
                    // Without a reader the slot stays closed, and so its
                    // next lines fail too: the first error is the open's.
                    const std::vector<std::string> errors = Errors(run);
                    // With a reader there must be no error; without one, only the first error is
                    // pinned, as the lines after it fail on the closed slot.
                    const bool rightErrors =
                        pipe.read ? errors.empty()
                                  : !errors.empty() &&
                                        errors.front() == Error(writer.keyword, "\"" + path +
                                                                                    "\": Nothing is at the other end "
                                                                                    "of the pipe");
                    if (!rightErrors || Outputs(run) != std::vector<std::string>{"after"})
                        return run.history;
                    if (reader >= 0) {
                        char buffer[256];
                        // One read of up to 256 bytes; a result of 0 or below yields an empty
                        // string, which differs from every expected bytes value.
                        const ssize_t got = ::read(reader, buffer, sizeof buffer);
                        if (std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0) != writer.bytes)
                            return "the reader got other bytes";
                    }
                    // A device takes the text, and the command succeeds.
                    const ScriptRun device = f.Run(ReplaceAllNoCase(script, path, "/dev/null"));
                    // The same lines aimed at /dev/null on the same fixture must give no error and
                    // leave SUCCESS true.
                    if (!Errors(device).empty() || !f.engine.Success())
                        return device.history;
                    // The empty string reports that every check of this case matched.
                    return std::string();
                },
                std::string(writer.name) + " to a pipe read by " + pipe.name);
        }
    }
}

} // namespace
} // namespace kestrun::testing
