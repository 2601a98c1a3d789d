#include "common/file_crypt.h"
#include "common/rc4.h"

#include "file_size_limit.h"
#include "quick_check.h"
#include "test_paths.h"
#include "textbook_rc4.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kestrun;
using kestrun::testing::TextbookFileCipher;
using kestrun::testing::TFileSizeLimit;

namespace {

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Sha256(const std::string &path)
{
    const std::string bytes = ReadBytes(path);
    return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Bytes that differ from block to block, so a keystream in the wrong place shows.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class FileCryptTest : public ::testing::Test
{
protected:
    std::string Path(const std::string &name) const { return dir.path().toStdString() + "/" + name; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            names.push_back(name.toStdString());
        return names;
    }
    QTemporaryDir dir;
};

struct TVariantCase
{
    const char *name;
    TRC4CryptFile routine;
};
const TVariantCase kVariants[] = {{"editor", RC4CryptFileEditor}, {"runner", RC4CryptFileRunner}};

} // namespace

TEST_F(FileCryptTest, RoundTripsInDesignedBlocks)
{
    for (const TVariantCase &variant : kVariants) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{16000}, size_t{16001}, size_t{1000000}}) {
            const std::string plain = Pattern(size);
            WriteBytes(Path("plain"), plain);
            ASSERT_TRUE(variant.routine(Path("plain"), Path("cipher"), "Key42", {})) << variant.name << size;
            EXPECT_EQ(ReadBytes(Path("cipher")), TextbookFileCipher(plain, "Key42")) << variant.name << size;
            ASSERT_TRUE(variant.routine(Path("cipher"), Path("back"), "Key42", {}));
            EXPECT_EQ(ReadBytes(Path("back")), plain) << variant.name << size;
        }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"back", "cipher", "plain"})); // no temporary file left
}

TEST_F(FileCryptTest, EqualBlocksGiveEqualCipherBlocks)
{
    const std::string block = Pattern(16000);
    WriteBytes(Path("two"), block + block);
    ASSERT_TRUE(RC4CryptFile(Path("two"), Path("two.rc4"), "fresh"));
    const std::string cipher = ReadBytes(Path("two.rc4"));
    ASSERT_EQ(cipher.size(), 32000u);
    EXPECT_EQ(cipher.substr(0, 16000), cipher.substr(16000));
    EXPECT_NE(cipher.substr(0, 16000), block);
}

// Which key each program's routine really uses; empty: refused.
TEST_F(FileCryptTest, KeyVariants)
{
    const std::string longKey = std::string(256, 'a') + "  " + std::string(44, 'b') + "  ";
    struct Case
    {
        std::string key, editor, runner;
    } cases[] = {
        {"Secret9", "Secret9", "Secret9"},
        {" a b ", "a b", "0a0b0"},
        {"p@ss-w", "p@ss-w", "p0ss0w"},
        {longKey, std::string(44, 'b'), ""},
        {std::string(256, 'z'), std::string(256, 'z'), std::string(256, 'z')},
        {"   ", "", "000"},
        {"", "", ""},
    };
    const std::string plain = Pattern(20000);
    WriteBytes(Path("plain"), plain);
    for (const Case &c : cases) {
        const std::string expected[] = {c.editor, c.runner};
        for (size_t v = 0; v < 2; ++v) {
            unlink(Path("out").c_str());
            if (expected[v].empty()) {
                EXPECT_THROW(kVariants[v].routine(Path("plain"), Path("out"), c.key, {}), ERC4Error) << c.key.size();
                EXPECT_EQ(access(Path("out").c_str(), F_OK), -1) << "nothing written";
                continue;
            }
            ASSERT_TRUE(kVariants[v].routine(Path("plain"), Path("out"), c.key, {}));
            EXPECT_EQ(ReadBytes(Path("out")), TextbookFileCipher(plain, expected[v]))
                << kVariants[v].name << " key of " << c.key.size();
        }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"plain"}));
}

TEST_F(FileCryptTest, DecryptsAFileEncipheredByTheDesignedRules)
{
    const std::string data = kestrun::test_paths::Data("/crypt/");
    for (const TVariantCase &variant : kVariants) {
        ASSERT_TRUE(variant.routine(data + "note.txt.rc4", Path("note.txt"), "Fixture7", {}));
        EXPECT_EQ(ReadBytes(Path("note.txt")), ReadBytes(data + "note.txt")) << variant.name;
    }
}

TEST_F(FileCryptTest, RefusalsLeaveSourceAndTargetIntact)
{
    WriteBytes(Path("source"), Pattern(40000));
    WriteBytes(Path("target"), "existing target");
    ASSERT_EQ(symlink(Path("source").c_str(), Path("link").c_str()), 0);
    const std::string sourceHash = Sha256(Path("source"));
    const std::string targetHash = Sha256(Path("target"));
    struct Case
    {
        const char *name;
        std::string source, target, key;
    } cases[] = {
        {"itself", Path("source"), Path("source"), "k"},
        {"another path", Path("source"),
         dir.path().toStdString() + "/./../" + QDir(dir.path()).dirName().toStdString() + "/source", "k"},
        {"a link to it", Path("source"), Path("link"), "k"},
        {"through the link", Path("link"), Path("source"), "k"},
        {"invalid key", Path("source"), Path("target"), std::string(300, 'k')},
        {"missing folder", Path("source"), Path("none/target"), "k"},
    };
    for (const Case &c : cases) {
        EXPECT_THROW(RC4CryptFileRunner(c.source, c.target, c.key), ERC4Error) << c.name;
        EXPECT_EQ(Sha256(Path("source")), sourceHash) << c.name;
        EXPECT_EQ(Sha256(Path("target")), targetHash) << c.name;
    }
    EXPECT_FALSE(RC4CryptFile(Path("missing"), Path("missing.rc4"), "k"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"link", "source", "target"}));
}

TEST_F(FileCryptTest, ReadOnlyFolderLeavesNoPartialFile)
{
    if (geteuid() == 0)
        GTEST_SKIP()
            << "root writes into a read-only folder; FailedWriteLeavesTheExistingTargetWhole fails a write as root";
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    WriteBytes(Path("source"), Pattern(100));
    WriteBytes(Path("ro/target"), "kept");
    ASSERT_EQ(chmod(Path("ro").c_str(), 0555), 0);
    EXPECT_THROW(RC4CryptFile(Path("source"), Path("ro/target"), "k"), ERC4Error);
    chmod(Path("ro").c_str(), 0755);
    EXPECT_EQ(ReadBytes(Path("ro/target")), "kept");
    EXPECT_EQ(QDir(QString::fromStdString(Path("ro"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FileCrypt, TargetNames)
{
    struct Case
    {
        const char *source, *target, *found, *expected;
    } cases[] = {
        {"/w/a.txt", "/w/a.txt.rc4", "a.txt", "/w/a.txt.rc4"},
        {"/w/*.txt", "/w/*.txt.rc4", "a.txt", "/w/a.rc4"},
        {"/w/a.txt.rc4", "/w/a.txt", "a.txt.rc4", "/w/a.txt"},
        {"/w/*.rc4", "/w/*", "a.rc4", "/w/a"},
        {"/w/?.rc4", "/w/?", "b.rc4", "/w/b"},
        {"/w/*", "/w/*.rc4", "plain", "/w/plain.rc4"},
        {"a.txt", "a.txt.rc4", "a.txt", "a.txt.rc4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CryptTargetName(c.source, c.target, c.found), c.expected) << c.source << " " << c.found;
}

// "*.*" also finds the files it makes, so it must list before it writes.
TEST_F(FileCryptTest, MaskListsBeforeWriting)
{
    WriteBytes(Path("a.txt"), "alpha");
    WriteBytes(Path("b.dat"), "beta");
    const TCryptFilesResult result = EncryptFiles(Path("*.*"), Path("*.*.rc4"), "k");
    EXPECT_EQ(result.Found, 2);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.rc4", "a.txt", "b.dat", "b.rc4"}));
    EXPECT_EQ(ReadBytes(Path("a.rc4")), TextbookFileCipher("alpha", "k"));
}

TEST_F(FileCryptTest, FailuresGoToTheCallerAndTheExceptionLog)
{
    WriteBytes(Path("plain"), "no extension");
    WriteBytes(Path("x.rc4"), TextbookFileCipher("x", "k"));
    std::vector<std::string> failed;
    const TCryptFilesResult result = DecryptFiles(
        Path("*"), Path("*"), "k", [&](const std::string &name, const std::string &) { failed.push_back(name); });
    // "plain" would be its own target; "x.rc4" becomes "x".
    EXPECT_EQ(result.Found, 2);
    EXPECT_EQ(result.Failed, 1);
    EXPECT_EQ(failed, (std::vector<std::string>{"plain"}));
    EXPECT_EQ(ReadBytes(Path("plain")), "no extension");
    EXPECT_EQ(ReadBytes(Path("x")), "x");
    const std::string log = ReadBytes(ExceptionLogName(Path("*")));
    EXPECT_NE(log.find(" File: \"plain\" Exception Message: "), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(ExceptionLogName("/w/a.txt"),
              "/w/" + QCoreApplication::applicationFilePath().section('/', -1).toStdString() + ".Exceptions.log");
}

TEST_F(FileCryptTest, FailedWriteLeavesTheExistingTargetWhole)
{
    WriteBytes(Path("big"), Pattern(40000));
    WriteBytes(Path("big.rc4"), "the old cipher");
    {
        TFileSizeLimit limit(20000);
        EXPECT_THROW(RC4CryptFile(Path("big"), Path("big.rc4"), "k"), ERC4Error);
    }
    EXPECT_EQ(ReadBytes(Path("big.rc4")), "the old cipher");
    EXPECT_EQ(Names(), (std::vector<std::string>{"big", "big.rc4"}));
}

// A pipe nobody writes to would hold open() for ever and /dev/zero would be
// enciphered until the disk is full: both are refused at once, nothing is
// written, and a mask goes on with its next file.
TEST(FileCryptSources, WhatIsNoRegularFileIsRefusedAtOnce)
{
    kestrun::testing::ExpectQuickAndRight(
        [] {
            QTemporaryDir dir;
            const std::string folder = dir.path().toStdString();
            mkfifo((folder + "/pipe").c_str(), 0600);
            symlink("/dev/zero", (folder + "/zero").c_str());
            WriteBytes(folder + "/plain", "plain");
            std::string report;
            for (const char *name : {"pipe", "zero"}) {
                const std::string source = folder + "/" + name;
                try {
                    RC4CryptFile(source, source + ".rc4", "k");
                    report += std::string(name) + ": enciphered\n";
                } catch (const ERC4Error &e) {
                    if (e.what() != "\"" + source + "\": Not a regular file")
                        report += std::string(name) + ": " + e.what() + "\n";
                }
            }
            std::vector<std::string> failed;
            const TCryptFilesResult result =
                EncryptFiles(folder + "/*", folder + "/*.rc4", "k",
                             [&](const std::string &name, const std::string &) { failed.push_back(name); });
            if (result.Found != 3 || failed != std::vector<std::string>{"pipe", "zero"})
                report += "the mask failed " + std::to_string(result.Failed) + " of " + std::to_string(result.Found);
            const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
            if (names.filter(".rc4") != QStringList{"plain.rc4"})
                report += "written: " + names.join(' ').toStdString() + "\n";
            return report;
        },
        "ciphers of a pipe and a device");
}

// The exception log is kept as well as it can be: a pipe in its place that
// nobody reads, or a full one, loses the line and never holds the caller.
TEST(FileCryptExceptionLog, APipeInItsPlaceIsNeverWaitedOn)
{
    for (const bool full : {false, true}) {
        kestrun::testing::ExpectQuickAndRight(
            [full] {
                QTemporaryDir dir;
                const std::string log = dir.path().toStdString() + "/log";
                mkfifo(log.c_str(), 0600);
                if (full) {
                    open(log.c_str(), O_RDONLY | O_NONBLOCK); // held open, never read
                    const int writer = open(log.c_str(), O_WRONLY | O_NONBLOCK);
                    const std::string block(4096, 'x');
                    while (write(writer, block.data(), block.size()) > 0) { }
                }
                AppendExceptionLog("a.txt", "lost", log);
                return std::string();
            },
            full ? "a full pipe" : "a pipe nobody reads");
    }
}

// The stop is asked between blocks: the target being written is dropped, an
// existing one keeps its bytes, and a mask begins no further file.
TEST_F(FileCryptTest, AStopBetweenBlocksLeavesTheTargetAsItWas)
{
    const std::string big = Pattern(1 << 20);
    WriteBytes(Path("big"), big);
    for (const bool targetExists : {false, true}) {
        unlink(Path("big.rc4").c_str());
        if (targetExists)
            WriteBytes(Path("big.rc4"), "the old cipher");
        int asked = 0;
        try {
            RC4CryptFile(Path("big"), Path("big.rc4"), "k", [&] { return ++asked >= 3; });
            ADD_FAILURE() << "not stopped";
        } catch (const ERC4Stopped &e) {
            EXPECT_EQ(std::string(e.what()), "Stopped: \"" + Path("big.rc4") + "\" is left as it was");
        }
        EXPECT_EQ(Names(),
                  targetExists ? (std::vector<std::string>{"big", "big.rc4"}) : (std::vector<std::string>{"big"}));
        EXPECT_EQ(ReadBytes(Path("big.rc4")), targetExists ? "the old cipher" : "");
    }

    unlink(Path("big.rc4").c_str());
    for (const char *name : {"a.d", "c.d"})
        WriteBytes(Path(name), big);
    std::vector<std::string> failed;
    // The stop comes once the first file is done: the second is not begun.
    const TCryptFilesResult result = EncryptFiles(
        Path("?.d"), Path("?.d.rc4"), "k",
        [&](const std::string &name, const std::string &) { failed.push_back(name); },
        [&] { return access(Path("a.rc4").c_str(), F_OK) == 0; });
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(failed, (std::vector<std::string>{"c.d"}));
    EXPECT_TRUE(ReadBytes(Path("a.rc4")) == TextbookFileCipher(big, "k")); // not shown: a megabyte
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "c.rc4"), 0) << ::testing::PrintToString(names);
}
