// The run's edges: banner lines as written, the variables a run starts with,
// the watchdog and transfer time-out, a close of the window mid-run, and the
// window coming back through the tray icon.

#include "services/pump_events.h"
#include "run_window_fixture.h"

#include "services/run_window/distract_bar.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace kestrun::testing {
namespace {

using Phase = TScriptKestrun::TRunPhase;

std::vector<std::string> HistoryLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    return lines;
}

TEST(RunLifecycleEdges, BannersAreWrittenByteForByte)
{
    RunWindowFixture f;
    f.Create("LOG middle\r\n");
    ASSERT_TRUE(f.WaitForEnd());
    const std::vector<std::string> lines = HistoryLines(f.History());
    ASSERT_GE(lines.size(), 5u);
    const std::string version = QCoreApplication::applicationVersion().trimmed().toStdString();
    // Plain script: the start banner ends with a blank, then an empty line.
    const std::regex start("            \\|\\*\\*\\*\\* [^|]+: Start script script\\.ftp \\*\\* \\(V:" +
                           std::regex_replace(version, std::regex("[.]"), "\\.") + "\\) \\*\\* ");
    EXPECT_TRUE(std::regex_match(lines[0], start)) << lines[0];
    EXPECT_EQ(lines[1], "            |");
    // The end: an empty line, the end banner, an empty line.
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 3], "            |");
    EXPECT_TRUE(std::regex_match(lines[n - 2],
                                 std::regex("            \\|\\*\\*\\*\\* [^|]+: End script script\\.ftp \\*\\*\\*\\*")))
        << lines[n - 2];
    EXPECT_EQ(lines[n - 1], "            |");
}

TEST(RunLifecycleEdges, CreationAndRunStartVariables)
{
    RunWindowFixture f;
    f.engine.Starta.setInterval(100000);
    f.Create("LOG x\r\n");
    EXPECT_FALSE(f.engine.TimedOut());
    TVariable *timeoutSet = Variables().FindVariable("TIMEOUTSET");
    ASSERT_NE(timeoutSet, nullptr);
    EXPECT_EQ(timeoutSet->VarType, vtLogical);
    EXPECT_FALSE(timeoutSet->Value.ToBoolean());
    EXPECT_TRUE(f.engine.Success());
    EXPECT_TRUE(f.engine.ShowDialogs());
    EXPECT_FALSE(f.engine.ShowTransferDialogs());

    f.engine.Starta.setInterval(5);
    f.engine.Starta.start();
    ASSERT_TRUE(f.WaitForEnd());
    struct Expected
    {
        const char *name;
        uint8_t type;
        const char *text; // nullptr: any non-empty text
    } cases[] = {
        {"CurrentLocalDir", vtText, nullptr}, {"REMOTEFILEDATE", vtDate, nullptr}, {"REMOTEFILETIME", vtTime, nullptr},
        {"TELNET.HOST", vtText, ""},          {"TELNET.PORT", vtInteger, ""},      {"TELNET.LOCATION", vtText, "TNCNX"},
        {"TELNET.DATA", vtText, ""},          {"LOCALIP", vtText, nullptr},
    };
    for (const auto &c : cases) {
        TVariable *v = Variables().FindVariable(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->VarType, c.type) << c.name;
        if (c.text) {
            EXPECT_EQ(f.engine.GetVariable(c.name), c.text) << c.name;
        }
    }
    EXPECT_EQ(f.engine.GetVariable("CurrentLocalDir"), f.dir.path().toStdString());
    EXPECT_FALSE(f.engine.GetVariable("LOCALIP").empty());
}

// TELNET.PORT starts empty as the script sees it, not as a number 0.
TEST(RunLifecycleEdges, TelnetPortStartsEmpty)
{
    RunWindowFixture f;
    f.Create("LOG port:%%TELNET.PORT%%.\r\nLET TELNET.PORT=2323\r\nLOG port:%%TELNET.PORT%%.\r\n");
    ASSERT_TRUE(f.WaitForEnd());
    const std::string history = f.History();
    EXPECT_EQ(CountOf(history, "|port:.\r\n"), 1) << history;
    EXPECT_EQ(CountOf(history, "|port:2323.\r\n"), 1) << history;
}

TEST(RunLifecycleEdges, ErrorEndDisconnectsUnderTheWatchdogThenHangsUpItsOwnDialUp)
{
    for (const bool dialled : {false, true}) {
        RunWindowFixture f;
        bool watchdogDuringDisconnect = false;
        std::vector<std::string> order;
        f.engine.FtpSession.DisconnectAfterError = [&](TScriptKestrun &e) {
            watchdogDuringDisconnect = e.Holdup.isActive();
            order.push_back("disconnect");
        };
        f.engine.DialUp.HangUp = [&](TScriptKestrun &) { order.push_back("hangup"); };
        f.engine.SetDialled(dialled);
        f.Create("LET TransparencyValue=abc\r\nENABLETRANSPARENTWINDOW\r\n");
        ASSERT_TRUE(f.WaitForEnd());
        EXPECT_TRUE(f.engine.EndedByError());
        EXPECT_TRUE(watchdogDuringDisconnect);
        EXPECT_FALSE(f.engine.Holdup.isActive());
        const std::vector<std::string> expected =
            dialled ? std::vector<std::string>{"disconnect", "hangup"} : std::vector<std::string>{"disconnect"};
        EXPECT_EQ(order, expected) << "dialled " << dialled;
        EXPECT_NE(Variables().FindVariable("DIALIP"), nullptr);
    }
}

TEST(RunLifecycleEdges, WatchdogHangsUpRefreshesAddressesAndHidesTheIconButKeepsRunning)
{
    for (const bool dialled : {false, true}) {
        RunWindowFixture f(true);
        int hangUps = 0;
        f.engine.DialUp.HangUp = [&](TScriptKestrun &) { ++hangUps; };
        f.engine.SetDialled(dialled);
        std::string whyNot;
        ASSERT_TRUE(f.window->ShowTrayIcon("tip", whyNot)) << whyNot;
        f.engine.Holdup.start();
        f.engine.HoldupTimer();
        EXPECT_EQ(hangUps, dialled ? 1 : 0);
        EXPECT_FALSE(f.window->Tray().IconVisible());
        EXPECT_FALSE(f.engine.GetVariable("LOCALIP").empty());
        EXPECT_NE(Variables().FindVariable("DIALIP"), nullptr);
        // Whoever started the watchdog stops it.
        EXPECT_TRUE(f.engine.Holdup.isActive());
        f.engine.Holdup.stop();
    }
}

TEST(RunLifecycleEdges, TransferTimeOutMarksTheFailureAndAbortsOnce)
{
    RunWindowFixture f;
    int aborts = 0;
    f.engine.FtpSession.TransferTimeout = [&](TScriptKestrun &) { ++aborts; };
    f.engine.SetVariable("TIMEOUTSET", TValue(false), vtLogical);
    f.engine.SetSuccess(true);
    f.engine.TTimeOut.start();
    f.engine.TTimeOutTimer();
    EXPECT_FALSE(f.engine.TTimeOut.isActive());
    EXPECT_TRUE(f.engine.TimedOut());
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(aborts, 1);
    TVariable *v = Variables().FindVariable("TIMEOUTSET");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->VarType, vtLogical);
    EXPECT_TRUE(v->Value.ToBoolean());
}

TEST(RunLifecycleEdges, ClosingMidRunPushesAWaitingLineLikeTheCloseButton)
{
    // Both ways of stopping a run arm Halta at once, so that a line waiting
    // on a connection is told to give up.
    for (const bool viaWindow : {false, true}) {
        RunWindowFixture f;
        f.engine.Halta.setInterval(100000); // look before it fires
        f.Create(StepLines(4));
        bool armed = false;
        Phase phase = Phase::Created;
        f.OnLogLine("step 2", [&] {
            if (viaWindow)
                f.engine.FormCloseQuery();
            else
                f.engine.Button1Click();
            armed = f.engine.Halta.isActive();
            phase = f.engine.RunPhase();
            f.engine.Halta.setInterval(5);
            f.engine.Halta.start();
        });
        ASSERT_TRUE(f.WaitForEnd()) << "via window " << viaWindow;
        EXPECT_TRUE(armed) << "via window " << viaWindow;
        EXPECT_EQ(phase, Phase::Running);
        EXPECT_EQ(f.runEndedCount, 1);
        EXPECT_EQ(f.History().find("step 3"), std::string::npos);
    }
}

TEST(RunLifecycleEdges, WindowBroughtBackByTheTrayIconCanBeHiddenAgain)
{
    RunWindowFixture f(true);
    f.window->View().show();
    f.window->HideApp();
    EXPECT_TRUE(f.window->TaskbarEntryHidden());
    // A click on the icon restores the window behind the run window's back.
    f.window->Tray().RestoreMainWindow();
    EXPECT_TRUE(f.window->View().isVisible());
    EXPECT_FALSE(f.window->TaskbarEntryHidden());

    f.engine.History().SetBase(f.ScriptPath(), {});
    int start = -1;
    f.engine.ExecuteLines(start, 0, {"HIDEAPP"});
    f.engine.History().Close();
    EXPECT_NE(f.History().find("|   ---> HIDEAPP: Hiding application from taskbar"), std::string::npos) << f.History();
    EXPECT_FALSE(f.window->View().isVisible());
}

struct CaptionCase
{
    const char *keyword;
    std::function<QString(TRunWindow &)> caption;
};

TEST(RunLifecycleEdges, CaptionCommandsTakeTheFirstWordOrTheQuotedText)
{
    const CaptionCase cases[] = {
        {"TITLE", [](TRunWindow &w) { return w.View().windowTitle(); }},
        {"WINDOWCAPTION", [](TRunWindow &w) { return w.View().windowTitle(); }},
        {"APPLICATIONCAPTION", [](TRunWindow &w) { return w.ApplicationCaption(); }},
        {"CORVANELABEL", [](TRunWindow &w) { return w.View().CorvaneLabel()->text(); }},
        {"CANCELBUTTON", [](TRunWindow &w) { return w.View().CancelButton()->text(); }},
    };
    for (const auto &c : cases) {
        for (const auto &[argument, expected] :
             {std::pair<std::string, QString>{"Nightly upload job", "Nightly"},
              std::pair<std::string, QString>{"\"Nightly upload job\"", "Nightly upload job"}}) {
            RunWindowFixture f;
            f.engine.History().SetBase(f.ScriptPath(), {});
            int start = -1;
            f.engine.ExecuteLines(start, 0, {std::string(c.keyword) + " " + argument});
            f.engine.History().Close();
            EXPECT_EQ(c.caption(*f.window), expected) << c.keyword << " " << argument;
        }
    }
}

} // namespace
} // namespace kestrun::testing
