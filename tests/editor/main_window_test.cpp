// The main window with its pages: opening, the recent files, saving, the
// save prompt on close, the files reopened at the next start, and the menus.
#include "editor_fixture.h"

#include "common/datetime.h"
#include "common/inifile.h"
#include "editor/editor_settings.h"
#include "editor/help_viewer.h"
#include "editor/main_window.h"
#include "editor/script_browser.h"
#include "editor/script_page.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>

#include <sys/stat.h>

namespace kestrun::test {

namespace {

// Every window is built through NewWindow, so all its questions and messages go to the fixture's
// scripted prompts.
class MainWindowTest : public EditorTest
{
protected:
    // parameter is the file path given at start, or none.
    std::unique_ptr<TfrmMain> NewWindow(std::optional<std::string> parameter = std::nullopt)
    {
        return std::make_unique<TfrmMain>(std::move(parameter), &prompts);
    }
    // Separators are skipped so the menu compares by captions alone.
    static QStringList MenuTexts(const QMenu &menu)
    {
        QStringList texts;
        for (const QAction *action : menu.actions())
            if (!action->isSeparator())
                texts.append(action->text());
        return texts;
    }
    static QString Ini(const std::string &section, const std::string &key)
    {
        return QString::fromStdString(TIniFile(EditorIniFileName()).ReadString(section, key, "<none>"));
    }
};

TEST_F(MainWindowTest, TheWindowHasItsCaptionSizeAndNoPage)
{
    auto window = NewWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrun 5.8"));
    // A new window shows no page holder, and its recent-files menu holds only "Open ..." and a
    // disabled "<None>".
    EXPECT_FALSE(window->PageHolderShown());
    EXPECT_EQ(MenuTexts(window->RecentFilesMenu()), QStringList({"Open ...", "<None>"}));
    EXPECT_FALSE(window->RecentFilesMenu().actions().last()->isEnabled());
    EXPECT_GE(window->centralWidget()->width(), 0);
}

// The action's object name, its caption with & before the mnemonic, and its shortcut text.
struct MenuRow
{
    const char *name;
    const char *caption;
    const char *shortcut;
};

TEST_F(MainWindowTest, MenuItemsHaveTheirCaptionsAndKeys)
{
    auto window = NewWindow();
    const MenuRow rows[] = {
        {"NewScript1", "&New Script", "Ctrl+N"},
        {"NewScriptwithdefaultFTPsettings1", "New Script with default FTP settings", "Ctrl+D"},
        {"NewScriptwithOptions1", "New Script with Options", "Ctrl+O"},
        {"Open1", "&Open", "F2"},
        {"Save1", "&Save", "F4"},
        {"SaveAs1", "Save &As", ""},
        {"Print1", "&Print", "Ctrl+P"},
        {"Undo1", "Undo", "Ctrl+Z"},
        {"Redo1", "Redo", "Ctrl+Q"},
        {"SelectAll1", "Select &All", "Ctrl+A"},
        {"Find1", "&Find", "Ctrl+F"},
        {"FindNext1", "Find &Next", "F3"},
        {"FindReplace1", "Find/&Replace", "Ctrl+R"},
        {"ScriptBrowserPanel1", "Script Browser Panel", "F12"},
        {"RollupdownScriptBrowserWindow1", "Roll up/down Script Browser Window", "F11"},
        {"Refresh1", "Refresh", "Ctrl+F5"},
        {"Execute1", "&Execute", "F9"},
        {"ReadExecutionLog1", "Read Execution Log", "Shift+F9"},
        {"CompiletoEXE1", "&Compile to EXE", "Ctrl+F9"},
        {"DebugRun1", "Debug: Run", "F7"},
        {"DebugStepinto1", "Debug: Step into", "Ctrl+F7"},
        {"DebugRuntoCursor1", "Debug: Run to Cursor", "Alt+F7"},
        {"DebugSteptonext1", "Debug: Step to next", "F8"},
        {"DebugStop1", "Debug: Stop", "Ctrl+F8"},
        {"DebugToggleBreakpoint1", "Debug: Toggle Breakpoint", "F5"},
        {"Calculator1", "&Calculator", ""},
        {"KestrunDiscussionsForum1", "Kestrun Discussions Forum", "Alt+D"},
        {"KestrunHomepage1", "Kestrun &Homepage", "Alt+H"},
        {"CorvaneHomepage1", "Corvane Homepage", "Alt+T"},
        {"About1", "About", "Alt+A"},
    };
    // An empty shortcut text makes an empty QKeySequence, so rows without a key check that none is
    // set.
    for (const MenuRow &row : rows) {
        SCOPED_TRACE(row.name);
        QAction *action = window->Action(QString::fromLatin1(row.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
    }
    // No key is claimed twice: Qt would then run neither command.
    std::map<QString, QString> keys;
    // toString gives one text per key, so two actions with the same key collide in the map, and
    // the failing emplace names that key.
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty())
            continue;
        const QString key = action->shortcut().toString();
        EXPECT_TRUE(keys.emplace(key, action->objectName()).second) << key.toStdString();
    }
}

TEST_F(MainWindowTest, PageCommandsFollowWhetherAPageIsOpen)
{
    auto window = NewWindow();
    // Before any page opens, page commands are off while New and Open stay on.
    EXPECT_FALSE(window->Action("Save1")->isEnabled());
    EXPECT_FALSE(window->Action("Undo1")->isEnabled());
    EXPECT_TRUE(window->Action("NewScript1")->isEnabled());
    EXPECT_TRUE(window->Action("Open1")->isEnabled());

    // One opened page turns on saving, undo, delete, execute, debug, find, print and options.
    ASSERT_NE(window->OpenScript(NewScript("a.ftp")), nullptr);
    EXPECT_TRUE(window->PageHolderShown());
    EXPECT_TRUE(window->Action("Save1")->isEnabled());
    EXPECT_TRUE(window->Action("Undo1")->isEnabled());
    EXPECT_TRUE(window->Action("DeleteScript1")->isEnabled());
    EXPECT_TRUE(window->Action("Execute1")->isEnabled());
    EXPECT_TRUE(window->Action("DebugRun1")->isEnabled());
    for (const char *name : {"Find1", "FindNext1", "FindReplace1", "Print1", "PrintPreview1", "Options1"})
        EXPECT_TRUE(window->Action(QString::fromLatin1(name))->isEnabled()) << name;

    // CloseClick closes the current page; with the last page gone, every page command turns off
    // again.
    window->CloseClick();
    EXPECT_EQ(window->Pages().Count(), 0);
    EXPECT_FALSE(window->PageHolderShown());
    EXPECT_FALSE(window->Action("Save1")->isEnabled());
    EXPECT_FALSE(window->Action("Undo1")->isEnabled());
    EXPECT_FALSE(window->Action("Execute1")->isEnabled());
    EXPECT_FALSE(window->Action("Find1")->isEnabled());
    EXPECT_FALSE(window->Action("Print1")->isEnabled());
}

TEST_F(MainWindowTest, APathOpensOncePathsCompareExactly)
{
    auto window = NewWindow();
    const std::string lower = NewScript("job.ftp");
    const std::string upper = NewScript("JOB.ftp", "LOG other\r\n");
    ScriptPage *first = window->OpenScript(lower);
    ASSERT_NE(first, nullptr);
    // An empty path adds an untitled page.
    window->OpenScript({});
    // A path already open returns its existing page and makes its tab current (index 0) without
    // adding a page.
    EXPECT_EQ(window->OpenScript(lower), first);
    EXPECT_EQ(window->Pages().Count(), 2);
    EXPECT_EQ(window->Tabs().currentIndex(), 0);
    // Another letter case is another file here.
    ScriptPage *second = window->OpenScript(upper);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(window->Pages().Count(), 3);
    // The untitled page's tab shows UNTITLED.FTP, and a file's tab shows its name as written.
    EXPECT_EQ(window->Tabs().tabText(1), QStringLiteral("UNTITLED.FTP"));
    EXPECT_EQ(window->Tabs().tabText(2), QStringLiteral("JOB.ftp"));
    // The untitled page has no path, so a lookup of the empty path finds nothing.
    EXPECT_EQ(window->Pages().IndexOfFile(""), -1);
}

TEST_F(MainWindowTest, AFileThatCannotBeReadSaysWhyAndAddsNoPage)
{
    auto window = NewWindow();
    // A missing file returns null and gives one error holding the file name and the system's
    // reason text.
    EXPECT_EQ(window->OpenScript(Script("missing.ftp")), nullptr);
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_TRUE(prompts.Errors[0].contains("missing.ftp")) << prompts.Errors[0].toStdString();
    EXPECT_TRUE(prompts.Errors[0].contains("No such file or directory"));
    EXPECT_EQ(window->Pages().Count(), 0);
    EXPECT_FALSE(window->PageHolderShown());
}

TEST_F(MainWindowTest, TheRecentListKeepsFifteenNewestLastAndReopeningMovesAFile)
{
    auto window = NewWindow();
    std::vector<std::string> paths;
    // Sixteen files, one more than the list holds.
    for (int i = 1; i <= 16; ++i)
        paths.push_back(NewScript(QStringLiteral("s%1.ftp").arg(i).toStdString()));
    for (const std::string &path : paths)
        window->OpenScript(path);
    const auto &items = window->RecentFiles().Items();
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items.front(), paths[1]); // the first one dropped
    EXPECT_EQ(items.back(), paths[15]);

    // After all pages close, reopening s5.ftp (paths[4]) moves it to the end, and the size stays
    // 15 because it was already listed.
    window->CloseAllClick();
    window->OpenScript(paths[4]);
    EXPECT_EQ(window->RecentFiles().Items().back(), paths[4]);
    EXPECT_EQ(window->RecentFiles().Items().size(), 15u);
    // The menu: "Open ...", then newest first.
    const QStringList texts = MenuTexts(window->RecentFilesMenu());
    // Sixteen texts: "Open ..." and then the 15 files newest first, so s5 comes before s16.
    EXPECT_EQ(texts.size(), 16);
    EXPECT_EQ(texts[1], QStringLiteral("s5.ftp"));
    EXPECT_EQ(texts[2], QStringLiteral("s16.ftp"));

    // Another letter case is another entry; the list is kept on disk.
    const std::string other = NewScript("S5.ftp");
    // S5.ftp is a new entry, so the oldest entry drops out and s5.ftp moves back one place, to
    // index 13.
    window->OpenScript(other);
    EXPECT_EQ(window->RecentFiles().Items().back(), other);
    EXPECT_EQ(window->RecentFiles().Items()[13], paths[4]);
    // A fresh list loaded from RecentFileName() must equal the window's list, so the file is up to
    // date after each open.
    TRecentFiles stored;
    stored.LoadFromFile(RecentFileName());
    EXPECT_EQ(stored.Items(), window->RecentFiles().Items());
}

TEST_F(MainWindowTest, EditingTurnsTheMarkerRedAndSavingClearsIt)
{
    auto window = NewWindow();
    const std::string path = NewScript("edit.ftp");
    ScriptPage *page = window->OpenScript(path);
    ASSERT_NE(page, nullptr);
    // This is the marker's colour before any edit; it must return after the save.
    const QColor unchanged = page->ChangedMarker().palette().color(QPalette::Window);
    EXPECT_FALSE(page->Modified());
    // The marker is a strip five pixels high.
    EXPECT_EQ(page->ChangedMarker().height(), 5);
    page->Editor().setCursorPosition(0, 0);
    QTest::keyClicks(&page->Editor(), "X");
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->ChangedMarker().palette().color(QPalette::Window), QColor(Qt::red));
    window->SaveClick();
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(page->ChangedMarker().palette().color(QPalette::Window), unchanged);
    // X was inserted before "LOG hello", and the save writes the line back with its CRLF ending.
    EXPECT_EQ(ReadBytes(path), QByteArray("XLOG hello\r\n"));
    // Save writes an unchanged page too.
    std::filesystem::remove(path);
    // The file was removed while the page stayed unmodified, and SaveClick writes it again from
    // the page's text.
    window->SaveClick();
    EXPECT_EQ(ReadBytes(path), QByteArray("XLOG hello\r\n"));
}

// For each case: the answer to the save question, whether the folder goes before the close, what
// close() must return, and the file's bytes afterwards.
struct CloseCase
{
    const char *name;
    TPromptAnswer answer;
    bool removeFolder;
    bool closes;
    QByteArray fileAfter;
};

TEST_F(MainWindowTest, ClosingAModifiedPageAsksAndAFailedSaveStopsTheClose)
{
    // Yes saves and closes, No closes without writing, and Cancel keeps the window. Yes with the
    // folder gone makes the save fail, which stops the close.
    const std::vector<CloseCase> cases = {
        {"Yes", TPromptAnswer::Yes, false, true, "changed\r\n"},
        {"No", TPromptAnswer::No, false, true, "LOG hello\r\n"},
        {"Cancel", TPromptAnswer::Cancel, false, false, "LOG hello\r\n"},
        {"Yes, folder removed", TPromptAnswer::Yes, true, false, ""},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh work folder and a fresh window.
        QDir(Path("work")).removeRecursively();
        QDir(root.path()).mkpath("work");
        const std::string path = Path("work/close.ftp").toStdString();
        WriteBytes(path, "LOG hello\r\n");
        auto window = NewWindow();
        ScriptPage *page = window->OpenScript(path);
        ASSERT_NE(page, nullptr);
        // Saved, this text becomes "changed\r\n", since the save adds the final line break.
        page->SetText(QStringLiteral("changed"));
        if (c.removeFolder) {
            ASSERT_TRUE(QDir(Path("work")).removeRecursively());
        }
        // One answer is queued and the logs are cleared, so the counts below belong to this case
        // alone.
        prompts.Answers = {c.answer};
        prompts.Questions.clear();
        prompts.Errors.clear();
        EXPECT_EQ(window->close(), c.closes);
        ASSERT_EQ(prompts.Questions.size(), 1u);
        // The two lines of the question are separated by \r\r.
        EXPECT_EQ(prompts.Questions[0], QStringLiteral("File \"close.ftp\" has changed.\r\rSave the changes?"));
        // With the folder removed there is no file, so ReadBytes returns an empty array.
        EXPECT_EQ(ReadBytes(path), c.fileAfter);
        if (c.removeFolder) {
            ASSERT_EQ(prompts.Errors.size(), 1u);
            EXPECT_TRUE(prompts.Errors[0].contains("No such file or directory")) << prompts.Errors[0].toStdString();
            EXPECT_TRUE(page->Modified());
        }
        if (!c.closes) {
            // Nothing is lost: the page is still there with its text.
            EXPECT_EQ(window->Pages().Count(), 1);
            EXPECT_EQ(page->Text(), QStringLiteral("changed"));
            page->SetModified(false);
        }
    }
}

template <size_t N>
QByteArray bytesOf(const char (&literal)[N])
{
    // N counts the terminating NUL, so N - 1 keeps every byte of the literal. QByteArray built
    // from a bare char pointer would stop at the first NUL.
    return QByteArray(literal, static_cast<qsizetype>(N - 1)); // NUL bytes included
}

// A page holds every byte it loaded, NUL included, and a save writes them
// all back: typing one character must not cut the file at its first NUL.
TEST_F(MainWindowTest, APageKeepsEveryByteOfItsFileNulIncluded)
{
    QByteArray binary; // every byte value but the line breaks, then one line break
    // Byte values count up from 0 and wrap at 256, skipping \n and \r, until there are 2053 bytes.
    // With the \r\n added, that makes the 2,055 bytes named in the case.
    for (int i = 0; binary.size() < 2053; ++i)
        if (i % 256 != '\n' && i % 256 != '\r')
            binary.append(static_cast<char>(i % 256));
    binary += "\r\n";
    struct
    {
        const char *name;
        QByteArray file;
        // The number of lines the editor must show for the file.
        int lines;
    } cases[] = {
        {"a NUL inside a script line", bytesOf("LOG \"one\"\r\nLOG \"t\0wo\"\r\nLOG \"three\"\r\n"), 3},
        {"a binary file of 2,055 bytes", binary, 1},
        {"NUL first and last", bytesOf("\0LOG x\0\r\n"), 1},
        {"a UTF-8 byte order mark", bytesOf("\xEF\xBB\xBFLOG x\r\n"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = NewScript("n.ftp", c.file);
        auto window = NewWindow();
        ScriptPage *page = window->OpenScript(path);
        ASSERT_NE(page, nullptr);
        // A file's last line break opens no extra line: three CRLF-ended lines count 3, and a file
        // with one line break counts 1.
        EXPECT_EQ(page->Editor().lines(), c.lines);
        // A file with NUL or binary bytes still opens for editing.
        EXPECT_FALSE(page->Editor().isReadOnly());
        page->Editor().setCursorPosition(0, 0);
        QTest::keyClicks(&page->Editor(), QStringLiteral("Z"));
        ASSERT_TRUE(page->Modified());
        window->SaveClick();
        // gtest evaluates the streamed message only when the expectation fails, so front() is read
        // only when an error exists.
        EXPECT_TRUE(prompts.Errors.empty()) << prompts.Errors.front().toStdString();
        // The file must hold the typed Z followed by every original byte unchanged, a leading byte
        // order mark included.
        EXPECT_EQ(ReadBytes(path), "Z" + c.file);
        EXPECT_FALSE(page->Modified());
    }
}

// Saving goes through a temporary file and a rename, which the folder
// allows even when the file is read-only: a file this user may not write
// is not written, the save says why and the page keeps its changes.
TEST_F(MainWindowTest, AFileTheUserMayNotWriteIsNotWrittenAndThePageStaysChanged)
{
    // A file mode and a folder mode; in either case this user may not replace the file.
    struct
    {
        const char *name;
        mode_t fileMode;
        mode_t folderMode;
    } cases[] = {
        {"a read-only file", 0444, 0755},
        {"a file in a read-only folder", 0644, 0555},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path("locked");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const std::string path = (folder + "/ro.ftp").toStdString();
        WriteBytes(path, "LOG old\r\n");
        // The file is written before either mode is set; the folder is locked last, after the file
        // inside it exists.
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), c.folderMode), 0);
        auto window = NewWindow();
        ScriptPage *page = window->OpenScript(path);
        ASSERT_NE(page, nullptr);
        // The Z goes in at the caret, which a newly opened page has at the start.
        QTest::keyClicks(&page->Editor(), QStringLiteral("Z"));
        prompts.Errors.clear();
        {
            // While asUser is in scope, this thread has given up the capabilities to override file
            // modes, so root meets the modes as any other user does; only the save runs inside
            // this scope.
            NoModeOverride asUser;
            // If the capabilities cannot be given up, the folder is made writable again and the
            // test is skipped.
            if (!asUser.Active()) {
                ::chmod(folder.toLocal8Bit().constData(), 0755);
                GTEST_SKIP() << "cannot give up the capability to override file modes";
            }
            window->SaveClick();
        }
        ::chmod(folder.toLocal8Bit().constData(), 0755);
        ASSERT_EQ(prompts.Errors.size(), 1u);
        EXPECT_TRUE(prompts.Errors[0].contains(QStringLiteral("Permission denied"))) << prompts.Errors[0].toStdString();
        EXPECT_TRUE(prompts.Errors[0].contains(QString::fromStdString(path))) << prompts.Errors[0].toStdString();
        EXPECT_EQ(ReadBytes(path), QByteArray("LOG old\r\n"));
        struct stat info
        { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The file's mode is unchanged, so the save did not alter the mode to get the file
        // written.
        EXPECT_EQ(info.st_mode & 07777, c.fileMode);
        // Only ro.ftp is in the folder, hidden files included, so the save left no temporary file
        // behind.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"ro.ftp"}));
        EXPECT_TRUE(page->Modified());
        EXPECT_TRUE(page->Text().startsWith(QStringLiteral("ZLOG old")));
        page->SetModified(false);
    }
}

TEST_F(MainWindowTest, OpenFilesAreWrittenWithGapsAndReopenedInOrder)
{
    const std::string first = NewScript("first.ftp");
    const std::string third = NewScript("third.ftp");
    const std::string fourth = NewScript("fourth.ftp");
    {
        auto window = NewWindow();
        window->OpenScript(first);
        window->OpenScript({}); // untitled, unchanged: no question, no key
        window->OpenScript(third);
        window->OpenScript(fourth);
        // No page is modified, so close() succeeds without asking anything.
        ASSERT_TRUE(window->close());
        EXPECT_TRUE(prompts.Questions.empty());
    }
    const TIniFile ini(EditorIniFileName());
    // Keys take each page's tab index, so the untitled page at index 1 leaves a gap: File0, File2,
    // File3.
    EXPECT_EQ(ini.ReadSection("OpenFiles"), std::vector<std::string>({"File0", "File2", "File3"}));
    EXPECT_EQ(ini.ReadString("OpenFiles", "File2", ""), third);

    // third.ftp is deleted before the restart, and RunStartup passes over it without an error
    // while reopening the others in order.
    std::filesystem::remove(third);
    auto window = NewWindow();
    window->RunStartup();
    ASSERT_EQ(window->Pages().Count(), 2);
    EXPECT_EQ(window->Pages().Pages(0).FilePath(), first);
    EXPECT_EQ(window->Pages().Pages(1).FilePath(), fourth);
    EXPECT_TRUE(prompts.Errors.empty());
}

TEST_F(MainWindowTest, AParameterOpensThatFileAndRestoresNothing)
{
    const std::string kept = NewScript("kept.ftp");
    {
        TIniFile ini(EditorIniFileName());
        // A stored open file that the start parameter must override.
        ini.WriteString("OpenFiles", "File0", kept);
    }
    const std::string named = NewScript("named.ftp");
    auto window = NewWindow(named);
    // With a parameter, only that file opens, and the OpenFiles entry is ignored.
    window->RunStartup();
    ASSERT_EQ(window->Pages().Count(), 1);
    EXPECT_EQ(window->Pages().Pages(0).FilePath(), named);

    // A parameter naming a missing file opens nothing and shows no error.
    auto missing = NewWindow(Script("nothing-here.ftp"));
    missing->RunStartup();
    EXPECT_EQ(missing->Pages().Count(), 0);
    EXPECT_TRUE(prompts.Errors.empty());
}

struct SaveAsCase
{
    const char *name;
    const char *chosen;
    int filter;
    const char *expected;
};

TEST_F(MainWindowTest, SaveAsTakesTheExtensionOfTheFilterAndTheHighlighterOfTheName)
{
    // Filter 1 adds .txt only to a name without an extension, filter 0 adds .ftp and filter 3 adds
    // .htm; filter 4 adds nothing.
    const std::vector<SaveAsCase> cases = {
        {"text filter, no extension", "notes", 1, "notes.txt"},
        {"text filter, own extension", "notes.cfg", 1, "notes.cfg"},
        {"FTP filter", "job", 0, "job.ftp"},
        {"HTML filter", "page", 3, "page.htm"},
        {"all files", "plain", 4, "plain"},
    };
    auto window = NewWindow();
    for (const SaveAsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new untitled page per case makes SaveClick go through the save dialog.
        ScriptPage *page = window->OpenScript({});
        ASSERT_NE(page, nullptr);
        page->SetText(QStringLiteral("LOG x"));
        // One name and one filter are queued for the single dialog of this case.
        prompts.SaveNames = {QString::fromStdString(Script(c.chosen))};
        prompts.SaveFilters = {c.filter};
        window->SaveClick();
        EXPECT_EQ(page->FilePath(), Script(c.expected));
        // The page's text is written with a CRLF line end added.
        EXPECT_EQ(ReadBytes(Script(c.expected)), QByteArray("LOG x\r\n"));
        EXPECT_EQ(window->Tabs().tabText(window->Tabs().currentIndex()), QString::fromLatin1(c.expected));
        EXPECT_EQ(window->RecentFiles().Items().back(), Script(c.expected));
    }
    // The unnamed page's dialog starts in the last folder with UNTITLED.FTP.
    EXPECT_EQ(prompts.SaveRequests.front().FileName, QString::fromStdString(ScriptsFolder() + "/UNTITLED.FTP"));

    // A cancelled dialog writes nothing and keeps the page modified.
    ScriptPage *page = window->OpenScript({});
    // An empty name is how TScriptedPrompts reports a cancelled dialog.
    page->SetText(QStringLiteral("unsaved"));
    prompts.SaveNames = {QString()};
    window->SaveClick();
    EXPECT_TRUE(page->FilePath().empty());
    EXPECT_TRUE(page->Modified());
    page->SetModified(false);
}

struct HighlighterCase
{
    const char *file;
    THighlighter expected;
};

TEST_F(MainWindowTest, TheHighlighterFollowsTheExtension)
{
    // Extensions match regardless of letter case (.HTML). Unlisted ones such as .bas get Plain,
    // and both .ftp and .txt get the script highlighter.
    const std::vector<HighlighterCase> cases = {
        {"index.HTML", THighlighter::Html}, {"page.htm", THighlighter::Html}, {"x.php", THighlighter::Html},
        {"a.java", THighlighter::Java},     {"b.cpp", THighlighter::Cpp},     {"c.pl", THighlighter::Perl},
        {"d.js", THighlighter::JavaScript}, {"e.pas", THighlighter::Pascal},  {"f.sql", THighlighter::Sql},
        {"g.bas", THighlighter::Plain},     {"h.vbs", THighlighter::Plain},   {"i.asm", THighlighter::Plain},
        {"j.p", THighlighter::Plain},       {"k.ftp", THighlighter::Script},  {"notes.txt", THighlighter::Script},
    };
    auto window = NewWindow();
    for (const HighlighterCase &c : cases) {
        SCOPED_TRACE(c.file);
        ScriptPage *page = window->OpenScript(NewScript(c.file));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Highlighter(), c.expected);
    }
    // ".txt" keeps what the page had; Save As under ".ftp" brings the script's.
    ScriptPage *html = window->OpenScript(Script("index.HTML"));
    // SaveAs opens the dialog each time, so each call uses the single name queued before it.
    prompts.SaveNames = {QString::fromStdString(Script("renamed.txt"))};
    html->SaveAs();
    EXPECT_EQ(html->Highlighter(), THighlighter::Html);
    prompts.SaveNames = {QString::fromStdString(Script("renamed.ftp"))};
    html->SaveAs();
    EXPECT_EQ(html->Highlighter(), THighlighter::Script);
}

TEST_F(MainWindowTest, DeleteScriptAsksThenRemovesTheFileAndThePage)
{
    auto window = NewWindow();
    const std::string path = NewScript("old job.ftp");
    ScriptPage *page = window->OpenScript(path);
    ASSERT_NE(page, nullptr);
    // Cancel leaves the file in place; the question quotes the file name with its space.
    prompts.Answers = {TPromptAnswer::Cancel};
    window->DeleteScriptClick();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(prompts.Questions.back(),
              QStringLiteral("Are you sure you want to delete the script \"old job.ftp\" and close it?"));
    // Unsaved text brings no save question: only Yes is queued, and any extra question would fail
    // the test.
    page->SetText(QStringLiteral("unsaved edits go with the file"));
    prompts.Answers = {TPromptAnswer::Yes};
    window->DeleteScriptClick();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(window->Pages().Count(), 0);
}

TEST_F(MainWindowTest, ADeleteThatFailsSaysWhyAndKeepsThePage)
{
    auto window = NewWindow();
    const std::string path = NewScript("swapped.ftp");
    ASSERT_NE(window->OpenScript(path), nullptr);
    // The file became a folder meanwhile: it cannot be removed as a file.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    prompts.Answers = {TPromptAnswer::Yes};
    // Removing the directory as a file fails, so one error names the file and the system's reason,
    // and the page stays.
    window->DeleteScriptClick();
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_TRUE(prompts.Errors[0].contains("swapped.ftp")) << prompts.Errors[0].toStdString();
    EXPECT_TRUE(prompts.Errors[0].contains("Is a directory")) << prompts.Errors[0].toStdString();
    EXPECT_EQ(window->Pages().Count(), 1);
}

TEST_F(MainWindowTest, YesOnAnUntitledPageWhoseSaveDialogIsCancelledKeepsItOpen)
{
    auto window = NewWindow();
    ScriptPage *page = window->OpenScript({});
    page->SetText(QStringLiteral("LOG not yet saved"));
    // Yes leads to the save dialog, which the empty name cancels, so the close fails.
    prompts.Answers = {TPromptAnswer::Yes};
    prompts.SaveNames = {QString()};
    EXPECT_FALSE(window->close());
    // The untitled page is called UNTITLED.FTP in the question.
    EXPECT_EQ(prompts.Questions.at(0), QStringLiteral("File \"UNTITLED.FTP\" has changed.\r\rSave the changes?"));
    EXPECT_EQ(window->Pages().Count(), 1);
    EXPECT_TRUE(page->Modified());
    page->SetModified(false);
}

TEST_F(MainWindowTest, SaveAllSavesChangedPagesAndSaysSo)
{
    auto window = NewWindow();
    const std::string a = NewScript("a.ftp");
    const std::string b = NewScript("b.ftp");
    // Page a is changed in the editor, while page b opens unchanged and is then changed on disk.
    window->OpenScript(a)->SetText(QStringLiteral("LOG a2"));
    window->OpenScript(b);
    WriteBytes(b, "changed outside\r\n");
    window->SaveAllClick();
    EXPECT_EQ(ReadBytes(a), QByteArray("LOG a2\r\n"));
    EXPECT_EQ(ReadBytes(b), QByteArray("changed outside\r\n")); // unchanged page: not written
    // Status panel 0 reports the save.
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Saving done..."));
}

TEST_F(MainWindowTest, TheUpdateReminderCountsWholeDaysEitherWay)
{
    const double now = 46005.5; // 14 Dec 2025, noon
    const QString since = QStringLiteral("There are more than %1 days since you last checked for new updates of "
                                         "Kestrun.\rDo you want to do this now?");
    const QString longTime =
        QStringLiteral("You haven't checked for new updates of Kestrun for a long time.\rDo you want to do this now?");
    const QString never =
        QStringLiteral("You have never checked for new updates of Kestrun.\rDo you want to do this now?");
    struct Row
    {
        const char *name;
        QString text;
        std::optional<QString> expected;
    };
    // ago gives the time a number of days before now, in the text form the check reads; a negative
    // count lies in the future.
    auto ago = [&](double days) { return ToQDateTime(now - days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    // Seven days and today bring no reminder, and 8 to 30 days name the count. Past 30 days, 40
    // days in the future, or unreadable text give the long-time message, and an empty value gives
    // the never-checked one.
    const std::vector<Row> rows = {
        {"7 days", ago(7), std::nullopt},      {"8 days", ago(8), since.arg(8)},
        {"30 days", ago(30), since.arg(30)},   {"31 days", ago(31), longTime},
        {"40 days ahead", ago(-40), longTime}, {"today", ago(0), std::nullopt},
        {"empty", QString(), never},           {"garbage", QStringLiteral("last tuesday"), longTime},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateReminderMessage(row.text.toStdString(), now), row.expected);
    }

    // Without a version file to check against, nothing is asked at start-up.
    auto window = NewWindow();
    window->RunStartup();
    EXPECT_TRUE(prompts.Questions.empty());
    {
        TIniFile ini(EditorIniFileName());
        // Setting a VersionFile turns the check on; with no last check stored, the never-checked
        // question comes up and is answered No.
        ini.WriteString("Update", "VersionFile", "versions.ini");
    }
    prompts.Answers = {TPromptAnswer::No};
    auto asked = NewWindow();
    asked->RunStartup();
    ASSERT_EQ(prompts.Questions.size(), 1u);
    EXPECT_EQ(prompts.Questions[0], never);
}

TEST_F(MainWindowTest, ClosingTheWindowRemembersTheBrowserFolder)
{
    QDir(root.path()).mkpath("scripts/sub");
    auto window = NewWindow();
    window->Browser().SelectFolder(Path("scripts/sub").toStdString());
    ASSERT_TRUE(window->close());
    // Closing writes the browser's selected folder under IFace/LastVisited.
    EXPECT_EQ(Ini("IFace", "LastVisited"), Path("scripts/sub"));
}

// F1 opens the reference at the entry of the keyword at the caret, also one
// with dots; a word that is no keyword, and Help Index, open it at its top.
TEST_F(MainWindowTest, F1OpensTheReferenceAtTheKeywordAtTheCaret)
{
    auto window = NewWindow();
    ScriptPage *page =
        window->OpenScript(NewScript("help.ftp", "GETIFNEWER a.txt\r\nLET x=%%TELNET.HOST%%\r\nLOG word\r\n"));
    ASSERT_NE(page, nullptr);
    struct Row
    {
        int line;
        int index;
        const char *fragment;
    };
    // Each row gives the caret line and index and the fragment the viewer must show. Index 12
    // lands in TELNET.HOST, found with its dot, and the caret in "word" gives no fragment.
    const Row rows[] = {{0, 3, "GETIFNEWER"}, {1, 1, "LET"}, {1, 12, "TELNET.HOST"}, {2, 5, ""}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fragment);
        page->Editor().setCursorPosition(row.line, row.index);
        page->HelpOnWord(); // what F1 runs on a page
        // The help viewer is a child of the window once HelpOnWord has run.
        auto *viewer = window->findChild<THelpViewer *>();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->Source().fragment(), QString::fromLatin1(row.fragment));
        // The same index.html is opened each time; only the fragment changes.
        EXPECT_TRUE(viewer->Source().path().endsWith("/share/kestrun/help/index.html"))
            << viewer->Source().path().toStdString();
        // The page was scrolled to the entry.
        if (*row.fragment) {
            EXPECT_GT(viewer->Browser().verticalScrollBar()->value(), 0);
        }
    }
    // Help Index opens the reference at its top, with no fragment and the scroll bar at 0, even
    // after the scrolling above.
    window->Action("HelpIndex1")->trigger();
    auto *viewer = window->findChild<THelpViewer *>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->Source().hasFragment());
    EXPECT_EQ(viewer->Browser().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(prompts.Errors.empty());
}

} // namespace

} // namespace kestrun::test
