// The dialogs' forms on the offscreen platform: sizes and places, the
// message box's timer, the message dialog's buttons and keys, the input
// dialog's history, the text editor's result and RTF, the pickers' filters.

#include "common/appdirs.h"
#include "common/inifile.h"
#include "engine/script_engine.h"
#include "services/dialogs/dial_up_forms.h"
#include "services/dialogs/input_history.h"
#include "services/dialogs/input_text.h"
#include "services/dialogs/message_box.h"
#include "services/dialogs/picker_filter.h"
#include "services/dialogs/rtf_text.h"
#include "services/dialogs/text_edit.h"
#include "services/dialogs/widget_dialogs.h"
#include "services/local_fixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestrun {
namespace {

// Settings in a temporary folder while it lives.
class ConfigFolder
{
public:
    // Overwrites KESTRUN_CONFIG_DIR for the whole process. The destructor unsets it rather than
    // restoring any earlier value. The temporary folder is constructed before the constructor's
    // body reads its path.
    ConfigFolder() { setenv("KESTRUN_CONFIG_DIR", dir.path().toLocal8Bit().constData(), 1); }
    ~ConfigFolder() { unsetenv("KESTRUN_CONFIG_DIR"); }
    // Joins a bare file name onto the temporary folder.
    std::string File(const std::string &name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

TEST(MessageBoxForm, SizeFollowsTheLabel)
{
    const struct
    {
        // The box stays 457 by 226 until the label passes 352 by 76, then grows by the excess. A
        // label 400 wide gives 457 + (400 - 352) = 505, and one 100 high gives 226 + (100 - 76) =
        // 250.
        QSize label, box;
    } cases[] = {{{100, 20}, {457, 226}},
                 {{351, 75}, {457, 226}},
                 {{352, 76}, {457, 226}},
                 {{352, 100}, {457, 250}},
                 {{400, 80}, {505, 230}}};
    for (const auto &c : cases)
        EXPECT_EQ(MessageBoxSize(c.label), c.box) << c.label.width() << "x" << c.label.height();
    // Halves by integer division.
    EXPECT_EQ(MessageBoxPosition(QRect(0, 0, 1025, 769), QSize(457, 226)), QPoint(512 - 228, 384 - 113));
}

TEST(MessageBoxForm, OneLineGivesTheSmallBoxCentredAndLongTextsGrow)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TfrmMessageBox box;
    box.SetMessageText("One line");
    EXPECT_EQ(box.size(), QSize(457, 226));
    // Centred on the primary screen the same way, using integer halves.
    EXPECT_EQ(box.pos(), QPoint(screen.width() / 2 - 457 / 2, screen.height() / 2 - 226 / 2));
    EXPECT_EQ(box.lblText->text(), QStringLiteral("One line"));

    std::string many;
    for (int i = 0; i < 12; ++i)
        many += "Line " + std::to_string(i) + "\n";
    box.SetMessageText(many);
    // Short lines keep the base width. Only the height grows, and it stays at least 50 pixels
    // short of the screen's height.
    EXPECT_EQ(box.width(), 457);
    EXPECT_GT(box.height(), 226);
    EXPECT_LE(box.height(), screen.height() - 50);
}

// The box grows with the lines the label draws, whatever ends them: a lone
// CR (//13// in a script) breaks a line as LF and CR LF do, and every line
// fits in the box.
TEST(MessageBoxForm, HeightFollowsTheLinesTheLabelDraws)
{
    std::vector<int> heights;
    // The same twelve lines are built with each kind of line end, and the box heights are compared
    // afterwards.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string text = "Line 1";
        for (int i = 2; i <= 12; ++i)
            text += end + "Line " + std::to_string(i);
        TfrmMessageBox box;
        box.SetMessageText(text);
        heights.push_back(box.height());
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // The label, once shown, is at least as tall as it needs for its width, so no line is cut
        // off.
        EXPECT_GE(box.lblText->height(), box.lblText->heightForWidth(box.lblText->width())) << box.height();
    }
    EXPECT_GT(heights[0], 226);
    EXPECT_EQ(heights[1], heights[0]);
    EXPECT_EQ(heights[2], heights[0]);
}

TEST(MessageBoxForm, TheTimerClosesTheBoxAndZeroSecondsWait)
{
    TfrmMessageBox box;
    // Zero seconds leaves the timer stopped, so the box waits for a click.
    box.SetSeconds(0);
    EXPECT_FALSE(box.timStop->isActive());
    box.SetSeconds(3);
    EXPECT_TRUE(box.timStop->isActive());
    EXPECT_EQ(box.timStop->interval(), 3000);
    EXPECT_TRUE(box.BitBtn1->isDefault());
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Message"));

    TfrmMessageBox closing;
    closing.SetMessageText("bye");
    closing.show();
    closing.SetSeconds(1);
    // A one-second timer must hide the shown box within three seconds, and the box counts as
    // accepted, not rejected.
    EXPECT_TRUE(QTest::qWaitFor([&closing] { return !closing.isVisible(); }, 3000));
    EXPECT_EQ(closing.result(), QDialog::Accepted);
}

struct DialogCase
{
    const char *type, *buttons;
    const char *caption;
    std::vector<QString> captions;
    // Zero means no key: the button at index click in the box's own order is clicked instead.
    int key; // 0: click the button at `click`
    int click;
    TDialogButton pressed;
};

TEST(MessageDialogForm, ButtonsCaptionsLettersAndKeys)
{
    // The captions follow the box's order, not the letters' order: "rc" lists Cancel before Retry,
    // and "ao" lists OK before All. The title comes from the type, so "i" gives Information.
    const DialogCase cases[] = {
        {"Error", "yn", "Error", {"&Yes", "&No"}, 0, 1, dbNo},
        {"Info", "x", "Information", {"OK"}, 0, 0, dbOK},
        {"confirm", "ync", "Confirm", {"&Yes", "&No", "Cancel"}, Qt::Key_Escape, 0, dbCancel},
        {"warning", "yn", "Warning", {"&Yes", "&No"}, Qt::Key_Escape, 0, dbNo},
        {"warning", "yn", "Warning", {"&Yes", "&No"}, Qt::Key_Return, 0, dbYes},
        {"i", "rc", "Information", {"Cancel", "&Retry"}, Qt::Key_Return, 0, dbRetry},
        {"i", "oc", "Information", {"OK", "Cancel"}, Qt::Key_Return, 0, dbOK},
        {"i", "ao", "Information", {"OK", "&All"}, 0, 1, dbAll},
    };
    for (const DialogCase &c : cases) {
        TMessageDialogRequest request{ParseDialogType(c.type), ParseDialogButtons(c.buttons), "Text"};
        const std::unique_ptr<QMessageBox> box = MakeMessageDialog(request);
        EXPECT_EQ(box->windowTitle(), QLatin1String(c.caption)) << c.type;
        std::vector<QString> captions;
        for (QAbstractButton *b : box->buttons())
            captions.push_back(b->text());
        EXPECT_EQ(captions, c.captions) << c.buttons;
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        // Qt::Key(c.key) turns the stored int back into a key for keyClick.
        if (c.key != 0)
            QTest::keyClick(box.get(), Qt::Key(c.key));
        else
            box->buttons().at(c.click)->click();
        EXPECT_TRUE(QTest::qWaitFor([&box] { return !box->isVisible(); }, 2000));
        // PressedDialogButton reads which button closed the box, whether by a click, Escape or
        // Enter.
        EXPECT_EQ(PressedDialogButton(*box), c.pressed) << c.type << " " << c.buttons;
    }
}

// Escape presses Cancel, else No, else OK. A dialog with none of them
// ignores Escape and the window's close button alike, also when it shows a
// single button: only a click or Enter answers it.
TEST(MessageDialogForm, EscapeWithoutCancelNoOrOkIsIgnored)
{
    const struct
    {
        const char *buttons;
        TDialogButton clicked; // the button clicked at last
    } cases[] = {{"y", dbYes}, {"r", dbRetry}, {"a", dbAll}, {"ya", dbAll}, {"ra", dbRetry}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.buttons);
        const TMessageDialogRequest request{TMessageDialogType::Information, ParseDialogButtons(c.buttons), "Text"};
        const std::unique_ptr<QMessageBox> box = MakeMessageDialog(request);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        // Both Escape and the close request are tried, then a short wait gives the events time to
        // run. The box must still show, with nothing counted as pressed.
        QTest::keyClick(box.get(), Qt::Key_Escape);
        box->close();
        QTest::qWait(50);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(PressedDialogButton(*box), dbNone);
        // Each button carries its dialog button value in the "dialogButton" property. Only the
        // expected one is clicked, and that closes the box.
        for (QAbstractButton *b : box->buttons())
            if (b->property("dialogButton").toInt() == c.clicked)
                b->click();
        EXPECT_TRUE(QTest::qWaitFor([&box] { return !box->isVisible(); }, 2000));
        EXPECT_EQ(PressedDialogButton(*box), c.clicked);
    }
}

TEST(InputHistory, ReadInFileOrderWrittenFromTheLast)
{
    ConfigFolder config;
    TIniFile ini(config.File("test.par"));
    // The history is stored as one bar-separated value.
    ini.WriteString("params", "ParameterCollection", "B|A");
    std::vector<std::string> items = LoadHistory(ini, "params", TInputVariant::Editor);
    EXPECT_EQ(items, (std::vector<std::string>{"B", "A"}));
    // A new text goes on the end of the loaded list, which is then written from last to first: B,
    // A with C becomes "C|A|B".
    EXPECT_TRUE(SaveHistory(ini, "params", items, "C", TInputVariant::Editor));
    EXPECT_EQ(TIniFile(config.File("test.par")).ReadString("params", "ParameterCollection", ""), "C|A|B");
    // The same text twice keeps one item.
    items = LoadHistory(ini, "params", TInputVariant::Editor);
    // A text already in the list adds nothing, so [C, A, B] is simply written back reversed as
    // "B|A|C". SaveHistory still returns true.
    EXPECT_TRUE(SaveHistory(ini, "params", items, "A", TInputVariant::Editor));
    EXPECT_EQ(ini.ReadString("params", "ParameterCollection", ""), "B|A|C");

    // The runner keeps none for the empty section and no blank entry.
    std::vector<std::string> none;
    // In the runner variant, SaveHistory refuses both the empty section and a blank-only text,
    // returning false and writing nothing.
    EXPECT_FALSE(SaveHistory(ini, "", none, "text", TInputVariant::Runner));
    EXPECT_FALSE(SaveHistory(ini, "params", items, "  ", TInputVariant::Runner));
    EXPECT_FALSE(ini.ValueExists("", "ParameterCollection"));
    ini.WriteString("", "ParameterCollection", "X");
    // A value stored under the empty section is ignored by the runner variant but read by the
    // editor variant.
    EXPECT_TRUE(LoadHistory(ini, "", TInputVariant::Runner).empty());
    EXPECT_EQ(LoadHistory(ini, "", TInputVariant::Editor), std::vector<std::string>{"X"});
    // The history file is the application's name with ".par", inside the settings folder.
    EXPECT_EQ(HistoryFileName(),
              config.dir.path().toStdString() + "/" + QCoreApplication::applicationName().toStdString() + ".par");
}

TEST(InputTextForm, EditorSelectsTheDefaultRunnerStartsEmpty)
{
    ConfigFolder config;
    TIniFile ini(config.File("h.par"));
    ini.WriteString("", "ParameterCollection", "one|two");

    TfrmInputText editor(TInputVariant::Editor);
    editor.SetHistoryFile(config.File("h.par"));
    editor.FDefaultText = "two";
    // Loading puts both history items in the list and selects the default text because it is one
    // of them. A default that is not in the list becomes the edit text instead.
    editor.LoadHistory();
    EXPECT_EQ(editor.bsSkinComboBox1->count(), 2);
    EXPECT_EQ(editor.bsSkinComboBox1->currentText(), QStringLiteral("two"));
    editor.FDefaultText = "new";
    editor.LoadHistory();
    EXPECT_EQ(editor.bsSkinComboBox1->currentText(), QStringLiteral("new"));
    EXPECT_EQ(editor.bsSkinComboBox1->geometry().left(), 103);
    EXPECT_EQ(editor.bsSkinComboBox1->width(), 321);

    TfrmInputText runner(TInputVariant::Runner);
    runner.SetHistoryFile(config.File("h.par"));
    runner.FDefaultText = "abc";
    // The runner reads nothing from the empty section, so its list stays empty and the default
    // text does not show. Its combo box is placed further right and is narrower than the editor's.
    runner.LoadHistory();
    EXPECT_EQ(runner.bsSkinComboBox1->count(), 0);
    EXPECT_EQ(runner.bsSkinComboBox1->currentText(), QString());
    EXPECT_EQ(runner.bsSkinComboBox1->geometry().left(), 176);
    EXPECT_EQ(runner.bsSkinComboBox1->width(), 248);
    EXPECT_EQ(runner.size(), QSize(447, 132));
    EXPECT_FALSE(runner.btnSkip->isDefault() || runner.btnCancel->isDefault());
}

TEST(InputTextForm, OkGivesTheTextCancelTheDefault)
{
    ConfigFolder config;
    for (const bool ok : {true, false}) {
        // A zero-delay timer fires once InputText's modal loop is running. It types into the
        // active dialog, then presses OK (btnSkip) or Escape.
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<TfrmInputText *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->bsSkinComboBox1->setEditText(QStringLiteral("typed"));
            if (ok)
                dialog->btnSkip->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        const TInputTextResult result = InputText("", "abc", "Name?", TInputVariant::Runner);
        EXPECT_EQ(result.Cancelled, !ok);
        // Cancel discards the typed text and gives back the default, with Cancelled set.
        EXPECT_EQ(result.Text, ok ? "typed" : "abc");
    }
}

TEST(TextEditForm, UnchangedTextComesBackWithCrLfAndTheFileIsShown)
{
    ConfigFolder config;
    {
        TTextEdit editor;
        // The click is queued on the editor, so it happens inside EditText's loop.
        QTimer::singleShot(0, &editor, [&editor] { editor.btnClose->click(); });
        // With no file, the given text comes back with a final CR LF. Plain mode hides the
        // formatting bar and disables Bold.
        EXPECT_EQ(editor.EditText("abc", ""), "abc\r\n");
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Text Edit"));
        EXPECT_FALSE(editor.MPanel2->isVisibleTo(&editor));
        EXPECT_FALSE(editor.btnBold->isEnabled());
    }
    const std::string file = config.File("notes.txt");
    std::ofstream(file, std::ios::binary) << "one\ntwo";
    TTextEdit editor;
    QTimer::singleShot(0, &editor, [&editor] {
        editor.RichEdit1->moveCursor(QTextCursor::End);
        editor.RichEdit1->insertPlainText(QStringLiteral("\nthree"));
        editor.close();
    });
    // With a file, the file's contents replace the given text. LF becomes CR LF and a final one is
    // added. Closing the window counts as closing the editor.
    EXPECT_EQ(editor.EditText("ignored", file), "one\r\ntwo\r\nthree\r\n");
    // The title shows only the file's name, not its folder.
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Text Edit [Editing file: notes.txt]"));
    EXPECT_EQ(editor.FFileName, file);
    // Its place is kept under "TextEdit".
    EXPECT_TRUE(TIniFile(config.File(QCoreApplication::applicationName().toStdString() + ".ini"))
                    .SectionExists("frm:TextEdit"));
}

// A person types at once: the keyboard focus starts in the text, whose
// selection the typing replaces.
TEST(TextEditForm, TypingStartsInTheText)
{
    ConfigFolder config;
    TTextEdit editor;
    QWidget *focused = nullptr;
    QTimer::singleShot(0, &editor, [&editor, &focused] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
        // The focus is read inside the editor's loop, after its window is active. If nothing has
        // focus, the keys go to the editor itself, so the focus check below fails rather than the
        // test crashing.
        focused = QApplication::focusWidget();
        QTest::keyClicks(focused != nullptr ? focused : &editor, QStringLiteral("typed"));
        editor.btnClose->click();
    });
    // The typing replaces all of "abc", so the starting text must be selected.
    EXPECT_EQ(editor.EditText("abc", ""), "typed\r\n");
    EXPECT_EQ(focused, editor.RichEdit1);
}

// On a new account the settings folder does not exist yet: storing the
// editor's place makes it.
TEST(TextEditForm, ItsPlaceIsStoredOnANewAccount)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/new/kestrun";
    setenv("KESTRUN_CONFIG_DIR", folder.c_str(), 1);
    // Starts with a non-empty value, so an editor that never reports leaves a visible failure.
    std::string error = "not closed";
    {
        TTextEdit editor;
        QTimer::singleShot(0, &editor, [&editor] { editor.btnClose->click(); });
        editor.EditText("abc", "");
        error = editor.SettingsError();
    }
    unsetenv("KESTRUN_CONFIG_DIR");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(TIniFile(folder + "/" + QCoreApplication::applicationName().toStdString() + ".ini")
                    .SectionExists("frm:TextEdit"));
}

// A place that cannot be stored (a file stands where the settings folder
// should be) costs no text, and the log says so once, however often the
// editor closes.
TEST(TextEditForm, AFailedSettingsWriteIsLoggedOnce)
{
    QTemporaryDir dir;
    const std::string blocker = dir.path().toStdString() + "/blocker";
    // A plain file takes the name the settings folder would need as its parent.
    std::ofstream(blocker) << "a file";
    setenv("KESTRUN_CONFIG_DIR", (blocker + "/kestrun").c_str(), 1);
    // The widget dialogs make EDITTEXT open the real editor instead of an answered one.
    ReplaceScriptDialogs(std::make_unique<TWidgetDialogs>());
    QTimer closer;
    // Every 20 milliseconds, clicks Close on whichever text editor is modal at that moment, so
    // both EDITTEXT lines finish.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *editor = qobject_cast<TTextEdit *>(QApplication::activeModalWidget()))
            editor->btnClose->click();
    });
    closer.start(20);
    testing::LocalFixture f;
    const testing::ScriptRun run = f.Run("EDITTEXT t abc\r\nEDITTEXT u def\r\n");
    closer.stop();
    ReplaceScriptDialogs(nullptr);
    unsetenv("KESTRUN_CONFIG_DIR");
    EXPECT_EQ(f.engine.GetVariable("t"), "abc\r\n");
    EXPECT_EQ(f.engine.GetVariable("u"), "def\r\n");
    // Two closes fail to store settings, but the error line appears once, and the blocker's path
    // only in that line.
    EXPECT_EQ(testing::CountContaining(run, "   ---> Error: Settings not stored: "), 1u) << run.history;
    EXPECT_EQ(testing::CountContaining(run, blocker), 1u) << run.history;
}

TEST(TextEditForm, RichModeShowsTheBarAndSavesRtfThatReadsBack)
{
    ConfigFolder config;
    TTextEdit editor;
    editor.SetRichText(true);
    EXPECT_TRUE(editor.MPanel2->isVisibleTo(&editor));
    EXPECT_TRUE(editor.btnBold->isEnabled());
    editor.RichEdit1->setPlainText(QStringLiteral("plain bold"));
    QTextCursor cursor = editor.RichEdit1->textCursor();
    // Selects characters 6 to 10, the word "bold", before applying bold. Centring applies to the
    // paragraph.
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor.RichEdit1->setTextCursor(cursor);
    editor.btnBold->setChecked(true);
    editor.btnCenter->click();
    // Size 14 points is 28 in the half points that RTF keeps, as the final check reads.
    editor.seSize->setValue(14);
    EXPECT_TRUE(editor.RichEdit1->currentCharFormat().fontWeight() >= QFont::Bold);

    std::string reason;
    const std::string file = config.File("doc.rtf");
    ASSERT_TRUE(editor.SaveFile(file, reason)) << reason;
    TTextEdit second;
    second.SetRichText(true);
    ASSERT_TRUE(second.LoadFile(file));
    EXPECT_EQ(second.RichEdit1->toPlainText(), QStringLiteral("plain bold"));
    // Loading the saved file into a second editor and writing it again gives the same RTF as the
    // first editor's document.
    EXPECT_EQ(DocumentToRtf(*second.RichEdit1->document()), DocumentToRtf(*editor.RichEdit1->document()));
    const std::vector<TRtfParagraph> read = ReadRtf(DocumentToRtf(*second.RichEdit1->document()));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Align, TRtfAlign::Center);
    // The unselected "plain " stays a separate, non-bold run.
    ASSERT_EQ(read[0].Runs.size(), 2u);
    EXPECT_FALSE(read[0].Runs[0].Bold);
    EXPECT_TRUE(read[0].Runs[1].Bold);
    EXPECT_EQ(read[0].Runs[1].HalfPoints, 28);
}

TEST(RtfText, WrittenParagraphsReadBackTheSame)
{
    // The text includes non-ASCII characters, braces and a backslash, so the writer must escape
    // them and the reader must undo that exactly.
    TRtfRun plain{u"Caf\u00e9 {x} \\ \u20ac", false, false, false, "Courier New", 0, 20};
    TRtfRun marked{u"bold\tred", true, true, true, "Arial", 0xFF0000, 28};
    const std::vector<TRtfParagraph> paragraphs = {
        {TRtfAlign::Left, false, {plain, marked}},
        {TRtfAlign::Center, true, {marked}},
        {TRtfAlign::Right, false, {}},
    };
    EXPECT_EQ(ReadRtf(WriteRtf(paragraphs)), paragraphs) << WriteRtf(paragraphs);
}

TEST(RtfText, ReadsTheSubsetFromAnotherWriter)
{
    // The text carries a font table, a colour table, a generator group and a list bullet group.
    // The reader must skip each of these groups and still apply its effect.
    const std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times New Roman;}}"
                            "{\\colortbl ;\\red0\\green0\\blue255;}{\\*\\generator Other 1.0;}"
                            "\\pard\\qc\\f1\\fs24 Hello \\b world\\b0 \\'e9\\u8364?\\par\n"
                            "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\cf1 item\\par}";
    const std::vector<TRtfParagraph> read = ReadRtf(rtf);
    // Only the first two paragraphs are checked, so any trailing content may form more.
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(read[0].Align, TRtfAlign::Center);
    ASSERT_EQ(read[0].Runs.size(), 3u);
    EXPECT_EQ(read[0].Runs[0].Text, u"Hello ");
    // The \f1 index picks the second font table entry, and \fs24 gives 24 half points.
    EXPECT_EQ(read[0].Runs[0].Font, "Times New Roman");
    EXPECT_EQ(read[0].Runs[0].HalfPoints, 24);
    EXPECT_TRUE(read[0].Runs[1].Bold);
    EXPECT_EQ(read[0].Runs[2].Text, u"\u00e9\u20ac"); // the blank ends "\\b0"
    EXPECT_TRUE(read[1].Bullet);
    ASSERT_EQ(read[1].Runs.size(), 1u);
    EXPECT_EQ(read[1].Runs[0].Text, u"item");
    // \cf1 is the first entry of the colour table, whose empty entry 0 comes before it.
    EXPECT_EQ(read[1].Runs[0].Color, 0x0000FFu);
    // Text without an RTF header gives no paragraphs.
    EXPECT_TRUE(ReadRtf("plain text").empty());
}

TEST(PickerFilters, ScriptFiltersBecomeDialogFilters)
{
    const struct
    {
        const char *in;
        std::vector<std::string> out;
    } cases[] = {
        {"Text files|*.txt", {"Text files (*.txt)"}},
        {"Pictures|*.png;*.jpg|All|*.*", {"Pictures (*.png *.jpg)", "All (*)"}},
        {"Text documents (*.txt).|*.txt|All files (*.*)|*.*",
         {"Text documents (*.txt). (*.txt)", "All files (*.*) (*)"}},
        {"Odd|*.a|dangling", {"Odd (*.a)"}},
        {"", {}},
        {"Empty|", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PickerFilters(c.in), c.out) << c.in;
}

TEST(Pickers, NonNativeWithTitlesFiltersAndReadOnlyFolders)
{
    QTemporaryDir dir;
    const std::unique_ptr<QFileDialog> files =
        MakeFileDialog({"", "Texts|*.txt;*.log|All|*.*", dir.path().toStdString()});
    EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(files->windowTitle(), QStringLiteral("Select File(s)"));
    EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(files->nameFilters(), (QStringList{"Texts (*.txt *.log)", "All (*)"}));
    EXPECT_EQ(files->directory().path(), dir.path());

    // The boolean field decides ReadOnly. An empty title gets "Browse folders".
    const std::unique_ptr<QFileDialog> folders = MakeFolderDialog({"Pick one", true});
    EXPECT_EQ(folders->windowTitle(), QStringLiteral("Pick one"));
    EXPECT_EQ(folders->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folders->testOption(QFileDialog::ReadOnly));
    EXPECT_FALSE(MakeFolderDialog({"", false})->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(MakeFolderDialog({"", false})->windowTitle(), QStringLiteral("Browse folders"));
}

} // namespace
} // namespace kestrun

namespace kestrun {

TEST(DialUpForms, CredentialsDialogOkGivesTheLoginCancelNothing)
{
    // ConfigFolder is still visible here because every unnamed namespace inside kestrun in one
    // file is the same namespace.
    ConfigFolder config;
    const TDialLoginRequest request{"Work", "alice", {"ISP", "Work", "Spare"}};
    for (const bool ok : {true, false}) {
        std::string caption;
        // Runs inside DialLogin's modal loop. It checks that the request prefilled the dialog,
        // then picks the first entry, changes the user and password, and presses OK or Escape.
        QTimer::singleShot(0, [ok, &caption] {
            auto *dialog = qobject_cast<TfrmInputDialEntry *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle().toStdString();
            EXPECT_EQ(dialog->cbxDialEntry->count(), 3);
            EXPECT_EQ(dialog->cbxDialEntry->currentText(), QStringLiteral("Work"));
            EXPECT_EQ(dialog->edtUsername->text(), QStringLiteral("alice"));
            EXPECT_EQ(dialog->edtPassword->echoMode(), QLineEdit::Password);
            dialog->cbxDialEntry->setCurrentIndex(0);
            dialog->edtUsername->setText(QStringLiteral("bob"));
            dialog->edtPassword->setText(QStringLiteral("typed"));
            if (ok)
                dialog->btnOK->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        TWidgetDialogs dialogs;
        TScriptKestrun engine;
        const std::optional<TDialLogin> login = dialogs.DialLogin(engine, request);
        EXPECT_EQ(caption, "Internet connection needed...");
        // Escape gives no login at all, not an empty one.
        ASSERT_EQ(login.has_value(), ok);
        if (ok) {
            EXPECT_EQ(login->Entry, "ISP");
            EXPECT_EQ(login->User, "bob");
            EXPECT_EQ(login->Password, "typed");
        }
    }
    // Where it was closed is where it opens next time.
    const TIniFile ini(ConfigDir() + "/placement.ini");
    EXPECT_TRUE(ini.SectionExists("SOFTWARE\\Kestrun\\frmInputDialEntry"));
}

TEST(DialUpForms, ProgressFormShowsTheEntryAndStatusAndCancels)
{
    TfrmDialUp form;
    // While a progress form exists, DialProgressForm gives that form.
    EXPECT_EQ(DialProgressForm(), &form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dial up to provider..."));
    form.Begin("ISP");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Connecting to ISP..."));
    form.Status("Dialing...");
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("Dialing..."));
    EXPECT_FALSE(form.CancelPressed());
    form.btnCancel->click();
    // Cancel both marks the form as cancelled and hides it. The next Begin clears the mark.
    EXPECT_TRUE(form.CancelPressed());
    EXPECT_FALSE(form.isVisible());
    form.Begin("ISP");
    EXPECT_FALSE(form.CancelPressed());
}

} // namespace kestrun
