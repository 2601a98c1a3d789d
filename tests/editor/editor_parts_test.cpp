// The smaller parts of the editor: help on the word at the caret, the
// calculator, the dock layout, the script browser and the recent files.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/calculator.h"
#include "editor/dock_layout.h"
#include "editor/editor_settings.h"
#include "editor/main_window.h"
#include "editor/script_browser.h"
#include "editor/script_page.h"

#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace kestrun::test {

namespace {

// EditorPartsTest adds nothing to EditorTest, so each test gets its own temporary config, data and
// scripts folders and a fresh set of scripted prompts.
class EditorPartsTest : public EditorTest
{ };

TEST_F(EditorPartsTest, TheKeywordAtTheCaretKeepsDashesAndHashes)
{
    struct Row
    {
        const char *line;
        int index;
        const char *word;
    };
    // Each row gives a line, a caret index and the word KeywordAt must return. Index 10 sits just
    // past the ten characters of LOCAL-COPY and still finds it, and a caret on leading spaces
    // finds nothing. '=' and '%%' end a word while dots stay inside it, and an index past the end
    // (99 on a five-character line) still finds the last word.
    const Row rows[] = {
        {"LOCAL-COPY a b", 3, "LOCAL-COPY"},
        {"LOCAL-COPY a b", 10, "LOCAL-COPY"}, // just behind it
        {"#INCLUDE x.ftp", 0, "#INCLUDE"},
        {"  GET file", 0, ""},
        {"  GET file", 2, "GET"},
        {"HOST=ftp", 4, "HOST"},
        {"", 0, ""},
        {"LOG x", 99, "x"},
        {"LET h=%%TELNET.HOST%%", 10, "TELNET.HOST"},
        {"POP3CURRMESSAGE.ATTACHMENTS.SAVE 1 x", 20, "POP3CURRMESSAGE.ATTACHMENTS.SAVE"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // start and end are output parameters that this test fills but does not check.
        int start = 0;
        int end = 0;
        EXPECT_EQ(KeywordAt(QString::fromLatin1(row.line), row.index, start, end), QString::fromLatin1(row.word));
    }
}

TEST_F(EditorPartsTest, TheCalculatorAnswersAsTheEvaluatorDoes)
{
    // Answers are compared as text, and 7/2 must give 3.5, so division here is not integer
    // division.
    EXPECT_EQ(CalculatorResult("(2+3)*4"), QStringLiteral("20"));
    EXPECT_EQ(CalculatorResult("7/2"), QStringLiteral("3.5"));
    // An incomplete expression must yield some message, neither an empty string nor the partial
    // value 2.
    EXPECT_FALSE(CalculatorResult("2+").isEmpty());
    EXPECT_NE(CalculatorResult("2+"), QStringLiteral("2"));
}

TEST_F(EditorPartsTest, AFloatingItemSavedOnALargerScreenComesBackOnThisOne)
{
    TIniFile ini(EditorIniFileName());
    // A floating item saved at 2500,1400 is loaded on a 1024 by 768 screen with a size of 200 by
    // 30. The expected position 824,738 puts its far corner exactly at the screen's edge, and
    // DockPos 3 comes back unchanged.
    SaveDockPlacement(ini, "tbExecButtons", {kFloating, "Dock971", 3, 1, 2500, 1400});
    SaveDockPlacement(ini, "twExecLogs", {"Dock974", "Dock974", 0, 0, 100, 80});
    TDockPlacement floating{"Dock971", "Dock971", 0, 0, 0, 0};
    LoadDockPlacement(ini, "tbExecButtons", floating, 200, 30, 1024, 768);
    EXPECT_EQ(floating.Dock, kFloating);
    EXPECT_EQ(floating.DockPos, 3);
    EXPECT_EQ(floating.FloatX, 1024 - 200);
    EXPECT_EQ(floating.FloatY, 768 - 30);
    // A docked item takes its saved dock and float values in place of the ones it was passed.
    TDockPlacement docked{"Dock972", "Dock972", 0, 0, 0, 0};
    LoadDockPlacement(ini, "twExecLogs", docked, 200, 300, 1024, 768);
    EXPECT_EQ(docked.Dock, "Dock974");
    EXPECT_EQ(docked.FloatX, 100);
    // An item with no saved section keeps every value it was passed.
    TDockPlacement absent{"Dock972", "Dock972", 5, 0, 10, 20};
    LoadDockPlacement(ini, "twDebugVariables", absent, 200, 300, 1024, 768);
    EXPECT_EQ(absent.Dock, "Dock972");
    EXPECT_EQ(absent.DockPos, 5);
}

TEST_F(EditorPartsTest, AToolWindowKeepsItsDockedWidthAToolbarHasNone)
{
    TIniFile ini(EditorIniFileName());
    SaveDockPlacement(ini, "twDebugVariables", {"Dock972", "Dock972", 0, 0, 0, 0, 340});
    SaveDockPlacement(ini, "tbFileButtons", {"Dock971", "Dock971", 0, 0, 0, 0});
    EXPECT_EQ(ini.ReadString("tbFileButtons", "Width", "<none>"), "<none>");
    struct
    {
        const char *item;
        int defaultWidth;
        int loaded;
    } cases[] = {{"twDebugVariables", 282, 340}, {"twExecLogs", 212, 212}, {"tbFileButtons", 0, 0}};
    for (const auto &c : cases) {
        TDockPlacement placement{"Dock972", "Dock972", 0, 0, 0, 0, c.defaultWidth};
        LoadDockPlacement(ini, c.item, placement, 200, 300, 1024, 768);
        EXPECT_EQ(placement.Width, c.loaded) << c.item;
    }
}

TEST_F(EditorPartsTest, TheBrowserShowsTheMaskAndOpensOnlyFilesWithContent)
{
    WriteBytes(Script("job.ftp"), "LOG x\r\n");
    WriteBytes(Script("empty.ftp"), "");
    WriteBytes(Script("page.html"), "<p>\r\n");
    WriteBytes(Script("old.htm"), "<p>\r\n");
    WriteBytes(Script("notes.txt"), "x\r\n");
    TScriptBrowser browser;
    // The second QFileSystemModel among the browser's children is taken as the one listing files,
    // so the test depends on that child order.
    auto *files = browser.findChildren<QFileSystemModel *>().at(1);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    browser.SelectFolder(Path("scripts").toStdString());
    // The spy may already have caught the folder load before wait starts, so the count is checked
    // first.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
    struct Row
    {
        int type;
        QStringList shown;
    };
    // Rows map a file type index to the sorted names shown. Type 0 lists the .ftp files, the empty
    // one too, type 2 lists .htm and .html, and type 3 lists every file.
    const Row rows[] = {
        {0, {"empty.ftp", "job.ftp"}},
        {2, {"old.htm", "page.html"}},
        {3, {"empty.ftp", "job.ftp", "notes.txt", "old.htm", "page.html"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        browser.SetFileType(row.type);
        // The model filters on its next turn of the event loop.
        auto sorted = [&browser] {
            QStringList shown = browser.ShownFiles();
            shown.sort();
            return shown;
        };
        // qWaitFor retries until the shown list matches or five seconds pass; the EXPECT_EQ after
        // it prints the differing list on a miss.
        const bool settled = QTest::qWaitFor([&] { return sorted() == row.shown; }, 5000);
        EXPECT_TRUE(settled);
        EXPECT_EQ(sorted(), row.shown);
    }
    // Type 1 is checked through its mask alone, since no file of that kind was written.
    EXPECT_EQ(BrowserMask(1), QStringList({"*.asp"}));

    // A double click opens a file with content; an empty one only marks the folder.
    browser.SetFileType(0);
    // The filter must be back to type 0, showing both .ftp files, before the double clicks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.ShownFiles().size() == 2; }, 5000));
    QSignalSpy opened(&browser, &TScriptBrowser::OpenRequested);
    QSignalSpy visited(&browser, &TScriptBrowser::FolderVisited);
    QTreeView *details = nullptr;
    // The file view is whichever tree view is not the folder tree tvFolders.
    for (QTreeView *view : browser.findChildren<QTreeView *>())
        if (view->objectName() != QLatin1String("tvFolders"))
            details = view;
    ASSERT_NE(details, nullptr);
    for (const char *name : {"empty.ftp", "job.ftp"}) {
        const QModelIndex index = files->index(Path("scripts/") + QLatin1String(name));
        ASSERT_TRUE(index.isValid());
        // Emitting the view's doubleClicked signal directly needs no mouse events or on-screen
        // geometry.
        emit details->doubleClicked(index);
    }
    // Both double clicks mark the folder as visited, but only job.ftp, which has content, raises
    // OpenRequested.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), Path("scripts/job.ftp"));
    EXPECT_EQ(visited.count(), 2);
    EXPECT_EQ(browser.SelectedFolder(), Path("scripts").toStdString());
}

TEST_F(EditorPartsTest, ASaveTheEncodingCannotHoldShowsWhyAndKeepsThePageModified)
{
    const std::string path = Script("latin.ftp");
    WriteBytes(path, "LOG caf\xE9\r\n");
    // std::nullopt means no file was given at start; errors go to the scripted prompts.
    TfrmMain window(std::nullopt, &prompts);
    ScriptPage *page = window.OpenScript(path);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Text(), QString::fromUtf8("LOG caf\xC3\xA9"));
    page->SetText(page->Text() + QString::fromUtf8("\nLOG \xE4\xB8\xAD"));
    window.SaveClick();
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_TRUE(prompts.Errors[0].contains("line 2")) << prompts.Errors[0].toStdString();
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(ReadBytes(path), QByteArray("LOG caf\xE9\r\n"));
    // If tearing down the window asked to save, the unprepared question would fail the test;
    // clearing the flag leaves nothing to ask.
    page->SetModified(false);
}

} // namespace

} // namespace kestrun::test
