// OPENFORM, SHOWFORM, UPDATEFORM and CLOSEFORM: the HTML form dialog as the
// script drives it. One form is reachable at a time; the engine only needs
// to know that it is open.

#include "services/forms/form_commands.h"

#include "common/text.h"
#include "engine/command_table.h"
#include "engine/expression_parser.h"
#include "engine/family_module.h"
#include "engine/script_engine.h"
#include "services/dialogs/script_dialogs.h"
#include "services/forms/html_input.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cmath>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

// Qt's own set-up of a shared OpenGL context, which the browser engine needs
// on a display with OpenGL; exported by QtGui.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace kestrun {

namespace {

// The form SHOWFORM left open (or the one OPENFORM shows), and whether one is open.
QPointer<TfrmHtmlInput> &openForm()
{
    static QPointer<TfrmHtmlInput> form;
    return form;
}
bool formOpen = false;

// Every form not yet freed: a page still alive when the application object
// goes takes the browser engine down with it, so they go before.
std::vector<QPointer<TfrmHtmlInput>> &liveForms()
{
    static std::vector<QPointer<TfrmHtmlInput>> forms;
    std::erase_if(forms, [](const QPointer<TfrmHtmlInput> &f) { return f.isNull(); });
    return forms;
}

// "gosub:" links never load anything: the navigation request runs the
// label and is refused. Without a handler the engine blocks the scheme before
// it asks whether to navigate.
class TGosubScheme : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// The browser engine and the offscreen platform talk on standard error
// whenever they start or show a page (set-up notices, a dump of the graphics
// set-up, every line of a page's console); a run from cron would mail all of
// it to its owner. Their talk is dropped: what fails on a page reaches the
// history through the form. Anything critical still goes through.
QtMessageHandler previousMessageHandler = nullptr;
bool browserStarting = false;

bool browserTalk(const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "");
    // The engine's drawing thread says it has no OpenGL (offscreen, no GL
    // display) whenever it gets to start, which on a busy machine is long
    // after the engine's own start: it is known by its text.
    return browserStarting || category.startsWith(QLatin1String("qt.webengine")) || category == QLatin1String("js") ||
        message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("No suitable graphics backend found"));
}

void quietBrowserMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg && browserTalk(context, message))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void prepareBrowserEngine()
{
    static const bool prepared = [] {
        previousMessageHandler = qInstallMessageHandler(quietBrowserMessages);
        static TGosubScheme gosub;
        // The engine starts with its first profile.
        browserStarting = true;
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        browserStarting = false;
        profile->installUrlSchemeHandler("gosub", &gosub);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            for (QPointer<TfrmHtmlInput> &form : liveForms())
                delete form.data();
        });
        return true;
    }();
    (void)prepared;
}

int evaluatorInteger(TScriptKestrun &e, const char *name)
{
    const double value = e.NumericMirror().GetVariable(name);
    return std::isfinite(value) ? static_cast<int>(std::trunc(value)) : 0;
}

bool variableIsTrue(TScriptKestrun &e, const char *name) { return SameText(e.GetVariable(name), "true"); }

TFormRequest formRequest(TScriptKestrun &e, const TExecContext &ctx)
{
    TFormRequest r;
    r.Source = ctx.FirstArgument;
    r.Left = evaluatorInteger(e, "FORMLEFT");
    r.Top = evaluatorInteger(e, "FORMTOP");
    r.Width = evaluatorInteger(e, "FORMWIDTH");
    r.Height = evaluatorInteger(e, "FORMHEIGHT");
    r.Centred = variableIsTrue(e, "FORMCENTERED");
    r.DisplayLinks = variableIsTrue(e, "FORMDISPLAYLINKS");
    r.Caption = e.GetVariable("DIALOGCAPTION");
    r.HomePage = e.GetVariable("homepage");
    r.HideButtons = variableIsTrue(e, "HideButtons");
    r.HideLocationBar = variableIsTrue(e, "HideLocationBar");
    return r;
}

// Closes a form and frees it once the event it may be serving has returned
// (a label run from its own link can close it).
void dropForm(QPointer<TfrmHtmlInput> &form)
{
    if (!form)
        return;
    form->Drop();
    form.clear();
}

const std::vector<std::string> kFormVerbs = {"set", "check", "uncheck", "select", "submit", "link", "close"};

// The answers file drives the shown form: each following FORM line is one
// step. A modal form needs lines until it closes; SHOWFORM takes the lines
// there are.
void answerForm(TScriptKestrun &e, QPointer<TfrmHtmlInput> form, bool modal)
{
    TScriptDialogs &dialogs = ScriptDialogs();
    const auto check = [](const TDialogAnswer &answer) -> std::string {
        for (const std::string &verb : kFormVerbs)
            if (SameText(answer.Word, verb))
                return verb;
        return {};
    };
    while (form && !form->IsClosed() && !e.Cancelled()) {
        form->WaitUntilSettled();
        if (!form || form->IsClosed())
            break;
        const std::optional<TDialogAnswer> step = dialogs.TakeFormStep(e, modal, check);
        if (!step) {
            if (!modal)
                return;
            form->ForceClose();
            break;
        }
        if (!form->AnswerStep(LowerCase(step->Word), step->Text) && form) {
            TScriptDialogs::NoAnswer(e, "FORM");
            form->ForceClose();
        }
    }
}

// Shows the form; false when nobody can answer it (no page, nothing touched).
bool showForm(TScriptKestrun &e, const TExecContext &ctx, const char *keyword, bool modal)
{
    const TFormAnswerer answerer = ScriptDialogs().HtmlForm(e, keyword);
    if (answerer == TFormAnswerer::Nobody)
        return false;
    prepareBrowserEngine();
    dropForm(openForm());
    QPointer<TfrmHtmlInput> form = new TfrmHtmlInput(e, answerer == TFormAnswerer::AnswersFile);
    liveForms().push_back(form);
    openForm() = form;
    formOpen = true;
    // A person's modal form is a modal window like every other dialog: the
    // run window waits behind it, and a cancel closes it with the rest.
    if (modal && answerer == TFormAnswerer::Person)
        form->setWindowModality(Qt::ApplicationModal);
    form->ShowHtmlInput(formRequest(e, ctx));
    if (answerer == TFormAnswerer::AnswersFile) {
        answerForm(e, form, modal);
    } else if (modal) {
        form->WaitUntilClosed();
    }
    return true;
}

void openFormCommand(TScriptKestrun &e, TExecContext &ctx)
{
    if (!showForm(e, ctx, "OPENFORM", true))
        return;
    // A modal form is freed when it returns.
    dropForm(openForm());
    formOpen = false;
}

void showFormCommand(TScriptKestrun &e, TExecContext &ctx) { showForm(e, ctx, "SHOWFORM", false); }

void updateFormCommand(TScriptKestrun &, TExecContext &)
{
    if (formOpen && openForm())
        openForm()->FillFormFields();
}

void closeFormCommand(TScriptKestrun &, TExecContext &)
{
    if (!formOpen)
        return;
    dropForm(openForm());
    formOpen = false;
}

constexpr TCommandEntry kFormCommands[] = {
    {cmdOpenForm, &openFormCommand},
    {cmdShowForm, &showFormCommand},
    {cmdUpdateForm, &updateFormCommand},
    {cmdCloseForm, &closeFormCommand},
};

} // namespace

void RegisterFormCommands()
{
    // Before any browser object exists: a scheme registered later never
    // reaches the navigation requests. As root the engine's sandbox cannot
    // start, so it is switched off then (and only then).
    static const bool schemeRegistered = [] {
        QWebEngineUrlScheme gosub("gosub");
        gosub.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(gosub);
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The engine's own log lines go to standard error of every one of its
        // processes; only a fatal one is let through. A caller's own choice
        // of level stays.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--log-level")) {
            flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
        // The programs start without a shared OpenGL context (it would cost
        // every run that shows no page); the browser engine finds it missing
        // on a display with OpenGL and fails, so the module makes it now,
        // before any browser object exists.
        if (QOpenGLContext::globalShareContext() == nullptr) {
            // Set even when it cannot be made (offscreen): the engine asks it
            // for its format and then draws without OpenGL.
            static QOpenGLContext *shared = nullptr;
            shared = new QOpenGLContext;
            shared->create();
            qt_gl_set_global_share_context(shared);
            // Freed while the application object still exists.
            qAddPostRoutine([] {
                qt_gl_set_global_share_context(nullptr);
                delete shared;
            });
        }
        return true;
    }();
    (void)schemeRegistered;
    RegisterCommands(kFormCommands);
}

} // namespace kestrun

KESTRUN_FAMILY_MODULE(kestrun::RegisterFormCommands)
