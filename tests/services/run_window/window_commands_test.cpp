// The run-window commands, checked on the state of the window's widgets.

#include "run_window_fixture.h"

#include "engine/keywords.h"
#include "services/run_window/distract_bar.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kestrun::testing {
namespace {

// Runs lines as a top-level run through the engine that the window serves.
struct WindowCommands : RunWindowFixture
{
    explicit WindowCommands(bool tray = true)
        : RunWindowFixture(tray)
    { }
    std::string Run(const std::string &text)
    {
        engine.History().SetBase(ScriptPath(), {});
        engine.History().Rotate();
        int start = -1;
        std::vector<std::string> lines;
        std::stringstream in(text);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        engine.ExecuteLines(start, 0, lines);
        engine.History().Close();
        return ReadWholeFile(engine.History().FileName());
    }
    RunWindowView &View() { return window->View(); }
};

TEST(WindowCommands, KeywordCodesMatchTheTable)
{
    const std::pair<const char *, int> codes[] = {{"RESTORE", cmdRestore},
                                                  {"SILENT", cmdSilent},
                                                  {"HIDEAPP", cmdHideApp},
                                                  {"SHOWAPP", cmdShowApp},
                                                  {"TITLE", cmdTitle},
                                                  {"WINTOP", cmdWinTop},
                                                  {"WINLEFT", cmdWinLeft},
                                                  {"APPLICATIONCAPTION", cmdApplicationCaption},
                                                  {"WINDOWCAPTION", cmdWindowCaption},
                                                  {"CORVANELABEL", cmdCorvaneLabel},
                                                  {"CANCELBUTTON", cmdCancelButton},
                                                  {"TOGGLEBUSY", cmdToggleBusy},
                                                  {"SHOWTRAYBARICON", cmdShowTrayBarIcon},
                                                  {"HIDETRAYBARICON", cmdHideTrayBarIcon},
                                                  {"TOGGLEWINDOWOFF", cmdToggleWindowOff},
                                                  {"TOGGLEWINDOWON", cmdToggleWindowOn},
                                                  {"LOADSKIN", cmdLoadSkin},
                                                  {"ENABLETRANSPARENTWINDOW", cmdEnableTransparentWindow},
                                                  {"DISABLETRANSPARENTWINDOW", cmdDisableTransparentWindow},
                                                  {"ENABLEMAGNETIC", cmdEnableMagnetic},
                                                  {"DISABLEMAGNETIC", cmdDisableMagnetic}};
    for (const auto &[keyword, code] : codes)
        EXPECT_EQ(KeywordCode(keyword), code) << keyword;
}

TEST(WindowCommands, CaptionsUseTheFirstArgument)
{
    WindowCommands w;
    w.Run("TITLE \"My long run\"\nCORVANELABEL two words\nCANCELBUTTON Stop now");
    EXPECT_EQ(w.View().windowTitle(), "My long run");
    EXPECT_EQ(w.engine.GetVariable("TRAYCAPTION"), "My long run");
    EXPECT_EQ(w.View().CorvaneLabel()->text(), "two");
    EXPECT_EQ(w.View().CancelButton()->text(), "Stop");

    // Each top-level run starts with TRAYCAPTION empty; WINDOWCAPTION leaves it.
    w.Run("TITLE First\nWINDOWCAPTION Other");
    EXPECT_EQ(w.View().windowTitle(), "Other");
    EXPECT_EQ(w.engine.GetVariable("TRAYCAPTION"), "First");

    w.Run("APPLICATIONCAPTION \"Nightly upload\"");
    EXPECT_EQ(w.window->ApplicationCaption(), "Nightly upload");
}

TEST(WindowCommands, WinTopAndWinLeftIgnoreNonIntegers)
{
    WindowCommands w;
    w.Run("WINTOP 40\nWINLEFT 30");
    EXPECT_EQ(w.View().pos(), QPoint(30, 40));
    w.Run("WINTOP abc\nWINLEFT 1x");
    EXPECT_EQ(w.View().pos(), QPoint(30, 40));
}

TEST(WindowCommands, ToggleBusyTwiceLeavesTheBarHiddenAndStopped)
{
    WindowCommands w;
    w.Run("TOGGLEBUSY");
    EXPECT_TRUE(w.View().BusyVisible());
    EXPECT_TRUE(w.View().BusyBar()->Animated());
    // A top-level run hides the bar when it starts; toggle within one run.
    int start = -1;
    w.engine.ExecuteLines(start, 1, {"TOGGLEBUSY"});
    EXPECT_FALSE(w.View().BusyVisible());
    EXPECT_FALSE(w.View().BusyBar()->Animated());
}

struct OpacityCase
{
    const char *setup;
    bool transparent;
    int alpha;
};

TEST(WindowCommands, TransparencyUsesTheLowByte)
{
    const OpacityCase cases[] = {
        {"", true, 200},
        {"LET TransparencyValue=300\n", true, 44},
        {"LET TransparencyValue=128\n", true, 128},
    };
    for (const auto &c : cases) {
        WindowCommands w;
        w.Run(std::string(c.setup) + "ENABLETRANSPARENTWINDOW");
        EXPECT_EQ(w.View().Transparent(), c.transparent) << c.setup;
        EXPECT_NEAR(w.View().windowOpacity(), c.alpha / 255.0, 0.01) << c.setup;
        w.Run("DISABLETRANSPARENTWINDOW");
        EXPECT_FALSE(w.View().Transparent());
        EXPECT_NEAR(w.View().windowOpacity(), 1.0, 0.001);
    }
}

TEST(WindowCommands, MagneticEdgesSwitch)
{
    WindowCommands w;
    w.Run("ENABLEMAGNETIC");
    EXPECT_TRUE(w.View().Magnetic());
    w.Run("DISABLEMAGNETIC");
    EXPECT_FALSE(w.View().Magnetic());
}

TEST(WindowCommands, HideAppShowAppAndToggles)
{
    WindowCommands w;
    w.View().show();
    std::string h = w.Run("HIDEAPP\nHIDEAPP");
    EXPECT_FALSE(w.View().isVisible());
    EXPECT_TRUE(w.window->TaskbarEntryHidden());
    // Already hidden: the second line logs nothing.
    EXPECT_EQ(CountOf(h, "|   ---> HIDEAPP: Hiding application from taskbar"), 1);

    h = w.Run("SHOWAPP");
    EXPECT_TRUE(w.View().isVisible());
    EXPECT_FALSE(w.window->TaskbarEntryHidden());
    EXPECT_NE(h.find("|   ---> SHOWAPP: Re-Showing application on taskbar"), std::string::npos);

    w.Run("TOGGLEWINDOWOFF");
    EXPECT_FALSE(w.View().isVisible());
    w.Run("TOGGLEWINDOWON");
    EXPECT_TRUE(w.View().isVisible());

    h = w.Run("SILENT\nRESTORE");
    EXPECT_NE(h.find("|   ---> SILENT: Minimized application to taskbar"), std::string::npos);
    EXPECT_NE(h.find("|   ---> RESTORE: Restored application From taskbar"), std::string::npos);
    EXPECT_FALSE(w.View().isMinimized());
}

TEST(WindowCommands, TrayIconTakesTheTrayCaption)
{
    WindowCommands w(true);
    w.Run("TITLE \"Upload job\"\nSHOWTRAYBARICON");
    EXPECT_TRUE(w.window->Tray().IconVisible());
    EXPECT_EQ(w.window->Tray().TipText(), "Upload job");
    w.Run("HIDETRAYBARICON");
    EXPECT_FALSE(w.window->Tray().IconVisible());
}

TEST(WindowCommands, TrayIconWithoutNotificationAreaLogsAnError)
{
    WindowCommands w(false);
    const std::string h = w.Run("SHOWTRAYBARICON");
    EXPECT_FALSE(w.window->Tray().IconVisible());
    EXPECT_NE(h.find("|   ---> Error: The notification-area icon cannot be shown: "), std::string::npos) << h;
}

TEST(WindowCommands, LoadSkinAppliesStoredSkinsAndFallsBack)
{
    WindowCommands w;
    w.Run("LOADSKIN kromo");
    EXPECT_EQ(w.window->AppliedSkin(), "kromo");
    EXPECT_FALSE(w.View().styleSheet().isEmpty());
    w.Run("LOADSKIN /no/such/skin.skn");
    EXPECT_EQ(w.window->AppliedSkin(), StoredSkinNames().value(0));
    EXPECT_FALSE(w.window->SkinProblem().isEmpty());
}

// A skin named with a NUL byte is refused with an error line: the window
// keeps its skin, no other takes its place, and the run goes on.
TEST(WindowCommands, LoadSkinRefusesANameHoldingANul)
{
    WindowCommands w;
    const std::string folder = w.dir.path().toStdString();
    std::ofstream(folder + "/keep.qss") << "QWidget { color: red; }";
    std::ofstream(folder + "/v.dat", std::ios::binary) << folder + std::string("/keep.qss\0.bak", 14);
    w.Run("LOADSKIN kromo");
    const std::string h = w.Run("LOADFROMFILE v " + folder + "/v.dat\nLOADSKIN %%v%%\nLOG after");
    EXPECT_NE(h.find("Invalid local name (it holds a NUL byte)"), std::string::npos) << h;
    EXPECT_NE(h.find("|after"), std::string::npos) << h;
    EXPECT_FALSE(w.engine.Success());
    EXPECT_EQ(w.window->AppliedSkin(), "kromo");
    EXPECT_TRUE(w.window->SkinProblem().isEmpty());
}

TEST(WindowCommands, LoadSkinLinesAmongTheFirstLinesApplyInTurn)
{
    RunWindowFixture f;
    f.engine.Starta.setInterval(100000);
    f.Create("LOADSKIN symbios\r\n; x\r\nLOADSKIN \"winxpsteel\"\r\n");
    EXPECT_EQ(f.window->AppliedSkin(), "winxpsteel");
    f.engine.Starta.stop();
}

TEST(WindowCommands, WithoutAWindowTheCommandsOnlyLog)
{
    ResetVariables();
    RegisterServiceCommands();
    QTemporaryDir dir;
    TScriptKestrun engine;
    engine.History().SetBase(dir.path().toStdString() + "/s.ftp", {});
    int start = -1;
    engine.ExecuteLines(start, 0, {"HIDEAPP", "TITLE x", "TOGGLEBUSY", "WINTOP 5", "ENABLEMAGNETIC"});
    engine.History().Close();
    const std::string h = ReadWholeFile(engine.History().FileName());
    EXPECT_NE(h.find("---> HIDEAPP: Hiding application from taskbar"), std::string::npos);
    EXPECT_EQ(engine.GetVariable("TRAYCAPTION"), "x");
    EXPECT_EQ(h.find("Error"), std::string::npos) << h;
}

} // namespace
} // namespace kestrun::testing
