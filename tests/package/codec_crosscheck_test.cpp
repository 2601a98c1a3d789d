#include <gtest/gtest.h>

#include "engine/package/compound_volume.h"
#include "package_test_util.h"

#include <cstdint>

namespace kestrun {
namespace {

using testing_util::HaveCommand;
using testing_util::ReadAll;
using testing_util::RunCommand;
using testing_util::TempDir;
using testing_util::WriteAll;

struct Sample
{
    const char *label;
    std::string bytes;
};

std::string Repeated(const std::string &unit, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

const std::vector<Sample> kSamples = {
    {"Empty", ""},
    {"OneByte", "a"},
    {"Check", "123456789"},
    {"Text", Repeated("LOG hello world\r\n", 500)},
    {"Noise", testing_util::RandomBytes(70000, 5)},
    {"AllBytes",
     [] {
         std::string s;
         for (int i = 0; i < 256 * 4; ++i)
             s.push_back(static_cast<char>(i & 0xFF));
         return s;
     }()},
};

// CRC-32 (reflected polynomial 0xEDB88320) one bit at a time: written apart
// from the library the package code calls, so the two can check each other.
std::uint32_t BitwiseCrc32(const std::string &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(CodecCrossCheck, Crc32KnownAnswers)
{
    const struct
    {
        const char *text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u}, // the check value of CRC-32
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(package_codec::Crc32(c.text), c.crc) << c.text;
        EXPECT_EQ(BitwiseCrc32(c.text), c.crc) << c.text;
    }
}

class CodecCrossCheck : public ::testing::TestWithParam<Sample>
{ };

TEST_P(CodecCrossCheck, Crc32MatchesABitwiseComputation)
{
    EXPECT_EQ(package_codec::Crc32(GetParam().bytes), BitwiseCrc32(GetParam().bytes));
}

TEST_P(CodecCrossCheck, Bzip2ToolReadsOurCompression)
{
    if (!HaveCommand("bzip2"))
        GTEST_SKIP() << "bzip2 missing";
    const std::string &bytes = GetParam().bytes;
    const auto packed = package_codec::CompressIfShorter(bytes);
    if (!packed) {
        // Only incompressible data may be refused.
        EXPECT_TRUE(GetParam().bytes.size() < 64 || std::string(GetParam().label) == "Noise");
        return;
    }
    EXPECT_LT(packed->size(), bytes.size());
    TempDir dir;
    WriteAll(dir.File("data.bz2"), *packed);
    int rc = -1;
    const std::string out = RunCommand("bzip2 -dc '" + dir.File("data.bz2") + "'", rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, bytes);
}

TEST_P(CodecCrossCheck, WeReadTheBzip2ToolsCompression)
{
    if (!HaveCommand("bzip2"))
        GTEST_SKIP() << "bzip2 missing";
    const std::string &bytes = GetParam().bytes;
    TempDir dir;
    WriteAll(dir.File("data"), bytes);
    int rc = -1;
    const std::string packed = RunCommand("bzip2 -9 -c '" + dir.File("data") + "'", rc);
    ASSERT_EQ(rc, 0);
    const auto plain = package_codec::Decompress(packed, static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, bytes);
    // A stated size that differs either way is refused.
    EXPECT_FALSE(package_codec::Decompress(packed, static_cast<std::uint32_t>(bytes.size() + 1)).has_value());
    if (!bytes.empty()) {
        EXPECT_FALSE(package_codec::Decompress(packed, static_cast<std::uint32_t>(bytes.size() - 1)).has_value());
    }
    EXPECT_FALSE(
        package_codec::Decompress(packed.substr(0, packed.size() / 2), static_cast<std::uint32_t>(bytes.size()))
            .has_value());
}

INSTANTIATE_TEST_SUITE_P(Samples, CodecCrossCheck, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<Sample> &info) { return std::string(info.param.label); });

TEST(CodecCrossCheck, StoredEntryMatchesTheTools)
{
    if (!HaveCommand("bzip2"))
        GTEST_SKIP() << "bzip2 missing";
    TempDir dir;
    const std::string text = Repeated("SENDEMAIL to somebody\r\n", 300);
    {
        TCompoundVolume volume(dir.File("pkg"), false);
        volume.AddFile("script", text);
    }
    // The single entry starts at offset 8; its payload follows the name.
    const std::string pkg = ReadAll(dir.File("pkg"));
    TCompoundVolume volume(dir.File("pkg"), true);
    const TCompoundFile &entry = volume.Entry(0);
    std::string stored = pkg.substr(8 + 18 + 6, entry.storedSize);
    package_codec::Scramble(stored);
    WriteAll(dir.File("stored.bz2"), stored);

    int rc = -1;
    EXPECT_EQ(RunCommand("bzip2 -dc '" + dir.File("stored.bz2") + "'", rc), text);
    EXPECT_EQ(entry.crc, BitwiseCrc32(stored));
}

TEST(CodecCrossCheck, ScrambleUsesAThreeByteMask)
{
    std::string zeros(9, '\0');
    package_codec::Scramble(zeros);
    EXPECT_EQ(zeros.substr(0, 3), zeros.substr(3, 3));
    EXPECT_EQ(zeros.substr(0, 3), zeros.substr(6, 3));
    EXPECT_NE(zeros.substr(0, 3), std::string(3, '\0'));
    package_codec::Scramble(zeros);
    EXPECT_EQ(zeros, std::string(9, '\0'));
}

} // namespace
} // namespace kestrun
