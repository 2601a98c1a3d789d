// The encryption commands on real files in temporary folders.

#include "services/local_fixture.h"

#include "file_size_limit.h"

#include "common/rc4.h"
#include "engine/variable_store.h"

#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::testing {
namespace {

std::string Sha256(const std::string &path)
{
    const std::string bytes = ReadFile(path);
    return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

const std::string kKey = "Tr0ub4dor&3";

TEST(EncryptCommands, FileRoundTripKeepsTheKeyOutOfTheHistory)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "the text of a");
    const ScriptRun run =
        f.Run(Crlf({"ENCRYPTPASSWORD \"" + kKey + "\"", "ENCRYPTFILE a.txt", "LOG out:%%SCRAMBLEPASSWORD%%"}));
    EXPECT_TRUE(f.engine.Success());
    ASSERT_TRUE(FileExists(f.Work("a.txt.rc4")));
    EXPECT_EQ(ReadFile(f.Work("a.txt.rc4")), RC4CryptString("the text of a", kKey)); // one block
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{std::string(kKey.size(), '*')}));
    EXPECT_EQ(run.history.find(kKey), std::string::npos) << run.history;

    ASSERT_EQ(unlink(f.Work("a.txt").c_str()), 0);
    const ScriptRun back = f.Run(Crlf({"ENCRYPTPASSWORD " + kKey, "DECRYPTFILE a.txt.rc4"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("a.txt")), "the text of a");
    EXPECT_EQ(back.history.find(kKey), std::string::npos) << back.history;
}

TEST(EncryptCommands, MissingOrBlankKeyIsRefused)
{
    const std::string encryptLine =
        "   ---> Error: No password for the encryption has been defined ! ( see command: \"ENCRYPTPASSWORD\" )";
    const std::string decryptLine =
        "   ---> Error: No password for the Decryption has been defined ! ( see command: \"ENCRYPTPASSWORD\" )";
    struct Case
    {
        const char *name;
        std::string keyLine, command, expected;
    } cases[] = {
        {"no key", "", "ENCRYPTFILE a.txt", encryptLine},
        {"blank key", "ENCRYPTPASSWORD \"   \"", "ENCRYPTFILE a.txt", encryptLine},
        {"no key", "", "DECRYPTFILE a.txt.rc4", decryptLine},
        {"blank key", "ENCRYPTPASSWORD \"   \"", "DECRYPTFILE a.txt.rc4", decryptLine},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        WriteFile(f.Work("a.txt"), "plain");
        WriteFile(f.Work("a.txt.rc4"), "existing");
        const ScriptRun run = f.Run(Crlf({c.keyLine, c.command}));
        EXPECT_TRUE(HasLine(run, c.expected)) << c.name << "\n" << run.history;
        EXPECT_FALSE(f.engine.Success()) << c.name;
        EXPECT_EQ(ReadFile(f.Work("a.txt")), "plain");
        EXPECT_EQ(ReadFile(f.Work("a.txt.rc4")), "existing") << c.name;
    }
}

// Each fails with an error line, clears the success flag and leaves the
// source as it was.
TEST(EncryptCommands, FailuresAreErrorLines)
{
    struct Case
    {
        const char *command, *expected;
    } cases[] = {
        {"ENCRYPTFILE missing.txt", "   ---> Error: During ENCRYPTFILE: File not found: \"<work>/missing.txt\""},
        {"DECRYPTFILE missing.rc4", "   ---> Error: During DECRYPTFILE: File not found: \"<work>/missing.rc4\""},
        {"ENCRYPTFILE *.none", "   ---> Error: During ENCRYPTFILE: No file matches \"<work>/*.none\""},
        {"DECRYPTFILE plain",
         "   ---> Error: During DECRYPTFILE: \"plain\": \"<work>/plain\": the target is the "
         "source file itself"},
        {"DECRYPTFILE #work#/./plain",
         "   ---> Error: During DECRYPTFILE: \"plain\": \"<work>/./plain\": the target is the source file itself"},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        WriteFile(f.Work("plain"), "no extension here");
        const std::string hash = Sha256(f.Work("plain"));
        const std::string command = ReplaceAllNoCase(c.command, "#work#", f.Work());
        const std::string expected = c.expected;
        const ScriptRun run = f.Run(Crlf({"ENCRYPTPASSWORD key", command}));
        EXPECT_NE(f.Normalised(run).find(expected + "\n"), std::string::npos) << f.Normalised(run);
        EXPECT_FALSE(f.engine.Success()) << command;
        EXPECT_EQ(Sha256(f.Work("plain")), hash) << command;
    }
}

TEST(EncryptCommands, MasksTakeTheTargetExtensionAndNeverTheirOwnTargets)
{
    LocalFixture f;
    WriteFile(f.Work("a.txt"), "alpha");
    WriteFile(f.Work("b.log"), "beta");
    f.Run(Crlf({"ENCRYPTPASSWORD key", "ENCRYPTFILE *.*"}));
    EXPECT_TRUE(f.engine.Success());
    const QStringList names = QDir(QString::fromStdString(f.Work())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(names, (QStringList{"a.rc4", "a.txt", "b.log", "b.rc4"}));

    ASSERT_EQ(unlink(f.Work("a.txt").c_str()), 0);
    f.Run(Crlf({"ENCRYPTPASSWORD key", "DECRYPTFILE *.rc4"}));
    EXPECT_TRUE(f.engine.Success());
    EXPECT_EQ(ReadFile(f.Work("a")), "alpha"); // the mask "*" has no extension
    EXPECT_EQ(ReadFile(f.Work("b")), "beta");
}

TEST(EncryptCommands, StringsAsHexWithTheKeyHiddenInTheEcho)
{
    LocalFixture f;
    const ScriptRun run =
        f.Run(Crlf({"ENCRYPTSTRING \"abc\" \"" + kKey + "\"", "LOG out:%%StringResult%%",
                    "DECRYPTSTRING \"%%StringResult%%\" \"" + kKey + "\"", "LOG out:%%StringResult%%",
                    "DECRYPTSTRING \"abcdef\" \"" + kKey + "\"", // lower-case digits are dropped
                    "LOG \"out:<%%StringResult%%>\"", "ENCRYPTSTRING \"abc\" \"\"", "LOG out:%%StringResult%%"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{EncryptStringToHex("abc", kKey), "abc", "<>", "616263"}));
    EXPECT_EQ(EncryptStringToHex("abc", kKey).size(), 6u);
    EXPECT_TRUE(HasLine(run, " EncryptString \"abc\" <hidden>")) << run.history;
    EXPECT_EQ(run.history.find(kKey), std::string::npos) << run.history;
}

// A write that fails part-way (a file size limit, which binds root too, as a
// full disk would) is an error line and leaves no partial file.
TEST(EncryptCommands, FailedWriteIsAnErrorLineAndLeavesNoFile)
{
    LocalFixture f;
    WriteFile(f.Work("big"), std::string(40000, 'b'));
    const ScriptRun run = [&f] {
        TFileSizeLimit limit(30000);
        return f.Run(Crlf({"ENCRYPTPASSWORD key", "ENCRYPTFILE big"}));
    }();
    EXPECT_FALSE(f.engine.Success());
    EXPECT_NE(
        f.Normalised(run).find("   ---> Error: During ENCRYPTFILE: \"big\": \"<work>/big.rc4\": File too large\n"),
        std::string::npos)
        << f.Normalised(run);
    const QStringList names = QDir(QString::fromStdString(f.Work())).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(names.contains("big")) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains("big.rc4"));
    EXPECT_EQ(names.filter(".kestrun-").size(), 0);
}

} // namespace
} // namespace kestrun::testing
