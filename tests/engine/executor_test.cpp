/*
 * Exercises the script executor by writing script text, running it through EngineHarness as a
 * top-level run, and checking the margin-stripped history lines, the engine's in-memory log list,
 * run variables or the success flag. BorrowedHandler swaps the handler registered for cmdDbResult
 * so a test can put in one that throws, cancels or signals, and restores the saved handler when it
 * goes out of scope. FindCommandHandler and RegisterCommand take no engine, so the swap reaches
 * every engine and must outlive every run that uses it. Other tests drive THistoryLog directly to
 * check file naming, rotation, folders that cannot be written and lines that go only to the
 * history.
 */
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine_fixture.h"
#include "folder_names.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestrun;
using kestrun::testing::EngineHarness;

namespace {

// A code whose family lives outside the engine folder, borrowed by tests
// for a handler that fails.
constexpr TCommandCode kBorrowedCode = cmdDbResult;

// The EScriptError either is logged as an error line while the run goes on, or escapes the run;
// FailureGuardBothOutcomes checks which one happens with and without NODIALOGS.
void throwingHandler(TScriptKestrun &, TExecContext &) { throw EScriptError("handler failed"); }

struct BorrowedHandler
{
    // The current handler is read before the new one is registered, so the destructor can put back
    // exactly what was there.
    explicit BorrowedHandler(TCommandHandler h)
        : saved(FindCommandHandler(kBorrowedCode))
    {
        RegisterCommand(kBorrowedCode, h);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
    // later tests see the normal handler.
    ~BorrowedHandler() { RegisterCommand(kBorrowedCode, saved); }
    TCommandHandler saved;
};

} // namespace

TEST(Executor, EchoAndLoopCommands)
{
    // Echoed commands begin with one blank and engine notes with "   ---> ". LOG writes only its
    // first argument, so "LOG one two" logs "one". Uppercase "ZST" lines are dropped silently,
    // while lowercase "zst" is an unknown command. SKIPCOMMANDLOG hides echoes, SKIPERRORLOG hides
    // only the error note, and SKIPEXECUTIONLOG hides the "--->" notes but is still echoed itself.
    struct Case
    {
        const char *name;
        std::string script;
        std::vector<std::string> expected;
    } cases[] = {
        {"blank lines, comments and labels are silent", "\r\n   \r\n; note\r\n:label\r\n", {}},
        {"log writes the first argument",
         "LOG one two\r\nLOG \"one two\"\r\n",
         {" LOG one two", "one", " LOG \"one two\"", "one two"}},
        {"blanks around = vanish for keywords",
         "DIALLOGINUSER = someone\r\n",
         {" DIALLOGINUSER=someone", "   ---> Error: Command not available in this build: DIALLOGINUSER="}},
        {"dialog switches",
         "NODIALOGS\r\nSHOWDIALOGS\r\nNOTRANSFERDIALOGS\r\nSHOWTRANSFERDIALOGS\r\n",
         {" NODIALOGS", "   ---> No error dialogs will be shown", " SHOWDIALOGS", "   ---> Error dialogs will be shown",
          " NOTRANSFERDIALOGS", "   ---> No Transfer dialogs will be shown", " SHOWTRANSFERDIALOGS",
          "   ---> Transfer dialogs will be shown"}},
        {"unknown command",
         "FROBNICATE now\r\n",
         {" FROBNICATE now", "   ---> Error: Unknown command: FROBNICATE now"}},
        {"ZST lines are comments",
         "ZST whatever\r\nzst is a command\r\n",
         {" zst is a command", "   ---> Error: Unknown command: zst is a command"}},
        {"no-action commands", "PINGON\r\nNORMALWINDOW\r\n", {" PINGON", " NORMALWINDOW"}},
        {"a line of = only", "=\r\n", {" =", "   ---> Error: Unknown command: ="}},
        {"skip command log hides echoes", "SKIPCOMMANDLOG\r\nLOG a\r\nPINGON\r\nLETHIDDEN x=1\r\n", {"a"}},
        {"skip error log", "SKIPERRORLOG\r\nFROB\r\nLOG b\r\n", {" FROB", " LOG b", "b"}},
        {"skip execution log", "SKIPEXECUTIONLOG\r\nNODIALOGS\r\n", {" SKIPEXECUTIONLOG", " NODIALOGS"}},
    };
    for (const auto &c : cases) {
        // Each case gets its own harness, so a skip switch or a dialog switch set by one case
        // cannot reach the next.
        EngineHarness h;
        auto run = h.Run(c.script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(run.lines, c.expected) << c.name;
    }
}

TEST(Executor, SecretsNeverReachTheLog)
{
    EngineHarness h;
    auto run = h.Run("PASSWORD=s3cret\r\n"
                     "PROXYPASSWORD=s3cret\r\n"
                     "DIALLOGINPASSWORD=s3cret\r\n"
                     "RECVPASSWORD s3cret\r\n"
                     "ENCRYPTPASSWORD s3cret\r\n"
                     "POP3PASSWORD s3cret\r\n"
                     "ZIPPASSWORD s3cret\r\n"
                     "LETHIDDEN mine = s3cret\r\n"
                     "LETHIDDEN noequals\r\n"
                     "LET password = s3cret\r\n"
                     "LET EmailPass=s3cret\r\n"
                     "LOG \"pass s3cret\"\r\n");
    // The whole history text is searched, not only the split lines, so a secret anywhere in the
    // file fails the test.
    EXPECT_EQ(run.history.find("s3cret"), std::string::npos) << run.history;
    auto has = [&run](const std::string &l) {
        return std::find(run.lines.begin(), run.lines.end(), l) != run.lines.end();
    };
    // A password keyword is echoed in its own spelling, with "<hidden>" in place of the value and
    // without the "=".
    EXPECT_TRUE(has(" Password <hidden>"));
    EXPECT_TRUE(has(" ProxyPassword <hidden>"));
    EXPECT_TRUE(has(" DialLoginPassword <hidden>"));
    EXPECT_TRUE(has(" RecvPassword <hidden>"));
    EXPECT_TRUE(has(" EncryptPassword <hidden>"));
    EXPECT_TRUE(has(" POP3Password <hidden>"));
    EXPECT_TRUE(has(" ZipPassword <hidden>"));
    EXPECT_TRUE(has(" LETHIDDEN mine = <hidden>"));
    // "LETHIDDEN noequals" has no "=", so its whole argument is replaced and the echo is the
    // margin blank, a second blank and "<hidden>".
    EXPECT_TRUE(has("  <hidden>"));
    EXPECT_TRUE(has(" LET password = <hidden>"));
    EXPECT_TRUE(has(" LET EmailPass= <hidden>"));
    // The output of LOG "pass s3cret" is shown as "PASS <hidden>" and not as its text.
    EXPECT_TRUE(has("PASS <hidden>"));
}

TEST(Executor, PasswordVariableValuesAreMaskedEverywhere)
{
    EngineHarness h;
    // The run start empties DBPASSWORD, so the script sets it.
    h.engine.AddHiddenVariable("Token");
    // The hidden name is added as "Token" and set as "token", so the name is matched without
    // regard to letter case.
    h.engine.SetVariable("token", TValue(std::string(80, 'x')), vtText);
    // Password variables are masked with their letter case (another case is
    // another text); HIDEVARIABLE's names without regard to it.
    auto run = h.Run("LET dbpassword = Hunter2\r\nLOG \"the value Hunter2 is here\"\r\nLOG \"" + std::string(80, 'X') +
                     "\"\r\n");
    EXPECT_EQ(run.history.find("Hunter2"), std::string::npos) << run.history;
    // Masking keeps the length: the seven letters of "Hunter2" become seven asterisks.
    EXPECT_NE(run.history.find("the value ******* is here"), std::string::npos);
    // The asterisks must be followed by CR LF, so this matches only a history line that ends in
    // the masked run.
    EXPECT_NE(run.history.find("|" + std::string(67, '*') + "\r\n"), std::string::npos);
}

TEST(Executor, FailureGuardBothOutcomes)
{
    // The borrow covers both blocks, so both runs see the throwing handler.
    BorrowedHandler borrow(throwingHandler);
    {
        EngineHarness h;
        auto run = h.Run("NODIALOGS\r\nDBRESULT x\r\nLOG after\r\n");
        EXPECT_FALSE(run.ended_by_error);
        ASSERT_GE(run.lines.size(), 5u);
        // The lines are the NODIALOGS echo, its note, the DBRESULT echo and then this error; with
        // error dialogs off the failure is logged and the run goes on to "after".
        EXPECT_EQ(run.lines[3], "   ---> Error: (1) handler failed");
        EXPECT_EQ(run.lines.back(), "after");
        EXPECT_FALSE(h.engine.Success());
    }
    {
        EngineHarness h;
        auto run = h.Run("DBRESULT x\r\nLOG never\r\n");
        // Without NODIALOGS the exception leaves ExecuteLines; RunScriptLines catches it, and no
        // later line runs.
        EXPECT_TRUE(run.ended_by_error);
        EXPECT_EQ(run.error, "handler failed");
        EXPECT_EQ(run.history.find("never"), std::string::npos);
    }
}

TEST(Executor, MissingFamilyClearsSuccess)
{
    EngineHarness h;
    auto run = h.Run("SENDEMAIL\r\n");
    EXPECT_FALSE(h.engine.Success());
    // A command whose family is not part of the build logs this error and clears Success() instead
    // of stopping the run.
    EXPECT_EQ(run.lines.back(), "   ---> Error: Command not available in this build: SENDEMAIL");
}

TEST(Executor, CancelStopsBeforeNextLine)
{
    struct Cancel
    {
        // The handler only sets the flag; the executor must check it before it takes the next
        // line.
        static void handler(TScriptKestrun &e, TExecContext &) { e.SetCancelled(true); }
    };
    BorrowedHandler borrow(Cancel::handler);
    EngineHarness h;
    auto run = h.Run("LOG one\r\nDBRESULT\r\nLOG two\r\n");
    // The DBRESULT echo comes before its handler runs, so it is logged; "LOG two" is neither
    // echoed nor run.
    EXPECT_EQ(run.lines, (std::vector<std::string>{" LOG one", "one", " DBRESULT"}));
}

TEST(Executor, ListCapKeepsTheFileWhole)
{
    EngineHarness h;
    std::string script;
    for (int i = 0; i < 2600; ++i)
        script += "LOG l" + std::to_string(i) + "\r\n";
    auto run = h.Run(script);
    // Each LOG gives an echo and an output line, so 2600 commands write 5200 history lines; the
    // file keeps them all.
    EXPECT_EQ(run.lines.size(), 5200u);
    ASSERT_EQ(h.engine.LogList().size(), 5000u);
    // The list keeps the newest 5000 lines: the 200 oldest, the lines of l0 through l99, are
    // dropped, so the echo of l100 comes first.
    EXPECT_EQ(h.engine.LogList().front(), std::string(kLogMargin) + " LOG l100");
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "l2599");
}

TEST(Executor, RotationOverThreeRuns)
{
    EngineHarness h;
    // Each Run rotates before it executes: the current file moves to the old name, so after three
    // runs the oldest history is gone.
    h.Run("LOG first\r\n");
    h.Run("LOG second\r\n");
    auto run = h.Run("LOG third\r\n");
    const std::string old = kestrun::testing::ReadFile(h.engine.History().OldFileName());
    EXPECT_NE(run.history.find("third"), std::string::npos);
    EXPECT_EQ(run.history.find("second"), std::string::npos);
    EXPECT_NE(old.find("second"), std::string::npos);
    EXPECT_EQ(old.find("first"), std::string::npos);
    // The history name is the script's base name with ".History.txt" in place of ".ftp", in the
    // script's folder.
    EXPECT_EQ(h.engine.History().FileName(), h.dir.path().toStdString() + "/script.History.txt");
}

TEST(Executor, SkipLoggingDeletesTheFile)
{
    EngineHarness h;
    auto run = h.Run("LOG before\r\nSKIPLOGGING\r\nLOG after\r\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(h.engine.History().FileName())));
    // SKIPLOGGING removes the history file, but later lines still reach the in-memory list.
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "after");
}

TEST(Executor, UnwritableHistoryKeepsRunning)
{
    EngineHarness h;
    const std::string dir = h.dir.path().toStdString() + "/ro";
    // Mode 0500 lets the owner read and enter the folder but not create files in it.
    ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
    h.engine.History().SetBase(dir + "/script.ftp", {});
    int start = -1;
    // ExecuteLines is called directly, without Rotate, to check that write failures do not stop
    // the commands: two LOGs still give four list lines.
    h.engine.ExecuteLines(start, 0, {"LOG one", "LOG two"});
    EXPECT_EQ(h.engine.LogList().size(), 4u);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/script.History.txt")));
    }
    // A base in a folder that does not exist makes writing fail, which stops the history while the
    // list goes on.
    h.engine.History().SetBase(h.dir.path().toStdString() + "/missing/dir/script.ftp", {});
    start = -1;
    h.engine.ExecuteLines(start, 0, {"LOG three"});
    EXPECT_TRUE(h.engine.History().Stopped());
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "three");
}

TEST(Executor, LogDirReplacesTheFolder)
{
    THistoryLog log;
    // A nonempty second argument replaces the script's folder in both the current and the old
    // history name.
    log.SetBase("/scripts/job.ftp", "/var/log/jobs");
    EXPECT_EQ(log.FileName(), "/var/log/jobs/job.History.txt");
    EXPECT_EQ(log.OldFileName(), "/var/log/jobs/job.History.old");
    log.SetBase("/scripts/noext", "");
    EXPECT_EQ(log.FileName(), "/scripts/noext.History.txt");
    // The dot in "scripts.d" belongs to the folder, so it is not taken as an extension of "noext".
    log.SetBase("/scripts.d/noext", "");
    EXPECT_EQ(log.FileName(), "/scripts.d/noext.History.txt");
}

// A log folder holding a NUL byte would name another folder: no history is
// rotated, written or deleted there, and the failure is told.
TEST(Executor, ALogDirHoldingANulByteTouchesNoHistory)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    kestrun::testing::WriteFile(folder + "/job.History.txt", "kept");
    THistoryLog log;
    std::string reason;
    log.OnWriteFailed = [&reason](const std::string &, const std::string &why) { reason = why; };
    // The folder text holds a NUL followed by "x"; if it were handed on as a C string it would end
    // at the real temporary folder.
    log.SetBase("/scripts/job.ftp", folder + std::string(1, '\0') + "x");
    log.Rotate();
    EXPECT_FALSE(log.WriteLine("line"));
    EXPECT_EQ(reason, std::strerror(EINVAL));
    // Stopping and deleting must not remove the "kept" file that the cut-off name would point to.
    log.StopAndDelete();
    // Only the file written before remains: no .old file was rotated there and no new history was
    // created.
    EXPECT_EQ(kestrun::testing::NamesIn(folder), std::vector<std::string>{"job.History.txt"});
    EXPECT_EQ(kestrun::testing::ReadFile(folder + "/job.History.txt"), "kept");
}

TEST(Executor, RunParametersBecomeVariables)
{
    EngineHarness h;
    // Arguments that start with "/" are switches and are not counted, so only "alpha" and "beta"
    // count as parameters.
    h.Run("LOG x\r\n", {"alpha", "/hide", "beta", "/LOGDIR:/tmp"});
    EXPECT_EQ(h.engine.GetVariable("ParamCount"), "2");
    // RunParameters[0] is the program path and is not a parameter; Param0 is the script path, the
    // next entry.
    EXPECT_EQ(h.engine.GetVariable("Param0"), h.ScriptPath());
    EXPECT_EQ(h.engine.GetVariable("Param1"), "alpha");
    EXPECT_EQ(h.engine.GetVariable("Param2"), "beta");
    EXPECT_EQ(h.engine.GetVariable("Param3"), "");
    // Param20 exists even though only two parameters were given.
    ASSERT_NE(Variables().FindVariable("Param20"), nullptr);
}

TEST(Executor, AllParamsRepeatsPerParameter)
{
    EngineHarness h;
    // ALLPARAMS runs the rest of the line once per parameter, with %%ALLPAR%% set to that
    // parameter.
    auto run = h.Run("ALLPARAMS LOG %%ALLPAR%%\r\n", {"a", "b", "c"});
    EXPECT_EQ(run.lines, (std::vector<std::string>{" LOG a", "a", " LOG b", "b", " LOG c", "c"}));
    EngineHarness none;
    // With no parameters the ALLPARAMS line runs zero times and is not even echoed.
    auto empty = none.Run("ALLPARAMS LOG %%ALLPAR%%\r\nLOG end\r\n");
    EXPECT_EQ(empty.lines, (std::vector<std::string>{" LOG end", "end"}));
}

TEST(Executor, BadInputIsHandled)
{
    EngineHarness h;
    std::string huge = "LOG " + std::string(1 << 20, 'y');
    std::string withNul = std::string("LOG a\0b", 7);
    // The input holds blank lines, a line of blanks and a tab, a lone "=", a line of one mebibyte,
    // a line with an embedded NUL byte and a LET with a name starting with a digit; the run must
    // reach "done".
    auto run = h.Run("\r\n \t \r\n=\r\n" + huge + "\r\n" + withNul + "\r\nLET 1bad = 3\r\nLOG done\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_EQ(run.lines.back(), "done");
}

TEST(Executor, LinePreparationAndEchoRules)
{
    // In these cases NEXT is not echoed, a new line at either end of a line is trimmed, NAMEPAR
    // gives the file name part, a repeated ALLPARAMS does nothing, and a password line shows only
    // its replacement.
    struct Case
    {
        const char *name;
        std::string script;
        std::vector<std::string> params;
        std::vector<std::string> expected;
    } cases[] = {
        {"a NEXT line is never echoed",
         "FOR i = 1 to 1\r\nNEXT i\r\nLOG done\r\n",
         {},
         {" FOR i = 1 to 1", "For loop statement starts: for i = 1 to 1", "For Loop ends: i", " LOG done", "done"}},
        {"a new line at either end is trimmed away", "%%NewLine%%LOG edge%%newline%%\r\n", {}, {" LOG edge", "edge"}},
        {"NAMEPAR stands for the parameter's file name part",
         "ALLPARAMS LOG %%NAMEPAR%%\r\n",
         {"/srv/in/first.txt", "second"},
         {" LOG first.txt", "first.txt", " LOG second", "second"}},
        {"a repeated ALLPARAMS keyword does nothing", "ALLPARAMS ALLPARAMS LOG x\r\n", {"a"}, {" ALLPARAMS LOG x"}},
        {"a password line shows only its replacement",
         "DIALLOGINPASSWORD = s3cret\r\n",
         {},
         {" DialLoginPassword <hidden>", "   ---> Error: Command not available in this build: DIALLOGINPASSWORD="}},
    };
    for (const auto &c : cases) {
        EngineHarness h;
        auto run = h.Run(c.script, c.params);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(run.lines, c.expected) << c.name;
    }
}

TEST(Executor, SkipSwitchesLastUntilTheNextRun)
{
    EngineHarness h;
    // Skip switches set in this run still hold after it ends, so the AddLogLine calls below are
    // filtered in the same way.
    h.Run("SKIPRESULTLOG\r\nSKIPCOMMANDLOG\r\n");
    h.engine.AddLogLine(lkResult, "a result");
    h.engine.AddLogLine(lkOutput, "an output");
    // The history is closed before it is read, so every line written so far is in the file.
    h.engine.History().Close();
    const std::string first = kestrun::testing::ReadFile(h.engine.History().FileName());
    EXPECT_EQ(first.find("a result"), std::string::npos);
    EXPECT_NE(first.find("|an output\r\n"), std::string::npos);
    EXPECT_EQ(h.engine.LogList().back(), std::string(kLogMargin) + "an output");
    for (const auto &l : h.engine.LogList())
        EXPECT_EQ(l.find("a result"), std::string::npos);

    // A new top-level run starts with every kind switched on again.
    auto second = h.Run("LOG again\r\n");
    // Run starts a new top-level run, which switches every log kind on again.
    EXPECT_EQ(second.lines, (std::vector<std::string>{" LOG again", "again"}));
}

TEST(Executor, HistoryOnlyLinesAndTheMargin)
{
    EngineHarness h;
    h.Run("LOG start\r\n");
    struct Case
    {
        const char *text;
        std::string stored;
    } cases[] = {
        {"STATUS: zipping", "STATUS: zipping"},
        {"SENT: 10 bytes", "SENT: 10 bytes"},
        {"ERROR: no file", "ERROR: no file"},
        {"status: lower case", std::string(kLogMargin) + "status: lower case"},
        {"ZIPPING: a.txt", std::string(kLogMargin) + "ZIPPING: a.txt"},
        {"", kLogMargin},
    };
    // The list size is taken before the history-only lines, to show that AddHistoryLine does not
    // touch the list.
    const size_t listBefore = h.engine.LogList().size();
    for (const auto &c : cases)
        h.engine.AddHistoryLine(lkExecution, c.text);
    // A zip event goes to both: once in the list, twice in the file.
    h.engine.AddLogLine(lkExecution, "ZIPPING: a.txt");
    h.engine.History().Close();
    EXPECT_EQ(h.engine.LogList().size(), listBefore + 1);
    const auto lines = SplitTextLines(kestrun::testing::ReadFile(h.engine.History().FileName()));
    // Two lines come from "LOG start" (echo and output), then one per case, then the AddLogLine
    // line.
    ASSERT_EQ(lines.size(), 2u + std::size(cases) + 1u);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[2 + i], cases[i].stored) << cases[i].text;
    EXPECT_EQ(lines.back(), std::string(kLogMargin) + "ZIPPING: a.txt");
}

TEST(Executor, HistoryFileOpensAtTheFirstLine)
{
    EngineHarness h;
    // Comments and labels log nothing, so the history file is never opened and is not created.
    auto run = h.Run("; nothing is logged\r\n:label\r\n");
    EXPECT_TRUE(run.history.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(h.engine.History().FileName())));
    // Lines logged before a history name is known stay in the list only.
    EngineHarness fresh;
    THistoryLog &log = fresh.engine.History();
    // With an empty base no history name is known; logging a line must not stop the history, and
    // the line still reaches the list.
    log.SetBase({}, {});
    fresh.engine.AddLogLine(lkOutput, "early");
    EXPECT_FALSE(log.Stopped());
    EXPECT_EQ(fresh.engine.LogList().back(), std::string(kLogMargin) + "early");
}

TEST(Executor, CloseLabelAfterCancelRunsNoLine)
{
    struct Cancel
    {
        static void handler(TScriptKestrun &e, TExecContext &) { e.SetCancelled(true); }
    };
    BorrowedHandler borrow(Cancel::handler);
    EngineHarness h;
    // ONCLOSEGOSUB registers "closing", and the handler cancels at DBRESULT; after a cancel the
    // close label's lines must not run.
    auto run = h.Run("ONCLOSEGOSUB closing\r\nDBRESULT\r\nLOG never\r\nENDSCRIPT\r\n:closing\r\nLOG closing\r\n");
    // The search starts at the DBRESULT echo, so the ONCLOSEGOSUB echo earlier in the file does
    // not count.
    EXPECT_EQ(run.history.find("closing\r\n", run.history.find(" DBRESULT")), std::string::npos) << run.history;
    EXPECT_TRUE(h.engine.OnCloseLabel().empty());
}

TEST(Executor, CloseLabelStoredByTheCloseLabelIsDropped)
{
    EngineHarness h;
    // ENDSCRIPT runs the "first" close label; the ONCLOSEGOSUB set inside that routine is dropped,
    // so "second" never runs.
    auto run = h.Run("ONCLOSEGOSUB first\r\nENDSCRIPT\r\n:first\r\nLOG first-label\r\nONCLOSEGOSUB second\r\nRETURN\r\n"
                     ":second\r\nLOG second-label\r\nRETURN\r\n");
    EXPECT_FALSE(run.ended_by_error) << run.error;
    EXPECT_NE(run.history.find("|first-label\r\n"), std::string::npos) << run.history;
    EXPECT_EQ(run.history.find("|second-label\r\n"), std::string::npos);
    EXPECT_TRUE(h.engine.OnCloseLabel().empty());
}

// An ending signal hands itself to the event loop and sets a note; the
// events then stop the run. One that comes while a quick line runs is served
// before the next line, though the events are not due yet: the line after
// it never runs. The note stays for the process, so the run is a child's.
TEST(Executor, AnEndSignalDuringAQuickLineStopsTheRunBeforeTheNext)
{
    // The threadsafe style runs the child in a fresh process, so the process-wide end note set
    // here cannot reach other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EngineHarness h;
            static TScriptKestrun *engine = &h.engine;
            BorrowedHandler borrow([](TScriptKestrun &, TExecContext &) {
                // The handler is captureless and reaches the engine through this static. A
                // zero-delay timer puts the cancel on the event loop, so it fires only if the
                // executor serves events before the next line.
                QTimer::singleShot(0, engine, [] { engine->SetCancelled(true); });
                // Noting the end request is what makes the executor serve pending events before it
                // goes on; the exit code then reports whether "after" was reached.
                NoteEndRequested();
            });
            const auto run = h.Run("LOG before\r\nDBRESULT x\r\nLOG after\r\n");
            const bool stopped = run.history.find("|before\r\n") != std::string::npos &&
                run.history.find("|after\r\n") == std::string::npos;
            std::fprintf(stderr, "%s", stopped ? "stopped\n" : run.history.c_str());
            std::_Exit(stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "stopped");
}
