// The dialog commands answered by an answers file and by nobody (the
// offscreen platform), through real script runs; the answers reader and the
// choice of who answers.

#include "services/local_fixture.h"

#include "services/dialogs/script_dialogs.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace kestrun::testing {
namespace {

// Puts an answers file's dialogs in place while it lives; nobody afterwards
// chooses again.
class AnsweredRun
{
public:
    // Installs answered dialogs that read the given answers text, for every dialog command run
    // while this object lives.
    explicit AnsweredRun(const std::string &answers)
    {
        ReplaceScriptDialogs(std::make_unique<TAnsweredDialogs>(TDialogAnswers(answers)));
    }
    // Passing nullptr drops the answered dialogs. The unattended test below relies on this: after
    // it, the dialogs are chosen again and come out unattended on the offscreen platform.
    ~AnsweredRun() { ReplaceScriptDialogs(nullptr); }
    // Copying is deleted so that the dialogs are replaced only once, by the one object that
    // installed them.
    AnsweredRun(const AnsweredRun &) = delete;
    AnsweredRun &operator=(const AnsweredRun &) = delete;
};

// The "   --->" lines and the LOG out: lines of a run.
std::vector<std::string> Reported(const ScriptRun &run)
{
    // Keeps only lines that start with the arrow prefix or with "out:". rfind at position 0 serves
    // as a starts-with test.
    std::vector<std::string> lines;
    for (const std::string &l : run.lines)
        if (l.rfind("   --->", 0) == 0 || l.rfind("out:", 0) == 0)
            lines.push_back(l);
    return lines;
}

TEST(DialogAnswers, ReadsLinesInOrderAndKeepsALineForAnotherCommand)
{
    // The text mixes CR LF, a lone CR and LF line ends, and holds a comment line and a blank line.
    // Remaining counts 3, so neither of those two counts as an answer.
    TDialogAnswers answers("# answers\r\n\r\nmessage ok\rINPUT ok  two  blanks \nEDITTEXT text a\\nb\n");
    EXPECT_EQ(answers.Remaining(), 3u);
    // Take looks only at the next line. When that line is for another command, it returns nothing
    // and the line stays, as the unchanged count shows.
    EXPECT_FALSE(answers.Take("INPUT").has_value()); // the next line is MESSAGE's
    EXPECT_EQ(answers.Remaining(), 3u);
    const auto message = answers.Take("MESSAGE");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Word, "ok");
    // The command name matches whatever its case. The text keeps everything after the single blank
    // that follows the word, including the blanks around and inside it.
    const auto input = answers.Take("input");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->Text, " two  blanks ");
    const auto edit = answers.Take("EDITTEXT");
    ASSERT_TRUE(edit);
    // Take gives the text raw. The escaped line break is turned into a real one only by
    // UnescapeAnswerText.
    EXPECT_EQ(UnescapeAnswerText(edit->Text), "a\nb");
    EXPECT_FALSE(answers.Take("MESSAGE").has_value());
}

TEST(DialogAnswers, UnescapesOnlyLineBreaksAndBackslashes)
{
    // Backslash-n becomes a line break and a doubled backslash becomes one backslash, so "a\\\\nb"
    // gives a backslash followed by n. Any other backslash, including a lone one at the end, stays
    // as it is. Empty input gives empty output.
    const struct
    {
        const char *in, *out;
    } cases[] = {{"a\\nb", "a\nb"}, {"a\\\\nb", "a\\nb"}, {"c:\\temp", "c:\\temp"}, {"end\\", "end\\"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(UnescapeAnswerText(c.in), c.out) << c.in;
}

TEST(DialogAnswers, AnswersFileWinsThenTheDisplayDecides)
{
    // A non-empty answers path wins on any platform. With no path, or an empty one, the offscreen
    // or empty platform names give Unattended and real display names give Widgets.
    EXPECT_EQ(ChooseDialogAnswerer("/tmp/answers", "xcb"), TDialogAnswerer::AnswersFile);
    EXPECT_EQ(ChooseDialogAnswerer("/tmp/answers", "offscreen"), TDialogAnswerer::AnswersFile);
    EXPECT_EQ(ChooseDialogAnswerer("", "offscreen"), TDialogAnswerer::Unattended);
    EXPECT_EQ(ChooseDialogAnswerer(nullptr, "offscreen"), TDialogAnswerer::Unattended);
    EXPECT_EQ(ChooseDialogAnswerer(nullptr, ""), TDialogAnswerer::Unattended);
    EXPECT_EQ(ChooseDialogAnswerer(nullptr, "xcb"), TDialogAnswerer::Widgets);
    EXPECT_EQ(ChooseDialogAnswerer(nullptr, "wayland"), TDialogAnswerer::Widgets);
}

TEST(MessageDialogRules, TypesButtonsAndKeys)
{
    EXPECT_EQ(ParseDialogType("Error"), TMessageDialogType::Error);
    EXPECT_EQ(ParseDialogType("confirm"), TMessageDialogType::Confirmation);
    EXPECT_EQ(ParseDialogType("Warning"), TMessageDialogType::Warning);
    EXPECT_EQ(ParseDialogType("Info"), TMessageDialogType::Information);
    // The type is decided from letters in the word, not the whole word. That is why "Yes, Warning"
    // is read as Error.
    EXPECT_EQ(ParseDialogType("Yes, Warning"), TMessageDialogType::Error); // the "e" of "Yes" wins
    // Each letter adds one button. A string with no known letter, such as "x", gives OK alone.
    EXPECT_EQ(ParseDialogButtons("yn"), dbYes | dbNo);
    EXPECT_EQ(ParseDialogButtons("x"), dbOK);
    EXPECT_EQ(ParseDialogButtons("OC"), dbOK | dbCancel);
    EXPECT_EQ(ParseDialogButtons("aynrco"), dbAll | dbYes | dbNo | dbRetry | dbCancel | dbOK);
    // Enter picks OK over Yes, and Yes over Retry ("oy" gives OK, "yn" gives Yes, "rc" gives
    // Retry). Escape picks Cancel, then No, then OK. All alone has neither key.
    const struct
    {
        const char *buttons;
        TDialogButton enter, escape;
    } keys[] = {{"o", dbOK, dbOK},         {"yn", dbYes, dbNo},   {"ync", dbYes, dbCancel},
                {"rc", dbRetry, dbCancel}, {"a", dbNone, dbNone}, {"oy", dbOK, dbOK}};
    for (const auto &k : keys) {
        EXPECT_EQ(DefaultDialogButton(ParseDialogButtons(k.buttons)), k.enter) << k.buttons;
        EXPECT_EQ(EscapeDialogButton(ParseDialogButtons(k.buttons)), k.escape) << k.buttons;
    }
}

// One scripted run: the answers text, the script lines, the reported lines expected, and
// optionally the expected value of t.
struct AnsweredCase
{
    const char *name;
    const char *answers;
    std::vector<std::string> script;
    // Compared in full and in order, so an unexpected extra arrow or out: line fails the case.
    std::vector<std::string> reported; // "   --->" lines and LOG out: lines
    const char *t = nullptr;           // the value of the variable t, when given
};

TEST(AnsweredDialogs, CommandsTakeTheirLinesOrTheirCancelOutcome)
{
    // A "cancel" MESSAGE answer is reported as no answer but still uses up its line, so the next
    // MESSAGE gets "ok". A MESSAGEDIALOG letter whose button is not shown is refused and the
    // variable keeps its value. A MESSAGEDIALOG with too few parameters takes no line, so the
    // following MESSAGE finds MESSAGEDIALOG's line and gets no answer. An INPUT or folder cancel
    // empties the variable, while a file cancel keeps the LOCALSELECTED variables. The
    // LOCALSELECTEDDIR value ends with a slash.
    const AnsweredCase cases[] = {
        {"message",
         "MESSAGE ok\n",
         {"MESSAGE hello", "LOG \"out:done\""},
         {"   ---> Answer for MESSAGE: ok", "out:done"}},
        {"message refused",
         "MESSAGE cancel\nMESSAGE ok\n",
         {"MESSAGE one", "MESSAGE two"},
         {"   ---> Error: No answer for MESSAGE in the answers file", "   ---> Answer for MESSAGE: ok"}},
        {"missing", "", {"MESSAGE hello"}, {"   ---> Error: No answer for MESSAGE in the answers file"}},
        {"dialog letter",
         "MESSAGEDIALOG n\n",
         {"LET r=old", "MESSAGEDIALOG r confirm yn \"Go on?\"", "LOG \"out:%%r%%\""},
         {"   ---> Answer for MESSAGEDIALOG: N", "out:N"}},
        {"dialog letter not shown",
         "MESSAGEDIALOG C\n",
         {"LET r=old", "MESSAGEDIALOG r confirm yn \"Go on?\"", "LOG \"out:%%r%%\""},
         {"   ---> Error: No answer for MESSAGEDIALOG in the answers file", "out:old"}},
        {"dialog x is OK alone",
         "MESSAGEDIALOG O\n",
         {"MESSAGEDIALOG r info x text", "LOG \"out:%%r%%\""},
         {"   ---> Answer for MESSAGEDIALOG: O", "out:O"}},
        {"dialog too few",
         "MESSAGEDIALOG O\n",
         {"MESSAGEDIALOG r info x", "MESSAGE after"},
         {"   ---> Error: Wrong number of parameters for MessageDialog!",
          "   ---> Error: No answer for MESSAGE in the answers file"}},
        {"input ok",
         "INPUT ok secret words\n",
         {"LET v=abc", "INPUT v \"Your name\"", "LOG \"out:<%%v%%>\""},
         {"   ---> Answer for INPUT: ok", "out:<secret words>"}},
        {"input cancel",
         "INPUT cancel\n",
         {"LET v=abc", "INPUT v \"Your name\"", "LOG \"out:<%%v%%>\""},
         {"   ---> Answer for INPUT: cancel", "out:<>"}},
        {"wrong command stays",
         "INPUT ok x\n",
         {"LET v=abc", "MESSAGE first", "INPUT v prompt", "LOG \"out:<%%v%%>\""},
         {"   ---> Error: No answer for MESSAGE in the answers file", "   ---> Answer for INPUT: ok", "out:<x>"}},
        {"edit keep", "EDITTEXT keep\n", {"EDITTEXT t abc"}, {"   ---> Answer for EDITTEXT: keep"}, "abc\r\n"},
        {"edit text",
         "EDITTEXT text one\\ntwo\n",
         {"EDITTEXT t abc"},
         {"   ---> Answer for EDITTEXT: text"},
         "one\r\ntwo\r\n"},
        {"edit missing",
         "",
         {"EDITTEXT t abc"},
         {"   ---> Error: No answer for EDITTEXT in the answers file"},
         "abc\r\n"},
        {"folder ok",
         "LOCAL-FOLDERDIALOG ok /srv/data\n",
         {"LOCAL-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {"   ---> Answer for LOCAL-FOLDERDIALOG: ok", "out:</srv/data>"}},
        {"folder cancel",
         "LOCAL-FOLDERDIALOG cancel\n",
         {"LET f=x", "LOCAL-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {"   ---> Answer for LOCAL-FOLDERDIALOG: cancel", "out:<>"}},
        {"files ok",
         "LOCAL-FILEDIALOG ok /srv/a.txt|/srv/b c.txt\n",
         {"LOCAL-FILEDIALOG",
          "LOG \"out:%%LOCALSELECTEDCOUNT%% %%LOCALSELECTEDDIR%% %%LOCALSELECTEDFILE_1%%,%%LOCALSELECTEDFILE_2%%\""},
         {"   ---> Answer for LOCAL-FILEDIALOG: ok", "out:2 /srv/ a.txt,b c.txt"}},
        {"files ok without a file",
         "LOCAL-FILEDIALOG ok\n",
         {"LET LOCALSELECTEDCOUNT=7", "LOCAL-FILEDIALOG", "LOG \"out:%%LOCALSELECTEDCOUNT%%\""},
         {"   ---> Error: No answer for LOCAL-FILEDIALOG in the answers file", "out:7"}},
        {"files cancel",
         "LOCAL-FILEDIALOG cancel\n",
         {"LET LOCALSELECTEDCOUNT=7", "LET LOCALSELECTEDDIR=kept", "LOCAL-FILEDIALOG",
          "LOG \"out:%%LOCALSELECTEDCOUNT%% %%LOCALSELECTEDDIR%%\""},
         {"   ---> Answer for LOCAL-FILEDIALOG: cancel", "out:7 kept"}},
    };
    for (const AnsweredCase &c : cases) {
        // Each case gets a new fixture and new answers, so no answer line or variable carries over
        // between cases.
        LocalFixture f;
        AnsweredRun answered(c.answers);
        std::string script;
        for (const std::string &line : c.script)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_EQ(Reported(run), c.reported) << c.name << "\n" << run.history;
        // Only the EDITTEXT cases set t. Their expected values end in CR LF because the editor's
        // result gets a final line break.
        if (c.t) {
            EXPECT_EQ(f.engine.GetVariable("t"), c.t) << c.name;
        }
    }
}

TEST(AnsweredDialogs, DialTakesEntryUserAndTheRestAsPassword)
{
    // A null login means DialLogin gives no login at all.
    struct Case
    {
        const char *answers;
        std::optional<std::vector<std::string>> login; // entry, user, password
    } cases[] = {
        {"DIAL ok ISP|dave|se|cret\n", std::vector<std::string>{"ISP", "dave", "se|cret"}},
        {"DIAL ok ISP||\n", std::vector<std::string>{"ISP", "", ""}},
        {"DIAL ok ISP|dave\n", std::nullopt},
        {"DIAL cancel\n", std::nullopt},
        {"INPUT ok ISP|dave|x\n", std::nullopt},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        // The dialogs are built directly and DialLogin is called with an empty request, without
        // running any script.
        TAnsweredDialogs dialogs{TDialogAnswers(c.answers)};
        const std::optional<TDialLogin> login = dialogs.DialLogin(f.engine, {});
        ASSERT_EQ(login.has_value(), c.login.has_value()) << c.answers;
        if (login) {
            EXPECT_EQ((std::vector<std::string>{login->Entry, login->User, login->Password}), *c.login) << c.answers;
        }
    }
}

TEST(AnsweredDialogs, TypedTextsNeverReachTheLog)
{
    LocalFixture f;
    AnsweredRun answered("INPUT ok hunter2\nEDITTEXT text hunter3\n");
    const ScriptRun run = f.Run(Crlf({"INPUT v prompt", "EDITTEXT t abc"}));
    // The answer lines are logged, but the typed INPUT and EDITTEXT texts must not appear anywhere
    // in the history.
    EXPECT_EQ(run.history.find("hunter"), std::string::npos) << run.history;
}

TEST(AnsweredDialogs, EditFileKeepsTheFilesLines)
{
    LocalFixture f;
    // The file mixes LF and CR line ends and has no final line end.
    WriteFile(f.Work("notes.txt"), "one\ntwo\rthree");
    AnsweredRun answered("EDITFILE keep\nEDITFILE keep\n");
    f.Run(Crlf({"EDITFILE t notes.txt", "EDITFILE u missing.txt"}));
    // Keep gives the file's lines joined by CR LF, with a final CR LF added. A missing file gives
    // an empty value.
    EXPECT_EQ(f.engine.GetVariable("t"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(f.engine.GetVariable("u"), "");
}

// An answers file that cannot be read is said once, with the reason; each
// dialog then takes its cancel outcome with its no-answer line.
TEST(AnsweredDialogs, AnUnreadableFileIsSaidOnceWithTheReason)
{
    LocalFixture f;
    const struct
    {
        std::string file, reason;
    } cases[] = {{f.Work("misspelt.txt"), "No such file or directory"}, {f.Work(), "Is a directory"}};
    for (const auto &c : cases) {
        // The dialogs are installed by hand, not through AnsweredRun, and removed straight after
        // the run, so each case starts from its own file.
        ReplaceScriptDialogs(std::make_unique<TAnsweredDialogs>(TDialogAnswers::FromFile(c.file)));
        const ScriptRun run = f.Run(Crlf({"MESSAGE one", "INPUT v prompt", "MESSAGE two"}));
        ReplaceScriptDialogs(nullptr);
        // The read error comes first and only once, even though three dialogs follow.
        const std::vector<std::string> expected = {
            "   ---> Error: Cannot read the answers file \"" + c.file + "\": " + c.reason,
            "   ---> Error: No answer for MESSAGE in the answers file",
            "   ---> Error: No answer for INPUT in the answers file",
            "   ---> Error: No answer for MESSAGE in the answers file",
        };
        EXPECT_EQ(Reported(run), expected) << run.history;
    }
}

// A file named without its folder is taken in the folder the picker opens
// in, as a name a person types there: DLGFOLDER, else the current folder.
TEST(AnsweredDialogs, FileNamesWithoutAFolderAreTakenWhereThePickerOpens)
{
    // LOCAL-CD changes the process's current folder. It is saved here and restored after every
    // run, so later cases and tests start where they did before.
    const QString before = QDir::currentPath();
    // LOCALSELECTEDDIR and the first file are written side by side, so the out: line shows the
    // first file's full path, then a blank, then the second file's name.
    const std::string kOut = "LOG \"out:%%LOCALSELECTEDDIR%%%%LOCALSELECTEDFILE_1%% %%LOCALSELECTEDFILE_2%%\"";
    LocalFixture f;
    // The folders are made under this fixture's work folder. Each case runs in its own fixture but
    // uses these paths.
    QDir(QString::fromStdString(f.Work())).mkpath("in/sub");
    const struct
    {
        std::string answer;
        std::vector<std::string> lines;
        std::string out;
    } cases[] = {
        {"a.txt|b.txt", {"LET DLGFOLDER=" + f.Work("in")}, "out:" + f.Work("in/a.txt") + " b.txt"},
        {"sub/c.txt", {"LET DLGFOLDER=" + f.Work("in")}, "out:" + f.Work("in/sub/c.txt") + " "},
        {"a.txt|b.txt", {"LOCAL-CD " + f.Work("in/sub")}, "out:" + f.Work("in/sub/a.txt") + " b.txt"},
        {"/srv/a.txt", {"LET DLGFOLDER=" + f.Work("in")}, "out:/srv/a.txt "},
    };
    for (const auto &c : cases) {
        LocalFixture run;
        AnsweredRun answered("LOCAL-FILEDIALOG ok " + c.answer + "\n");
        std::string script;
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun result = run.Run(script + "LOCAL-FILEDIALOG\r\n" + kOut);
        QDir::setCurrent(before);
        // Exactly one out: line, so the file dialog did not log a second result.
        EXPECT_EQ(kestrun::testing::Outputs(result).size(), 1u) << result.history;
        EXPECT_TRUE(HasLine(result, c.out)) << c.answer << "\n" << result.history;
    }
}

TEST(UnattendedDialogs, EveryDialogIsCancelledAtOnceWithALine)
{
    LocalFixture f;
    // Drops any installed dialogs so that ScriptDialogs chooses again. With no answers variable
    // set and the offscreen platform, that choice must be the unattended dialogs.
    ReplaceScriptDialogs(nullptr);
    const char *answers = std::getenv("KESTRUN_DIALOG_ANSWERS");
    ASSERT_TRUE(answers == nullptr || *answers == '\0');
    ASSERT_TRUE(dynamic_cast<TUnattendedDialogs *>(&ScriptDialogs())) << "tests run on the offscreen platform";
    // Each dialog command logs a no-display line and counts as cancelled. MESSAGEDIALOG and
    // LOCAL-FILEDIALOG leave r and LOCALSELECTEDCOUNT as they were, while INPUT and
    // LOCAL-FOLDERDIALOG empty v and f.
    const ScriptRun run =
        f.Run(Crlf({"LET v=abc", "LET r=old", "LET f=x", "LET LOCALSELECTEDCOUNT=5", "MESSAGE hello 0",
                    "MESSAGEDIALOG r warning yn text", "INPUT v prompt", "EDITTEXT t xyz", "LOCAL-FOLDERDIALOG f",
                    "LOCAL-FILEDIALOG", "LOG \"out:<%%v%%><%%r%%><%%f%%><%%LOCALSELECTEDCOUNT%%>\""}));
    ReplaceScriptDialogs(nullptr);
    // A cancelled EDITTEXT still gives its starting text, with a final CR LF.
    EXPECT_EQ(f.engine.GetVariable("t"), "xyz\r\n");
    const std::vector<std::string> expected = {
        "   ---> Error: No display for MESSAGE, taken as cancelled",
        "   ---> Error: No display for MESSAGEDIALOG, taken as cancelled",
        "   ---> Error: No display for INPUT, taken as cancelled",
        "   ---> Error: No display for EDITTEXT, taken as cancelled",
        "   ---> Error: No display for LOCAL-FOLDERDIALOG, taken as cancelled",
        "   ---> Error: No display for LOCAL-FILEDIALOG, taken as cancelled",
        "out:<><old><><5>",
    };
    EXPECT_EQ(Reported(run), expected) << run.history;
}

TEST(DialogCommands, MessageShowsAVariablesValueAndPlaySoundLogsThePath)
{
    // A dialogs stand-in that records what the commands asked for.
    struct Recorder : TUnattendedDialogs
    {
        TMessageBoxRequest last;
        void ShowMessageBox(TScriptKestrun &, const TMessageBoxRequest &request) override { last = request; }
    };
    auto owned = std::make_unique<Recorder>();
    // The raw pointer stays usable until ReplaceScriptDialogs(nullptr) destroys the recorder. That
    // is why every read of it comes before that call.
    Recorder *recorder = owned.get();
    ReplaceScriptDialogs(std::move(owned));
    LocalFixture f;
    const ScriptRun run = f.Run(Crlf(
        {"LET greeting=Hello there", "LET DIALOGCAPTION=My caption", "MESSAGE greeting 3", "PLAYSOUND missing.wav"}));
    // A MESSAGE argument that names a variable shows that variable's value. The caption comes from
    // DIALOGCAPTION and the seconds from the second argument.
    EXPECT_EQ(recorder->last.Text, "Hello there");
    EXPECT_EQ(recorder->last.Caption, "My caption");
    EXPECT_EQ(recorder->last.Seconds, 3);
    // A seconds argument that is not a number, such as "soon", gives 0.
    f.Run(Crlf({"MESSAGE \"plain text\" soon"}));
    EXPECT_EQ(recorder->last.Text, "plain text");
    EXPECT_EQ(recorder->last.Seconds, 0);
    ReplaceScriptDialogs(nullptr);
    // PLAYSOUND logs the name resolved in the work folder, even though the file does not exist.
    EXPECT_TRUE(HasLine(run, "   ---> PlaySound: " + f.Work("missing.wav"))) << run.history;
}

// REMOTE-FILEDIALOG's title also becomes the local file picker's, which
// keeps it until a title that is not blank replaces it.
TEST(DialogCommands, RemoteFileDialogTitlesTheLocalFilePickerToo)
{
    struct Recorder : TUnattendedDialogs
    {
        std::vector<std::string> titles;
        // Records every title the file picker is asked to show and answers with nothing, as a
        // cancel would.
        std::optional<std::vector<std::string>> FileDialog(TScriptKestrun &, const TFileRequest &request) override
        {
            titles.push_back(request.Title);
            return std::nullopt;
        }
    };
    auto owned = std::make_unique<Recorder>();
    Recorder *recorder = owned.get();
    ReplaceScriptDialogs(std::move(owned));
    LocalFixture f;
    // The first local picker has no title. An empty DLGTITLE keeps the remote dialog's title, and
    // a blank-only one keeps "Local".
    f.Run(Crlf({"LOCAL-FILEDIALOG", "LET DLGTITLE=Pick a remote file", "REMOTE-FILEDIALOG",
                "LET DLGTITLE=", "LOCAL-FILEDIALOG", "LET DLGTITLE=Local", "LOCAL-FILEDIALOG",
                "LET DLGTITLE= ", "REMOTE-FILEDIALOG", "LOCAL-FILEDIALOG"}));
    // Four titles, one for each LOCAL-FILEDIALOG line in the script.
    EXPECT_EQ(recorder->titles, (std::vector<std::string>{"", "Pick a remote file", "Local", "Local"}));
    ReplaceScriptDialogs(nullptr);
}

// The runner itself, with an answers file and without a display: nothing
// waits for a person.
TEST(DialogsInTheRunner, AnswersFileAndNoDisplay)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("ask.ftp");
    WriteFile(script.toStdString(),
              Crlf({"LET v=abc", "INPUT v \"Name?\"", "MESSAGE \"Hello %%v%%\" 0", "LOG \"out:<%%v%%>\""}));
    const QString answers = dir.filePath("answers.txt");
    WriteFile(answers.toStdString(), "INPUT ok Ann\nMESSAGE ok\n");

    // Runs the same script twice on the offscreen platform, with settings in the temporary folder.
    // The first time an answers file is named, the second time the variable is removed even if the
    // caller's environment had it.
    for (const bool withAnswers : {true, false}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRUN_CONFIG_DIR", dir.filePath("config"));
        if (withAnswers)
            env.insert("KESTRUN_DIALOG_ANSWERS", answers);
        else
            env.remove("KESTRUN_DIALOG_ANSWERS");
        p.setProcessEnvironment(env);
        p.start(kestrun::test_paths::RunnerPath(), {script});
        // ASSERT stops the test here if the runner waits past 20 seconds, so a run stuck on a
        // dialog cannot go on to read a stale history file.
        ASSERT_TRUE(p.waitForFinished(20000));
        const std::string history = ReadFile(dir.filePath("ask.History.txt").toStdString());
        if (withAnswers) {
            EXPECT_NE(history.find("   ---> Answer for INPUT: ok"), std::string::npos) << history;
            EXPECT_NE(history.find("   ---> Answer for MESSAGE: ok"), std::string::npos) << history;
            EXPECT_NE(history.find("out:<Ann>"), std::string::npos) << history;
        } else {
            // Without answers, INPUT is cancelled and empties v. The script still reaches its LOG
            // line.
            EXPECT_NE(history.find("   ---> Error: No display for INPUT, taken as cancelled"), std::string::npos)
                << history;
            EXPECT_NE(history.find("out:<>"), std::string::npos) << history;
        }
    }
}

} // namespace
} // namespace kestrun::testing
