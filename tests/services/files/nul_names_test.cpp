// Local names holding a NUL byte, on real files. The system reads a name only
// up to its first NUL, so such a name would act on another file than the one
// the script names: every command refuses it whole, before anything is
// touched, and the run goes on.

#include "services/local_fixture.h"

#include "engine/control_flow.h"
#include "folder_names.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrun::testing {
namespace {

namespace fs = std::filesystem;

// The three ways a NUL byte reaches a line: a character code escape, a
// variable read from a file (which keeps the line end LOADFROMFILE gives
// it), and the byte written in the script itself; `shown` is what an error
// line shows of it.
struct NulForm
{
    const char *name;
    std::string text;
    std::string shown;
};
const NulForm kNulForms[] = {
    {"escape", "//0//", "\\0"},
    {"variable", "%%nul%%", "\\0\\r\\n"},
    {"literal", std::string(1, '\0'), "\\0"},
};

// The work folder the issue describes, and bin.dat holding one NUL byte.
void FillWork(const LocalFixture &f)
{
    WriteFile(f.Work("keep.txt"), "keep");
    WriteFile(f.Work("log.txt"), "log");
    WriteFile(f.Work("name.txt"), "name");
    WriteFile(f.Work("src.txt"), "src");
    WriteFile(f.Work("keep.ini"), "[S]\r\nk=old\r\n");
    fs::create_directory(f.Work("data"));
    WriteFile(f.Work("data/inner.txt"), "inner");
    fs::create_directory(f.Work("empty"));
    WriteFile(f.Work("bin.dat"), std::string(1, '\0'));
}

// The line that reads bin.dat into the variable nul; as a command that
// succeeds it also leaves SUCCESS true.
std::string LoadNul(const LocalFixture &f) { return "LOADFROMFILE nul \"" + f.Work("bin.dat") + "\""; }

std::string Refusal(const std::string &shownName)
{
    return "Invalid local name (it holds a NUL byte): \"" + shownName + "\"";
}

// Restores the process's folder, which LOCAL-CD changes.
class KeepCurrentFolder
{
public:
    ~KeepCurrentFolder() { fs::current_path(folder_); }

private:
    fs::path folder_ = fs::current_path();
};

TEST(NulNames, EveryCommandRefusesTheNameAndTouchesNothing)
{
    // <NUL> stands for the byte, <work> for the work folder; `shown` is the
    // name as the error line shows it.
    struct Case
    {
        std::vector<std::string> lines;
        std::string shown;
    };
    const Case cases[] = {
        {{"LOCAL-DELETE \"keep.txt<NUL>.bak\""}, "keep.txt<NUL>.bak"},
        {{"LOCAL-DELTREE \"data<NUL>.old\""}, "data<NUL>.old"},
        {{"OUTPUTOPEN 1 \"log.txt<NUL>.new\"", "OUTPUTWRITE 1 \"x\""}, "log.txt<NUL>.new"},
        {{"OUTPUTAPPEND 1 \"log.txt<NUL>.new\"", "OUTPUTWRITE 1 \"x\""}, "log.txt<NUL>.new"},
        {{"ADDTOFILE \"log.txt<NUL>.new\" \"x\""}, "log.txt<NUL>.new"},
        {{"SAVETOFILE \"keep.txt<NUL>.new\" \"x\""}, "keep.txt<NUL>.new"},
        {{"INPUTOPEN 1 \"keep.txt<NUL>.x\"", "INPUTREAD 1 line"}, "keep.txt<NUL>.x"},
        {{"LOADFROMFILE got \"keep.txt<NUL>.x\""}, "keep.txt<NUL>.x"},
        {{"LOCAL-RENAME \"name.txt<NUL>.x\" \"moved.txt\""}, "name.txt<NUL>.x"},
        {{"LOCAL-RENAME \"name.txt\" \"moved.txt<NUL>.x\""}, "moved.txt<NUL>.x"},
        {{"LOCAL-COPY \"src.txt\" \"keep.txt<NUL>.copy\""}, "keep.txt<NUL>.copy"},
        {{"LOCAL-COPY \"<work>/data/<NUL>sub\" \"copy\""}, "<work>/data/<NUL>sub"},
        {{"LOCAL-MD \"new<NUL>.x\""}, "new<NUL>.x"},
        {{"LOCAL-RD \"<work>/empty<NUL>.x\""}, "<work>/empty<NUL>.x"},
        {{"LOCAL-CD \"<work>/data<NUL>.x\""}, "<work>/data<NUL>.x"},
        {{"TOUCHFILE \"<work>/keep.txt<NUL>.x\" \"1/2/2003 04:05:06\""}, "<work>/keep.txt<NUL>.x"},
        {{"OPENINIFILE \"keep.ini<NUL>.x\"", "WRITEINIFILE new S k"}, "keep.ini<NUL>.x"},
        {{"LOCAL-EXECANDWAIT \"/usr/bin/touch<NUL>.x\" \"<work>/made.txt\""}, "/usr/bin/touch<NUL>.x <work>/made.txt"},
        {{"LOCAL-EXECANDWAIT \"/usr/bin/touch\" \"<work>/made.txt<NUL>.x\""}, "/usr/bin/touch <work>/made.txt<NUL>.x"},
        {{"LOCAL-EXEC \"/usr/bin/touch\" \"<work>/made.txt<NUL>.x\""}, "/usr/bin/touch <work>/made.txt<NUL>.x"},
    };
    const KeepCurrentFolder keepFolder;
    const TrashHome trash; // LOCAL-DELTREE would move the folder there
    for (const Case &c : cases) {
        for (const NulForm &form : kNulForms) {
            LocalFixture f;
            FillWork(f);
            const std::string where =
                ReplaceAllNoCase(c.lines.front(), "<NUL>", "<NUL:" + std::string(form.name) + ">");
            std::string script = LoadNul(f) + "\r\n";
            for (const std::string &line : c.lines)
                script += ReplaceAllNoCase(ReplaceAllNoCase(line, "<work>", f.Work()), "<NUL>", form.text) + "\r\n";
            script +=
                "IF success\r\nLOG \"out:succeeded\"\r\nELSE\r\nLOG \"out:failed\"\r\nENDIF\r\nLOG \"out:next\"\r\n";
            const auto before = TreeState(f.Work());

            const ScriptRun run = f.Run(script);
            EXPECT_EQ(TreeState(f.Work()), before) << where;
            const std::string shown =
                ReplaceAllNoCase(ReplaceAllNoCase(c.shown, "<work>", f.Work()), "<NUL>", form.shown);
            EXPECT_EQ(CountContaining(run, Refusal(shown)), 1u) << where << "\n" << run.history;
            EXPECT_EQ(Outputs(run), (std::vector<std::string>{"failed", "next"})) << where << "\n" << run.history;
            EXPECT_EQ(f.engine.GetVariable("CurrentLocalDir"), f.Work()) << where;
            EXPECT_FALSE(run.ended_by_error) << where << ": " << run.error;
        }
    }
}

// In a condition a name holding a NUL byte is a file that does not exist:
// no error, and IF takes its ELSE branch.
TEST(NulNames, ProbesFindNoFile)
{
    struct Case
    {
        std::string condition;
        std::string branch;
    };
    const Case cases[] = {
        {"local-exists(keep.txt<NUL>.x)", "else"},       {"local-exists(\"keep.txt<NUL>.x\")", "else"},
        {"local-direxists(data<NUL>.x)", "else"},        {"local-filesize(keep.txt<NUL>.x) = -1", "then"},
        {"local-filesize(keep.txt<NUL>.x) = 4", "else"},
    };
    for (const Case &c : cases) {
        for (const NulForm &form : kNulForms) {
            LocalFixture f;
            FillWork(f);
            const std::string condition = ReplaceAllNoCase(c.condition, "<NUL>", form.text);
            const ScriptRun run = f.Run(Crlf({LoadNul(f), "IF " + condition, "LOG \"out:then\"", "ELSE",
                                              "LOG \"out:else\"", "ENDIF", "LOG \"out:next\""}));
            const std::string where = ReplaceAllNoCase(c.condition, "<NUL>", "<NUL:" + std::string(form.name) + ">");
            EXPECT_EQ(Outputs(run), (std::vector<std::string>{c.branch, "next"})) << where << "\n" << run.history;
            EXPECT_EQ(CountContaining(run, "Error"), 0u) << where << "\n" << run.history;
        }
    }
}

// The file functions of a line find no such file either. They run before
// the escapes are decoded: only a variable or the byte itself reaches them.
TEST(NulNames, FileFunctionsFindNoFile)
{
    for (const NulForm &form : kNulForms) {
        if (std::string(form.name) == "escape")
            continue;
        LocalFixture f;
        FillWork(f);
        const std::string name = "keep.txt" + form.text + ".x";
        const ScriptRun run = f.Run(Crlf({LoadNul(f), "LET size = local-filesize(" + name + ")",
                                          "LET found = local-exists(" + name + ")", "LOG \"out:%%size%% %%found%%\""}));
        EXPECT_EQ(Outputs(run), std::vector<std::string>{"-1 False"}) << form.name << "\n" << run.history;
        EXPECT_EQ(CountContaining(run, "Error"), 0u) << form.name << "\n" << run.history;
    }
}

// The current local folder joined to a bare name may hold the NUL byte too:
// cut there, it would name the file before the NUL.
TEST(NulNames, ACurrentLocalDirHoldingANulByteIsRefused)
{
    const struct
    {
        const char *line;
    } cases[] = {{"ADDTOFILE \"other.txt\" \"x\""}, {"LOCAL-DELETE \"other.txt\""}};
    for (const auto &c : cases) {
        for (const NulForm &form : kNulForms) {
            LocalFixture f;
            FillWork(f);
            const auto before = TreeState(f.Work());
            const ScriptRun run =
                f.Run(Crlf({LoadNul(f), "LET CurrentLocalDir = \"" + f.Work("keep.txt") + form.text + "\"", c.line,
                            "IF success", "LOG \"out:succeeded\"", "ELSE", "LOG \"out:failed\"", "ENDIF"}));
            const std::string where = std::string(c.line) + " " + form.name;
            EXPECT_EQ(TreeState(f.Work()), before) << where;
            EXPECT_EQ(CountContaining(run, Refusal(f.Work("keep.txt") + form.shown + "/other.txt")), 1u)
                << where << "\n"
                << run.history;
            EXPECT_EQ(Outputs(run), std::vector<std::string>{"failed"}) << where << "\n" << run.history;
        }
    }
}

TEST(NulNames, AnIncludeIsRefused)
{
    for (const NulForm &form : kNulForms) {
        // A run's start takes an include line before any escape in it is
        // decoded: for it the escape is part of a name that is not there.
        if (std::string(form.name) == "escape")
            continue;
        LocalFixture f;
        FillWork(f);
        WriteFile(f.Work("inc.ftp"), "LOG \"out:included\"\r\n");
        const ScriptRun run =
            f.Run(Crlf({LoadNul(f), "#INCLUDE \"" + f.Work("inc.ftp") + form.text + ".x\"", "IF success",
                        "LOG \"out:succeeded\"", "ELSE", "LOG \"out:failed\"", "ENDIF", "LOG \"out:next\""}));
        EXPECT_EQ(CountContaining(run,
                                  "   ---> Error: #INCLUDE " + f.Work("inc.ftp") + form.shown +
                                      ".x not included: the name holds a NUL byte"),
                  1u)
            << form.name << "\n"
            << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"failed", "next"})) << form.name << "\n" << run.history;
    }
    // At the run's start the byte itself is refused the same way.
    LocalFixture f;
    WriteFile(f.Work("inc.ftp"), "LOG \"out:included\"\r\n");
    std::vector<std::string> lines = {"#INCLUDE \"" + f.Work("inc.ftp") + std::string(1, '\0') + ".x\""};
    PrepareScriptLines(f.engine, lines);
    EXPECT_EQ(lines,
              std::vector<std::string>{"; !! Included file inc.ftp\\0.x not included: the name holds a NUL byte !!"});
}

} // namespace
} // namespace kestrun::testing
