// DIAL and HANGUP against NetworkManager (python3-dbusmock's stand-in on a
// private bus, nm_peer.h), the credentials dialog answered by an answers
// file or by nobody, the progress form's Cancel, and the runner loading the
// dial-up layer only when a script dials.

#include "nm_peer.h"
#include "services/local_fixture.h"

#include "common/dialup.h"
#include "services/dialogs/dial_up_forms.h"
#include "services/dialogs/script_dialogs.h"
#include "services/dialup/dialup_module.h"
#include "services/traced_runner_env.h"
#include "test_paths.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string scriptText(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

// A fixture with NetworkManager set up by the steps, the dial-up layer made
// for it, and the dialogs answered by the answers text.
struct DialFixture
{
    TNetworkManagerPeer peer;
    std::unique_ptr<LocalFixture> local;
    std::string whyNot;
    bool ready = false;

    DialFixture(bool withManager, const QStringList &steps, const std::string &answers)
    {
        if (!peer.Start(withManager, steps, whyNot))
            return;
        local = std::make_unique<LocalFixture>();
        RegisterDialUpFamily();
        ReplaceScriptDialogs(std::make_unique<TAnsweredDialogs>(TDialogAnswers(answers)));
        ready = true;
    }
    ~DialFixture()
    {
        ReplaceScriptDialogs(nullptr);
        SetSharedDialUp(nullptr);
    }
};

const QStringList kStored = {"device", "profile:ISP:pppoe:alice:stored-secret", "mode:ok"};
const QStringList kNoSecret = {"device", "profile:ISP:pppoe:alice:", "mode:ok"};

// Presses the form's Cancel as soon as it shows.
class CancelOnShow : public QObject
{
public:
    explicit CancelOnShow(TfrmDialUp &form)
        : form_(form)
    {
        form.installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            caption_ = form_.windowTitle().toStdString();
            QMetaObject::invokeMethod(form_.btnCancel, &QPushButton::click, Qt::QueuedConnection);
        }
        return false;
    }
    std::string caption_;

private:
    TfrmDialUp &form_;
};

struct DialCase
{
    const char *name;
    QStringList steps;
    std::vector<std::string> script;
    std::string answers;
    bool success;
    std::vector<std::string> lines;  // the history has these lines
    std::vector<std::string> called; // NetworkManager was asked these
    std::vector<std::string> active; // up after the script's last line
    std::string secret;              // never in the history nor in a stored profile
};

void runDialCases(const std::vector<DialCase> &cases)
{
    for (const DialCase &c : cases) {
        DialFixture f(true, c.steps, c.answers);
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        f.local->engine.SetSuccess(!c.success);
        const ScriptRun run = f.local->Run(scriptText(c.script));
        EXPECT_EQ(f.local->engine.Success(), c.success) << c.name << "\n" << run.history;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(HasLine(run, line)) << c.name << ": " << line << "\n" << run.history;
        const std::string log = f.peer.Log();
        for (const std::string &call : c.called)
            EXPECT_TRUE(Contains(log, call)) << c.name << ": " << call << "\n" << log;
        if (!c.secret.empty()) {
            EXPECT_FALSE(Contains(run.history, c.secret)) << c.name;
            EXPECT_FALSE(Contains(log, "Update")) << c.name << ": a stored profile was changed";
        }
        EXPECT_EQ(f.peer.ActiveIds(), c.active) << c.name << "\n" << run.history << log;
        // Only a connection the run dialled is the run's to hang up.
        const bool own = !c.active.empty() && c.active != std::vector<std::string>{"Other"};
        EXPECT_EQ(f.local->engine.Dialled(), c.success && own) << c.name;
    }
}

} // namespace

// A given login dials a volatile copy of the profile; none at all asks.
TEST(DialUp, DialsWithTheStoredOrAGivenLogin)
{
    runDialCases({
        {"stored login",
         kStored,
         {"DIALENTRY=ISP", "DIAL", "LOG out:%%LOCALIP%%|%%DIALIP%%", "IF dialconnected", "LOG out:up", "ENDIF"},
         "",
         true,
         {"out:10.0.0.7|10.64.64.64", "out:up"},
         {"ActivateConnection \"/org/freedesktop/NetworkManager/Settings/0\" \"/\" \"/\""},
         {"ISP"},
         "stored-secret"},
        {"given login: a volatile copy",
         kStored,
         {"DIALENTRY=ISP", "DIALLOGINUSER=carol", "DIALLOGINPASSWORD=given-secret", "DIAL silent"},
         "",
         true,
         {},
         {"AddAndActivateConnection2", "\"username\": \"carol\"", "{\"persist\": \"volatile\"}"},
         {"ISP"},
         "given-secret"},
        {"vpn: the given user with the stored password",
         {"device", "profile:Work:vpn:erin:vpn-stored", "mode:ok"},
         {"DIALENTRY=work", "DIALLOGINUSER=frank", "DIAL"},
         "",
         true,
         {},
         {"AddAndActivateConnection2", "\"user\": \"frank\"", "\"password\": \"vpn-stored\""},
         {"Work"},
         "vpn-stored"},
        {"first entry, no password: the dialog",
         kNoSecret,
         {"DIALLOGINPASSWORD=*****", "DIAL"},
         "DIAL ok ISP|dave|typed-secret\n",
         true,
         {"   ---> Answer for DIAL: ok", "   ---> Dialup parameters set to: ISP - dave - <Hidden>"},
         {"AddAndActivateConnection2", "\"username\": \"dave\""},
         {"ISP"},
         "typed-secret"},
    });
}

// A cancelled, refused or unanswered dial ends with the two failure lines.
TEST(DialUp, FailedDialsLeaveNothingUp)
{
    runDialCases({
        {"dialog cancelled",
         kNoSecret,
         {"DIALENTRY=ISP", "DIAL"},
         "DIAL cancel\n",
         false,
         {"   ---> Dialup: Failed to call ISP", "              : Dialup Canceled."},
         {},
         {},
         ""},
        {"login refused",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "mode:fail"},
         {"DIALENTRY=ISP", "DIAL"},
         "",
         false,
         {"   ---> Dialup: Failed to call ISP", "              : Dial failed: Problem: (10) The login was refused"},
         {"ActivateConnection"},
         {},
         "stored-secret"},
        {"login refused before the activation call returns",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "mode:failnow"},
         {"DIALENTRY=ISP", "DIAL"},
         "",
         false,
         {"   ---> Dialup: Failed to call ISP", "              : Dial failed: Problem: (10) The login was refused"},
         {"ActivateConnection"},
         {},
         "stored-secret"},
        {"no answer within TIMEOUT",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "mode:hang"},
         {"TIMEOUT=1", "DIALENTRY=ISP", "DIAL"},
         "",
         false,
         {"              : Dial failed: Problem: (6) No connection after 1 seconds"},
         {"DeactivateConnection"},
         {},
         ""},
    });
}

// Only a connection the run dialled is the run's to hang up, unless forced.
TEST(DialUp, HangUpLeavesOtherProgramsConnections)
{
    runDialCases({
        {"another program's connection up: nothing dialled, HANGUP leaves it",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "profile:Other:pppoe:bob:x", "up:Other", "mode:ok"},
         {"DIALENTRY=ISP", "DIAL", "HANGUP"},
         "",
         true,
         {},
         {},
         {"Other"},
         ""},
        {"HANGUP after another program connected: only the run's own goes",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "profile:Other:pppoe:bob:x", "mode:ok"},
         {"DIALENTRY=ISP", "DIAL",
          "LOCAL-EXECANDWAIT \"" + std::string(TNetworkManagerPeer::kPython) + " " +
              TNetworkManagerPeer::Script().toStdString() + " up:Other\"",
          "HANGUP"},
         "",
         true,
         {},
         {"DeactivateConnection \"/org/freedesktop/NetworkManager/ActiveConnection/d0\""},
         {"Other"},
         ""},
        {"HANGUP force drops another program's connection",
         {"device", "profile:ISP:pppoe:alice:stored-secret", "profile:Other:pppoe:bob:x", "up:Other", "mode:ok"},
         {"HANGUP force"},
         "",
         true,
         {},
         {"DeactivateConnection"},
         {},
         ""},
    });
}

TEST(DialUp, WithoutAnyoneToAskOrCancelled)
{
    const std::vector<std::string> cancelled = {"   ---> Dialup: Failed to call ISP",
                                                "              : Dial failed: Disconnected: (2) Cancelled"};
    struct Case
    {
        const char *name;
        bool unattended;
        QString slow;            // the activation call answers this late
        bool cancelInActivation; // Cancel while the activation call is under way, else as the form shows
        std::vector<std::string> lines;
    } cases[] = {
        {"nobody to ask",
         true,
         "slow:0",
         false,
         {"   ---> Error: No display for DIAL, taken as cancelled", "              : Dialup Canceled."}},
        {"Cancel on the progress form", false, "slow:0", false, cancelled},
        // The connection NetworkManager makes after all is taken down.
        {"Cancel before NetworkManager answers", false, "slow:600", true, cancelled},
    };
    for (const Case &c : cases) {
        DialFixture f(
            true,
            {"device", c.unattended ? "profile:ISP:pppoe:alice:" : "profile:ISP:pppoe:alice:pw", c.slow, "mode:hang"},
            "");
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        if (c.unattended)
            ReplaceScriptDialogs(std::make_unique<TUnattendedDialogs>());
        TfrmDialUp form;
        std::optional<CancelOnShow> cancel;
        QTimer inActivation;
        if (c.cancelInActivation) {
            QObject::connect(&inActivation, &QTimer::timeout, [&] {
                if (Contains(f.peer.Log(), "ActivateConnection") && form.isVisible()) {
                    inActivation.stop();
                    form.btnCancel->click();
                }
            });
            inActivation.start(10);
        } else {
            cancel.emplace(form);
        }
        const ScriptRun run = f.local->Run(Crlf({"TIMEOUT=30", "DIALENTRY=ISP", "DIAL"}));
        EXPECT_FALSE(f.local->engine.Success()) << c.name;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(HasLine(run, line)) << c.name << ": " << line << "\n" << run.history;
        if (cancel)
            EXPECT_EQ(cancel->caption_, c.unattended ? "" : "Connecting to ISP...") << c.name;
        EXPECT_FALSE(form.isVisible()) << c.name;
        EXPECT_TRUE(f.peer.ActiveIds().empty()) << c.name << "\n" << f.peer.Log();
    }
}

// Without NetworkManager DIAL and HANGUP do nothing at all and the machine
// counts as connected; with it and nothing up, it does not.
TEST(DialUp, InstalledOrNot)
{
    struct Case
    {
        bool withManager;
        const char *connected;
    } cases[] = {{false, "yes"}, {true, "no"}};
    for (const Case &c : cases) {
        DialFixture f(c.withManager, {"device", "profile:ISP:pppoe:alice:pw", "mode:ok"}, "");
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        const ScriptRun run = f.local->Run(Crlf({"HANGUP force", "IF dialconnected", "LOG out:yes", "ELSE",
                                                 "LOG out:no", "ENDIF", "DIAL silent", "LOG out:%%DIALIP%%"}));
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{c.connected, c.withManager ? "10.64.64.64" : ""}))
            << run.history;
        EXPECT_EQ(CountContaining(run, "Dialup"), 0u) << run.history;
        EXPECT_EQ(DialUpInstalled(), c.withManager);
    }
}

// vorrix loads the dial-up layer only when a script dials or asks; a
// one-line script neither maps it nor reaches NetworkManager. A normal end
// leaves the connection up; an end by an error hangs up the run's own.
TEST(DialUp, RunnerLoadsTheLayerOnFirstUse)
{
    TNetworkManagerPeer peer;
    std::string whyNot;
    if (!peer.Start(true, {"device", "profile:ISP:pppoe:alice:pw", "mode:ok"}, whyNot))
        GTEST_SKIP() << whyNot;
    struct Case
    {
        const char *script;
        bool loaded;
        std::vector<std::string> active;
    } cases[] = {
        {"LOG hello\r\n", false, {}},
        // A run ended by an error hangs up what it dialled.
        {"DIALENTRY=ISP\r\nDIAL silent\r\nTOUCHFILE %%Param0%% tomorrow\r\nLOG never\r\n", true, {}},
        {"DIALENTRY=ISP\r\nDIAL silent\r\n", true, {"ISP"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        {
            QFile f(dir.filePath("script.ftp"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.script);
        }
        const size_t logged = peer.Log().size();
        QProcess p;
        QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
        p.setProcessEnvironment(env);
        p.start(kestrun::test_paths::RunnerPath(), {dir.filePath("script.ftp")});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.script;
        const std::string trace = p.readAllStandardError().toStdString();
        EXPECT_EQ(Contains(trace, "libkfamily_dialup.so"), c.loaded) << c.script;
        // NetworkManager heard from the run only when it dialled.
        EXPECT_EQ(peer.Log().size() != logged, c.loaded) << c.script;
        EXPECT_EQ(peer.ActiveIds(), c.active) << c.script;
    }
}

namespace {

// A run against a stalled NetworkManager, cancelled after cancelAtMs (-1:
// never): its history, how long it took and whether events ran meanwhile.
struct StalledRun
{
    ScriptRun run;
    qint64 elapsed = 0;
    bool eventsRan = false;
};

StalledRun RunStalled(DialFixture &f, int cancelAtMs, std::initializer_list<std::string> lines)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    // The clock runs from before the Cancel is armed, and a precise timer
    // never fires early, so a cancelled run never seems shorter than its wait.
    QElapsedTimer clock;
    clock.start();
    if (cancelAtMs >= 0)
        QTimer::singleShot(cancelAtMs, Qt::PreciseTimer, &f.local->engine,
                           [&f] { f.local->engine.SetCancelled(true); });
    StalledRun stalled;
    stalled.run = f.local->Run(Crlf(lines));
    stalled.elapsed = clock.elapsed();
    stalled.eventsRan = ticks >= static_cast<int>(stalled.elapsed / 100) - 5;
    return stalled;
}

} // namespace

// A NetworkManager whose activation call does not answer: DIAL gives up at
// TIMEOUT, or at once on Cancel, and events run all the while.
TEST(DialUp, AStalledActivationEndsAtTimeoutOrCancel)
{
    struct Case
    {
        const char *name;
        const char *timeout;
        int cancelAtMs; // -1: never
        const char *line;
        qint64 minMs, maxMs;
    } cases[] = {
        {"timeout", "2", -1, "              : Dial failed: Problem: (6) No connection after 2 seconds", 1800, 4000},
        {"cancel", "30", 600, "              : Dial failed: Disconnected: (2) Cancelled", 600, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialFixture f(true, {"device", "profile:ISP:pppoe:alice:pw", "mode:stall"}, "");
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        const StalledRun stalled =
            RunStalled(f, c.cancelAtMs, {"TIMEOUT=" + std::string(c.timeout), "DIALENTRY=ISP", "DIAL silent"});
        EXPECT_FALSE(f.local->engine.Success());
        EXPECT_TRUE(HasLine(stalled.run, "   ---> Dialup: Failed to call ISP")) << stalled.run.history;
        EXPECT_TRUE(HasLine(stalled.run, c.line)) << stalled.run.history;
        EXPECT_GE(stalled.elapsed, c.minMs);
        EXPECT_LE(stalled.elapsed, c.maxMs);
        EXPECT_TRUE(stalled.eventsRan) << "the events stood still";
        EXPECT_FALSE(f.local->engine.Dialled());
    }
}

// Asked before any DIAL, a NetworkManager that does not answer holds
// IF dialconnected up to TIMEOUT, or until Cancel, with events running (it
// counts as no connection); the editor's phone book waits no longer than
// its own bound and keeps no password.
TEST(DialUp, AQuestionToAStalledManagerEndsAtTimeoutOrCancel)
{
    struct Case
    {
        const char *name;
        const char *timeout;
        int cancelAtMs; // -1: never
        std::vector<std::string> outputs;
        qint64 minMs, maxMs;
    } cases[] = {
        {"timeout", "2", -1, {"no", "after"}, 1800, 4000},
        {"cancel", "30", 600, {}, 600, 1600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DialFixture f(true, {"device", "profile:ISP:pppoe:alice:pw", "mode:stall"}, "");
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        ASSERT_TRUE(f.peer.Stall()) << f.peer.Log();
        const StalledRun stalled = RunStalled(f, c.cancelAtMs,
                                              {"TIMEOUT=" + std::string(c.timeout), "IF dialconnected", "LOG out:yes",
                                               "ELSE", "LOG out:no", "ENDIF", "LOG out:after"});
        EXPECT_EQ(Outputs(stalled.run), c.outputs) << stalled.run.history;
        EXPECT_GE(stalled.elapsed, c.minMs);
        EXPECT_LE(stalled.elapsed, c.maxMs);
        EXPECT_TRUE(stalled.eventsRan) << "the events stood still";
    }
    struct BookCase
    {
        const char *name;
        QStringList steps;
        bool stall;
        std::vector<std::string> entries;
        qint64 maxMs;
    } books[] = {
        {"answering",
         {"device", "profile:ISP:pppoe:alice:book-secret", "profile:Work:vpn:erin:vpn-secret"},
         false,
         {"ISP|alice", "Work|erin"},
         1000},
        {"stalled", {"device", "profile:ISP:pppoe:alice:pw", "mode:stall"}, true, {}, 2500},
    };
    for (const BookCase &c : books) {
        SCOPED_TRACE(c.name);
        DialFixture f(true, c.steps, "");
        if (!f.ready)
            GTEST_SKIP() << f.whyNot;
        if (c.stall)
            ASSERT_TRUE(f.peer.Stall()) << f.peer.Log();
        QElapsedTimer clock;
        clock.start();
        std::vector<std::string> entries;
        for (const TPhoneBookEntry &found : PhoneBookEntries(1500))
            entries.push_back(found.Entry + "|" + found.User);
        EXPECT_LE(clock.elapsed(), c.maxMs);
        EXPECT_EQ(entries, c.entries);
    }
}

// An end signal while the runner waits for a stalled activation, silent or
// with its progress form up, ends the run within a second, with the end
// banner and the status 128 + the signal's number.
TEST(DialUp, AnEndSignalDuringAStalledDialEndsTheRun)
{
    const struct
    {
        const char *dial;
        int signalNumber;
    } cases[] = {
        {"DIAL silent", SIGTERM},
        {"DIAL", SIGTERM},
        {"DIAL", SIGINT},
        {"DIAL", SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dial) + ", signal " + std::to_string(c.signalNumber));
        TNetworkManagerPeer peer;
        std::string whyNot;
        if (!peer.Start(true, {"device", "profile:ISP:pppoe:alice:pw", "mode:stall"}, whyNot))
            GTEST_SKIP() << whyNot;
        QTemporaryDir dir;
        {
            QFile f(dir.filePath("script.ftp"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("DIALENTRY=ISP\r\n") + c.dial + "\r\nLOG not reached\r\n");
        }
        QProcess p;
        QProcessEnvironment env = TracedRunnerEnvironment(dir.path());
        env.remove("LD_DEBUG");
        p.setProcessEnvironment(env);
        p.start(kestrun::test_paths::RunnerPath(), {dir.filePath("script.ftp")});
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!Contains(peer.Log(), "ActivateConnection") && waited.elapsed() < 15000)
            QThread::msleep(20);
        ASSERT_TRUE(Contains(peer.Log(), "ActivateConnection")) << peer.Log();
        QThread::msleep(1000); // the call stalls
        ASSERT_EQ(p.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(p.processId()), c.signalNumber);
        const bool finished = p.waitForFinished(20000);
        const qint64 elapsed = clock.elapsed();
        ASSERT_TRUE(finished);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + c.signalNumber);
#ifndef KESTRUN_SANITIZED
        EXPECT_LT(elapsed, 1000); // the sanitizers' leak check at the exit takes its own time
#endif
        EXPECT_LT(elapsed, 5000);
        QFile history(dir.filePath("script.History.txt"));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const std::string text = history.readAll().toStdString();
        EXPECT_TRUE(Contains(text, ": End script script.ftp ****")) << text;
        EXPECT_FALSE(Contains(text, "not reached")) << text;
    }
}
