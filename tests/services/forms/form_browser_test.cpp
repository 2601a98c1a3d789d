// The HTML form dialog in a real browser engine on the offscreen platform,
// driven by an answers file as an unattended run drives it: pages from HTML
// text, a local file and the HTTP peer, submits, "gosub:" links, closing,
// and what stays home. Every case shares the process's one browser engine.

#include "services/local_fixture.h"

#include "engine/expression_parser.h"
#include "services/dialogs/script_dialogs.h"
#include "services/forms/form_commands.h"
#include "services/forms/html_input.h"
#include "tests/peer_env.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>

#ifdef KESTRUN_SANITIZED
// The browser engine frees some of its objects through a base of another
// size; it is not built with the sanitizers, so that is its own affair.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
// Its threads keep what they allocated until the process ends.
extern "C" const char *__lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }
#endif

namespace kestrun::testing {
namespace {

class FormRun : public ::testing::Test
{
protected:
    FormRun() { RegisterFormCommands(); }
    ~FormRun() override
    {
        fx.Run("CLOSEFORM\r\n");
        ReplaceScriptDialogs(nullptr);
        // Closed forms are freed once the event loop comes back to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ScriptRun Answered(const std::string &answers, const std::string &script)
    {
        ReplaceScriptDialogs(std::make_unique<TAnsweredDialogs>(TDialogAnswers(answers)));
        return fx.Run(script);
    }

    // The "   --->" lines of a run.
    static std::vector<std::string> Reported(const ScriptRun &run)
    {
        std::vector<std::string> out;
        for (const std::string &l : run.lines)
            if (l.rfind("   --->", 0) == 0)
                out.push_back(l);
        return out;
    }

    LocalFixture fx;
};

const char kPostForm[] = "<html><body><form method=post>"
                         "<input name=city value=Paris>"
                         "<input type=radio name=size value=s><input type=radio name=size value=m>"
                         "<input type=radio name=size value=l>"
                         "<input type=checkbox name=agree><input type=checkbox name=news value=yes>"
                         "<textarea name=notes></textarea><input name=total>"
                         "<input type=submit name=go value=Send></form></body></html>";

TEST_F(FormRun, AnsweredPostFormSetsEveryVariable)
{
    const ScriptRun run =
        Answered("FORM set city Berlin\nFORM check size m\nFORM check agree on\nFORM set notes one\\ntwo\n"
                 "FORM set total 3 + 4\nFORM submit\n",
                 Crlf({"NUMVARIABLE total", "LET total = 1", std::string("OPENFORM \"") + kPostForm + "\"",
                       "LOG out:%%city%%|%%size%%|%%agree%%|"
                       "%%news%%|%%go%%|%%total%%"}));
    // A reference to a numeric variable shows the evaluator's value.
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"Berlin|2|on||Send|7"}) << run.history;
    EXPECT_EQ(fx.engine.GetVariable("total"), "0");
    EXPECT_EQ(fx.engine.GetVariable("notes"), "one\r\ntwo");
    EXPECT_EQ(fx.engine.NumericMirror().GetVariable("TOTAL"), 7);
    const std::vector<std::string> want = {"   ---> Answer for FORM: set",   "   ---> Answer for FORM: check",
                                           "   ---> Answer for FORM: check", "   ---> Answer for FORM: set",
                                           "   ---> Answer for FORM: set",   "   ---> Answer for FORM: submit"};
    EXPECT_EQ(Reported(run), want) << run.history;
}

TEST_F(FormRun, FillsFromVariablesAndTemplateTagsAndKeepsMarkupOut)
{
    // The template value tries to add a field of its own; the page's own
    // field "comment" starts empty (no variable) and is read back empty.
    const ScriptRun run =
        Answered("FORM submit\n",
                 Crlf({"LET city = Oslo", "LET title = x'><input name=injected value=1><b", "LET injected = untouched",
                       "OPENFORM \"<html><body><p title='[tg title]'>[tg title]</p><form method=post><input name=city>"
                       "<input name=comment value=hello><input type=submit></form></body></html>\"",
                       "LOG out:%%city%%|%%comment%%|%%injected%%"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"Oslo||untouched"}) << run.history;
}

TEST_F(FormRun, GosubLinkRunsItsLabelWithTheTypedValues)
{
    const ScriptRun run = Answered("FORM set city Lima\nFORM link gosub:Refresh\nMESSAGE ok\nFORM set city Quito\n"
                                   "FORM submit\n",
                                   Crlf({"OPENFORM \"<html><body><form method=post><input name=city>"
                                         "<a href='gosub:Refresh'>r</a><input type=submit></form></body></html>\"",
                                         "LOG \"out:after %%city%%\"", "GOTO End", ":Refresh",
                                         "LOG \"out:label %%city%%\"", "MESSAGE refreshed", "RETURN", ":End"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"label Lima", "after Quito"})) << run.history;
    EXPECT_TRUE(HasLine(run, "   ---> Answer for MESSAGE: ok"));
}

TEST_F(FormRun, ShowFormRunsOnAndALabelMayCloseItsOwnForm)
{
    const std::string page = "\"<html><body><form method=post><input name=city>"
                             "<a href='gosub:Done'>d</a></form></body></html>\"";
    const ScriptRun run =
        Answered("FORM link gosub:Done\n",
                 Crlf({"LET city = Lima", "SHOWFORM " + page, "SHOWFORM " + page, "LOG out:running", "GOTO End",
                       ":Done", "CLOSEFORM", "LOG out:closed", "RETURN", ":End", "UPDATEFORM", "CLOSEFORM"}));
    // The second SHOWFORM closed the first; the first took the one FORM line.
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"closed", "running"})) << run.history;
    EXPECT_FALSE(run.ended_by_error) << run.error;
}

TEST_F(FormRun, StepsThatFindNothingAndMissingLinesCloseTheForm)
{
    const std::string form = "\"<html><body><form method=post><input name=city></form></body></html>\"";
    const struct
    {
        const char *answers;
        std::vector<std::string> reported;
    } cases[] = {
        {"", {"   ---> Error: No answer for FORM in the answers file"}},
        {"FORM set nosuchfield x\n",
         {"   ---> Answer for FORM: set", "   ---> Error: No answer for FORM in the answers file"}},
        {"FORM press city\n", {"   ---> Error: No answer for FORM in the answers file"}},
        {"FORM close\n", {"   ---> Answer for FORM: close"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        const ScriptRun run = Answered(c.answers, Crlf({"LET city = before", "OPENFORM " + form, "LOG out:returned"}));
        EXPECT_EQ(Reported(run), c.reported);
        EXPECT_EQ(Outputs(run), std::vector<std::string>{"returned"});
        EXPECT_EQ(fx.engine.GetVariable("city"), "before");
    }
}

TEST_F(FormRun, HiddenCloseButtonRefusesCloseRequestsButNotASubmit)
{
    const ScriptRun run = Answered("FORM close\nFORM set city Kiev\nFORM submit\n",
                                   Crlf({"LET FORMHIDECLOSEBUTTON =  -1 ",
                                         "OPENFORM \"<html><body><form method=post><input name=city>"
                                         "<input type=submit></form></body></html>\"",
                                         "LOG out:%%city%%"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"Kiev"}) << run.history;
}

TEST_F(FormRun, NobodyToAnswerShowsNoPageAndTouchesNothing)
{
    ReplaceScriptDialogs(std::make_unique<TUnattendedDialogs>());
    const ScriptRun run =
        fx.Run(Crlf({"LET city = before", "OPENFORM \"<form method=post><input name=city></form>\"",
                     "SHOWFORM \"<form><input name=city></form>\"", "UPDATEFORM", "CLOSEFORM", "LOG out:%%city%%"}));
    EXPECT_EQ(Reported(run),
              (std::vector<std::string>{"   ---> Error: No display for OPENFORM, taken as cancelled",
                                        "   ---> Error: No display for SHOWFORM, taken as cancelled"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"before"});
}

TEST_F(FormRun, LocalFileGetsSecretsAndTheHttpPeerDoesNot)
{
    const std::string missing = peers::PeerPortMissing("forms-peers.env", "FORMS_HTTP_PORT");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string port = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_PORT");
    const std::string root = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_ROOT");
    const std::string log = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_LOG");
    const std::string page = "<html><body><form method=get action=result.html><input name=password>"
                             "<input name=city><input type=submit></form>"
                             "<form method=post><input name=password><input type=submit name=back></form>"
                             "</body></html>";
    WriteFile(fx.Work("form.html"), page);
    WriteFile(root + "/form.html", page);
    WriteFile(root + "/result.html", "<html><body><form method=post><input name=city></form></body></html>");

    // A local file is filled with the password: it comes back whole on submit.
    ScriptRun run =
        Answered("FORM submit back\n", Crlf({"LET password = peer-form-secret", "LET city = x", "OPENFORM form.html"}));
    EXPECT_EQ(fx.engine.GetVariable("password"), "peer-form-secret") << run.history;

    // The peer's page is not: its GET request carries no secret. A GET form
    // is simply navigated (nothing assigned), and the page it opens is of
    // the form's own origin, filled again.
    run = Answered("FORM set city Lyon\nFORM submit\nFORM close\n",
                   Crlf({"LET password = peer-form-secret", "LET city = x",
                         "OPENFORM http://127.0.0.1:" + port + "/form.html", "LOG out:%%city%%"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"x"}) << run.history;
    EXPECT_EQ(fx.engine.GetVariable("password"), "peer-form-secret") << run.history;
    const std::string requests = ReadFile(log);
    EXPECT_NE(requests.find("GET /result.html?password=&city=Lyon "), std::string::npos) << requests;
    EXPECT_EQ(requests.find("peer-form-secret"), std::string::npos) << requests;
}

// The password of a form's address shows in no line of the run.
TEST_F(FormRun, AnAddressPasswordShowsInNoLine)
{
    const std::string missing = peers::PeerPortMissing("forms-peers.env", "FORMS_HTTP_PORT");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string port = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_PORT");
    const std::string root = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_ROOT");
    WriteFile(root + "/login.html", "<html><body><form method=post><input name=city></form></body></html>");
    const ScriptRun run =
        Answered("FORM close\n", Crlf({"OPENFORM http://someone:form-secret@127.0.0.1:" + port + "/login.html"}));
    EXPECT_EQ(run.history.find("form-secret"), std::string::npos) << run.history;
    EXPECT_NE(run.history.find("someone:***********@127.0.0.1"), std::string::npos) << run.history;
}

TEST_F(FormRun, PagesOfAnotherOriginAreOnlyBrowsed)
{
    const std::string missing = peers::PeerPortMissing("forms-peers.env", "FORMS_HTTP_PORT");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string port = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_PORT");
    const std::string root = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_ROOT");
    WriteFile(root + "/other.html",
              "<html><body><form method=post><input name=city>"
              "<a href='gosub:Leak'>l</a><input type=submit></form></body></html>");
    const std::string address = "http://127.0.0.1:" + port + "/other.html";
    const ScriptRun run =
        Answered("FORM link " + address + "\nFORM set city Leaked\n",
                 Crlf({"LET city = home", "OPENFORM \"<html><body><a href='" + address + "'>away</a></body></html>\"",
                       "LOG out:%%city%%", "GOTO End", ":Leak", "LOG out:leak", "RETURN", ":End"}));
    // The foreign page is reached, but nothing on it is the script's to set.
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"home"}) << run.history;
    EXPECT_EQ(Reported(run).back(), "   ---> Error: No answer for FORM in the answers file");
    const std::string requests = ReadFile(peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_LOG"));
    EXPECT_NE(requests.find("GET /other.html "), std::string::npos) << requests;
}

TEST_F(FormRun, PagesFromScriptTextAndLocalFilesReachTheWeb)
{
    const std::string missing = peers::PeerPortMissing("forms-peers.env", "FORMS_HTTP_PORT");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const std::string peer = "http://127.0.0.1:" + peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_PORT");
    const std::string root = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_ROOT");
    const std::string log = peers::PeerEnvValue("forms-peers.env", "FORMS_HTTP_LOG");
    for (const std::string kind : {"text", "file"}) {
        SCOPED_TRACE(kind);
        WriteFile(root + "/next-" + kind + ".html", "<html><body>next</body></html>");
        const std::string next = peer + "/next-" + kind + ".html";
        const std::string page =
            "<html><body><img src='" + peer + "/logo-" + kind + ".png'><a href='" + next + "'>next</a></body></html>";
        WriteFile(fx.Work("page.html"), page);
        const std::string source = kind == "text" ? "\"" + page + "\"" : "page.html";
        const ScriptRun run = Answered("FORM link " + next + "\nFORM close\n", Crlf({"OPENFORM " + source}));
        EXPECT_EQ(Reported(run),
                  (std::vector<std::string>{"   ---> Answer for FORM: link", "   ---> Answer for FORM: close"}));
        const std::string requests = ReadFile(log);
        EXPECT_NE(requests.find("GET /logo-" + kind + ".png "), std::string::npos) << requests;
        EXPECT_NE(requests.find("GET /next-" + kind + ".html "), std::string::npos) << requests;
    }
}

// The browser engine refuses HTML handed over whole beyond about 2 MB.
TEST_F(FormRun, FormsOverTwoMegabytesLoadAndLeaveNoFileBehind)
{
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    const std::string padding(2500000, 'x');
    const ScriptRun run = Answered("FORM set city Oslo\nFORM submit\n",
                                   Crlf({"OPENFORM \"<html><body><!--" + padding +
                                             "--><form method=post><input name=city><input type=submit></form>"
                                             "</body></html>\"",
                                         "LOG out:%%city%%"}));
    qputenv("TMPDIR", oldTemp);
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"Oslo"}) << Reported(run).size();
    EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A page that never finishes loading and never answers costs the run no
// more than TIMEOUT for each wait.
TEST_F(FormRun, AHostilePageCostsNoMoreThanTimeout)
{
    QElapsedTimer clock;
    clock.start();
    const ScriptRun run = Answered("FORM set city Oslo\nFORM submit\n",
                                   Crlf({"TIMEOUT=2", "LET city = before",
                                         "OPENFORM \"<html><body><form method=post><input name=city></form>"
                                         "<script>while (true) {}</script></body></html>\"",
                                         "LOG out:%%city%%"}));
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"before"});
    EXPECT_TRUE(HasLine(run, "   ---> Error: Form page not loaded within 2 seconds")) << run.history;
}

// Clicks every form page now and then, as a person would: a page may ask
// before it is left only after someone has used it.
class PageClicker
{
public:
    PageClicker()
    {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *form = qobject_cast<TfrmHtmlInput *>(top);
                QWebEngineView *view = form ? form->findChild<QWebEngineView *>() : nullptr;
                QWidget *target = view ? view->focusProxy() : nullptr;
                if (!target)
                    continue;
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent click(type, QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(target, &click);
                }
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// A dialog that nobody answers ends the case instead of the test program.
class ModalWatchdog
{
public:
    explicit ModalWatchdog(int ms)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            while (QWidget *modal = QApplication::activeModalWidget()) {
                fired_ = true;
                modal->close();
            }
        });
        timer_.start(ms);
    }
    bool Fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

struct PageDialogCase
{
    const char *kind;
    std::string source;
    const char *answers;
    std::string logged;
    const char *city;
};

// A page of each kind of dialog a page can open.
std::vector<PageDialogCase> PageDialogCases()
{
    const std::string form = "<form method=post><input name=city><input type=submit></form>";
    const std::string nginx = peers::PeerEnvValue("net-peers.env", "HTTP_NGINX_PORT");
    std::vector<PageDialogCase> cases = {
        {"alert", "\"<html><body>" + form + "<script>alert('Hi there')</script></body></html>\"",
         "FORM set city Oslo\nFORM submit\n", "   ---> Page alert, answered OK: Hi there", "Oslo"},
        // The other outcome would take the form away.
        {"confirm",
         "\"<html><body>" + form +
             "<script>if (confirm('Sure?')) document.forms[0].remove()</script>"
             "</body></html>\"",
         "FORM set city Oslo\nFORM submit\n", "   ---> Page confirm, taken as cancelled: Sure?", "Oslo"},
        {"prompt",
         "\"<html><body>" + form +
             "<script>if (prompt('Name?', 'x') !== null) document.forms[0].remove()"
             "</script></body></html>\"",
         "FORM set city Oslo\nFORM submit\n", "   ---> Page prompt, taken as cancelled: Name?", "Oslo"},
        // Cancelled, the page stays and its form is submitted.
        {"leave",
         "\"<html><body>" + form +
             "<a href='gosub:Pause'>p</a><a href='next.html'>n</a>"
             "<script>onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; }</script>"
             "</body></html>\"",
         "FORM link gosub:Pause\nFORM link next.html\nFORM set city Oslo\nFORM submit\n",
         "   ---> Page confirm, taken as cancelled: Are you sure you want to leave this page? "
         "Changes that you made may not be saved.",
         "Oslo"},
        {"login", "http://127.0.0.1:" + nginx + "/private/page.txt", "FORM close\n",
         "   ---> Page login for http://127.0.0.1:" + nginx + "/private/page.txt, taken as cancelled", "before"},
    };
    if (!peers::PeerPortMissing("net-peers.env", "HTTP_NGINX_PORT").empty())
        cases.pop_back();
    return cases;
}

TEST_F(FormRun, PageDialogsNeverWaitForAnAnsweredRun)
{
    WriteFile(fx.Work("next.html"), "<html><body>left</body></html>");
    PageClicker clicker;
    for (const PageDialogCase &c : PageDialogCases()) {
        SCOPED_TRACE(c.kind);
        ModalWatchdog watchdog(20000);
        QElapsedTimer clock;
        clock.start();
        const ScriptRun run = Answered(c.answers,
                                       Crlf({"LET city = before", "OPENFORM " + c.source, "LOG out:%%city%%",
                                             "GOTO End", ":Pause", "WAITSECONDS 1", "RETURN", ":End"}));
        EXPECT_FALSE(watchdog.Fired()) << "a page dialog waited for an answer";
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_TRUE(HasLine(run, c.logged)) << run.history;
        EXPECT_EQ(Outputs(run), std::vector<std::string>{c.city}) << run.history;
    }
}

class PersonAtTheForm : public TUnattendedDialogs
{
public:
    TFormAnswerer HtmlForm(TScriptKestrun &, std::string_view) override { return TFormAnswerer::Person; }
};

// A person sees the page's dialogs; a run cancelled meanwhile (Cancel, a
// closed window, SIGTERM) closes them instead of waiting for the person.
TEST_F(FormRun, PageDialogsOfAPersonCloseWhenTheRunIsCancelled)
{
    for (const PageDialogCase &c : PageDialogCases()) {
        if (std::string_view(c.kind) == "leave") // only a person leaves a page
            continue;
        SCOPED_TRACE(c.kind);
        ReplaceScriptDialogs(std::make_unique<PersonAtTheForm>());
        fx.engine.SetCancelled(false);
        bool shown = false;
        QTimer cancel;
        cancel.setInterval(50);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (!shown && QApplication::activeModalWidget()) {
                shown = true;
                fx.engine.SetCancelled(true);
            }
        });
        cancel.start();
        ModalWatchdog watchdog(20000);
        QElapsedTimer clock;
        clock.start();
        const ScriptRun run = fx.Run(Crlf({"LET city = before", "OPENFORM " + c.source, "LOG out:%%city%%"}));
        EXPECT_TRUE(shown);
        EXPECT_FALSE(watchdog.Fired()) << "a page dialog stayed after the run was cancelled";
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_EQ(Outputs(run), std::vector<std::string>{}) << run.history;
        fx.engine.SetCancelled(false);
    }
}

// A form that closes stops its page at once: what the page still does, a
// timer's dialog above all, reaches neither the history nor a person.
TEST_F(FormRun, AClosedFormsPageDoesNothingMore)
{
    struct Quiet
    {
        const char *after;  // from this LOG line on...
        const char *word;   // ...page lines holding this word
        std::size_t most;   // are at most this many
    };
    const struct
    {
        const char *name;
        const char *answers;
        std::vector<std::string> script;
        std::vector<Quiet> quiet;
    } cases[] = {
        {"closed by its own label",
         "FORM link gosub:Shut\n",
         {"SHOWFORM \"<html><body><form><input name=a></form><a href='gosub:Shut'>x</a>"
          "<script>setTimeout(function(){alert('late')}, 800)</script></body></html>\"",
          "WAITSECONDS 2", "LOG out:end", "GOTO End", ":Shut", "CLOSEFORM", "LOG out:shut", "RETURN", ":End"},
         {{"out:shut", "Page", 0}}},
        // The replaced page may just get one tick in before the next line
        // drops it; before, it went on ticking (a hidden page's timers
        // come once a second at the most).
        {"replaced, then closed",
         "",
         {"SHOWFORM \"<html><body><script>setInterval(function(){alert('tick')}, 300)</script></body></html>\"",
          "LOG out:replacing",
          "SHOWFORM \"<html><body><script>setInterval(function(){confirm('tock')}, 200)</script></body></html>\"",
          "WAITSECONDS 3", "CLOSEFORM", "LOG out:closed", "WAITSECONDS 3", "LOG out:end"},
         {{"out:replacing", "tick", 1}, {"out:closed", "Page", 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModalWatchdog watchdog(20000);
        std::string script;
        for (const std::string &line : c.script)
            script += line + "\r\n";
        const ScriptRun run = Answered(c.answers, script);
        EXPECT_FALSE(watchdog.Fired());
        ASSERT_FALSE(Outputs(run).empty()) << run.history;
        EXPECT_EQ(Outputs(run).back(), "end") << run.history;
        for (const Quiet &q : c.quiet) {
            const auto from = std::find(run.lines.begin(), run.lines.end(), q.after);
            ASSERT_NE(from, run.lines.end()) << run.history;
            const auto told = std::count_if(from, run.lines.end(), [&q](const std::string &l) {
                return l.rfind("   ---> Page", 0) == 0 && l.find(q.word) != std::string::npos;
            });
            EXPECT_LE(static_cast<std::size_t>(told), q.most) << q.after << "\n" << run.history;
        }
    }
}

// Every dialog shown while it lives, however briefly.
class ShownDialogs : public QObject
{
public:
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched))
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// A person's form closed by its own link's label: the page's timer, due
// after the close, opens no dialog for the person (before, the run waited
// for someone to answer the closed page's alert). The label runs while the
// script works on between its lines, as most scripts do; the page sets its
// timer only after following the link, so the alert is never due before
// the close.
TEST_F(FormRun, AClosedFormsPageOpensNoDialogForAPerson)
{
    ReplaceScriptDialogs(std::make_unique<PersonAtTheForm>());
    ModalWatchdog watchdog(20000);
    const ShownDialogs shown;
    const ScriptRun run = fx.Run(Crlf(
        {"LET shut=no", "NUMVARIABLE n", "SKIPCOMMANDLOG",
         "SHOWFORM \"<html><body><a id=l href='gosub:Shut'>x</a><script>onload = function () {"
         " document.getElementById('l').click(); setTimeout(function () { alert('late') }, 3000) }</script></body></html>\"",
         ":Spin", "LET n = n+1", "IF %%shut%% = no", "IF %%n%% < 30000000", "GOTO Spin", "ENDIF", "ENDIF",
         "WAITSECONDS 5", "LOG out:done-%%shut%%", "GOTO End", ":Shut", "CLOSEFORM", "LET shut=yes", "RETURN",
         ":End"}));
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(shown.Count(), 0) << "the closed form's page opened a dialog";
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"done-yes"}) << run.history;
}

} // namespace
} // namespace kestrun::testing
