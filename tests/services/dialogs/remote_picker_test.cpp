// The remote file picker with its answerers: REMOTE-FILEDIALOG and
// REMOTE-FOLDERDIALOG answered by an answers file and by nobody, and the
// window on the offscreen platform, all over a tree on the real servers of
// tests/peers/start.sh.
#include "ftp/picker_tree.h"

#include "common/fields.h"
#include "engine/value.h"
#include "ftp/remote_picker.h"
#include "ftp/script_session.h"
#include "services/dialogs/remote_file_dialog.h"
#include "services/dialogs/script_dialogs.h"
#include "services/dialogs/widget_dialogs.h"
#include "services/service_commands.h"
#include "test_paths.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestrun::test {
namespace {

using kestrun::testing::Crlf;
using kestrun::testing::ScriptRun;
using peers::kPyftpd;
using peers::kVsftpd;
using peers::ScriptPeer;

// Replaces every occurrence of `from` in `text` with `to`. For example, "%D%/a|%D%/b" with "%D%" →
// "/t" gives "/t/a|/t/b".
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes just past the inserted text, so a `to` that itself contains `from` is not
    // searched and replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Fixture shared by the picker tests. It registers the service commands once for the suite and
// clears the installed script dialogs after each test, so one test's answerer never carries into
// the next.
class RemotePickerTest : public peers::PickerTreeTest
{
protected:
    static void SetUpTestSuite() { RegisterServiceCommands(); }
    void TearDown() override
    {
        // The dialogs are reset before the base teardown runs, so no test leaves its answerer
        // installed for the following one.
        ReplaceScriptDialogs(nullptr);
        PickerTreeTest::TearDown();
    }

    // Connects, goes to the tree's sub folder, runs the lines with these
    // dialogs in place; the session's folder afterwards in `after`.
    ScriptRun RunWith(std::unique_ptr<TScriptDialogs> dialogs, const std::vector<std::string> &lines,
                      std::string &after)
    {
        // The dialogs must be in place before the run starts, because the picker commands in the
        // script ask whichever answerer is installed at that moment.
        ReplaceScriptDialogs(std::move(dialogs));
        // The session is moved into the tree's sub folder before the tested lines run. Because of
        // this, finding `after` equal to R("sub") shows that the picker returned the session to
        // the folder it had.
        std::string text = ConnectLines() + Crlf({"LET CurrentLocalDir=" + localDir_, "REMOTE-CD " + R("sub")});
        for (const std::string &l : lines)
            text += replaced(l, "%D%", remoteDir_) + "\r\n";
        const ScriptRun run = h_.Run(text);
        TScriptFtp &s = TScriptFtp::Of(h_.engine);
        // The folder is read while still connected; the disconnect comes afterwards.
        after = s.FTP.CurrentDir();
        s.FTP.Disconnect();
        return run;
    }

    // The answers' lines and the script's LOG out: lines.
    static std::vector<std::string> Reported(const ScriptRun &run)
    {
        std::vector<std::string> lines;
        // rfind(prefix, 0) == 0 is a starts-with test. Only answer lines, "No answer" errors and
        // lines logged with the out: prefix are kept, so the echoes and the server traffic do not
        // affect the comparison.
        for (const std::string &l : run.lines)
            if (l.rfind("   ---> Answer", 0) == 0 || l.rfind("   ---> Error: No", 0) == 0 || l.rfind("out:", 0) == 0)
                lines.push_back(l);
        return lines;
    }
};

// Runs the answered-picker tests once against each server listed in the instantiation below.
class RemotePickerAnswers : public RemotePickerTest, public ::testing::WithParamInterface<ScriptPeer>
{ };

TEST_P(RemotePickerAnswers, AnsweredPicksSetTheVariablesAndLeaveTheSessionWhereItWas)
{
    REQUIRE_PEER(GetParam().portKey);
    MakeTree(GetParam());
    // The logged line carries the selection count, the selected folder and the first two selected
    // files, joined by a comma.
    const std::string kFiles = "LOG \"out:%%REMOTESELECTEDCOUNT%% %%REMOTESELECTEDDIR%% "
                               "%%REMOTESELECTEDFILE_1%%,%%REMOTESELECTEDFILE_2%%\"";
    const std::string kNoFileAnswer = "   ---> Error: No answer for REMOTE-FILEDIALOG in the answers file";
    const std::string kNoFolderAnswer = "   ---> Error: No answer for REMOTE-FOLDERDIALOG in the answers file";
    struct Case
    {
        const char *name;
        std::string answers;
        std::vector<std::string> lines;
        std::vector<std::string> reported;
    };
    // Three kinds of rejected answer are covered: a folder named as a file, a name the folder
    // lacks, and files from two folders. Each expects the "No answer" error with the count still
    // at the 7 set beforehand, so a rejected answer leaves the variables untouched. A folder
    // cancel or a missing folder instead empties f, turning x into "<>". A trailing slash is
    // dropped ("%D%/sub/" gives "%D%/sub"), while the root "/" stays "/".
    const std::vector<Case> cases = {
        {"two files",
         "REMOTE-FILEDIALOG ok %D%/b.txt|%D%/a.txt\n",
         {"REMOTE-FILEDIALOG", kFiles},
         {"   ---> Answer for REMOTE-FILEDIALOG: ok", "out:2 %D% b.txt,a.txt"}},
        {"file cancel",
         "REMOTE-FILEDIALOG cancel\n",
         {"LET REMOTESELECTEDCOUNT=7", "REMOTE-FILEDIALOG", "LOG \"out:%%REMOTESELECTEDCOUNT%%\""},
         {"   ---> Answer for REMOTE-FILEDIALOG: cancel", "out:7"}},
        {"a folder named as a file",
         "REMOTE-FILEDIALOG ok %D%/sub\n",
         {"LET REMOTESELECTEDCOUNT=7", "REMOTE-FILEDIALOG", "LOG \"out:%%REMOTESELECTEDCOUNT%%\""},
         {kNoFileAnswer, "out:7"}},
        {"a name the folder lacks",
         "REMOTE-FILEDIALOG ok %D%/a.txt|%D%/none.txt\n",
         {"LET REMOTESELECTEDCOUNT=7", "REMOTE-FILEDIALOG", "LOG \"out:%%REMOTESELECTEDCOUNT%%\""},
         {kNoFileAnswer, "out:7"}},
        {"files of two folders",
         "REMOTE-FILEDIALOG ok %D%/a.txt|%D%/sub/c.txt\n",
         {"LET REMOTESELECTEDCOUNT=7", "REMOTE-FILEDIALOG", "LOG \"out:%%REMOTESELECTEDCOUNT%%\""},
         {kNoFileAnswer, "out:7"}},
        {"folder at the root",
         "REMOTE-FOLDERDIALOG ok /\n",
         {"REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {"   ---> Answer for REMOTE-FOLDERDIALOG: ok", "out:</>"}},
        {"folder below",
         "REMOTE-FOLDERDIALOG ok %D%/sub/\n",
         {"REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {"   ---> Answer for REMOTE-FOLDERDIALOG: ok", "out:<%D%/sub>"}},
        {"missing folder",
         "REMOTE-FOLDERDIALOG ok %D%/nope\n",
         {"LET f=x", "REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {kNoFolderAnswer, "out:<>"}},
        {"folder cancel",
         "REMOTE-FOLDERDIALOG cancel\n",
         {"LET f=x", "REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""},
         {"   ---> Answer for REMOTE-FOLDERDIALOG: cancel", "out:<>"}},
    };
    // Each case connects afresh through RunWith with its own answers file, so no case sees
    // another's variables or folder.
    for (const Case &c : cases) {
        std::string after;
        const ScriptRun run = RunWith(
            std::make_unique<TAnsweredDialogs>(TDialogAnswers(replaced(c.answers, "%D%", remoteDir_))), c.lines, after);
        std::vector<std::string> expected;
        for (const std::string &l : c.reported)
            expected.push_back(replaced(l, "%D%", remoteDir_));
        EXPECT_EQ(Reported(run), expected) << c.name << "\n" << peers::Dump(run);
        // Every case, accepted, cancelled or rejected, must leave the session in sub.
        EXPECT_EQ(after, R("sub")) << c.name;
    }
}

TEST_P(RemotePickerAnswers, NobodyToAnswerSendsNothingToTheServer)
{
    REQUIRE_PEER(GetParam().portKey);
    MakeTree(GetParam());
    std::string after;
    const ScriptRun run =
        RunWith(std::make_unique<TUnattendedDialogs>(),
                {"LET f=x", "REMOTE-FILEDIALOG", "REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""}, after);
    // Each picker's echo is followed directly by its line, and then by the
    // next script line: no command went to the server in between.
    const auto at = std::find(run.lines.begin(), run.lines.end(), " REMOTE-FILEDIALOG");
    ASSERT_NE(at, run.lines.end()) << peers::Dump(run);
    // At most five lines are taken. std::min keeps the end iterator inside the run's lines when
    // fewer follow.
    const std::vector<std::string> following(at, std::min(at + 5, run.lines.end()));
    EXPECT_EQ(following,
              (std::vector<std::string>{
                  " REMOTE-FILEDIALOG", "   ---> Error: No display for REMOTE-FILEDIALOG, taken as cancelled",
                  " REMOTE-FOLDERDIALOG f", "   ---> Error: No display for REMOTE-FOLDERDIALOG, taken as cancelled",
                  " LOG \"out:<>\""}))
        << peers::Dump(run);
    // Only one output line comes out of the script, and f is empty in it, so the cancelled folder
    // picker cleared the x set before.
    EXPECT_EQ(kestrun::testing::Outputs(run), std::vector<std::string>{"<>"});
    EXPECT_EQ(after, R("sub"));
}

// Each instance is named after its server's name field.
INSTANTIATE_TEST_SUITE_P(Servers, RemotePickerAnswers, ::testing::Values(kPyftpd, kVsftpd),
                         [](const auto &info) { return std::string(info.param.name); });

// No tree is made and no connection opened. The installed answer would give "/", but the command
// reports "Not connected" first, and f still ends empty.
TEST_F(RemotePickerTest, WithoutAConnectionNothingIsShown)
{
    ReplaceScriptDialogs(std::make_unique<TAnsweredDialogs>(TDialogAnswers("REMOTE-FOLDERDIALOG ok /\n")));
    const ScriptRun run = h_.Run(Crlf({"LET f=x", "REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\""}));
    EXPECT_TRUE(kestrun::testing::HasLine(run, "   ---> Error: Not connected to a server!")) << peers::Dump(run);
    EXPECT_EQ(kestrun::testing::Outputs(run), std::vector<std::string>{"<>"});
}

// The runner itself: the dialogs' family hands the picker to the FTP
// commands at start-up, and an answers file answers it.
TEST_F(RemotePickerTest, TheRunnerPicksWithAnAnswersFile)
{
    REQUIRE_PEER(kPyftpd.portKey);
    MakeTree(kPyftpd);
    // The script file sits in the local folder; the runner writes its history next to it as
    // pick.History.txt, which is read back below.
    const std::string script = localDir_ + "/pick.ftp";
    kestrun::testing::WriteFile(
        script,
        ConnectLines() +
            Crlf({"REMOTE-FILEDIALOG", "LOG \"out:%%REMOTESELECTEDDIR%% %%REMOTESELECTEDFILE_1%%\"",
                  "REMOTE-FOLDERDIALOG f", "LOG \"out:<%%f%%>\"", "DISCONNECT"}));
    const std::string answers = localDir_ + "/answers.txt";
    kestrun::testing::WriteFile(answers,
                                "REMOTE-FILEDIALOG ok " + R("b.txt") + "\nREMOTE-FOLDERDIALOG ok " + R("sub") + "\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the runner create its widgets without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRUN_CONFIG_DIR", QString::fromStdString(localDir_ + "/config"));
    // The runner takes its answers from this file, and that file names the files picked in the
    // tree.
    env.insert("KESTRUN_DIALOG_ANSWERS", QString::fromStdString(answers));
    p.setProcessEnvironment(env);
    p.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(script)});
    // The runner is given 20000 ms to finish before the test fails.
    ASSERT_TRUE(p.waitForFinished(20000));
    const std::string history = kestrun::testing::ReadFile(localDir_ + "/pick.History.txt");
    // History lines carry the logged text after a '|' and end in CRLF. The file pick answers the
    // selected folder and the first file's bare name.
    EXPECT_NE(history.find("|out:" + remoteDir_ + " b.txt\r\n"), std::string::npos) << history;
    EXPECT_NE(history.find("|out:<" + R("sub") + ">\r\n"), std::string::npos) << history;
}

// --- the window ---

class RemotePickerWindow : public RemotePickerTest
{
protected:
    // The window tests need only pyftpd. When its port is missing the whole test is skipped before
    // a tree is made or the feeder started.
    void SetUp() override
    {
        const std::string missing = PeerMissing(kPyftpd.portKey);
        if (!missing.empty())
            GTEST_SKIP() << missing;
        MakeTree(kPyftpd);
        StartFeeder();
    }

    // Reads column 0 of the top-level rows in the order the view currently shows them.
    static std::vector<std::string> Rows(const TExtCustomFileTreeView &view)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            rows.push_back(view.topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    // The single click selects the row before the double click opens it. The ASSERT leaves only
    // this helper when the name has no row.
    static void DoubleClick(TExtCustomFileTreeView &view, const std::string &name)
    {
        QTreeWidgetItem *row = view.RowOf(name);
        ASSERT_NE(row, nullptr) << name;
        const QPoint at = view.visualItemRect(row).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    }
    // Names without a row are skipped silently. NoUpdate moves the current item without undoing
    // the selection built so far.
    static void Select(TExtCustomFileTreeView &view, const std::vector<std::string> &names)
    {
        view.clearSelection();
        for (const std::string &name : names)
            if (QTreeWidgetItem *row = view.RowOf(name)) {
                row->setSelected(true);
                view.setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
            }
    }
    // Matches the action's text exactly and returns nullptr when no action has it.
    static QAction *Action(QMenu &menu, const char *text)
    {
        for (QAction *action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(RemotePickerWindow, ShowsTheFolderSortedWithFoldersFirstAndWalksByDoubleClick)
{
    // With a title and false as the second field, the form shows files as well as folders.
    TfrmSelectRemoteFile form(*feeder_, {"Pick one", false});
    feeder_->Activate();
    form.show();
    TExtCustomFileTreeView &view = *form.FTPListView();
    EXPECT_EQ(form.windowTitle(), "Pick one");
    EXPECT_EQ(form.size(), QSize(414, 394));
    EXPECT_EQ(form.CurrentDirLabel()->text().toStdString(), remoteDir_);
    const QStringList headers = {"Name", "Size", "Type", "Date"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(view.headerItem()->text(c), headers[c]);
    EXPECT_EQ(view.columnWidth(0), 200);
    // Files dropped on a remote list would only be copied locally: it takes none.
    EXPECT_FALSE(view.acceptDrops());

    // The first listing puts ".." first, then folders, then files by name.
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"..", "sub", "a.txt", "b.txt"}));
    // By size, 9 before 10; folders stay on top either way round.
    view.sortByColumn(1, Qt::AscendingOrder);
    // a.txt holds the ten bytes "0123456789" and b.txt is the smaller file, so ascending by size
    // puts b.txt first.
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"..", "sub", "b.txt", "a.txt"}));
    view.sortByColumn(1, Qt::DescendingOrder);
    const std::vector<std::string> down = Rows(view);
    ASSERT_EQ(down.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(down.begin() + 2, down.end()), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The order of ".." and sub among themselves is not fixed when sorting by size descending, so
    // only their Type column is checked.
    EXPECT_TRUE(view.RowOf(down[0])->text(2) == "Folder" && view.RowOf(down[1])->text(2) == "Folder");
    // Name order is restored so the row lists compared after the walk match the first listing.
    view.sortByColumn(0, Qt::AscendingOrder);

    DoubleClick(view, "sub");
    // Opening a folder lists it over the connection, so the test pumps events until the feeder
    // reports the new location.
    ASSERT_TRUE(PumpUntil([&] { return feeder_->Location() == R("sub"); })) << feeder_->Location();
    EXPECT_EQ(form.CurrentDirLabel()->text().toStdString(), R("sub"));
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"..", "c.txt"}));
    DoubleClick(view, "..");
    ASSERT_TRUE(PumpUntil([&] { return feeder_->Location() == remoteDir_; })) << feeder_->Location();
    EXPECT_EQ(Rows(view), (std::vector<std::string>{"..", "sub", "a.txt", "b.txt"}));
}

TEST_F(RemotePickerWindow, FolderModeShowsOnlyFolders)
{
    // DisplayFiles is cleared before the form is built and activated, so the first listing already
    // leaves the files out.
    feeder_->DisplayFiles = false;
    TfrmSelectRemoteFile form(*feeder_, {"", true});
    feeder_->Activate();
    // An empty title gives this default window title.
    EXPECT_EQ(form.windowTitle(), "Remote file selection...");
    EXPECT_EQ(Rows(*form.FTPListView()), (std::vector<std::string>{"..", "sub"}));
}

TEST_F(RemotePickerWindow, MenuDownloadsRenamesAndDeletesAfterAsking)
{
    TfrmSelectRemoteFile form(*feeder_, {"", false});
    feeder_->Activate();
    form.show();
    std::vector<std::string> failures;
    // Failed actions are collected here and must all be absent at the end.
    form.OnActionFailed = [&](const std::string &text) { failures.push_back(text); };
    TExtCustomFileTreeView &view = *form.FTPListView();
    QMenu &menu = *form.PopupMenu();

    // Nothing selected: nothing to act on.
    view.clearSelection();
    // Emitting aboutToShow lets the menu recompute which actions are enabled, as it would when it
    // pops up.
    emit menu.aboutToShow();
    for (QAction *action : menu.actions())
        if (!action->isSeparator())
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    Select(view, {"a.txt"});
    emit menu.aboutToShow();
    EXPECT_TRUE(Action(menu, "Download")->isEnabled());
    EXPECT_EQ(menu.defaultAction(), Action(menu, "Download"));

    Action(menu, "Download")->trigger();
    // Download saved a.txt into the local folder with its ten bytes.
    EXPECT_EQ(kestrun::testing::ReadFile(Local("a.txt")), "0123456789");

    // Rename: the name is edited in place, the server renames, the folder is
    // read again.
    Select(view, {"a.txt"});
    Action(menu, "Rename")->trigger();
    // The in-place name editor is the widget that has focus after Rename.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selecting all lets the typed name replace the old one instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "renamed.txt");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return view.RowOf("renamed.txt") != nullptr; }))
        << ::testing::PrintToString(Rows(view));
    EXPECT_TRUE(ServerHas("renamed.txt"));
    EXPECT_FALSE(ServerHas("a.txt"));

    // Delete asks; "no" keeps the file, "yes" removes it and the row.
    std::vector<std::string> asked;
    bool yes = false;
    // The confirm hook records each question asked. The first delete gets "no" and keeps b.txt;
    // the second gets "yes", so two questions are expected.
    feeder_->OnConfirm = [&](const std::string &question) {
        asked.push_back(question);
        return yes;
    };
    Select(view, {"b.txt"});
    Action(menu, "Delete")->trigger();
    EXPECT_TRUE(ServerHas("b.txt"));
    yes = true;
    Select(view, {"b.txt"});
    Action(menu, "Delete")->trigger();
    EXPECT_FALSE(ServerHas("b.txt"));
    EXPECT_EQ(view.RowOf("b.txt"), nullptr);
    EXPECT_EQ(asked.size(), 2u);
    // gtest streams the message only when the check fails, so front() is reached only if the list
    // is non-empty.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(form.isEnabled());
}

// The person's picks through the widget answerer: OK gives the selected
// files, joined with the folder; Cancel gives nothing; the session ends in
// the folder it had.
TEST_F(RemotePickerWindow, SelectRemoteFilesWithAPerson)
{
    ReplaceScriptDialogs(std::make_unique<TWidgetDialogs>());
    // The session starts in sub, and each case must hand it back there.
    session_->ftp.ChangeDir(R("sub"));
    // "Download" saves into the script's CurrentLocalDir.
    const std::string saveDir = h_.dir.path().toStdString();
    // Download saves into the script's CurrentLocalDir, set here to the harness folder.
    h_.engine.SetOutsideVariable("CurrentLocalDir", TValue(saveDir), vtText);
    struct Case
    {
        bool foldersOnly;
        bool ok;
        std::vector<std::string> select;
        std::vector<std::string> expected;
    };
    // Folders in a file pick are dropped, so picking only sub yields nothing and false. A cancel
    // yields nothing. Folder mode with OK and nothing selected yields the folder being shown.
    const Case cases[] = {
        {false, true, {"a.txt", "b.txt", "sub"}, {R("a.txt"), R("b.txt")}},
        {false, true, {"sub"}, {}},
        {false, false, {"a.txt"}, {}},
        {true, true, {}, {remoteDir_}},
    };
    for (const Case &c : cases) {
        // The person acts once the form is up (the session's first listing
        // runs events before it is).
        QTimer person;
        // SelectRemoteFiles blocks in the form's modal loop, so the person is a timer polling
        // every 10 ms for that form.
        person.setInterval(10);
        QObject::connect(&person, &QTimer::timeout, [&] {
            auto *form = dynamic_cast<TfrmSelectRemoteFile *>(QApplication::activeModalWidget());
            if (form == nullptr)
                return;
            // The timer stops on finding the form, so each case acts on it exactly once.
            person.stop();
            // From "/" down to the tree, as a person double-clicks.
            for (const std::string &part : SplitText(remoteDir_.substr(1), '/'))
                form->FTPListView()->OnOpenItem(part);
            EXPECT_EQ(form->CurrentDirLabel()->text().toStdString(), remoteDir_);
            Select(*form->FTPListView(), c.select);
            // Download runs before OK or Cancel; its a.txt file is checked after the loop.
            Action(*form->PopupMenu(), "Download")->trigger();
            (c.ok ? form->OkButton() : form->CancelButton())->click();
        });
        person.start();
        // Returns only once the timer has clicked OK or Cancel.
        const bool picked = SelectRemoteFiles(h_.engine, session_->ftp, "", c.foldersOnly);
        EXPECT_EQ(picked, !c.expected.empty());
        EXPECT_EQ(SelectedRemoteFiles(), c.expected);
        EXPECT_EQ(session_->ftp.CurrentDir(), R("sub"));
    }
    // The file downloaded from the form lands in the saveDir set in CurrentLocalDir.
    EXPECT_EQ(kestrun::testing::ReadFile(saveDir + "/a.txt"), "0123456789");
}

} // namespace
} // namespace kestrun::test
