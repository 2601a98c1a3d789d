// The search dialog and its commands driven through the real dialog, and
// printing to PDF files read back with pdftotext.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/editor_settings.h"
#include "editor/main_window.h"
#include "editor/script_lexer.h"
#include "editor/script_page.h"
#include "editor/script_print.h"
#include "editor/search_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

namespace kestrun::test {

namespace {

// Runs the next action each time the dialog is shown; a showing nobody
// prepared an action for fails the test and cancels.
class TDialogDriver : public QObject
{
public:
    explicit TDialogDriver(QDialog &dialog)
        : dialog_(dialog)
    {
        dialog.installEventFilter(this);
    }
    ~TDialogDriver() override { dialog_.removeEventFilter(this); }

    std::deque<std::function<void()>> Actions;
    int Showings = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            ++Showings;
            QTimer::singleShot(0, this, [this] {
                if (Actions.empty()) {
                    ADD_FAILURE() << "unexpected showing of " << dialog_.objectName().toStdString();
                    dialog_.reject();
                    return;
                }
                const auto action = Actions.front();
                Actions.pop_front();
                action();
            });
        }
        return false;
    }

private:
    QDialog &dialog_;
};

class SearchPrintTest : public EditorTest
{
protected:
    void click(QAbstractButton &button) { QTest::mouseClick(&button, Qt::LeftButton); }

    // Fills the dialog and presses Search.
    std::function<void()> search(const QString &text, const QString &replacement = {}, bool wholeWords = false,
                                 bool matchCase = false)
    {
        return [=, this] {
            dialog.SearchEdit().setText(text);
            dialog.ReplaceEdit().setText(replacement);
            dialog.WholeWordsBox().setChecked(wholeWords);
            dialog.MatchCaseBox().setChecked(matchCase);
            click(dialog.SearchButton());
        };
    }
    std::function<void()> answer(TSearchResult result)
    {
        return [=, this] { click(dialog.PromptButton(result)); };
    }

    TfrmSearchReplace dialog;
    TDialogDriver driver{dialog};
    QsciScintilla editor;
};

TEST_F(SearchPrintTest, EachBoxSetsTheOptionItsCaptionNames)
{
    struct Row
    {
        bool wholeWords;
        bool matchCase;
        int start; // of the match found from the line's start
    };
    // "Food FOO foo": only a whole-word search skips "Food", only a
    // case-sensitive one skips "FOO".
    const Row rows[] = {{false, false, 0}, {false, true, 9}, {true, false, 5}, {true, true, 9}};
    editor.setText(QStringLiteral("Food FOO foo"));
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.wholeWords << row.matchCase);
        editor.setCursorPosition(0, 0);
        driver.Actions.push_back(search(QStringLiteral("foo"), {}, row.wholeWords, row.matchCase));
        FindCommand(dialog, editor);
        int line = 0, from = 0, lineTo = 0, to = 0;
        editor.getSelection(&line, &from, &lineTo, &to);
        EXPECT_EQ(from, row.start);
        EXPECT_EQ(to, row.start + 3);
    }
}

TEST_F(SearchPrintTest, FindNextGoesOnOnlyAfterAFind)
{
    editor.setText(QStringLiteral("a x a x a"));
    auto selectionStart = [this] {
        int line = 0, from = 0, lineTo = 0, to = 0;
        editor.getSelection(&line, &from, &lineTo, &to);
        return from;
    };
    editor.setCursorPosition(0, 0);
    driver.Actions.push_back(search(QStringLiteral("a")));
    FindCommand(dialog, editor);
    EXPECT_EQ(selectionStart(), 0);
    FindNextCommand(dialog, editor);
    EXPECT_EQ(selectionStart(), 4);

    // After Find/Replace (cancelled at its first prompt) Find Next does nothing...
    driver.Actions.push_back(search(QStringLiteral("x"), QStringLiteral("y")));
    driver.Actions.push_back(answer(TSearchResult::Cancel));
    FindReplaceCommand(dialog, editor);
    const int after = selectionStart();
    FindNextCommand(dialog, editor);
    EXPECT_EQ(selectionStart(), after);
    EXPECT_EQ(editor.text(), QStringLiteral("a x a x a"));
    // ... until the next Find, whose text and boxes were kept.
    driver.Actions.push_back([this] {
        EXPECT_EQ(dialog.SearchEdit().text(), QStringLiteral("x"));
        click(dialog.SearchButton());
    });
    editor.setCursorPosition(0, 0);
    FindCommand(dialog, editor);
    EXPECT_EQ(selectionStart(), 2);
    FindNextCommand(dialog, editor);
    EXPECT_EQ(selectionStart(), 6);
    EXPECT_TRUE(driver.Actions.empty());
}

TEST_F(SearchPrintTest, EachPromptAnswer)
{
    struct Row
    {
        const char *name;
        std::vector<TSearchResult> answers;
        const char *result;
    };
    const Row rows[] = {
        {"replace, skip, replace, cancel",
         {TSearchResult::Yes, TSearchResult::No, TSearchResult::Yes, TSearchResult::Cancel},
         "b x a x b x a"},
        {"replace all at once", {TSearchResult::All}, "b x b x b x b"},
        {"skip, then replace all", {TSearchResult::No, TSearchResult::All}, "a x b x b x b"},
        {"cancel", {TSearchResult::Cancel}, "a x a x a x a"},
        {"every one replaced",
         {TSearchResult::Yes, TSearchResult::Yes, TSearchResult::Yes, TSearchResult::Yes},
         "b x b x b x b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        editor.setText(QStringLiteral("a x a x a x a"));
        editor.setCursorPosition(0, 0);
        driver.Showings = 0;
        driver.Actions.push_back(search(QStringLiteral("a"), QStringLiteral("b")));
        for (TSearchResult result : row.answers)
            driver.Actions.push_back(answer(result));
        FindReplaceCommand(dialog, editor);
        EXPECT_EQ(editor.text(), QString::fromLatin1(row.result));
        EXPECT_EQ(driver.Showings, static_cast<int>(row.answers.size()) + 1);
        EXPECT_TRUE(driver.Actions.empty());
        // The whole command is one undo step.
        editor.undo();
        EXPECT_EQ(editor.text(), QStringLiteral("a x a x a x a"));
    }
}

TEST_F(SearchPrintTest, EscapeAtThePromptStopsLikeCancel)
{
    editor.setText(QStringLiteral("a a a"));
    editor.setCursorPosition(0, 0);
    driver.Actions.push_back(search(QStringLiteral("a"), QStringLiteral("b")));
    driver.Actions.push_back(answer(TSearchResult::Yes));
    driver.Actions.push_back([this] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    FindReplaceCommand(dialog, editor);
    EXPECT_EQ(dialog.Result(), TSearchResult::Cancel);
    EXPECT_EQ(editor.text(), QStringLiteral("b a a"));
    EXPECT_TRUE(driver.Actions.empty());
}

TEST_F(SearchPrintTest, EachModeShowsItsControlsAndTabsInOrder)
{
    struct Row
    {
        TSearchMode mode;
        bool prompt, searchButton, searchEnabled, replaceShown, replaceEnabled;
        std::vector<QString> tabs; // focus first, then after each Tab
    };
    const Row rows[] = {
        {TSearchMode::Search,
         false,
         true,
         true,
         false,
         false,
         {"edtSearch", "sbWholeWords", "sbMatchCase", "btnSearch", "edtSearch"}},
        {TSearchMode::SearchReplace,
         false,
         true,
         true,
         true,
         true,
         {"edtSearch", "edtReplace", "sbWholeWords", "sbMatchCase", "btnSearch", "edtSearch"}},
        {TSearchMode::ReplacePrompt,
         true,
         false,
         false,
         true,
         false,
         {"btnReplace", "btnReplaceAll", "btnSkip", "btnCancel", "sbWholeWords", "sbMatchCase", "btnReplace"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        std::vector<QString> focus;
        driver.Actions.push_back([&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Search/Replace Dialog"));
            EXPECT_EQ(dialog.ReplaceButtons().isVisible(), row.prompt);
            EXPECT_EQ(dialog.SearchButton().isVisible(), row.searchButton);
            EXPECT_EQ(dialog.SearchEdit().isEnabled(), row.searchEnabled);
            EXPECT_TRUE(dialog.SearchEdit().isVisible());
            EXPECT_EQ(dialog.ReplaceEdit().isVisible(), row.replaceShown);
            EXPECT_EQ(dialog.ReplaceEdit().isEnabled(), row.replaceEnabled);
            QApplication::setActiveWindow(&dialog);
            for (size_t i = 0; i < row.tabs.size(); ++i) {
                QWidget *now = QApplication::focusWidget();
                focus.push_back(now != nullptr ? now->objectName() : QStringLiteral("(none)"));
                if (i + 1 < row.tabs.size())
                    QTest::keyClick(now != nullptr ? now : &dialog, Qt::Key_Tab);
            }
            dialog.reject();
        });
        EXPECT_EQ(dialog.ShowModal(row.mode), TSearchResult::Cancel);
        EXPECT_EQ(focus, row.tabs);
    }
}

// ---------------------------------------------------------------------------
// Printing

QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(20000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PrintTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        // No digits in the text, so every digit printed is a line number.
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("LOG line of the script\n");
        text += QStringLiteral("LOG the last line");
        editor.setText(text);
        editor.setLexer(&lexer);
        editor.setMarginLineNumbers(0, true);
        editor.setMarginWidth(0, QStringLiteral("00000"));
        pageMargin = editor.marginWidth(0);
        print.SetEditor(&editor);
    }
    void TearDown() override
    {
        editor.setLexer(nullptr);
        EditorTest::TearDown();
    }
    void toPdf(const QString &file)
    {
        print.Printer().setOutputFormat(QPrinter::PdfFormat);
        print.Printer().setOutputFileName(file);
    }

    QsciScintilla editor;
    TScriptLexer lexer;
    TScriptPrint print;
    int pageMargin = 0;
};

TEST_F(PrintTest, AScriptPrintsOnPagesWithLineNumbersOnlyWhenAsked)
{
    struct Row
    {
        bool lineNumbers;
        const char *file;
    };
    const Row rows[] = {{false, "plain.pdf"}, {true, "numbered.pdf"}};
    int pages = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        toPdf(Path(row.file));
        print.SetLineNumbers(row.lineNumbers);
        ASSERT_TRUE(PrintScript(QStringLiteral("job.ftp"), print, prompts));
        EXPECT_TRUE(prompts.Errors.empty());
        const QString text = pdfText(Path(row.file));
        const int count = static_cast<int>(text.count(QLatin1Char('\f')));
        EXPECT_GE(count, 4) << "300 lines on pages of some 50";
        EXPECT_LE(count, 8);
        if (pages != 0) {
            EXPECT_EQ(count, pages) << "line numbers take no lines";
        }
        pages = count;
        EXPECT_EQ(text.count(QStringLiteral("LOG line of the script")), 300);
        EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("LOG the last line")));
        const bool digits = text.contains(QRegularExpression(QStringLiteral("[0-9]")));
        EXPECT_EQ(digits, row.lineNumbers);
        if (row.lineNumbers) {
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b1\\s+LOG line"))));
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b301\\s+LOG the last line"))));
        }
    }
    // The page keeps its own line-number margin.
    EXPECT_EQ(editor.marginWidth(0), pageMargin);
    EXPECT_GT(pageMargin, 0);
}

TEST_F(PrintTest, AFailedPrintSaysWhyAndRestoresTheCursor)
{
    toPdf(Path("missing/folder/out.pdf"));
    EXPECT_FALSE(PrintScript(QStringLiteral("job.ftp"), print, prompts));
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_TRUE(prompts.Errors[0].contains(Path("missing/folder/out.pdf"))) << prompts.Errors[0].toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QFile::exists(Path("missing/folder/out.pdf")));
}

TEST_F(PrintTest, ThePreviewPagesMatchThePrintAndItsPrintButtonReports)
{
    toPdf(Path("preview.pdf"));
    TfrmPreview *shown = nullptr;
    int pageCount = 0;
    QString statusAfter;
    QSize size;
    // The preview runs modally; the checks run inside it.
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TfrmPreview *>(widget); form != nullptr && form->isVisible())
                shown = form;
        if (shown == nullptr)
            return;
        size = shown->size();
        QPrintPreviewWidget &preview = shown->Preview();
        pageCount = preview.pageCount();
        EXPECT_EQ(preview.currentPage(), 1);
        shown->findChild<QPushButton *>(QStringLiteral("btnLast"))->click();
        EXPECT_EQ(preview.currentPage(), pageCount);
        shown->findChild<QPushButton *>(QStringLiteral("btnPrevious"))->click();
        EXPECT_EQ(preview.currentPage(), pageCount - 1);
        shown->findChild<QPushButton *>(QStringLiteral("btnFirst"))->click();
        EXPECT_EQ(preview.currentPage(), 1);
        shown->SetViewSize(200);
        EXPECT_NEAR(preview.zoomFactor(), 2.0, 0.001);
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("job.ftp"));
        shown->LineNumbersBox().setChecked(true);
        EXPECT_TRUE(print.LineNumbers());
        EXPECT_TRUE(shown->PrintClick());
        statusAfter = shown->StatusText();
        shown->resize(900, 640);
        shown->reject();
    });
    ShowPrintPreview(QStringLiteral("job.ftp"), print, prompts, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(size, QSize(TfrmPreview::kClientWidth, TfrmPreview::kClientHeight));
    EXPECT_EQ(statusAfter, QStringLiteral("Done Printing."));
    const QString text = pdfText(Path("preview.pdf"));
    EXPECT_EQ(static_cast<int>(text.count(QLatin1Char('\f'))), pageCount);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b301\\s+LOG the last line"))));
    // The placement is kept under the form's name.
    const TIniFile ini(EditorIniFileName());
    EXPECT_EQ(ini.ReadInteger("frm:frmPreview", "Width", 0), 900);
    EXPECT_TRUE(prompts.Errors.empty());
}

TEST_F(PrintTest, APreviewThatCannotPaintSaysWhyOnce)
{
    print.SetEditor(nullptr);
    QTimer::singleShot(0, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TfrmPreview *>(widget); form != nullptr && form->isVisible())
                form->reject();
    });
    ShowPrintPreview(QStringLiteral("job.ftp"), print, prompts, nullptr);
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_EQ(prompts.Errors[0], QStringLiteral("There is no script to print."));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintTest, WithoutADefaultPrinterNothingIsPrintedAndAMessageSaysSo)
{
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a default printer; the test would print on it";
    EXPECT_FALSE(PrintScript(QStringLiteral("job.ftp"), print, prompts));
    ASSERT_EQ(prompts.Errors.size(), 1u);
    EXPECT_EQ(prompts.Errors[0], QStringLiteral("There is no default printer: nothing was printed."));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintTest, TheMainWindowPrintsTheActivePageAndSaysSo)
{
    WriteBytes(Script("job.ftp"), "LOG a\r\n");
    TfrmMain window(std::nullopt, &prompts);
    ASSERT_NE(window.OpenScript(Script("job.ftp")), nullptr);
    window.PrintComponent().Printer().setOutputFormat(QPrinter::PdfFormat);
    window.PrintComponent().Printer().setOutputFileName(Path("window.pdf"));
    window.PrintClick();
    EXPECT_EQ(window.StatusText(0), QStringLiteral("Printing done."));
    EXPECT_EQ(window.PrintComponent().Title(), QStringLiteral("job.ftp"));
    EXPECT_TRUE(pdfText(Path("window.pdf")).contains(QStringLiteral("LOG a")));
    window.PrintComponent().Printer().setOutputFileName(Path("no/such/window.pdf"));
    window.PrintClick();
    EXPECT_EQ(window.StatusText(0), QStringLiteral("Printing failed."));
    EXPECT_EQ(prompts.Errors.size(), 1u);
}

} // namespace

} // namespace kestrun::test
