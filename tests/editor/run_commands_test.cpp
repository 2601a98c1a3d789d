// Execute, Read Execution Log, Set Execution Parameters and Compile, with the
// real runner as the program that is started and copied.
#include "editor_fixture.h"

#include "editor/main_window.h"
#include "editor/run_commands.h"
#include "editor/run_prompts.h"
#include "editor/script_execution.h"
#include "editor/script_page.h"
#include "engine/package/compiled_program.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <filesystem>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrun::test {

namespace {

class TScriptedRunPrompts : public TRunPrompts
{
public:
    std::deque<TCompileOptions> Options;
    std::deque<TParameterAnswer> Parameters;
    std::vector<std::string> ParameterQuestions; // section|default|prompt
    std::vector<std::string> Opened;

    TCompileOptions AskCompileOptions() override
    {
        if (Options.empty())
            return {};
        TCompileOptions options = Options.front();
        Options.pop_front();
        return options;
    }
    TParameterAnswer AskParameters(const std::string &section, const std::string &defaultText,
                                   const std::string &prompt) override
    {
        ParameterQuestions.push_back(section + "|" + defaultText + "|" + prompt);
        if (Parameters.empty())
            return {defaultText, true};
        TParameterAnswer answer = Parameters.front();
        Parameters.pop_front();
        return answer;
    }
    void OpenWithShell(const std::string &path) override { Opened.push_back(path); }
};

// A detached process is not our child: its end shows as its /proc entry
// going (or turning into a zombie nobody reaps).
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

class RunCommandsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
        window->RunCommands().SetRunPrompts(&runPrompts);
        window->RunCommands().SetRunnerPath(kestrun::test_paths::RunnerPath());
    }
    void TearDown() override
    {
        window.reset();
        EditorTest::TearDown();
    }
    std::string NewScript(const std::string &name, const QByteArray &bytes)
    {
        const std::string path = Script(name);
        WriteBytes(path, bytes);
        return path;
    }
    void WaitForStartedProcess()
    {
        const qint64 pid = window->RunCommands().LastStartedPid();
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(QTest::qWaitFor([pid] { return processEnded(pid); }, 20000)) << "the runner did not end";
    }

    TScriptedRunPrompts runPrompts;
    std::unique_ptr<TfrmMain> window;
};

const QByteArray kParameterScript = "LOG \"count=%%ParamCount%%\"\r\n"
                                    "LOG \"p1=<%%Param1%%>\"\r\n"
                                    "LOG \"p2=<%%Param2%%>\"\r\n"
                                    "LOG \"p3=<%%Param3%%>\"\r\n"
                                    "LOG \"p4=<%%Param4%%>\"\r\n";

TEST_F(RunCommandsTest, ExecuteHandsTheStoredParametersToTheRunnerAsWritten)
{
    // A blank in the folder and the name: the path stays one argument.
    QDir(Path("scripts")).mkpath("my scripts");
    const std::string path = NewScript("my scripts/run me.ftp", kParameterScript);
    ASSERT_TRUE(SetExecutionParameters(path, "  \"two words\" it's $(id) a;b  "));
    ScriptPage *page = window->OpenScript(path);
    ASSERT_NE(page, nullptr);
    // Answering No runs the file as it is on disk.
    page->SetText(QStringLiteral("LOG \"edited, not saved\""));
    prompts.Answers.push_back(TPromptAnswer::No);

    window->RunCommands().ExecuteClick();
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Spawn done."));
    WaitForStartedProcess();

    const QByteArray history = ReadBytes(ExecutionLogPath(path));
    for (const char *expected : {"count=4", "p1=<two words>", "p2=<it's>", "p3=<$(id)>", "p4=<a;b>"})
        EXPECT_TRUE(history.contains(expected)) << expected << "\n" << history.toStdString();
    EXPECT_FALSE(history.contains("edited"));
}

TEST_F(RunCommandsTest, ExecuteStartsNothingForAPageWithoutAFile)
{
    struct Case
    {
        const char *name;
        bool modified;
    } cases[] = {{"unchanged new page", false}, {"changed new page, save dialog cancelled", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPage *page = window->OpenScript({});
        ASSERT_NE(page, nullptr);
        if (c.modified) {
            page->SetText(QStringLiteral("LOG x"));
            prompts.Answers.push_back(TPromptAnswer::Yes);
            prompts.SaveNames.push_back(QString());
        }
        window->RunCommands().ExecuteClick();
        EXPECT_EQ(window->StatusText(0), QStringLiteral("Spawning script..."));
        EXPECT_EQ(window->RunCommands().LastStartedPid(), 0);
        EXPECT_TRUE(page->FilePath().empty());
        page->SetModified(false);
        window->CloseClick();
    }
}

TEST_F(RunCommandsTest, ExecuteOpensOtherFilesWithTheDesktop)
{
    const std::string path = NewScript("notes.txt", "LOG not a script\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    window->RunCommands().ExecuteClick();
    EXPECT_EQ(runPrompts.Opened, std::vector<std::string>{path});
    EXPECT_EQ(window->RunCommands().LastStartedPid(), 0);
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Spawn done."));
}

TEST_F(RunCommandsTest, ARunnerThatCannotStartIsReported)
{
    const std::string path = NewScript("a b.ftp", "LOG x\r\n");
    ASSERT_TRUE(SetExecutionParameters(path, "one two"));
    ASSERT_NE(window->OpenScript(path), nullptr);
    const std::string runner = Path("nowhere/vorrix").toStdString();
    window->RunCommands().SetRunnerPath(runner);
    window->RunCommands().ExecuteClick();
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Spawning failed."));
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_EQ(prompts.Errors[0],
              QString::fromStdString("Unable to execute:\r\r" + runner + " \"\"" + path + "\" one two\""));
}

TEST_F(RunCommandsTest, ReadExecutionLogOpensTheRunnersLogOrSaysItIsMissing)
{
    const std::string path = NewScript("job.ftp", "LOG x\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    window->RunCommands().HistoryClick();
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_TRUE(prompts.Errors[0].contains(QStringLiteral("job.History.txt"))) << prompts.Errors[0].toStdString();
    EXPECT_TRUE(runPrompts.Opened.empty());

    WriteBytes(Script("job.History.txt"), "            |log\r\n");
    window->RunCommands().HistoryClick();
    EXPECT_EQ(runPrompts.Opened, std::vector<std::string>{Script("job.History.txt")});
}

TEST_F(RunCommandsTest, SetExecutionParametersAsksWithTheStoredTextAndKeepsTheAnswer)
{
    const std::string path = NewScript("p.ftp", "LOG x\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    ASSERT_TRUE(SetExecutionParameters(path, "old"));

    runPrompts.Parameters.push_back({"new \"x y\"", false});
    window->Action("SetExecutionParameters1")->trigger();
    EXPECT_EQ(GetExecutionParameters(path), "new \"x y\"");
    // The Debug menu's item is the same command; a cancel keeps what was stored.
    window->Action("SetRuntimeParameters1")->trigger();
    EXPECT_EQ(GetExecutionParameters(path), "new \"x y\"");
    EXPECT_EQ(runPrompts.ParameterQuestions,
              (std::vector<std::string>{path + "|old|Parameters:", path + "|new \"x y\"|Parameters:"}));
}

// ---------------------------------------------------------------------------
// Compile

class CompileTest : public RunCommandsTest
{
protected:
    std::vector<std::string> FolderEntries(const QString &folder)
    {
        std::vector<std::string> names;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            names.push_back(name.toStdString());
        return names;
    }
};

TEST_F(CompileTest, TheProgramCarriesThePageAsShownAndRunsItHeadless)
{
    // The password is protected on disk and plain in the program's script.
    const std::string path = NewScript("exit.ftp", "LOG start\r\n");
    ScriptPage *page = window->OpenScript(path);
    ASSERT_NE(page, nullptr);
    page->SetText(QStringLiteral("PASSWORD=sec ret\nLOG \"running compiled\"\nLET ExitCode = 7"));
    ASSERT_TRUE(page->Save());
    const std::string icon = Script("app.ico");
    WriteBytes(icon, QByteArray("\0\0\1\0icon bytes", 14));
    const std::string target = Script("exit");
    WriteBytes(target, "an older program");

    prompts.SaveNames.push_back(QString::fromStdString(target));
    runPrompts.Options.push_back({1, "corona", icon});
    prompts.Answers.push_back(TPromptAnswer::No);
    window->RunCommands().CompileClick();

    ASSERT_TRUE(prompts.Errors.empty()) << prompts.Errors[0].toStdString();
    ASSERT_EQ(prompts.SaveRequests.size(), 1u);
    EXPECT_EQ(prompts.SaveRequests[0].Title, QStringLiteral("Compile to file"));
    EXPECT_EQ(prompts.SaveRequests[0].FileName.toStdString(), Script("exit"));
    EXPECT_EQ(prompts.Questions,
              std::vector<QString>{QStringLiteral("Compile done!\r--- Do you want to execute the EXE now?")});
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Compiling done..."));
    // The old program was replaced whole; no temporary file is left beside it.
    EXPECT_EQ(FolderEntries(Path("scripts")), (std::vector<std::string>{"app.ico", "exit", "exit.ftp"}));

    std::string error;
    const auto package = ReadAppendedPackage(target, error);
    ASSERT_TRUE(package.has_value()) << error;
    EXPECT_EQ(package->options, "-apptype=normal;skin=corona");
    EXPECT_EQ(package->scriptLines,
              (std::vector<std::string>{"PASSWORD=sec ret", "LOG \"running compiled\"", "LET ExitCode = 7"}));
    ASSERT_TRUE(package->icon.has_value());
    EXPECT_EQ(*package->icon, std::string("\0\0\1\0icon bytes", 14));

    QProcess program;
    program.setWorkingDirectory(Path("scripts"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(target), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 7) << program.readAllStandardError().toStdString();
}

TEST_F(CompileTest, YesStartsTheProgram)
{
    const std::string path = NewScript("yes.ftp", "LOG \"from the program\"\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    const std::string target = Script("yes");
    prompts.SaveNames.push_back(QString::fromStdString(target));
    runPrompts.Options.push_back({2, "", ""});
    prompts.Answers.push_back(TPromptAnswer::Yes);
    window->RunCommands().CompileClick();
    WaitForStartedProcess();
    // A compiled program keeps its history beside itself.
    EXPECT_TRUE(ReadBytes(Script("yes.History.txt")).contains("from the program"));
}

TEST_F(CompileTest, TheOptionsLineFollowsVisibilityAndSkin)
{
    struct Case
    {
        int visibility;
        const char *skin;
        const char *line;
    } cases[] = {
        {1, "corona", "-apptype=normal;skin=corona"}, {1, "", "-apptype=normal;skin=;useskin=false"},
        {2, "corona", "-apptype=hidden;skin=corona"}, {2, "mosphere", "-apptype=hidden;skin=mosphere"},
        {3, "kromo", "-apptype=traybar;skin=kromo"},  {3, "", "-apptype=traybar;skin=;useskin=false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TCompileRequest request;
        request.RunnerPath = kestrun::test_paths::RunnerPath();
        request.ScriptLines = {"LOG x"};
        request.Visibility = c.visibility;
        request.SkinName = c.skin;
        request.Target = Script("options");
        std::string error;
        ASSERT_TRUE(CompileScript(request, error)) << error;
        const auto package = ReadAppendedPackage(request.Target, error);
        ASSERT_TRUE(package.has_value()) << error;
        EXPECT_EQ(package->options, c.line);
        EXPECT_EQ(package->scriptLines, std::vector<std::string>{"LOG x"});
        EXPECT_FALSE(package->icon.has_value());
    }
}

TEST_F(CompileTest, AFailedCompileSaysWhyAndKeepsTheOldProgram)
{
    const std::string path = NewScript("job.ftp", "LOG x\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    QDir(Path("scripts")).mkpath("folder");
    const std::string old = Script("old");
    WriteBytes(old, "old program");
    struct Case
    {
        const char *name;
        std::string target;
        std::string icon;
        std::string runner;
        const char *reason;
    } cases[] = {
        {"a folder", Script("folder"), "", kestrun::test_paths::RunnerPath(), "is a folder"},
        {"the script itself", path, "", kestrun::test_paths::RunnerPath(), "its own script"},
        {"the runner", kestrun::test_paths::RunnerPath(), "", kestrun::test_paths::RunnerPath(), "the runner"},
        {"a missing icon", old, Script("none.ico"), kestrun::test_paths::RunnerPath(), "Cannot read the icon"},
        {"a missing runner", old, "", Script("no-runner"), "Cannot open the runner"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Errors.clear();
        window->RunCommands().SetRunnerPath(c.runner);
        prompts.SaveNames.push_back(QString::fromStdString(c.target));
        runPrompts.Options.push_back({1, "corona", c.icon});
        window->RunCommands().CompileClick();
        EXPECT_EQ(window->StatusText(0), QStringLiteral("Compiling failed."));
        ASSERT_EQ(prompts.Errors.size(), 1u);
        EXPECT_TRUE(prompts.Errors[0].contains(QString::fromLatin1(c.reason))) << prompts.Errors[0].toStdString();
    }
    EXPECT_EQ(ReadBytes(old), QByteArray("old program"));
    EXPECT_EQ(ReadBytes(path), QByteArray("LOG x\r\n"));
    EXPECT_EQ(FolderEntries(Path("scripts")), (std::vector<std::string>{"job.ftp", "old"}));
}

TEST_F(CompileTest, AReadOnlyFolderGetsNoPartialFile)
{
    const std::string path = NewScript("job.ftp", "LOG x\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    QDir(Path("scripts")).mkpath("locked");
    const std::string old = Script("locked/old");
    WriteBytes(old, "old program");
    ASSERT_EQ(::chmod(Path("scripts/locked").toLocal8Bit().constData(), 0555), 0);
    prompts.SaveNames.push_back(QString::fromStdString(old));
    runPrompts.Options.push_back({1, "corona", ""});
    {
        NoModeOverride asUser;
        if (!asUser.Active()) {
            ::chmod(Path("scripts/locked").toLocal8Bit().constData(), 0755);
            GTEST_SKIP() << "cannot give up the capability to override file modes";
        }
        window->RunCommands().CompileClick();
    }
    ::chmod(Path("scripts/locked").toLocal8Bit().constData(), 0755);
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Compiling failed."));
    EXPECT_EQ(prompts.Errors.size(), 1u);
    EXPECT_EQ(ReadBytes(old), QByteArray("old program"));
    EXPECT_EQ(FolderEntries(Path("scripts/locked")), std::vector<std::string>{"old"});
}

TEST_F(CompileTest, CancellingTheDialogsWritesNothing)
{
    const std::string path = NewScript("job.ftp", "LOG x\r\n");
    ASSERT_NE(window->OpenScript(path), nullptr);
    prompts.SaveNames.push_back(QString()); // the save dialog cancelled
    window->RunCommands().CompileClick();
    prompts.SaveNames.push_back(QString::fromStdString(Script("prog")));
    window->RunCommands().CompileClick(); // no options given: the options dialog cancelled
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Compiling script..."));
    EXPECT_EQ(FolderEntries(Path("scripts")), std::vector<std::string>{"job.ftp"});
}

} // namespace

} // namespace kestrun::test
