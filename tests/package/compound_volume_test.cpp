/*
 * Tests TCompoundVolume on its own. Entries that are written and then closed must read back in
 * either open mode, with names matched ignoring case and the index kept sorted ignoring case.
 * Further tests fix the stored form of each entry: raw or bzip2, scrambled or plain. They also
 * cover the 12-byte empty container, the limits on name length, group matching in HasFile, removal
 * and flushing, and the refusal of writes on a read-only volume. Error reporting is checked for a
 * missing file and a full device, and a final test places the container behind other bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/package/compound_volume.h"
#include "package_test_util.h"

namespace kestrun {
namespace {

using testing_util::ReadAll;
using testing_util::TempDir;
using testing_util::WriteAll;

// One AddFile call. Calls are applied in order, so a later name that differs only in case replaces
// the earlier entry.
struct Add
{
    std::string name;
    std::string data;
};

// expectedCount is the number of entries left after replacements, not the number of adds.
struct RoundTripCase
{
    const char *label;
    std::vector<Add> adds;
    // lookup name -> expected bytes
    std::map<std::string, std::string> expected;
    int expectedCount;
};

// Entry i holds i copies of one letter, so Entry0 is empty and sizes run up to 299 bytes.
std::vector<Add> ManyEntries()
{
    std::vector<Add> adds;
    for (int i = 0; i < 300; ++i)
        adds.push_back({"Entry" + std::to_string(i), std::string(static_cast<std::size_t>(i), char('a' + i % 26))});
    return adds;
}

// Looks up each entry under an upper-case name, "ENTRY" plus its number, to test case-blind
// lookup.
std::map<std::string, std::string> ManyExpected()
{
    std::map<std::string, std::string> expected;
    for (const Add &add : ManyEntries())
        expected["ENTRY" + add.name.substr(5)] = add.data;
    return expected;
}

// Random bytes that bzip2 cannot shrink. Seed 7 makes them the same on every run.
const std::string kRandom = testing_util::RandomBytes(5000, 7);
// Highly repetitive text that bzip2 shrinks, used to force the compressed form.
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 400; ++i)
        s += "LOG line number " + std::to_string(i) + "\r\n";
    return s;
}();

class CompoundVolumeRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{ };

TEST_P(CompoundVolumeRoundTrip, WrittenEntriesReadBack)
{
    const RoundTripCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    {
        TCompoundVolume volume(path, false);
        ASSERT_TRUE(volume.IsValid()) << volume.ErrorText();
        for (const Add &add : c.adds)
            volume.AddFile(add.name, add.data);
        volume.WriteIndex();
    }
    // Read-only and writable opens must both read back the same data.
    for (bool readOnly : {true, false}) {
        TCompoundVolume volume(path, readOnly);
        ASSERT_TRUE(volume.IsValid()) << volume.ErrorText();
        EXPECT_EQ(volume.Count(), c.expectedCount);
        for (const auto &[name, data] : c.expected) {
            EXPECT_TRUE(volume.HasFile(name, 0)) << name;
            const auto got = volume.GetFile(name);
            ASSERT_TRUE(got.has_value()) << name;
            EXPECT_EQ(*got, data) << name;
        }
        // Adjacent names must compare strictly less after lower-casing, so the index is sorted and
        // holds no case-blind duplicates.
        for (int i = 1; i < volume.Count(); ++i) {
            std::string a = volume.Entry(i - 1).name, b = volume.Entry(i).name;
            std::transform(a.begin(), a.end(), a.begin(), ::tolower);
            std::transform(b.begin(), b.end(), b.begin(), ::tolower);
            EXPECT_LT(a, b) << "index not sorted ignoring case";
        }
    }
}

// NamesDifferingOnlyInCase keeps one entry holding the later data. ReplacedEntry shows that a
// replacement may be shorter than the old data. BinaryNameBytes looks names up with only the ASCII
// letters upper-cased, leaving the 0xE9 bytes unchanged, and stores NUL, CR and LF data bytes
// intact.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompoundVolumeRoundTrip,
    ::testing::Values(
        RoundTripCase{"EmptyEntry", {{"empty", ""}}, {{"empty", ""}}, 1},
        RoundTripCase{"Incompressible", {{"noise", kRandom}}, {{"noise", kRandom}}, 1},
        RoundTripCase{"Compressible", {{"script", kText}}, {{"Script", kText}}, 1},
        RoundTripCase{
            "NamesDifferingOnlyInCase", {{"script", "first"}, {"SCRIPT", "second"}}, {{"Script", "second"}}, 1},
        RoundTripCase{"ReplacedEntry", {{"a", kText}, {"b", "bee"}, {"a", "short"}}, {{"a", "short"}, {"B", "bee"}}, 2},
        RoundTripCase{"ManyEntries", ManyEntries(), ManyExpected(), 300},
        RoundTripCase{"BinaryNameBytes",
                      {{"\xE9t\xE9.bin", kRandom}, {"z", std::string("\0\r\n\0", 4)}},
                      {{"\xE9T\xE9.BIN", kRandom}, {"Z", std::string("\0\r\n\0", 4)}},
                      2}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.label); });

TEST(CompoundVolume, StoredFormOfEntries)
{
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    {
        TCompoundVolume volume(path, false);
        volume.AddFile("empty", "");
        volume.AddFile("noise", kRandom);
        volume.AddFile("text", kText);
    }
    TCompoundVolume volume(path, true);
    ASSERT_TRUE(volume.IsValid()) << volume.ErrorText();
    const TCompoundFile &empty = volume.Entry(volume.IndexOfFile("empty"));
    // An empty entry is stored raw and scrambled, with sizes and CRC of zero.
    EXPECT_EQ(empty.flags, kEntryRaw | kEntryScrambled);
    EXPECT_EQ(empty.storedSize, 0u);
    EXPECT_EQ(empty.uncompressedSize, 0u);
    EXPECT_EQ(empty.crc, 0u);
    const TCompoundFile &noise = volume.Entry(volume.IndexOfFile("noise"));
    // Data that does not shrink is kept raw, so its stored and uncompressed sizes match.
    EXPECT_EQ(noise.flags, kEntryRaw | kEntryScrambled);
    EXPECT_EQ(noise.storedSize, noise.uncompressedSize);
    const TCompoundFile &text = volume.Entry(volume.IndexOfFile("text"));
    // Text that shrinks is stored as bzip2, smaller than its original length.
    EXPECT_EQ(text.flags, kEntryBzip2 | kEntryScrambled);
    EXPECT_LT(text.storedSize, text.uncompressedSize);
    EXPECT_EQ(text.uncompressedSize, kText.size());

    // The scrambled payload does not show the plain text.
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.substr(0, 4), "COMP");
    // Scrambling hides the plain text, while the header magic stays readable.
    EXPECT_EQ(bytes.find("LOG line"), std::string::npos);
}

TEST(CompoundVolume, WithoutCompressionOrScramblingStoresPlainBytes)
{
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    {
        TCompoundVolume volume(path, false);
        // With both features off, the entry is stored raw and can be read directly in the file.
        volume.SetCompression(false);
        volume.SetScrambling(false);
        volume.AddFile("text", kText);
    }
    EXPECT_NE(ReadAll(path).find("LOG line number 399"), std::string::npos);
    TCompoundVolume volume(path, true);
    EXPECT_EQ(volume.Entry(0).flags, kEntryRaw);
    EXPECT_EQ(volume.GetFile("TEXT").value(), kText);
}

TEST(CompoundVolume, NewVolumeWithoutEntries)
{
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    {
        TCompoundVolume volume(path, false);
        // A newly created volume has unwritten changes until it is closed.
        EXPECT_TRUE(volume.Dirty());
    }
    // An empty container is the magic, an index offset of 8 pointing just past the header, and an
    // entry count of zero: 12 bytes in all.
    EXPECT_EQ(ReadAll(path), std::string("COMP\x08\0\0\0\0\0\0\0", 12));
    TCompoundVolume volume(path, true);
    ASSERT_TRUE(volume.IsValid());
    EXPECT_EQ(volume.Count(), 0);
    EXPECT_FALSE(volume.HasFile("script", 0));
    EXPECT_FALSE(volume.GetFile("script").has_value());
    // An empty name finds nothing rather than failing.
    EXPECT_FALSE(volume.GetFile("").has_value());
}

TEST(CompoundVolume, AddFileRefusesBadNames)
{
    TempDir dir;
    TCompoundVolume volume(dir.File("pkg.tmp"), false);
    // Checks the exact message given for an empty name.
    try {
        volume.AddFile("", "x");
        FAIL() << "no exception";
    } catch (const EPackageError &e) {
        EXPECT_STREQ(e.what(), "Empty filenames not allowed");
    }
    // Names may have at most 63 bytes, so a 64-byte name is refused.
    EXPECT_THROW(volume.AddFile(std::string(64, 'n'), "x"), EPackageError);
    EXPECT_NO_THROW(volume.AddFile(std::string(63, 'n'), "x"));
    EXPECT_EQ(volume.Count(), 1);
}

TEST(CompoundVolume, HasFileTestsGroupUnlessAny)
{
    TempDir dir;
    TCompoundVolume volume(dir.File("pkg.tmp"), false);
    volume.AddFile("script", "x", 7); // the group argument is not stored
    EXPECT_TRUE(volume.HasFile("SCRIPT", 0));
    // Because groups are not stored, the entry is found with group 0 or kAnyGroup, but not with 7.
    EXPECT_FALSE(volume.HasFile("script", 7));
    EXPECT_TRUE(volume.HasFile("script", kAnyGroup));
}

TEST(CompoundVolume, RemoveClearAndFlush)
{
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    TCompoundVolume volume(path, false);
    volume.AddFile("a", "1");
    volume.AddFile("b", "2");
    // Removal ignores case, so "A" removes "a".
    volume.RemoveFile("A");
    EXPECT_EQ(volume.Count(), 1);
    volume.FlushVolume();
    EXPECT_EQ(volume.Count(), 1);
    EXPECT_EQ(volume.GetFile("b").value(), "2");
    // Clearing drops every entry, and the next flush writes a 12-byte empty container.
    volume.ClearVolume();
    EXPECT_EQ(volume.Count(), 0);
    volume.FlushVolume();
    EXPECT_EQ(ReadAll(path).size(), 12u);
}

TEST(CompoundVolume, ReadOnlyVolumeRefusesWriting)
{
    TempDir dir;
    const std::string path = dir.File("pkg.tmp");
    {
        TCompoundVolume volume(path, false);
    }
    TCompoundVolume volume(path, true);
    // Both adding and clearing throw EPackageError on a read-only volume.
    EXPECT_THROW(volume.AddFile("a", "1"), EPackageError);
    EXPECT_THROW(volume.ClearVolume(), EPackageError);
}

TEST(CompoundVolume, MissingFileReadOnlyIsAnError)
{
    TempDir dir;
    // Opening a missing file read-only fails, names the file in the error text and does not create
    // it.
    TCompoundVolume volume(dir.File("missing.tmp"), true);
    EXPECT_FALSE(volume.IsValid());
    EXPECT_NE(volume.ErrorText().find("missing.tmp"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.tmp")));
}

TEST(CompoundVolume, WriteFailureIsReported)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // /dev/full accepts opening but fails every write, so creating the header fails and later adds
    // throw.
    TCompoundVolume volume("/dev/full", false);
    // Creating the header already fails on a full device.
    EXPECT_FALSE(volume.IsValid());
    EXPECT_THROW(volume.AddFile("a", "1"), EPackageError);
}

TEST(CompoundVolume, ContainerBehindOtherBytes)
{
    TempDir dir;
    const std::string path = dir.File("prog");
    const std::string prefix = testing_util::RandomBytes(1234, 3);
    WriteAll(path, prefix);
    {
        // The third argument is the offset where the container starts. The 1234 prefix bytes must
        // stay untouched.
        TCompoundVolume volume(path, false, prefix.size());
        ASSERT_TRUE(volume.IsValid()) << volume.ErrorText();
        volume.AddFile("script", kText);
    }
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
    EXPECT_EQ(bytes.substr(prefix.size(), 4), "COMP");
    // Reading needs the same start offset to find the header.
    TCompoundVolume volume(path, true, prefix.size());
    ASSERT_TRUE(volume.IsValid()) << volume.ErrorText();
    EXPECT_EQ(volume.GetFile("script").value(), kText);
}

} // namespace
} // namespace kestrun
