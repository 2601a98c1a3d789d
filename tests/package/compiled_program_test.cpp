/*
 * Tests that a script package built by TCompoundVolume can be appended behind an ELF program and
 * read back through ReadAppendedPackage, WriteCompiledProgram and TCVTrailerComponent. Each test
 * builds a sound package in a temporary folder. Damage tests then spoil known fields at computed
 * byte offsets, and every read must fail with a set error text while leaving the file's bytes as
 * they were. Round-trip tests check how the options line is split off, how line endings are
 * handled, case-blind icon lookup and the replacement of an older appended package. Failure tests
 * check that a failed compile leaves the folder unchanged. Further tests cover the trailer
 * component and the external make-compiled tool.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>

#include "engine/package/compiled_program.h"
#include "engine/package/compound_volume.h"
#include "engine/package/elf_program.h"
#include "engine/package/trailer_component.h"
#include "package_test_util.h"
#include "test_paths.h"

namespace kestrun {
namespace {

using testing_util::ReadAll;
using testing_util::RunCommand;
using testing_util::TempDir;
using testing_util::WriteAll;

// A small ELF program that exits with status 0. Tests only read it, copy it into the temporary
// folder and append to the copy.
const char *const kHostProgram = "/bin/true";

// The first line starts with '-', so it is taken as the options line. The 50 LOG lines let tests
// check both the line count and the first and last lines.
std::string ScriptText()
{
    std::string s = "-apptype=hidden;skin=corona\r\n";
    for (int i = 0; i < 50; ++i)
        s += "LOG compiled line " + std::to_string(i) + "\r\n";
    return s;
}

// The fixed seed 11 gives the same icon bytes on every run, so damage at an offset inside the icon
// is reproducible.
const std::string kIcon = testing_util::RandomBytes(3000, 11);

// Writes v little-endian, low byte first, over four existing bytes, so at+3 must be inside the
// string; for example v=8 writes 08 00 00 00.
void Put32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the value that Put32 writes, starting from the highest byte so that each shift makes room
// for the next lower one; 08 00 00 00 gives 8.
std::uint32_t Get32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// A sound package: "script" (bzip2) written first at offset 8, then "icon.ico" (raw).
std::string SoundPackage(const TempDir &dir)
{
    const std::string path = dir.File("sound.pkg");
    {
        // Closing the volume at the end of this scope completes the file before ReadAll takes its
        // bytes.
        TCompoundVolume volume(path, false);
        volume.AddFile("script", ScriptText());
        volume.AddFile("icon.ico", kIcon);
        volume.WriteIndex();
    }
    return ReadAll(path);
}

// Entry fields, relative to an entry's start, as the damage cases below name them: uncompressed
// size at +0, stored size at +4, CRC-32 at +8, name-length byte at +12 and flags at +17.
constexpr std::size_t kScriptEntry = 8;
// 8 + 18 + 6 = 32: the script payload follows the entry's fixed fields and its name, and the 6
// matches the length of "script".
constexpr std::size_t kScriptPayload = kScriptEntry + 18 + 6;
// The icon entry begins right after the script's stored bytes, so its payload is at 32 + stored
// size + 18 + 8, where the 8 matches the length of "icon.ico".
std::size_t IconPayload(const std::string &pkg) { return kScriptPayload + Get32(pkg, kScriptEntry + 4) + 18 + 8; }
// The header holds the index's 32-bit offset directly after the 4-byte magic.
std::size_t IndexOffset(const std::string &pkg) { return Get32(pkg, 4); }

// Copies the host bytes and marks the copy executable, so a test may append to it and then run it.
std::string CopyOfHost(const TempDir &dir, const std::string &name)
{
    const std::string path = dir.File(name);
    WriteAll(path, ReadAll(kHostProgram));
    ::chmod(path.c_str(), 0755);
    return path;
}

// One named way to spoil a sound package. The label becomes the test name, and damage edits the
// bytes in place.
struct DamageCase
{
    const char *label;
    std::function<void(std::string &)> damage;
};

class DamagedPackage : public ::testing::TestWithParam<DamageCase>
{ };

TEST_P(DamagedPackage, FailsClearlyAndLeavesFileAlone)
{
    TempDir dir;
    std::string pkg = SoundPackage(dir);
    // Applies this case's damage to the in-memory copy before anything is written to disk.
    GetParam().damage(pkg);

    // The container on its own: refused at opening or when an entry is read.
    const std::string pkgPath = dir.File("damaged.pkg");
    WriteAll(pkgPath, pkg);
    // Both open modes must refuse the package in the same way. A writable open must not rewrite a
    // damaged package, which the byte comparison after the loop checks.
    for (bool readOnly : {true, false}) {
        TCompoundVolume volume(pkgPath, readOnly);
        // Some damage, such as a flipped payload bit, only shows when an entry is decoded. A
        // volume that does open must therefore throw while reading one of the two entries.
        if (volume.IsValid()) {
            EXPECT_ANY_THROW({
                volume.GetFile("script");
                volume.GetFile("icon.ico");
            });
        } else {
            // A refused volume reports "damaged package" and exposes no entries.
            EXPECT_NE(volume.ErrorText().find("damaged package"), std::string::npos) << volume.ErrorText();
            EXPECT_EQ(volume.Count(), 0);
        }
    }
    EXPECT_EQ(ReadAll(pkgPath), pkg) << "opening a damaged package changed it";

    // Behind a program.
    const std::string program = CopyOfHost(dir, "prog");
    // The package sits directly after the ELF image, which is where ReadAppendedPackage looks for
    // it.
    WriteAll(program, ReadAll(kHostProgram) + pkg);
    const std::string before = ReadAll(program);
    std::string error;
    const auto read = ReadAppendedPackage(program, error);
    EXPECT_FALSE(read.has_value());
    // A damaged trailer counts as an error rather than as a missing package, so the error text
    // must be set.
    EXPECT_NE(error.find("not a valid compiled script"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(program), before);
}

// Each case damages one field or region. The offset helpers above locate the entry fields, so the
// same cases still hit their targets if the payload sizes change.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPackage,
    ::
        testing::
            Values(
                DamageCase{"WrongMagic", [](std::string &p) { p[0] = 'X'; }},
                DamageCase{"HeaderIndexOffsetTwo", [](std::string &p) { Put32(p, 4, 2); }},
                DamageCase{"IndexListsOffsetTwo", [](std::string &p) { Put32(p, IndexOffset(p) + 4, 2); }},
                DamageCase{"IndexOffsetPastEnd",
                           [](std::string &p) { Put32(p, 4, static_cast<std::uint32_t>(p.size() + 100)); }},
                DamageCase{"HugeCount", [](std::string &p) { Put32(p, IndexOffset(p), 0x7FFFFFFF); }},
                DamageCase{"NegativeCount", [](std::string &p) { Put32(p, IndexOffset(p), 0xFFFFFFFF); }},
                DamageCase{"BitFlippedScriptPayload", [](std::string &p) { p[kScriptPayload + 40] ^= 0x10; }},
                DamageCase{"BitFlippedIconPayload", [](std::string &p) { p[IconPayload(p) + 100] ^= 0x01; }},
                DamageCase{"TruncatedFile", [](std::string &p) { p.resize(p.size() - 3); }},
                DamageCase{"TruncatedInsideEntries", [](std::string &p) { p.resize(40); }},
                DamageCase{"NameLengthZero", [](std::string &p) { p[kScriptEntry + 12] = 0; }},
                DamageCase{"NameLength64", [](std::string &p) { p[kScriptEntry + 12] = 64; }},
                DamageCase{"StoredSizeHuge", [](std::string &p) { Put32(p, kScriptEntry + 4, 0x7FFFFFF0); }},
                DamageCase{"UnknownFlags", [](std::string &p) { p[kScriptEntry + 17] = 0x0F; }},
                DamageCase{"UncompressedSizeChanged",
                           [](std::string &p) { Put32(p, kScriptEntry, Get32(p, kScriptEntry) + 1); }},
                DamageCase{
                    "Bzip2DataBrokenWithMatchingCrc",
                    [](std::string &p) {
                        // A payload whose CRC-32 is right but whose bzip2 data
                        // is not: only decompression can notice.
                        const std::uint32_t stored = Get32(p, kScriptEntry + 4);
                        // Takes the script's payload exactly as stored, using the stored size read
                        // from its entry.
                        std::string payload = p.substr(kScriptPayload, stored);
                        // The two Scramble calls bracket the edit. The CRC is taken over the bytes
                        // between them, and the payload is written back only after the second
                        // call.
                        package_codec::Scramble(payload);
                        // Flips bits in the middle of the compressed stream.
                        payload[payload.size() / 2] ^= 0x55;
                        // Stores a CRC that matches the altered bytes, so the CRC check passes and
                        // only decompression can reject the data.
                        Put32(p, kScriptEntry + 8, package_codec::Crc32(payload));
                        package_codec::Scramble(payload);
                        p.replace(kScriptPayload, stored, payload);
                    }}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.label); });

TEST(AppendedPackage, PlainProgramHasNoPackage)
{
    TempDir dir;
    const std::string program = CopyOfHost(dir, "true");
    std::string error;
    // For an unmodified program, the ELF image ends exactly at the end of the file, so there is no
    // trailer to read.
    const auto end = ElfProgramEnd(program, error);
    ASSERT_TRUE(end.has_value()) << error;
    EXPECT_EQ(*end, std::filesystem::file_size(program));

    const auto read = ReadAppendedPackage(program, error);
    EXPECT_FALSE(read.has_value());
    // Finding no package is a normal outcome: the result is empty and error stays empty, unlike
    // the damaged-trailer case.
    EXPECT_EQ(error, "") << "no package is not an error";

    // The trailer component reaches the same result: false, no error and no volume.
    TCVTrailerComponent trailer;
    EXPECT_FALSE(trailer.OpenFromSelf(program, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(trailer.Volume(), nullptr);
}

TEST(AppendedPackage, RunningTestProgramHasNoPackage)
{
    std::string error;
    // kSelfProgramPath is the running test binary, which carries no appended package.
    EXPECT_FALSE(ReadAppendedPackage(kSelfProgramPath, error).has_value());
    EXPECT_EQ(error, "");
}

TEST(AppendedPackage, CompiledProgramRoundTripAndStillRuns)
{
    TempDir dir;
    const std::string runner = CopyOfHost(dir, "runner");
    const std::string output = dir.File("compiled");
    std::string error;
    // Builds output from the runner's bytes followed by the packaged script.
    ASSERT_TRUE(WriteCompiledProgram(runner, ScriptText(), output, error)) << error;

    const std::string bytes = ReadAll(output);
    // The output begins with the runner's exact bytes, and the package's "COMP" magic follows
    // immediately after them.
    EXPECT_EQ(bytes.substr(0, std::filesystem::file_size(runner)), ReadAll(runner));
    EXPECT_EQ(bytes.substr(std::filesystem::file_size(runner), 4), "COMP");
    // The output must keep the owner execute bit so that it can be run.
    EXPECT_NE(std::filesystem::status(output).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);

    ::chmod(output.c_str(), 0444); // reading needs no write access
    // Records the modification time before reading, to show afterwards that reading did not touch
    // the file.
    struct stat before
    { };
    ::stat(output.c_str(), &before);
    const auto read = ReadAppendedPackage(output, error);
    ASSERT_TRUE(read.has_value()) << error;
    // The Empty and BlankOnly cases below show that compiled needs a non-blank line. The leading
    // '-' line becomes the options, without its CRLF.
    EXPECT_TRUE(read->compiled);
    EXPECT_EQ(read->options, "-apptype=hidden;skin=corona");
    ASSERT_EQ(read->scriptLines.size(), 50u);
    EXPECT_EQ(read->scriptLines.front(), "LOG compiled line 0");
    EXPECT_EQ(read->scriptLines.back(), "LOG compiled line 49");
    // WriteCompiledProgram was given no icon, so none is found.
    EXPECT_FALSE(read->icon.has_value());
    struct stat after
    { };
    ::stat(output.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(ReadAll(output), bytes);

    // The appended bytes do not disturb the program itself.
    ::chmod(output.c_str(), 0555);
    int rc = -1;
    // Running the output shows that the appended bytes do not stop the runner from loading. The
    // path is quoted for the shell.
    RunCommand("'" + output + "'", rc);
    EXPECT_EQ(rc, 0);

    // No temporary files left behind.
    int files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // Only "runner" and "compiled" remain, so no temporary file was left behind.
    EXPECT_EQ(files, 2);
}

// An input text and what ReadAppendedPackage must make of it: the compiled flag, the options line
// and the remaining lines.
struct ScriptCase
{
    const char *label;
    std::string text;
    bool compiled;
    std::string options;
    std::vector<std::string> lines;
};

class CompiledScriptText : public ::testing::TestWithParam<ScriptCase>
{ };

TEST_P(CompiledScriptText, OptionsAndLines)
{
    const ScriptCase &c = GetParam();
    TempDir dir;
    const std::string runner = CopyOfHost(dir, "runner");
    const std::string output = dir.File("out");
    std::string error;
    ASSERT_TRUE(WriteCompiledProgram(runner, c.text, output, error)) << error;
    const auto read = ReadAppendedPackage(output, error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->compiled, c.compiled);
    EXPECT_EQ(read->options, c.options);
    EXPECT_EQ(read->scriptLines, c.lines);
}

// OptionsLine: a leading '-' line is the options even when it holds empty values. NoOptions: a '-'
// line that is not first stays a script line. MixedLineEnds: LF, CR and CRLF each end a line, and
// the last line needs no ending. BlankOnly: whitespace lines are kept, but compiled is false.
// BytesKept: high bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompiledScriptText,
    ::testing::Values(
        ScriptCase{"OptionsLine",
                   "-apptype=normal;skin=;useskin=false\r\nLOG a\r\n",
                   true,
                   "-apptype=normal;skin=;useskin=false",
                   {"LOG a"}},
        ScriptCase{"NoOptions", "LOG a\r\n-not first\r\n", true, "", {"LOG a", "-not first"}},
        ScriptCase{"MixedLineEnds", "LOG a\nLOG b\rLOG c\r\nLOG d", true, "", {"LOG a", "LOG b", "LOG c", "LOG d"}},
        ScriptCase{"BlankOnly", "  \r\n\t\r\n\r\n", false, "", {"  ", "\t", ""}},
        ScriptCase{"Empty", "", false, "", {}},
        ScriptCase{"BytesKept", "LOG \xE9\xFF\r\n", true, "", {"LOG \xE9\xFF"}}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.label); });

TEST(AppendedPackage, IconEntryAndNameCase)
{
    TempDir dir;
    const std::string program = CopyOfHost(dir, "prog");
    const std::uint64_t end = std::filesystem::file_size(program);
    {
        // The third argument places the container at the copy's current end, so it is written
        // straight behind the program.
        TCompoundVolume volume(program, false, end);
        // These names differ in case from "script" and "icon.ico", yet the reader finds both, so
        // its lookups ignore case.
        volume.AddFile("SCRIPT", "LOG x\r\n");
        volume.AddFile("Icon.ICO", kIcon);
        volume.WriteIndex();
    }
    std::string error;
    const auto read = ReadAppendedPackage(program, error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->scriptLines, std::vector<std::string>{"LOG x"});
    ASSERT_TRUE(read->icon.has_value());
    EXPECT_EQ(*read->icon, kIcon);
}

TEST(AppendedPackage, RunnerCarryingAPackageIsCopiedWithoutIt)
{
    TempDir dir;
    const std::string runner = CopyOfHost(dir, "runner");
    const std::string first = dir.File("first");
    const std::string second = dir.File("second");
    std::string error;
    ASSERT_TRUE(WriteCompiledProgram(runner, "LOG one\r\n", first, error)) << error;
    // Compiles again with the first output as the runner. Only the new script is read back, so the
    // old package was not carried into the copy.
    ASSERT_TRUE(WriteCompiledProgram(first, "LOG two\r\n", second, error)) << error;
    const auto read = ReadAppendedPackage(second, error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->scriptLines, std::vector<std::string>{"LOG two"});
}

TEST(AppendedPackage, CompilingOverAnExistingProgramReplacesIt)
{
    TempDir dir;
    const std::string runner = CopyOfHost(dir, "runner");
    const std::string output = dir.File("out");
    // A file already at the output path is replaced rather than appended to.
    WriteAll(output, "old contents");
    std::string error;
    ASSERT_TRUE(WriteCompiledProgram(runner, "LOG new\r\n", output, error)) << error;
    EXPECT_EQ(ReadAppendedPackage(output, error)->scriptLines, std::vector<std::string>{"LOG new"});
}

// Each case sets up a runner that cannot be used, or an output path that cannot be created.
struct WriteFailureCase
{
    const char *label;
    std::function<std::string(const TempDir &)> runner; // makes the runner, returns its path
    std::string outputName;                             // relative to the folder
};

class CompileFailure : public ::testing::TestWithParam<WriteFailureCase>
{ };

TEST_P(CompileFailure, ReportedAndNothingLeft)
{
    TempDir dir;
    const std::string runner = GetParam().runner(dir);
    const std::string output = dir.File(GetParam().outputName);
    std::error_code ec;
    // When the output's folder exists, an old file is placed there to check that a failed compile
    // leaves it as it was.
    const bool outputFolderExists = std::filesystem::is_directory(std::filesystem::path(output).parent_path(), ec);
    if (outputFolderExists)
        WriteAll(output, "existing program");
    // Snapshots the folder so that stray temporary files from the failed write are caught.
    std::set<std::string> filesBefore;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        filesBefore.insert(entry.path().string());

    std::string error;
    EXPECT_FALSE(WriteCompiledProgram(runner, "LOG x\r\n", output, error));
    EXPECT_FALSE(error.empty());
    if (outputFolderExists) {
        EXPECT_EQ(ReadAll(output), "existing program");
    }
    std::set<std::string> filesAfter;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        filesAfter.insert(entry.path().string());
    EXPECT_EQ(filesAfter, filesBefore);
}

// MissingRunner names no file. RunnerNotAProgram is a shell script rather than an ELF file.
// RunnerIsAFolder passes the temporary folder itself. OutputFolderMissing has a usable runner but
// no folder for the output.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompileFailure,
    ::testing::Values(WriteFailureCase{"MissingRunner", [](const TempDir &d) { return d.File("nothing"); }, "out"},
                      WriteFailureCase{"RunnerNotAProgram",
                                       [](const TempDir &d) {
                                           WriteAll(d.File("script.sh"), "#!/bin/sh\nexit 0\n");
                                           return d.File("script.sh");
                                       },
                                       "out"},
                      WriteFailureCase{"RunnerIsAFolder", [](const TempDir &d) { return d.Path(); }, "out"},
                      WriteFailureCase{"OutputFolderMissing", [](const TempDir &d) { return CopyOfHost(d, "runner"); },
                                       "no/such/folder/out"}),
    [](const ::testing::TestParamInfo<WriteFailureCase> &info) { return std::string(info.param.label); });

TEST(ElfProgram, MalformedFilesAreRefused)
{
    TempDir dir;
    const std::string host = ReadAll(kHostProgram);
    // Text with padding, an ELF file cut to 200 bytes and an empty file must each be refused by
    // both the ELF reader and the package reader.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text", "#!/bin/sh\nexit 0\n" + std::string(100, ' ')},
        {"truncated", host.substr(0, 200)},
        {"empty", ""},
    };
    for (const auto &[name, bytes] : cases) {
        const std::string path = dir.File(name);
        WriteAll(path, bytes);
        std::string error;
        EXPECT_FALSE(ElfProgramEnd(path, error).has_value()) << name;
        EXPECT_NE(error.find("not a valid ELF program file"), std::string::npos) << name << ": " << error;
        EXPECT_FALSE(ReadAppendedPackage(path, error).has_value());
        // A file that is not an ELF program is an error for the package reader, not merely a
        // program without a package.
        EXPECT_NE(error.find("not a valid compiled script"), std::string::npos) << error;
    }
}

TEST(TrailerComponent, NewVolumeAddTextAndSaveOverlay)
{
    TempDir dir;
    const std::string dataFile = dir.File("~tmp.tmp");
    {
        TCVTrailerComponent trailer;
        trailer.SetDataFile(dataFile);
        // NewVolume creates an empty container in the data file, 12 bytes long, the same as an
        // empty TCompoundVolume.
        trailer.NewVolume();
        ASSERT_NE(trailer.Volume(), nullptr);
        EXPECT_EQ(ReadAll(dataFile).size(), 12u);
        // AddText turns a lone LF into CRLF and ends the last line with CRLF, as the read-back
        // below shows.
        trailer.AddText("script", "-apptype=normal\nLOG a");
    }
    {
        TCompoundVolume volume(dataFile, true);
        EXPECT_EQ(volume.GetFile("script").value(), "-apptype=normal\r\nLOG a\r\n");
    }

    const std::string program = CopyOfHost(dir, "prog");
    const std::string package = ReadAll(dataFile);
    WriteAll(program, ReadAll(kHostProgram) + package);
    TCVTrailerComponent trailer;
    trailer.SetDataFile(dir.File("overlay.tmp"));
    std::string error;
    // SaveOverlay copies the bytes that follow the ELF image into the data file, so the file then
    // equals the appended package.
    ASSERT_TRUE(trailer.SaveOverlay(program, error)) << error;
    EXPECT_EQ(ReadAll(dir.File("overlay.tmp")), package);
    // OpenFromSelf opens the package inside the program read-only. The lookup with "Script" shows
    // that case is ignored.
    ASSERT_TRUE(trailer.OpenFromSelf(program, error)) << error;
    EXPECT_TRUE(trailer.Volume()->HasFile("Script", 0));
    EXPECT_TRUE(trailer.Volume()->ReadOnly());
}

TEST(MakeCompiledTool, WritesARunnableCompiledProgram)
{
    TempDir dir;
    const std::string runner = CopyOfHost(dir, "runner");
    WriteAll(dir.File("s.ftp"), "-apptype=traybar;skin=kromo\r\nLOG tool\r\n");
    int rc = -1;
    // Runs the make-compiled tool with the runner, the script file and the output path, each
    // quoted for the shell.
    RunCommand(std::string("'") + kestrun::test_paths::MakeCompiledPath() + "' '" + runner + "' '" + dir.File("s.ftp") + "' '" +
                   dir.File("out") + "'",
               rc);
    ASSERT_EQ(rc, 0);
    std::string error;
    const auto read = ReadAppendedPackage(dir.File("out"), error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->options, "-apptype=traybar;skin=kromo");
    EXPECT_EQ(read->scriptLines, std::vector<std::string>{"LOG tool"});
}

} // namespace
} // namespace kestrun

namespace kestrun {
namespace {

TEST(AppendedPackage, RealRunnerRoundTrip)
{
    // Skipped when the project's own runner has not been built.
    if (!std::filesystem::exists(kestrun::test_paths::RunnerPath()))
        GTEST_SKIP() << "runner not built";
    TempDir dir;
    std::string error;
    // The real runner, like /bin/true, ends its ELF image at the end of its file before anything
    // is appended.
    const auto end = ElfProgramEnd(kestrun::test_paths::RunnerPath(), error);
    ASSERT_TRUE(end.has_value()) << error;
    EXPECT_EQ(*end, std::filesystem::file_size(kestrun::test_paths::RunnerPath()));
    ASSERT_TRUE(WriteCompiledProgram(kestrun::test_paths::RunnerPath(), ScriptText(), dir.File("prog"), error)) << error;
    const auto read = ReadAppendedPackage(dir.File("prog"), error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->options, "-apptype=hidden;skin=corona");
    EXPECT_EQ(read->scriptLines.size(), 50u);
}

} // namespace
} // namespace kestrun
