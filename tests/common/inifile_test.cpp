/*
 * These tests check TIniFile against settings files written as raw bytes through
 * WriteFileAtomically and read back through ReadWholeFile. Sections and keys are looked up
 * ignoring case, in files with CRLF, LF or CR line ends. Edits must leave every other line as
 * stored, and unreadable files must never be replaced. Buffered writes wait for UpdateFile, and
 * bad input or failed writes throw IniFileError.
 */
#include "common/files.h"
#include "common/inifile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrun;

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    std::string Path() const { return dir_.path().toStdString() + "/settings.ini"; }
    void Store(const std::string &bytes) const { ASSERT_TRUE(WriteFileAtomically(Path(), bytes)); }
    std::string Stored() const
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(Path(), bytes));
        return bytes;
    }

    QTemporaryDir dir_;
};

// Line ends are mixed on purpose: LF after the section header, a lone CR after the spaced "Name"
// line, CRLF elsewhere. The comment lines and "garbage line" must be skipped when reading but kept
// when writing.
const std::string kMixedEndings = "; top comment\r\n"
                                  "[Main]\n"
                                  "Name = Value One \r"
                                  "; inner comment\r\n"
                                  "Quoted=\"  padded  \"\r\n"
                                  "Number=0x1F\r\n"
                                  "\r\n"
                                  "[Other]\r\n"
                                  "Key=\xE4\xF6\xFC bytes\r\n"
                                  "garbage line\r\n";

} // namespace

TEST_F(IniFileTest, ReadsAnyLineEndingIgnoringCase)
{
    Store(kMixedEndings);
    TIniFile ini(Path());
    struct Case
    {
        const char *section;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {"main", "NAME", "Value One"}, {"MAIN", "quoted", "  padded  "}, {"other", "key", "\xE4\xF6\xFC bytes"},
        {"Main", "missing", "dflt"},   {"Nowhere", "Name", "dflt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.value) << c.section << "/" << c.key;
    // 0x1F is 16 + 15 = 31. "Value One" is not a number, so the default 7 comes back.
    EXPECT_EQ(ini.ReadInteger("Main", "Number", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Main", "Name", 7), 7);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "Other"}));
    // Keys are listed in file order with their stored case.
    EXPECT_EQ(ini.ReadSection("MAIN"), (std::vector<std::string>{"Name", "Quoted", "Number"}));
    EXPECT_EQ(ini.ReadSectionValues("Other"), (std::vector<std::string>{"Key=\xE4\xF6\xFC bytes"}));
    EXPECT_TRUE(ini.ValueExists("main", "number"));
    EXPECT_FALSE(ini.ValueExists("main", "inner comment"));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("Third"));
}

TEST_F(IniFileTest, WritesKeepEverythingElseByteForByte)
{
    Store(kMixedEndings);
    {
        TIniFile ini(Path());
        ini.WriteString("MAIN", "name", "changed");
        ini.WriteString("main", "Added", "new");
        ini.WriteInteger("Third", "Count", -5);
        ini.WriteBool("Other", "Flag", true);
    }
    // The key line is rewritten as "Name=changed" with its stored case and no spaces, and the LF
    // and CR lines here come out as CRLF. New keys go after a section's last line, before the
    // blank line. A new section goes at the end, and true is written as "1".
    EXPECT_EQ(Stored(),
              "; top comment\r\n"
              "[Main]\r\n"
              "Name=changed\r\n"
              "; inner comment\r\n"
              "Quoted=\"  padded  \"\r\n"
              "Number=0x1F\r\n"
              "Added=new\r\n"
              "\r\n"
              "[Other]\r\n"
              "Key=\xE4\xF6\xFC bytes\r\n"
              "garbage line\r\n"
              "Flag=1\r\n"
              "[Third]\r\n"
              "Count=-5\r\n");
    TIniFile again(Path());
    EXPECT_EQ(again.ReadInteger("third", "count", 0), -5);
    EXPECT_TRUE(again.ReadBool("other", "flag", false));
    EXPECT_FALSE(again.ReadBool("other", "nothing", false));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    Store("[A]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n[a]\r\nx=4\r\nw=5\r\n");
    TIniFile ini(Path());
    // "[A]" and "[a]" are one section. Its keys are merged, each listed once, and the first "x"
    // wins.
    EXPECT_EQ(ini.ReadString("a", "x", ""), "1"); // the first occurrence wins
    EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "y", "w"}));
    ini.DeleteKey("a", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    // DeleteKey removes every "x" line, in both copies of the section.
    EXPECT_EQ(Stored(), "[A]\r\ny=2\r\n[b]\r\nz=3\r\n[a]\r\nw=5\r\n");
    ini.EraseSection("a");
    // EraseSection removes both headers and all their lines.
    EXPECT_EQ(Stored(), "[b]\r\nz=3\r\n");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"b"});
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnWrite)
{
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("s", "k", "d"), "d");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteString("s", "k", "v");
    // The first write creates the file with CRLF line ends.
    EXPECT_EQ(Stored(), "[s]\r\nk=v\r\n");
}

TEST_F(IniFileTest, BufferedChangesWaitForUpdateFile)
{
    Store("[s]\r\nk=v\r\n");
    TIniFile ini(Path());
    ini.SetAutoUpdate(false);
    // With auto-update off the change stays in memory: Modified is true and the file is unchanged
    // until UpdateFile.
    ini.WriteString("s", "k", "w");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(Stored(), "[s]\r\nk=v\r\n");
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(Stored(), "[s]\r\nk=w\r\n");
}

TEST_F(IniFileTest, RejectsLineBreaksAndReportsWriteFailures)
{
    TIniFile ini(Path());
    // A value or section name containing a line break could make a new section. The write throws
    // and nothing is added.
    EXPECT_THROW(ini.WriteString("s", "k", "a\r\n[evil]"), IniFileError);
    EXPECT_THROW(ini.WriteString("s\n", "k", "v"), IniFileError);
    EXPECT_FALSE(ini.SectionExists("evil"));

    TIniFile nowhere(dir_.path().toStdString() + "/missing/folder/x.ini");
    // The missing folder makes the save fail, which throws instead of being lost.
    EXPECT_THROW(nowhere.WriteString("s", "k", "v"), IniFileError);
}

TEST_F(IniFileTest, KeepsUtf8MarkAndIntegers)
{
    Store("\xEF\xBB\xBF[s]\nhex=$ff\nneg= -12 \nbig=99999999999\nwrap=0xFFFFFFFF\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("s", "hex", 0), 255);
    EXPECT_EQ(ini.ReadInteger("s", "neg", 0), -12);
    EXPECT_EQ(ini.ReadInteger("s", "big", 3), 3);
    // "$ff" reads as hex 255. Spaces around "-12" are trimmed. 99999999999 is out of range, so the
    // default 3 comes back. 0xFFFFFFFF is 4294967295 and reads as -1.
    EXPECT_EQ(ini.ReadInteger("s", "wrap", 0), -1);
    ini.WriteString("s", "new", "1");
    // The file's own LF line ends stay.
    EXPECT_EQ(Stored(), "\xEF\xBB\xBF[s]\nhex=$ff\nneg= -12 \nbig=99999999999\nwrap=0xFFFFFFFF\nnew=1\n");
}

// A pipe or a folder in the INI file's place says why it cannot be read,
// reads as empty, and is never replaced by a write; a missing file is no
// error and is created.
TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const struct
    {
        const char *name;
        int (*make)(const char *path);
        std::string error;
        // After a failed write the pipe and folder are still there; the missing file has become a
        // regular file.
        mode_t kind; // what stays at the path
    } cases[] = {
        {"a pipe without a writer", [](const char *path) { return mkfifo(path, 0600); }, "Not a regular file", S_IFIFO},
        {"a folder", [](const char *path) { return mkdir(path, 0700); }, "Is a directory", S_IFDIR},
        {"a missing file", nullptr, "", S_IFREG},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/settings.ini";
        if (c.make) {
            ASSERT_EQ(c.make(path.c_str()), 0) << c.name;
        }
        TIniFile ini(path);
        // The reason the file could not be read is kept and reported without throwing, while reads
        // fall back to the defaults.
        EXPECT_EQ(ini.ReadError(), c.error) << c.name;
        EXPECT_EQ(ini.ReadString("s", "k", "default"), "default") << c.name;
        if (c.error.empty()) {
            EXPECT_NO_THROW(ini.WriteString("s", "k", "v")) << c.name;
        } else {
            EXPECT_THROW(ini.WriteString("s", "k", "v"), IniFileError) << c.name;
        }
        struct stat info
        { };
        ASSERT_EQ(stat(path.c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & S_IFMT, c.kind) << c.name;
    }
}
