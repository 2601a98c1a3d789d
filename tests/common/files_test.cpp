/*
 * These tests check the helpers in files.h: 64-bit sizes, wildcard lookups, file time stamps,
 * folder checks, private temporary files, atomic whole-file writes, and opening only regular files
 * without waiting. Each FilesTest gets its own temporary folder. Path joins names onto it, Write
 * puts raw bytes, and Read goes through ReadWholeFile, so each read also tests that routine. The
 * last two tests gather their mismatches into a report string and hand it to ExpectQuickAndRight,
 * since a pipe there could otherwise block an open.
 */
#include "common/files.h"

#include "quick_check.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrun;

namespace {

// dir_ is made anew for each test and removed with it, so names never clash between tests.
class FilesTest : public ::testing::Test
{
protected:
    std::string Path(const std::string &name) const { return dir_.path().toStdString() + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string &name) const
    {
        std::string bytes;
        // A failed read fails the test here but still returns whatever was read, so the caller's
        // comparison runs too.
        EXPECT_TRUE(ReadWholeFile(Path(name), bytes));
        return bytes;
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(FilesTest, SizesAreSixtyFourBit)
{
    const std::string big = Path("big.bin");
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 * 1073741824 + 7 = 5368709127, which is above 2^32 = 4294967296. A 32-bit size would wrap
    // to 1073741831. ftruncate makes the file sparse, so no disk space is used.
    const off_t size = 5LL * 1024 * 1024 * 1024 + 7; // sparse, beyond 32 bits
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    EXPECT_EQ(LocalFileSize(big), size);
    EXPECT_EQ(LocalFileSize(Path("missing")), 0);
    // A missing name and a folder both report 0.
    EXPECT_EQ(LocalFileSize(dir_.path().toStdString()), 0);
}

TEST_F(FilesTest, WildcardNamesFindTheFirstEntry)
{
    Write("b.TXT", "1234");
    Write("a.txt", "12");
    // Both masks give 2, the size of "a.txt". That makes it the first match even for the
    // upper-case "?.TXT" mask, so matching ignores case.
    EXPECT_EQ(LocalFileSize(Path("*.txt")), 2);
    EXPECT_EQ(LocalFileSize(Path("?.TXT")), 2);
    EXPECT_EQ(LocalFileSize(Path("*.doc")), 0);
}

TEST_F(FilesTest, StampAndReadBack)
{
    Write("f.txt", "x");
    const TDateTime stamp = FromQDateTime(QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)));
    std::string error;
    EXPECT_TRUE(SetFileDateTime(Path("f.txt"), stamp, error));
    EXPECT_TRUE(error.empty());
    // The tolerance allows for floating-point rounding on the way back from the file system.
    EXPECT_NEAR(GetFileDateTime(Path("f.txt")), stamp, 1e-8);
    EXPECT_DOUBLE_EQ(GetFileDateTime(Path("missing")), 0.0);
    // A missing file counts as success and is not created.
    EXPECT_TRUE(SetFileDateTime(Path("missing"), stamp, error)); // a missing file is left alone
}

TEST_F(FilesTest, StampFailureIsReportedNotShown)
{
    // Root may change the times of any file, so the expected failure would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may stamp any file";
    std::string error;
    EXPECT_FALSE(SetFileDateTime("/", 1000.0, error));
    // The failure is returned as text, with the path in quotes.
    EXPECT_EQ(error, "Could not stamp local time of file: \"/\"");
}

TEST_F(FilesTest, LocalDirExists)
{
    const std::string folder = dir_.path().toStdString();
    Write("plain.txt", "");
    EXPECT_TRUE(LocalDirExists(folder, true));
    EXPECT_TRUE(LocalDirExists(folder + "/", true));
    EXPECT_FALSE(LocalDirExists(Path("plain.txt"), true));
    EXPECT_FALSE(LocalDirExists(Path("nothing"), false));
    // A "*" in the name is not expanded here; it names nothing.
    EXPECT_FALSE(LocalDirExists(folder + "*", true));
    EXPECT_FALSE(LocalDirExists("", false));
}

TEST_F(FilesTest, TempFilesAreNewAndEmpty)
{
    // Each call creates its file, which is why two calls give different names.
    const std::string first = MakeTempFileName();
    const std::string second = MakeTempFileName();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(TempFolder() + "/cv", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    struct stat info
    { };
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // These files live in the shared temp folder, not in dir_, so they must be removed by hand.
    unlink(first.c_str());
    unlink(second.c_str());
}

TEST_F(FilesTest, CreateTempFileMakesANewPrivateFileInTheFolder)
{
    const struct
    {
        std::string folder;
        const char *prefix;
        const char *suffix;
    } cases[] = {
        {dir_.path().toStdString(), ".job.ftp.", ""},
        {dir_.path().toStdString() + "/", "cv", ".tmp"},
    };
    for (const auto &c : cases) {
        std::string first, second;
        const int a = CreateTempFile(c.folder, c.prefix, c.suffix, first);
        const int b = CreateTempFile(c.folder, c.prefix, c.suffix, second);
        ASSERT_GE(a, 0) << c.folder;
        ASSERT_GE(b, 0) << c.folder;
        EXPECT_NE(first, second);
        const std::string start = Path(c.prefix);
        const std::string suffix = c.suffix;
        EXPECT_EQ(first.rfind(start, 0), 0u) << first;
        // The name is the folder, the prefix, 6 generated characters, then the suffix. For
        // ".job.ftp." that is dir/.job.ftp. plus 6 characters. The trailing-slash case must not
        // give a doubled slash, since Path adds exactly one.
        EXPECT_EQ(first.size(), start.size() + 6 + suffix.size()) << first;
        EXPECT_EQ(first.substr(first.size() - suffix.size()), suffix) << first;
        // The descriptor is close-on-exec, so child processes do not inherit it.
        EXPECT_NE(fcntl(a, F_GETFD) & FD_CLOEXEC, 0);
        struct stat info
        { };
        ASSERT_EQ(fstat(a, &info), 0);
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        close(a);
        close(b);
    }

    // An empty folder is the current one.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().toUtf8().constData()), 0);
    std::string here;
    const int fd = CreateTempFile("", ".x.", "", here);
    // The old working folder is restored before any ASSERT can return early, so a failure cannot
    // leave later tests in dir_.
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(here.rfind(".x.", 0), 0u) << here;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path(here))));

    std::string untouched = "unchanged";
    EXPECT_EQ(CreateTempFile(Path("no/such/folder"), "cv", "", untouched), -1);
    EXPECT_EQ(errno, ENOENT);
    // On failure the function returns -1, errno holds ENOENT, and the output name is left
    // untouched.
    EXPECT_EQ(untouched, "unchanged");
}

TEST_F(FilesTest, TempFilesFollowTmpdir)
{
    const char *old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir_.path().toUtf8().constData(), 1);
    // TMPDIR is restored right after the call, including unsetting it when it was unset, so the
    // rest of the process sees the original environment.
    const std::string name = MakeTempFileName();
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(name.rfind(Path("cv"), 0), 0u) << name;
    setenv("TMPDIR", Path("no/such/folder").c_str(), 1);
    // A TMPDIR that does not exist gives an empty name, with no fall back to another folder.
    EXPECT_EQ(MakeTempFileName(), "");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(FilesTest, AtomicWriteReplacesWholeOrNotAtAll)
{
    Write("t.ini", "old");
    chmod(Path("t.ini").c_str(), 0640);
    // The length 9 is needed because a char pointer alone would stop at the NUL. The write must
    // keep all nine bytes.
    EXPECT_TRUE(WriteFileAtomically(Path("t.ini"), std::string("new\0bytes", 9)));
    EXPECT_EQ(Read("t.ini"), std::string("new\0bytes", 9));
    struct stat info
    { };
    ASSERT_EQ(stat(Path("t.ini").c_str(), &info), 0);
    // Replacing the file keeps its 0640 mode.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    ASSERT_EQ(symlink(Path("t.ini").c_str(), Path("link.ini").c_str()), 0);
    EXPECT_TRUE(WriteFileAtomically(Path("link.ini"), "via link"));
    // Writing through a link changes the linked file's bytes.
    EXPECT_EQ(Read("t.ini"), "via link");

    std::string error;
    EXPECT_FALSE(WriteFileAtomically(Path("no/such/t.ini"), "x", error));
    EXPECT_FALSE(error.empty());
    // no temporary file is left behind
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// Opening never waits for a pipe's writer and a read always ends: only a
// regular file opens, and the descriptor it gives blocks like any other.
TEST(RegularFiles, OnlyARegularFileOpensOrIsRead)
{
    // Each case lists the bytes expected when the open works, or the exact error text when it does
    // not.
    kestrun::testing::ExpectQuickAndRight(
        [] {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString();
            std::ofstream(folder + "/text.txt", std::ios::binary) << "line\r\nmore";
            std::ofstream(folder + "/empty.txt", std::ios::binary).flush();
            mkfifo((folder + "/pipe").c_str(), 0600);
            symlink("/dev/zero", (folder + "/zero").c_str());
            const struct
            {
                const char *name;
                std::string path;
                int flags;
                std::string bytes; // when it opens
                std::string error; // when it does not
            } cases[] = {
                {"a regular file", folder + "/text.txt", O_RDONLY, "line\r\nmore", ""},
                {"an empty file", folder + "/empty.txt", O_RDONLY, "", ""},
                {"a pipe without a writer", folder + "/pipe", O_RDONLY, "", "Not a regular file"},
                {"a pipe without a reader, to write", folder + "/pipe", O_WRONLY, "", "Not a regular file"},
                {"/dev/zero", "/dev/zero", O_RDONLY, "", "Not a regular file"},
                {"/dev/zero through a link", folder + "/zero", O_RDONLY, "", "Not a regular file"},
                {"a folder", folder, O_RDONLY, "", "Is a directory"},
                {"a missing file", folder + "/missing", O_RDONLY, "", "No such file or directory"},
            };
            std::string report;
            for (const auto &c : cases) {
                std::string error;
                const int fd = OpenRegularFile(c.path, c.flags, error);
                if (fd >= 0) {
                    // An opened descriptor must be blocking and close-on-exec; either fault is
                    // reported.
                    if ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 || (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
                        report += std::string(c.name) + ": the descriptor does not block or is inherited\n";
                    close(fd);
                }
                if (error != c.error)
                    report += std::string(c.name) + ": opening said \"" + error + "\"\n";
                // The write-only pipe case checks opening only.
                if (c.flags != O_RDONLY)
                    continue;
                std::string bytes = "before", readError;
                const bool read = ReadWholeFile(c.path, bytes, readError);
                // A read must succeed exactly when no error is expected and give the same error
                // text as the open. On failure it must leave the caller's "before" untouched.
                if (read != c.error.empty() || readError != c.error || bytes != (read ? c.bytes : "before"))
                    report += std::string(c.name) + ": reading gave \"" + bytes + "\", \"" + readError + "\"\n";
            }
            return report;
        },
        "regular files");
}

// Writing opens whatever takes bytes without waiting: a pipe that nobody
// reads is refused and named as such, a device or a new file opens, and the
// descriptor then blocks like any other.
TEST(RegularFiles, AWriterNeverWaitsForAReader)
{
    kestrun::testing::ExpectQuickAndRight(
        [] {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString();
            mkfifo((folder + "/pipe").c_str(), 0600);
            // A socket's name opens no more than a pipe without a reader, but
            // it is no pipe.
            const int server = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string socketPath = folder + "/socket";
            // snprintf never writes past sun_path.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            const struct
            {
                const char *name;
                std::string path;
                std::string error; // empty when it opens
            } cases[] = {
                {"a new file", folder + "/new.txt", ""},
                {"/dev/null", "/dev/null", ""},
                {"a pipe without a reader", folder + "/pipe", "Nothing is at the other end of the pipe"},
                {"a socket", socketPath, "No such device or address"},
                {"a file in a missing folder", folder + "/no/new.txt", "No such file or directory"},
            };
            std::string report;
            for (const auto &c : cases) {
                std::string error;
                // With O_CREAT a missing file is made, and /dev/null, as a device, opens too.
                const int fd = OpenWithoutWaiting(c.path, O_WRONLY | O_CREAT | O_APPEND, error);
                if (fd >= 0) {
                    if ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 || (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
                        report += std::string(c.name) + ": the descriptor does not block or is inherited\n";
                    close(fd);
                }
                // The result must agree both ways: a descriptor exactly when no error is expected.
                if (error != c.error || (fd >= 0) != c.error.empty())
                    report += std::string(c.name) + ": opening said \"" + error + "\"\n";
            }
            close(server);
            return report;
        },
        "writers");
}
