// The script window commands on real widgets (offscreen): what each command
// leaves in the windows, their geometry, and the limits of numbers and slots.

#include "services/local_fixture.h"
#include "services/net_peers.h"
#include "services/script_windows/script_window.h"
#include "services/script_windows/script_window_commands.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

struct Windows
{
    LocalFixture f;
    ScriptRun run;
    ScriptRun Run(const std::string &text) { return run = f.Run(text); }
    TMessageForm *Window(int n) { return ScriptWindow(f.engine, n); }
    std::string Memo(int n) { return Window(n)->Memo1->toPlainText().toStdString(); }
    bool LogMatches(const std::string &pattern) const
    {
        const std::regex re(pattern);
        for (const std::string &line : run.lines)
            if (std::regex_match(line, re))
                return true;
        return false;
    }
    // A picture of two colours in the work folder: red with a blue top-left
    // corner of 4 by 4 pixels.
    std::string Picture(const std::string &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                image.setPixelColor(x, y, Qt::blue);
        const std::string path = f.Work(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
};

int countIn(const auto &held)
{
    int n = 0;
    for (auto *control : held)
        n += control != nullptr;
    return n;
}

} // namespace

// The commands' edge cases: each script runs on a fresh engine, then the
// engine's success flag and its windows are checked.
TEST(ScriptWindows, EdgeCases)
{
    struct Case
    {
        const char *name;
        const char *script;
        bool success;
        std::function<void(Windows &)> check;
    };
    const Case cases[] = {
        {"second SHOWINFO on a number in use fails, the first stays", "SHOWINFO first 3\r\nSHOWINFO second 3", false,
         [](Windows &w) {
             ASSERT_TRUE(w.Window(3));
             EXPECT_EQ(w.Memo(3), "first");
             EXPECT_TRUE(w.Window(3)->isVisible());
         }},
        {"HIDEWINDOW of a free number", "SHOWINFO x 4\r\nHIDEWINDOW 5", false,
         [](Windows &w) {
             EXPECT_FALSE(w.Window(5));
             EXPECT_TRUE(w.Window(4));
         }},
        {"ADDBUTTON on a free number", "ADDBUTTON 2 OK 1 1", false, [](Windows &w) { EXPECT_FALSE(w.Window(2)); }},
        {"CREATEWINDOW left not a number is centred", "CREATEWINDOW 4 Title abc 10 200 100\r\nSHOWWINDOW 4", true,
         [](Windows &w) {
             TMessageForm *form = w.Window(4);
             ASSERT_TRUE(form);
             EXPECT_TRUE(form->Centred());
             const QRect screen = form->screen()->availableGeometry();
             EXPECT_NEAR(form->frameGeometry().center().x(), screen.center().x(), 1);
             EXPECT_NEAR(form->frameGeometry().center().y(), screen.center().y(), 1);
             EXPECT_EQ(form->size(), QSize(200, 100));
             EXPECT_FALSE(form->Memo1);
         }},
        {"two pictures take slots 1 and 2", "CREATEWINDOW 1\r\nADDIMAGE 1 a.png 0 0\r\nADDIMAGE 1 a.png 20 0", true,
         [](Windows &w) {
             EXPECT_TRUE(w.Window(1)->FImages[1]);
             EXPECT_TRUE(w.Window(1)->FImages[2]);
             EXPECT_EQ(w.Window(1)->FindFreeSlot(TMessageForm::skImage), 3);
             w.Run("CLEARWINDOWIMAGES 1");
             EXPECT_EQ(countIn(w.Window(1)->FImages), 0);
             EXPECT_EQ(w.Window(1)->FindFreeSlot(TMessageForm::skImage), 1);
         }},
        {"ADDLABEL without a name logs a made-up one", "CREATEWINDOW 1\r\nADDLABEL 1 Hello 5 5", true,
         [](Windows &w) {
             EXPECT_TRUE(w.LogMatches("_lbl[0-9]+")) << w.run.history;
             EXPECT_TRUE(w.Window(1)->FindControl(w.Window(1)->FLabels[1]->objectName().toStdString()));
         }},
        {"ADDLABEL with a name beginning with a digit", "CREATEWINDOW 1\r\nADDLABEL 1 Hello 5 5 9lives", true,
         [](Windows &w) {
             EXPECT_TRUE(HasLine(w.run, "'9lives' is not a valid component name")) << w.run.history;
             EXPECT_TRUE(w.LogMatches("lbl[0-9]+")) << w.run.history;
             EXPECT_FALSE(w.LogMatches("9lives")) << w.run.history;
         }},
        {"ADDLABEL with a name of digits is refused, not read as a size", "CREATEWINDOW 1\r\nADDLABEL 1 Hi 5 5 123",
         true,
         [](Windows &w) {
             EXPECT_TRUE(HasLine(w.run, "'123' is not a valid component name")) << w.run.history;
             EXPECT_LT(w.Window(1)->FLabels[1]->width(), 123);
             EXPECT_EQ(w.Window(1)->FLabels[1]->pos(), QPoint(5, 5));
         }},
        {"ADDLABEL with the text area's name, in other letter case", "SHOWINFO x 1\r\nADDLABEL 1 Hello 5 5 MEMO1", true,
         [](Windows &w) {
             EXPECT_TRUE(HasLine(w.run, "A component named MEMO1 already exists")) << w.run.history;
             EXPECT_EQ(w.Memo(1), "x");
         }},
        {"CHANGELABEL naming Memo1 replaces the whole text",
         "SHOWINFO \"one two\" 1\r\nCHANGELABEL 1 \"new text\" 44 31 memo1", true,
         [](Windows &w) { EXPECT_EQ(w.Memo(1), "new text"); }},
        {"CHANGELABEL of a named label",
         "CREATEWINDOW 1\r\nADDLABEL 1 Old 5 5 Status\r\nCHANGELABEL 1 New 30 40 STATUS", true,
         [](Windows &w) {
             QLabel *label = w.Window(1)->FLabels[1];
             EXPECT_EQ(label->text(), "New");
             EXPECT_EQ(label->pos(), QPoint(30, 40));
         }},
        {"CHANGELABEL with a left that is no number: text set, then failure",
         "CREATEWINDOW 1\r\nADDLABEL 1 Old 5 5 Status\r\nCHANGELABEL 1 New x 40 Status", false,
         [](Windows &w) {
             EXPECT_EQ(w.Window(1)->FLabels[1]->text(), "New");
             EXPECT_EQ(w.Window(1)->FLabels[1]->pos(), QPoint(5, 5));
         }},
        {"CHANGELABEL without a name fails", "SHOWINFO x 1\r\nCHANGELABEL 1 New 3 4", false, {}},
        {"CHANGELABEL with three parameters keeps the flag", "SHOWINFO x 1\r\nCHANGELABEL 1 New 3", true, {}},
        {"CHANGELABEL of an unknown name keeps the flag",
         "HIDEWINDOW 7\r\nSHOWINFO x 1\r\nHIDEWINDOW 7\r\n"
         "CHANGELABEL 1 New 3 4 nobody",
         false, [](Windows &w) { EXPECT_EQ(w.Memo(1), "x"); }},
        {"CHANGEINFO on a window made by CREATEWINDOW fails", "CREATEWINDOW 2\r\nCHANGEINFO text 2", false, {}},
        {"CHANGEINFO on an information window", "SHOWINFO old 2\r\nCHANGEINFO \"new one\" 2", true,
         [](Windows &w) { EXPECT_EQ(w.Memo(2), "new one"); }},
        {"CHANGEINFO without a number is window 1", "SHOWINFO old\r\nCHANGEINFO new", true,
         [](Windows &w) { EXPECT_EQ(w.Memo(1), "new"); }},
        {"CLEARWINDOW leaves a cleared flag cleared",
         "CREATEWINDOW 1\r\nADDBUTTON 1 A\r\nADDLABEL 1 L 1 1 L1\r\nADDIMAGE 1 a.png\r\nHIDEWINDOW 9\r\nCLEARWINDOW 1",
         false,
         [](Windows &w) {
             EXPECT_EQ(countIn(w.Window(1)->FButtons) + countIn(w.Window(1)->FLabels) + countIn(w.Window(1)->FImages),
                       0);
             EXPECT_FALSE(w.Window(1)->FindControl("L1"));
         }},
        {"CLEARWINDOW leaves a set flag set", "CREATEWINDOW 1\r\nADDBUTTON 1 A\r\nCLEARWINDOW 1", true, {}},
        {"CLEARWINDOWBUTTONS frees only the buttons",
         "CREATEWINDOW 1\r\nADDBUTTON 1 A\r\nADDLABEL 1 L 1 1 L1\r\nCLEARWINDOWBUTTONS 1", true,
         [](Windows &w) {
             EXPECT_EQ(countIn(w.Window(1)->FButtons), 0);
             EXPECT_EQ(countIn(w.Window(1)->FLabels), 1);
         }},
        {"CLEARWINDOWLABELS on a free number", "CLEARWINDOWLABELS 6", false, {}},
        {"HIDEINFO frees the window and its number", "SHOWINFO x 2\r\nHIDEINFO 2\r\nSHOWINFO y 2", true,
         [](Windows &w) { EXPECT_EQ(w.Memo(2), "y"); }},
        {"SHOWWINDOW on a free number", "SHOWWINDOW 3", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Windows w;
        w.Picture("a.png", 10, 10);
        w.Run(c.script);
        EXPECT_FALSE(w.run.ended_by_error) << w.run.error;
        EXPECT_EQ(w.f.engine.Success(), c.success) << w.run.history;
        if (c.check)
            c.check(w);
    }
}

// Left and top place the frame, width and height the client area; the
// information window has its designed size, text area and fonts, and turns
// into a fixed dialog frame once the event loop ran.
TEST(ScriptWindows, Geometry)
{
    Windows w;
    w.Run("LET DIALOGCAPTION=Nightly\r\nCREATEWINDOW 1 \"Own caption\" 100 120 300 200\r\n"
          "SHOWINFO \"Please wait\" 2");
    ASSERT_TRUE(w.f.engine.Success());
    TMessageForm *own = w.Window(1);
    EXPECT_FALSE(own->isVisible());
    EXPECT_EQ(own->windowTitle(), "Own caption");
    w.Run("LET DIALOGCAPTION=Nightly\r\nSHOWWINDOW 1");
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->windowTitle(), "Nightly");
    EXPECT_EQ(own->frameGeometry().topLeft(), QPoint(100, 120));
    EXPECT_EQ(own->size(), QSize(300, 200));
    EXPECT_TRUE(own->FKeepBorder);

    TMessageForm *info = w.Window(2);
    EXPECT_EQ(info->windowTitle(), "Nightly");
    EXPECT_EQ(info->size(), QSize(TMessageForm::kClientWidth, TMessageForm::kClientHeight));
    EXPECT_EQ(info->Memo1->geometry(), QRect(44, 31, 323, 74));
    EXPECT_TRUE(info->Memo1->isReadOnly());
    EXPECT_EQ(info->Memo1->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(info->Memo1->font().pixelSize(), 15);
    EXPECT_EQ(info->font().pixelSize(), 11);
    EXPECT_EQ(info->Memo1->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_TRUE(info->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(info->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    EXPECT_FALSE(info->FKeepBorder);
    ASSERT_TRUE(PumpUntil([info] { return info->BorderApplied(); }));
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ((info->windowFlags() & Qt::WindowType_Mask), Qt::Dialog);
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_EQ(info->minimumSize(), info->maximumSize());
    }
    EXPECT_FALSE(own->BorderApplied());

    // Buttons: the default size, and each size value on its own.
    w.Run("ADDBUTTON 1 OK 10 20\r\nADDBUTTON 1 Wide 10 50 120\r\nADDBUTTON 1 Odd x 80 40 x");
    ASSERT_TRUE(w.f.engine.Success());
    EXPECT_EQ(own->FButtons[1]->geometry(), QRect(10, 20, 75, 25));
    EXPECT_EQ(own->FButtons[1]->text(), "OK");
    EXPECT_EQ(own->FButtons[2]->geometry(), QRect(10, 50, 120, 25));
    EXPECT_EQ(own->FButtons[3]->geometry(), QRect(0, 80, 40, 25));
    EXPECT_TRUE(own->FButtons[1]->isVisible());
    EXPECT_EQ(own->FButtons[1]->parentWidget(), own);
}

// A picture keeps its own size without a width or height; with both it is
// drawn unscaled from the corner and clipped. A file no reader knows leaves
// the control empty and the command still succeeds.
TEST(ScriptWindows, Pictures)
{
    Windows w;
    w.Picture("pic.png", 30, 20);
    w.Run("CREATEWINDOW 1 Pics 0 0 200 100\r\nADDIMAGE 1 pic.png 5 6\r\nADDIMAGE 1 pic.png 50 6 10 8\r\n"
          "ADDIMAGE 1 pic.png 80 6 50\r\nADDIMAGE 1 missing.png 1 1 5 5\r\nSHOWWINDOW 1");
    ASSERT_TRUE(w.f.engine.Success()) << w.run.history;
    TMessageForm *form = w.Window(1);
    EXPECT_EQ(form->FImages[1]->geometry(), QRect(5, 6, 30, 20));
    EXPECT_EQ(form->FImages[2]->geometry(), QRect(50, 6, 10, 8));
    EXPECT_EQ(form->FImages[3]->geometry(), QRect(80, 6, 30, 20));
    EXPECT_TRUE(form->FImages[4]->Picture().isNull());

    // What the window really draws.
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 6), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(5 + 10, 6 + 10), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(50, 6), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(50 + 9, 6 + 7), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(50 + 10, 6 + 7), QColor(Qt::red)); // clipped to the control
}

// The system reads a name only up to a NUL byte: a picture named with one
// is refused with an error line before the control is made, the file the
// part before it names is not shown, and the run goes on.
TEST(ScriptWindows, PictureNamesHoldingANulAreRefused)
{
    Windows w;
    w.Picture("pic.png", 30, 20);
    w.Run(Crlf({w.f.LoadValue("v", std::string("pic.png\0.x", 10)), "CREATEWINDOW 1 Pics 0 0 200 100",
                "ADDIMAGE 1 %%v%% 5 6"}) +
          w.f.OutcomeLines());
    EXPECT_EQ(CountContaining(w.run, "Invalid local name (it holds a NUL byte)"), 1u) << w.run.history;
    EXPECT_EQ(Outputs(w.run), (std::vector<std::string>{"0", "after"})) << w.run.history;
    EXPECT_EQ(countIn(w.Window(1)->FImages), 0);
}

// Numbers outside 1 to 10 are refused with a line that shows them as written.
TEST(ScriptWindows, WindowNumberOutOfRange)
{
    struct Case
    {
        const char *line;
        const char *written;
    };
    const Case cases[] = {
        {"SHOWINFO text 11", "11"},       {"HIDEINFO 0", "0"},
        {"CREATEWINDOW -1 Title", "-1"},  {"ADDBUTTON $B OK", "$B"},
        {"ADDLABEL 12 Text 1 1 n", "12"}, {"CHANGEINFO text 99", "99"},
        {"CLEARWINDOW 0", "0"},           {"SHOWWINDOW 11", "11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Windows w;
        w.Run(std::string("SHOWINFO x 10\r\n") + c.line);
        EXPECT_FALSE(w.f.engine.Success());
        EXPECT_TRUE(HasLine(w.run, std::string("   ---> Error: Script window number must be 1 to 10: ") + c.written))
            << w.run.history;
        EXPECT_FALSE(w.LogMatches("_?lbl[0-9]+")) << w.run.history;
    }
    // A number that is no number at all is window 1.
    Windows w;
    w.Run("SHOWINFO text abc");
    EXPECT_TRUE(w.f.engine.Success());
    EXPECT_TRUE(w.Window(1));
}

// Twenty controls of a kind fit; the 21st fails with its line and changes
// nothing else.
TEST(ScriptWindows, TwentyFirstControl)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ADDBUTTON 3 B 1 1", "buttons"}, {"ADDLABEL 3 L 1 1", "labels"}, {"ADDIMAGE 3 a.png 1 1", "pictures"}};
    for (const auto &[add, kind] : cases) {
        SCOPED_TRACE(add);
        Windows w;
        w.Picture("a.png", 4, 4);
        std::string script = "SHOWINFO x 3\r\n";
        for (int i = 0; i < TMessageForm::kSlotCount; ++i)
            script += std::string(add) + "\r\n";
        w.Run(script);
        ASSERT_TRUE(w.f.engine.Success()) << w.run.history;
        TMessageForm *form = w.Window(3);
        const auto before = std::make_tuple(form->FButtons, form->FLabels, form->FImages, form->FKeepBorder);
        w.Run(add);
        EXPECT_FALSE(w.f.engine.Success());
        EXPECT_TRUE(HasLine(w.run, std::string("   ---> Error: Script window 3 holds 20 ") + kind + " already"))
            << w.run.history;
        EXPECT_EQ(before, std::make_tuple(form->FButtons, form->FLabels, form->FImages, form->FKeepBorder));
        EXPECT_FALSE(w.LogMatches("_?lbl[0-9]+")) << w.run.history;
    }
}

// Labels added in a tight loop share a tick count; each still gets a name of
// its own and is shown.
TEST(ScriptWindows, LabelsInOneMillisecond)
{
    Windows w;
    std::string script = "CREATEWINDOW 1\r\n";
    for (int i = 0; i < 20; ++i)
        script += "ADDLABEL 1 L 1 1\r\n";
    w.Run(script);
    ASSERT_TRUE(w.f.engine.Success()) << w.run.history;
    std::set<QString> names;
    for (int i = 1; i <= TMessageForm::kSlotCount; ++i) {
        ASSERT_TRUE(w.Window(1)->FLabels[i]);
        names.insert(w.Window(1)->FLabels[i]->objectName().toLower());
    }
    EXPECT_EQ(names.size(), 20u);
}

// The windows go with the engine that made them.
TEST(ScriptWindows, FreedWithTheEngine)
{
    auto w = std::make_unique<Windows>();
    w->Run("SHOWINFO x 1\r\nCREATEWINDOW 2\r\nADDBUTTON 2 B");
    QPointer<TMessageForm> info = w->Window(1);
    QPointer<TMessageForm> own = w->Window(2);
    QPointer<QPushButton> button = own->FButtons[1];
    ASSERT_TRUE(info && own && button);
    w.reset();
    EXPECT_FALSE(info);
    EXPECT_FALSE(own);
    EXPECT_FALSE(button);
}
