// Damaged packages, made by random mutation of sound ones from fixed seeds:
// reading one either fails with an error text or gives what was written —
// never a crash, a hang or an allocation sized by a damaged field.

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "engine/package/compiled_program.h"
#include "engine/package/compound_volume.h"
#include "package_test_util.h"

namespace kestrun {
namespace {

using testing_util::ReadAll;
using testing_util::TempDir;
using testing_util::WriteAll;

// The host program whose bytes are placed in front of each package.
const char *const kHost = "/bin/true";

// An options line plus 40 LOG lines. Checks compare reads against this exact text, and against its
// lines without CRLF.
std::string Script()
{
    std::string s = "-apptype=hidden\r\n";
    for (int i = 0; i < 40; ++i)
        s += "LOG line " + std::to_string(i) + "\r\n";
    return s;
}

struct Sound
{
    std::string package;
    bool compression;
    bool scrambling;
};

std::string MakePackage(const TempDir &dir, bool compression, bool scrambling)
{
    const std::string path = dir.File("sound.pkg");
    ::unlink(path.c_str());
    {
        // The path was removed just before, so each call creates a fresh volume instead of opening
        // an earlier package.
        TCompoundVolume volume(path, false);
        volume.SetCompression(compression);
        volume.SetScrambling(scrambling);
        volume.AddFile("script", Script());
        volume.AddFile("icon.ico", testing_util::RandomBytes(700, 3));
        volume.AddFile("other", "x");
        volume.WriteIndex();
    }
    return ReadAll(path);
}

// Works like Put32 but stops at the string's end, so a field written near the end changes only the
// bytes that exist.
void PutClipped32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4 && at + static_cast<std::size_t>(i) < bytes.size(); ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One to three damages: bit flips, overwritten 32-bit fields with values
// near the edges, cut ends, inserted or removed runs.
void Mutate(std::string &bytes, std::size_t from, std::mt19937 &gen)
{
    // Values at the limits of sizes, counts, flags and name lengths, which the reader must
    // range-check.
    static const std::uint32_t edges[] = {0,          1,          2,          7,          8,       0x7F, 0xFF,
                                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 0x10000, 64,   63};
    // Applies one to three damages, each at a random position at or after from. The loop stops
    // once a cut leaves nothing past from.
    const int count = 1 + static_cast<int>(gen() % 3);
    for (int k = 0; k < count && bytes.size() > from; ++k) {
        const std::size_t span = bytes.size() - from;
        const std::size_t at = from + gen() % span;
        switch (gen() % 6) {
        case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (gen() % 8))); break;
        case 1: bytes[at] = static_cast<char>(gen()); break;
        case 2: PutClipped32(bytes, at, edges[gen() % (sizeof edges / sizeof *edges)]); break;
        // Cuts the string at the position, so the package ends there.
        case 3: bytes.resize(at); break;
        case 4: bytes.insert(at, std::string(1 + gen() % 64, static_cast<char>(gen()))); break;
        default: bytes.erase(at, 1 + gen() % 64); break;
        }
    }
}

class MutatedPackage : public ::testing::TestWithParam<int>
{ };

TEST_P(MutatedPackage, FailsCleanlyOrReadsWhatWasWritten)
{
    TempDir dir;
    // The parameter's two low bits choose compression and scrambling, giving four variants.
    const bool compression = GetParam() & 1;
    const bool scrambling = GetParam() & 2;
    const std::string sound = MakePackage(dir, compression, scrambling);
    const std::string host = ReadAll(kHost);
    const std::vector<std::string> expectedLines = [] {
        auto lines = std::vector<std::string>();
        for (int i = 0; i < 40; ++i)
            lines.push_back("LOG line " + std::to_string(i));
        return lines;
    }();

    // Each variant has its own fixed seed, so a failing case number repeats exactly on the next
    // run.
    std::mt19937 gen(1000u + static_cast<unsigned>(GetParam()));
    const std::string pkgPath = dir.File("damaged.pkg");
    const std::string program = dir.File("prog");
    int readCleanly = 0;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        std::string pkg = sound;
        Mutate(pkg, 0, gen);

        // The container on its own.
        WriteAll(pkgPath, pkg);
        {
            TCompoundVolume volume(pkgPath, true);
            if (!volume.IsValid()) {
                EXPECT_NE(volume.ErrorText().find("damaged package"), std::string::npos) << volume.ErrorText();
                EXPECT_EQ(volume.Count(), 0);
            } else {
                for (int e = 0; e < volume.Count(); ++e) {
                    try {
                        // Each entry must either decode to its stated length, and for "script" to
                        // the exact text, or throw an error naming damage.
                        const auto data = volume.GetFile(volume.Entry(e).name);
                        ASSERT_TRUE(data.has_value());
                        EXPECT_EQ(data->size(), volume.Entry(e).uncompressedSize);
                        if (volume.Entry(e).name == "script") {
                            EXPECT_EQ(*data, Script());
                        }
                    } catch (const EPackageError &error) {
                        EXPECT_NE(std::string(error.what()).find("damaged package"), std::string::npos) << error.what();
                    }
                }
            }
        }
        // A read-only open must leave the file's bytes as they were.
        EXPECT_EQ(ReadAll(pkgPath), pkg) << "reading changed the package";

        // Behind a program; a few cases also damage the program part.
        std::string whole = host + pkg;
        // Every tenth case also damages the whole file, so the host part, including its ELF
        // headers, may be hit.
        if (i % 10 == 0)
            Mutate(whole, 0, gen);
        WriteAll(program, whole);
        std::string error;
        const auto read = ReadAppendedPackage(program, error);
        // A successful read carries no error. If it holds a compiled script, its content must be
        // exactly what was written.
        if (read) {
            EXPECT_TRUE(error.empty());
            if (read->compiled) {
                EXPECT_EQ(read->options, "-apptype=hidden");
                EXPECT_EQ(read->scriptLines, expectedLines);
            }
            ++readCleanly;
        } else if (!error.empty()) {
            // An empty result with no error means no package was found, which damage to the magic
            // can cause. Only a result with an error set must name the invalid script.
            EXPECT_NE(error.find("not a valid compiled script"), std::string::npos) << error;
            ++refused;
        }
        EXPECT_EQ(ReadAll(program), whole) << "reading changed the program";
    }
    // Most damage is noticed; some lands where it changes nothing.
    EXPECT_GT(refused, 100);
    (void)readCleanly;
}

// Test names read Raw or Bzip2, followed by Plain or Scrambled.
INSTANTIATE_TEST_SUITE_P(Variants, MutatedPackage, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param & 1 ? "Bzip2" : "Raw") +
                                 (info.param & 2 ? "Scrambled" : "Plain");
                         });

// Random bytes and cut-off sound packages behind a program and on their own.
TEST(PackageRobustness, RandomTailsAndEveryTruncation)
{
    TempDir dir;
    const std::string sound = MakePackage(dir, true, true);
    const std::string host = ReadAll(kHost);
    const std::string program = dir.File("prog");
    const std::string pkgPath = dir.File("cut.pkg");
    // An empty file is an empty package; any other cut is damage.
    for (std::size_t cut = 1; cut < sound.size(); cut += 1 + cut / 16) {
        // Cuts advance by 1 + cut/16, so short prefixes are tried at every byte and longer ones
        // more sparsely: from 32 the next cut is 35.
        SCOPED_TRACE(::testing::Message() << "cut at " << cut);
        WriteAll(pkgPath, sound.substr(0, cut));
        TCompoundVolume volume(pkgPath, true);
        // Every non-empty proper prefix must be refused, both on its own and behind a program.
        EXPECT_FALSE(volume.IsValid());
        WriteAll(program, host + sound.substr(0, cut));
        std::string error;
        EXPECT_FALSE(ReadAppendedPackage(program, error).has_value());
    }
    for (unsigned seed = 0; seed < 50; ++seed) {
        // The tail is seed*37 bytes long, from 0 to 1813. Even seeds start with COMP so that the
        // tail gets past the magic check.
        std::string tail = testing_util::RandomBytes(seed * 37, seed);
        if (seed % 2 == 0 && tail.size() >= 4)
            tail.replace(0, 4, "COMP");
        WriteAll(program, host + tail);
        std::string error;
        const auto read = ReadAppendedPackage(program, error);
        // Random tails may be refused or read, but a read never holds a compiled script.
        if (read) {
            EXPECT_FALSE(read->compiled);
        }
    }
}

} // namespace
} // namespace kestrun
