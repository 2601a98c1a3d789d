// Files dropped on the main window, the topic search, the tips, the skin
// chooser, the about box and the splash.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/about_box.h"
#include "editor/editor_options.h"
#include "editor/editor_settings.h"
#include "editor/file_drag.h"
#include "editor/main_window.h"
#include "editor/script_page.h"
#include "editor/skin_chooser.h"
#include "editor/tips_dialog.h"
#include "editor/topic_search.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::test {

namespace {

using DesktopDialogsTest = EditorTest;

TEST_F(DesktopDialogsTest, DroppedFilesOpenInTheirOrder)
{
    auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
    window->show(); // the first showing switches dropping on
    ASSERT_TRUE(window->FileDrop().EnableDrop());
    // NewScript creates the files, so the drop names real local paths.
    const std::string c = NewScript("c.ftp"), archive = NewScript("archive.tar.gz"), a = NewScript("a");
    QMimeData data;
    // A URL that is not a local file is passed over, so only the three local files are counted and
    // opened.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c)), QUrl(QStringLiteral("https://example.com/x.ftp")),
                  QUrl::fromLocalFile(QString::fromStdString(archive)),
                  QUrl::fromLocalFile(QString::fromStdString(a))});
    // The enter event must be accepted, or the drop would not follow.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    const TFileDrag &drag = window->FileDrop();
    EXPECT_EQ(drag.FileCount, 3);
    EXPECT_EQ(drag.NameOnly, QStringList({"c.ftp", "archive.tar.gz", "a"}));
    // The extension is all the text after the first dot of the name, so archive.tar.gz gives
    // tar.gz, and a name with no dot gives an empty extension.
    EXPECT_EQ(drag.Extension, QStringList({"ftp", "tar.gz", ""}));
    ASSERT_EQ(window->Pages().Count(), 3);
    const std::string opened[] = {c, archive, a};
    // Pages open in the order the files were dropped, not in name order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->Pages().Pages(i).FilePath(), opened[i]);
}

TEST_F(DesktopDialogsTest, DropsAreRefusedWhileDroppingIsOff)
{
    auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
    // Before the window has been shown, dropping is off, so the drop opens nothing.
    EXPECT_FALSE(window->FileDrop().EnableDrop());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(NewScript("x.ftp")))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->Pages().Count(), 0);
}

TEST_F(DesktopDialogsTest, TopicSearchListsFilesWithAnyKeywordAndPassesOverWhatItCannotRead)
{
    // Besides the matching scripts, the folder holds a directory named like a script, a text file
    // outside the pattern, an unreadable script and a dangling link; each has to be passed over
    // without failing the search.
    const QString folder = Path("samples");
    QDir().mkpath(folder + "/folder.ftp");
    WriteBytes((folder + "/zip.ftp").toStdString(), "PrepareZip \"x.zip\"\r\n");
    WriteBytes((folder + "/mail.ftp").toStdString(), "SendEMAIL\r\n");
    WriteBytes((folder + "/none.ftp").toStdString(), "LOG nothing\r\n");
    WriteBytes((folder + "/zip.txt").toStdString(), "zip but not a script\r\n");
    WriteBytes((folder + "/locked.ftp").toStdString(), "zip\r\n");
    ASSERT_EQ(::chmod((folder + "/locked.ftp").toLocal8Bit().constData(), 0), 0);
    // The link points to a file that is never created.
    ASSERT_EQ(::symlink("gone.ftp", (folder + "/dangling.ftp").toLocal8Bit().constData()), 0);
    QStringList expected = {"mail.ftp", "zip.ftp"};
    // Root is not held back by the file's permissions, so the unreadable script is found as well.
    if (::geteuid() == 0) // root reads the locked file as well
        expected = QStringList{"locked.ftp", "mail.ftp", "zip.ftp"};

    // Keywords are split on blanks and matched without regard to case anywhere in the text, so
    // MAIL finds SendEMAIL and zip finds PrepareZip; any one keyword is enough, and the result is
    // in name order.
    EXPECT_EQ(SearchFolderForTopics(folder, "*.ftp", "  zip MAIL "), expected);
    EXPECT_EQ(SearchFolderForTopics(folder, "*.ftp", "nothing"), QStringList({"none.ftp"}));
    // Keywords made only of blanks give no result, as does a folder that does not exist.
    EXPECT_TRUE(SearchFolderForTopics(folder, "*.ftp", "   ").isEmpty());
    EXPECT_TRUE(SearchFolderForTopics(Path("missing"), "*.ftp", "zip").isEmpty());

    TfrmTopicSearcher form(QStringLiteral("Search Sample Scripts"), folder, QStringLiteral("*.ftp"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Search Sample Scripts"));
    EXPECT_EQ(form.FilesFound().text(), QStringLiteral("0 files found."));
    // Find is enabled for zip and for "ab cd" but not for zi, with or without blanks around it.
    for (const auto &[typed, enabled] : {std::pair{"zi", false}, {" zi ", false}, {"zip", true}, {"ab cd", true}}) {
        form.Keywords().setText(QString::fromLatin1(typed));
        EXPECT_EQ(form.FindButton().isEnabled(), enabled) << typed;
    }
    form.Keywords().setText(QStringLiteral("zip mail"));
    form.FindButton().click();
    EXPECT_EQ(form.FilesFound().text(), QStringLiteral("%1 files found.").arg(expected.size()));
    // Open stays disabled until a found file is selected.
    EXPECT_FALSE(form.OpenButton().isEnabled());
    ASSERT_EQ(form.FoundFiles().topLevelItemCount(), expected.size());
    EXPECT_EQ(form.FoundFiles().headerItem()->text(0), QStringLiteral("Found files"));
    // The row is looked up by name, since running as root adds locked.ftp ahead of it.
    form.FoundFiles().setCurrentItem(form.FoundFiles().topLevelItem(static_cast<int>(expected.indexOf("zip.ftp"))));
    EXPECT_TRUE(form.OpenButton().isEnabled());
    // Selecting the file shows its text in the preview and makes it the selection.
    EXPECT_TRUE(form.Preview().text().startsWith("PrepareZip")) << form.Preview().text().toStdString();
    EXPECT_TRUE(form.Selection() == QStringLiteral("zip.ftp"));
}

// The tips that name sample scripts link to them where they are installed
// (for the tests: the build folder's share/kestrun/samples).
TEST_F(DesktopDialogsTest, TipsLinkTheSamplesTheyName)
{
    // For each tip number, the sample paths it links to; tip 0 names none.
    const struct
    {
        int tip;
        std::vector<std::string> names;
    } rows[] = {{3, {"Example52.ftp"}},
                {4, {"Example21.ftp"}},
                {5, {"Example88.ftp"}},
                {6, {"Example88.ftp"}},
                {7, {"Example24.ftp", "Example25.ftp"}},
                {8, {"Example19.ftp"}},
                {0, {}}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tip);
        const std::vector<std::string> paths = TipSamples(row.tip);
        ASSERT_EQ(paths.size(), row.names.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_TRUE(QFileInfo(QString::fromStdString(paths[i])).isFile()) << paths[i];
            EXPECT_EQ(QFileInfo(QString::fromStdString(paths[i])).fileName().toStdString(), row.names[i]);
            EXPECT_NE(paths[i].find("/share/kestrun/samples/"), std::string::npos) << paths[i];
        }
    }
    TfrmTipsDialog tips;
    // The dialog opens on tip 8, whose link text contains the installed sample's path.
    EXPECT_TRUE(tips.SampleLinks().text().contains(QString::fromStdString(TipSamples(8).at(0)))); // the first shown
    std::string opened;
    tips.OnOpenSample = [&opened](const std::string &path) { opened = path; };
    // The link is a file URL; the callback receives it turned back into the local path.
    emit tips.SampleLinks().linkActivated(QUrl::fromLocalFile(QString::fromStdString(TipSamples(8).at(0))).toString());
    EXPECT_EQ(opened, TipSamples(8).at(0));
    // From tip 8 the dialog goes round to tip 0, which has no samples, so the link text is empty.
    tips.NextTip();
    EXPECT_TRUE(tips.SampleLinks().text().isEmpty());
}

// The box a run of characters of one line is drawn in, in the coordinates
// of the editor's viewport.
QRect DrawnBox(QsciScintilla &editor, long start, long end)
{
    // The box is only right when start and end lie on the same line, since its top and height come
    // from the line of start.
    const auto x = [&](long position) {
        // SCI_POINTXFROMPOSITION gives the viewport x of a text position; the width is the
        // distance from start to end.
        return static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, position));
    };
    const int top = static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L, start));
    const long line = editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start);
    const int height = static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    return QRect(x(start), top, x(end) - x(start), height);
}

// What the viewport shows, as a person would see it on the screen.
QImage Drawn(QsciScintilla &editor)
{
    // The caret goes to the last line so that it is not drawn over the words under test.
    editor.setCursorPosition(editor.lines() - 1, 0); // the caret away from the words looked at
    // Pending layout and paint events are handled first, so the grab shows the current text and
    // styles.
    QCoreApplication::processEvents();
    // Converted to RGB32 so that each pixel reads the same way in both images.
    return editor.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `box` within a small distance of `colour` (antialiased edges
// are blends with the paper; the strokes themselves carry the colour).
int PixelsNear(const QImage &image, const QRect &box, const QColor &colour)
{
    // A pixel counts when each of its red, green and blue is within 48 of the colour.
    constexpr int kTolerance = 48;
    int count = 0;
    // QRect's bottom and right are inclusive, hence the <= in both loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= kTolerance &&
                std::abs(pixel.green() - colour.green()) <= kTolerance &&
                std::abs(pixel.blue() - colour.blue()) <= kTolerance)
                ++count;
        }
    return count;
}

// The preview shows a found script as a page does: each kind of word in the
// colour and font style the options give it, on the options' background.
TEST_F(DesktopDialogsTest, TheTopicPreviewDrawsTheScriptInTheColoursOfThePages)
{
    const QString folder = Path("samples");
    QDir().mkpath(folder);
    const QByteArray script = "; nightly upload\r\nLOG \"done\" 42 %%runlabel%%\r\n";
    WriteBytes((folder + "/nightly.ftp").toStdString(), script);

    TEditorOptions chosen;
    // The colour is stored the way the options keep it, the form the options code writes to the
    // ini file.
    const auto stored = [](int r, int g, int b) { return StoredFromColour(QColor(r, g, b)); };
    chosen.Colours[ocCommands] = stored(0x00, 0x80, 0x00);
    chosen.Colours[ocComments] = stored(0xA0, 0x00, 0xA0);
    chosen.Colours[ocText] = stored(0x00, 0x80, 0x80);
    chosen.Colours[ocNumber] = stored(0xC0, 0x60, 0x00);
    chosen.Colours[ocOther] = stored(0x80, 0x00, 0x00);
    chosen.Colours[ocBackground] = stored(0xFF, 0xFF, 0xC0);
    chosen.Styles = {fsNormal, fsItalic, fsBold, fsBoldItalic, fsNormal, fsBold};
    // The colours a person sees; the defaults are spelled out, not derived.
    const struct
    {
        const char *name;
        TEditorOptions options;
        QColor keyword, comment, text, number, other, paper;
    } cases[] = {
        {"defaults", TEditorOptions(), Qt::blue, Qt::red, QColor(0, 0, 0x80), QColor(0, 0, 0x80), Qt::black, Qt::white},
        {"chosen in Options", chosen, QColor(0, 0x80, 0), QColor(0xA0, 0, 0xA0), QColor(0, 0x80, 0x80),
         QColor(0xC0, 0x60, 0), QColor(0x80, 0, 0), QColor(0xFF, 0xFF, 0xC0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block limits the TIniFile to the write, ending it before the form is made.
            TIniFile ini(EditorIniFileName());
            WriteEditorOptions(ini, c.options);
        }
        TfrmTopicSearcher form(QStringLiteral("Search Sample Scripts"), folder, QStringLiteral("*.ftp"));
        // Preview and page get the same size so that the same words fall in comparable boxes.
        form.resize(760, 360);
        form.show();
        form.Keywords().setText(QStringLiteral("nightly"));
        form.FindButton().click();
        ASSERT_EQ(form.FoundFiles().topLevelItemCount(), 1);
        form.FoundFiles().setCurrentItem(form.FoundFiles().topLevelItem(0));
        // A page given the same options draws the reference image for comparison.
        ScriptPage page(prompts);
        page.ApplyOptions(c.options);
        page.SetText(QString::fromUtf8(script));
        page.resize(760, 360);
        page.show();

        QsciScintilla &preview = form.Preview();
        const QImage drawn = Drawn(preview);
        const QImage onPage = Drawn(page.Editor());
        // A pixel near the bottom right corner, past the text, shows the background colour.
        EXPECT_EQ(drawn.pixelColor(drawn.width() - 8, drawn.height() - 8), c.paper);
        // The start position of the second line; the word offsets on that line are counted from
        // it.
        const long second = preview.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1L);
        const struct
        {
            const char *word;
            long start, end;
            QColor colour;
        } words[] = {{"comment", 0, 16, c.comment},
                     {"keyword", second, second + 3, c.keyword},
                     {"string", second + 4, second + 10, c.text},
                     {"number", second + 11, second + 13, c.number},
                     {"variable", second + 14, second + 26, c.other}};
        for (const auto &w : words) {
            const QRect box = DrawnBox(preview, w.start, w.end);
            ASSERT_FALSE(box.isEmpty()) << w.word;
            const int near = PixelsNear(drawn, box, w.colour);
            // At least eight pixels in the colour show the word was drawn in it, not only its
            // antialiased edges.
            EXPECT_GE(near, 8) << w.word << " drawn in " << near << " pixels of its colour";
            if (w.colour != Qt::black) { // the lexer's own colour, which the options replace
                EXPECT_EQ(PixelsNear(drawn, box, Qt::black), 0) << w.word;
            }
            // Font, style and colour alike: the very pixels a page draws.
            EXPECT_TRUE(drawn.copy(box) == onPage.copy(DrawnBox(page.Editor(), w.start, w.end))) << w.word;
        }
    }
}

TEST_F(DesktopDialogsTest, TipsStartWithTheLastAndGoRound)
{
    TfrmTipsDialog tips;
    EXPECT_EQ(tips.windowTitle(), QStringLiteral("Tips"));
    // There are nine tips, 0 to 8, and the dialog starts on the last one; the next tip after 8 is
    // 0, and eight more steps come back to 8.
    EXPECT_EQ(tips.CurrentTip(), 8);
    EXPECT_TRUE(tips.ShownText().contains("calculation of Dates"));
    tips.NextTip();
    EXPECT_EQ(tips.CurrentTip(), 0);
    EXPECT_TRUE(tips.ShownText().startsWith("Kestrun is able to generate EXE programs"));
    for (int i = 0; i < 8; ++i)
        tips.NextTip();
    EXPECT_EQ(tips.CurrentTip(), 8);
    EXPECT_TRUE(tips.ShowAtStartup().isChecked());
    EXPECT_EQ(tips.ShowAtStartup().text(), QStringLiteral("Always show tips on startup."));

    // With no ShowTips entry under Startup, tips are shown at start-up; writing false turns them
    // off.
    EXPECT_TRUE(TipsAtStartup());
    {
        TIniFile ini(EditorIniFileName());
        ini.WriteBool("Startup", "ShowTips", false);
    }
    EXPECT_FALSE(TipsAtStartup());
}

TEST_F(DesktopDialogsTest, TheSkinChooserListsStyleSheetsAndPreviewsTheSelection)
{
    QDir().mkpath(Path("skins-a"));
    QDir().mkpath(Path("skins-b"));
    WriteBytes(Path("skins-a/blue.qss").toStdString(), "QWidget { background: #2040a0; }");
    WriteBytes(Path("skins-b/blue.qss").toStdString(), "QWidget { background: #ff0000; }");
    WriteBytes(Path("skins-b/plain.qss").toStdString(), "");
    WriteBytes(Path("skins-b/notes.txt").toStdString(), "");
    const QStringList folders = {Path("skins-a"), Path("skins-b")};
    // Only .qss files are listed. Where two folders have a skin of the same name, the first
    // folder's file is listed, so the red blue.qss from skins-b is not.
    EXPECT_EQ(SkinFiles(folders), QStringList({Path("skins-a/blue.qss"), Path("skins-b/plain.qss")}));

    // The current skin is found by its base name regardless of folder, extension and case, so
    // PLAIN.skn selects plain.qss.
    TfrmSelectSkin chooser(folders, QStringLiteral("/old/Skins/PLAIN.skn"));
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select Skin"));
    ASSERT_EQ(chooser.List().topLevelItemCount(), 2);
    EXPECT_EQ(chooser.ChosenFile(), Path("skins-b/plain.qss")); // the current skin is selected
    chooser.List().setCurrentItem(chooser.List().topLevelItem(0));
    EXPECT_EQ(chooser.ChosenFile(), Path("skins-a/blue.qss"));
    // The preview is drawn with the selected style sheet, so a pixel near its corner shows that
    // sheet's background.
    const QImage preview = chooser.Preview().toImage();
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.pixelColor(2, 2), QColor(0x20, 0x40, 0xa0));
    // With nothing selected, there is no chosen file and no preview, and Apply is disabled.
    chooser.List().clearSelection();
    EXPECT_TRUE(chooser.ChosenFile().isEmpty());
    EXPECT_TRUE(chooser.Preview().isNull());
    EXPECT_FALSE(chooser.findChild<QPushButton *>(QStringLiteral("btnApply"))->isEnabled());
}

TEST_F(DesktopDialogsTest, TheShippedDefaultSkinIsTheEditorsLook)
{
    auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
    EXPECT_TRUE(window->Action(QStringLiteral("Skinactive1"))->isChecked());
    // The default skin is on, and the window holds its style sheet; an empty sheet means the file
    // was not found.
    EXPECT_FALSE(window->styleSheet().isEmpty()) << "mxskin57.qss was not found";
    QAction *active = window->Action(QStringLiteral("Skinactive1"));
    active->trigger(); // off
    EXPECT_TRUE(window->styleSheet().isEmpty());
    // The read's default is true, so a false here shows that turning the skin off was written to
    // the ini file.
    EXPECT_FALSE(TIniFile(EditorIniFileName()).ReadBool("Skins", "UseSkin", true));
}

TEST_F(DesktopDialogsTest, AboutBoxAndSplash)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.0"));
    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // The version label is built from the application version.
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
              QStringLiteral("Kestrun - Version 5.0.0"));
    // No label in the about box holds a web link or a mail address.
    for (QLabel *label : about.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains("http") || label->text().contains('@')) << label->text().toStdString();

    ShowSplash();
    ASSERT_NE(Splash(), nullptr);
    EXPECT_EQ(Splash()->size(), QSize(349, 283));
    const QImage picture = Splash()->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
    // Running start-up closes the splash, after which Splash() returns null.
    window->RunStartup(); // the start-up timer closes it
    EXPECT_EQ(Splash(), nullptr);
}

} // namespace

} // namespace kestrun::test
