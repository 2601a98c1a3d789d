#include "services/forms/html_input.h"

#include "common/appdirs.h"
#include "common/files.h"
#include "common/log_text.h"
#include "common/text.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"
#include "engine/text_template.h"
#include "engine/value.h"
#include "services/dialogs/dialog_answers.h"
#include "services/processes/process_commands.h"
#include "services/run_window/display_text.h"
#include "services/run_window/distract_bar.h"

#include <QAuthenticator>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>

namespace kestrun {

// --- the page side ---

// The script every page gets, in a world of its own that the page's scripts
// cannot reach: they can neither call the web channel nor read what it says.
// POST submits of the command's own origin are caught here (a capture-phase
// listener, so the page's own handlers cannot let them slip through) and
// handed over whole; form.submit() called by the page fires no submit event,
// so a line in the page's world turns it into one the listener hears.
static const char kPageScript[] = R"JS(
(function () {
  var bridge = null;
  new QWebChannel(qt.webChannelTransport, function (channel) { bridge = channel.objects.kestrunForm; });
  function own() { return bridge !== null && location.origin === bridge.origin; }
  function fields() { return document.body ? document.body.querySelectorAll('textarea,input,select') : []; }
  function post(form, submitter) {
    if (!form || !own()) return false;
    var method = (submitter && submitter.getAttribute('formmethod')) || form.getAttribute('method') || 'get';
    if (method.toLowerCase() !== 'post') return false;
    var pairs = [];
    new FormData(form).forEach(function (value, name) { if (typeof value === 'string') pairs.push([name, value]); });
    if (submitter && submitter.name) pairs.push([submitter.name, submitter.value]);
    bridge.Submit(pairs, window.kestrunElements());
    return true;
  }
  document.addEventListener('submit', function (e) { if (post(e.target, e.submitter)) e.preventDefault(); }, true);
  document.addEventListener('kestrun-submit', function (e) { if (post(e.target, null)) e.preventDefault(); }, true);
  document.addEventListener('DOMContentLoaded', function () {
    var s = document.createElement('script');
    s.textContent = '(function(){var o=HTMLFormElement.prototype.submit;HTMLFormElement.prototype.submit=function(){' +
      'if(this.dispatchEvent(new CustomEvent("kestrun-submit",{cancelable:true})))o.call(this);};})();';
    (document.head || document.documentElement).appendChild(s);
    s.remove();
  });
  window.kestrunElements = function () {
    return Array.prototype.map.call(fields(), function (e) {
      var input = e.tagName === 'INPUT';
      return { tag: e.tagName.toLowerCase(), name: e.name || '', type: input ? (e.type || 'text') : '',
               value: e.value || '', checked: !!e.checked };
    });
  };
  window.kestrunApply = function (fills) {
    var els = fields();
    try {
      fills.forEach(function (f) { var e = els[f[0]]; if (f[1]) e.checked = f[2]; else e.value = f[3]; });
    } catch (err) { }
    return true;
  };
  function named(name) {
    return Array.prototype.filter.call(fields(), function (e) { return e.name === name; });
  }
  function changed(e) {
    e.dispatchEvent(new Event('input', { bubbles: true }));
    e.dispatchEvent(new Event('change', { bubbles: true }));
  }
  window.kestrunStep = function (verb, name, value) {
    var e;
    if (verb === 'set') {
      e = named(name)[0];
      if (!e) return '';
      e.value = value; changed(e); return 'done';
    }
    if (verb === 'check' || verb === 'uncheck') {
      e = named(name).filter(function (x) { return (x.type === 'checkbox' || x.type === 'radio') && x.value === value; })[0];
      if (!e) return '';
      e.checked = verb === 'check'; changed(e); return 'done';
    }
    if (verb === 'select') {
      e = named(name).filter(function (x) { return x.tagName === 'SELECT'; })[0];
      var o = e && Array.prototype.filter.call(e.options, function (x) { return x.text.trim() === value; })[0];
      if (!o) return '';
      o.selected = true; changed(e); return 'done';
    }
    if (verb === 'submit') {
      var controls = Array.prototype.filter.call(document.querySelectorAll('input,button'), function (x) {
        return x.form && (x.type === 'submit' || x.type === 'image') && (name === '' || x.name === name);
      });
      e = controls[0];
      if (!e) return '';
      var method = e.getAttribute('formmethod') || e.form.getAttribute('method') || 'get';
      var expect = method.toLowerCase() === 'post' && own() ? 'post' : 'navigate';
      e.click();
      return expect;
    }
    if (verb === 'link') {
      e = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (x) {
        return x.getAttribute('href') === value;
      })[0];
      if (!e) return '';
      var href = value.toLowerCase();
      var expectLink = href.indexOf('gosub:') === 0 ? 'gosub'
        : (href.charAt(0) === '#' || href.indexOf('javascript:') === 0) ? 'done' : 'navigate';
      e.click();
      return expectLink;
    }
    return '';
  };
})();
)JS";

namespace {

// A peer's text in one history line of bounded length.
std::string peerText(const QString &text)
{
    constexpr int kLongest = 200;
    const QString shown = text.size() > kLongest ? text.left(kLongest) + QStringLiteral("...") : text;
    return EscapeControlBytes(shown.toUtf8().toStdString());
}

} // namespace

class TFormPage : public QWebEnginePage
{
public:
    TFormPage(QWebEngineProfile *profile, TfrmHtmlInput &form)
        : QWebEnginePage(profile, &form)
        , form_(form)
    { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return form_.AcceptNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    }

    // The page's own dialogs (a question before the page is left comes as a
    // confirm): nobody can answer them in an answers-file run, where they
    // would hold the run, and every signal with it, for good.
    void javaScriptAlert(const QUrl &, const QString &message) override
    {
        form_.PageDialog(TfrmHtmlInput::TPageDialog::Alert, message, {}, nullptr);
    }
    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        return form_.PageDialog(TfrmHtmlInput::TPageDialog::Confirm, message, {}, nullptr);
    }
    bool javaScriptPrompt(const QUrl &, const QString &message, const QString &defaultValue, QString *result) override
    {
        return form_.PageDialog(TfrmHtmlInput::TPageDialog::Prompt, message, defaultValue, result);
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles, const QStringList &) override
    {
        return form_.ChooseFiles(mode == FileSelectOpenMultiple, oldFiles);
    }
    // The engine would print every console line; only errors are told.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (level != ErrorMessageLevel)
            return;
        form_.PageFailed("Page error: " + peerText(message) + " (" + peerText(source) + ":" + std::to_string(line) +
                         ")");
    }

private:
    TfrmHtmlInput &form_;
};

// The one object the page script reaches.
class TFormBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString origin MEMBER origin_ CONSTANT)
public:
    TFormBridge(TfrmHtmlInput &form, QString origin)
        : QObject(&form)
        , form_(form)
        , origin_(std::move(origin))
    { }
    // The browser engine runs no nested event loop inside its own calls: the
    // form answers after this call has returned.
    Q_INVOKABLE void Submit(const QVariantList &pairs, const QVariantList &elements)
    {
        QTimer::singleShot(0, &form_, [form = &form_, pairs, elements] { form->Submitted(pairs, elements); });
    }

private:
    TfrmHtmlInput &form_;
    QString origin_;
};

namespace {

// location.origin as the page script sees it.
QString originOf(const QUrl &url)
{
    if (url.isLocalFile() || url.scheme() == QLatin1String("file"))
        return QStringLiteral("file://");
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    const int port = url.port();
    const bool defaultPort = (url.scheme() == QLatin1String("http") && port == 80) ||
        (url.scheme() == QLatin1String("https") && port == 443);
    if (port != -1 && !defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

std::string bytesOf(const QVariant &value) { return value.toString().toUtf8().toStdString(); }

// Pumps events until done() holds, the run is cancelled or the time is up.
bool waitFor(TScriptKestrun &engine, const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    while (!done()) {
        if (deadline.hasExpired() || engine.Cancelled())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

// setHtml hands the page over as one data: address, which the engine
// refuses beyond 2 MB (base64 makes 4 bytes of 3); bigger text goes
// through a file.
constexpr std::size_t kLargestWholeHtml = 1000000;

// A page loaded from a temporary file resolves its relative addresses as the
// same text handed over whole would: against the command's base, unless the
// page names a base of its own. After a leading doctype, so that the page
// keeps its mode.
std::string withBase(const std::string &html, const QUrl &base)
{
    if (FindNoCase(html, "<base") != std::string::npos)
        return html;
    const std::string tag = "<base href=\"" + base.toString(QUrl::FullyEncoded).toStdString() + "\">";
    std::size_t at = 0;
    const std::size_t start = html.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && StartsWithNoCase(std::string_view(html).substr(start), "<!doctype")) {
        const std::size_t end = html.find('>', start);
        if (end != std::string::npos)
            at = end + 1;
    }
    return html.substr(0, at) + tag + html.substr(at);
}

// A person answers a page's request for a login.
bool askLogin(QDialog &dialog, const std::function<int(QDialog &)> &exec, const QUrl &url, const QString &realm,
              QString &user, QString &password)
{
    dialog.setWindowTitle(QStringLiteral("Authentication required"));
    auto *layout = new QFormLayout(&dialog);
    auto *text = new QLabel(url.host() + QStringLiteral(" asks for a user name and password") +
                                (realm.isEmpty() ? QString() : QStringLiteral(" (") + realm + QStringLiteral(")")),
                            &dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addRow(text);
    auto *userEdit = new QLineEdit(&dialog);
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addRow(QStringLiteral("User name:"), userEdit);
    layout->addRow(QStringLiteral("Password:"), passwordEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (exec(dialog) != QDialog::Accepted)
        return false;
    user = userEdit->text();
    password = passwordEdit->text();
    return true;
}

QString pageScriptSource()
{
    static const QString source = [] {
        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString text;
        if (channelScript.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(channelScript.readAll());
        return text + QString::fromUtf8(kPageScript);
    }();
    return source;
}

} // namespace

TEngineFormVariables::TEngineFormVariables(TScriptKestrun &engine)
    : e_(engine)
{ }
bool TEngineFormVariables::IsNumeric(const std::string &name) { return e_.IsNumericVariable(name); }
std::string TEngineFormVariables::NumericText(const std::string &name) { return e_.NumericVariableText(name); }
bool TEngineFormVariables::Exists(const std::string &name) { return e_.VariableExists(name); }
std::string TEngineFormVariables::Text(const std::string &name) { return e_.GetVariable(name); }
bool TEngineFormVariables::HoldsSecret(const std::string &name) { return e_.HoldsSecret(name); }
void TEngineFormVariables::AssignText(const std::string &name, const std::string &value)
{
    e_.SetOutsideVariable(name, TValue(value), vtText);
}
void TEngineFormVariables::AssignEvaluator(const std::string &name, double value)
{
    e_.NumericMirror().SetVariable(UpperCase(name), value);
}
void TEngineFormVariables::AssignInteger(const std::string &name, int value) { e_.SetIntegerVariable(name, value); }
void TEngineFormVariables::AssignNumber(const std::string &name, double value) { e_.SetNumericVariable(name, value); }
double TEngineFormVariables::Evaluate(const std::string &expression) { return e_.EvaluateExpression(expression); }

TFormPlacement PlaceForm(const TFormRequest &r, int screenWidth, int screenHeight)
{
    TFormPlacement p;
    if (r.Left == -1) {
        p.Maximised = true;
        return p;
    }
    constexpr int kDesignedWidth = 569, kDesignedHeight = 552;
    if (r.Left + r.Top + r.Width + r.Height <= 0) {
        p.Designed = true;
        p.Width = kDesignedWidth;
        p.Height = kDesignedHeight;
        p.Left = (screenWidth - p.Width) / 2;
        p.Top = (screenHeight - p.Height) / 2;
        return p;
    }
    // A size left at 0 keeps the designed one rather than a window too small
    // to use.
    p.Width = r.Width > 0 ? r.Width : kDesignedWidth;
    p.Height = r.Height > 0 ? r.Height : kDesignedHeight;
    // FORMCENTERED is true from the start of every run: a place the script
    // gives wins over it, so a script that sets FORMLEFT and FORMTOP gets its
    // form there without knowing of the switch.
    const bool placed = r.Left != 0 || r.Top != 0;
    if (r.Centred && !placed) {
        p.Left = (screenWidth - p.Width) / 2;
        p.Top = (screenHeight - p.Height) / 2;
    } else {
        p.Left = r.Left;
        p.Top = r.Top;
    }
    return p;
}

// --- the form ---

class TfrmHtmlInput::TPageCall
{
public:
    explicit TPageCall(TfrmHtmlInput &form)
        : form_(form)
    {
        ++form_.pageCalls_;
    }
    ~TPageCall()
    {
        if (--form_.pageCalls_ > 0)
            return;
        // Both wait until the page's call has returned to the engine.
        if (form_.dropped_)
            form_.deleteLater();
        else if (form_.closed_)
            QTimer::singleShot(0, &form_, [form = &form_] { form->StopPage(); });
    }
    TPageCall(const TPageCall &) = delete;
    TPageCall &operator=(const TPageCall &) = delete;

private:
    TfrmHtmlInput &form_;
};

TfrmHtmlInput::TfrmHtmlInput(TScriptKestrun &engine, bool answered)
    : QWidget(nullptr, Qt::Window)
    , engine_(engine)
    , answered_(answered)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Form"));
    BuildForm();
    historyFile_ = AppSettingsFileName(".urls");
    TLocationHistory history;
    history.Load(historyFile_);
    for (const std::string &address : history.Entries())
        edtLocation_->addItem(DisplayText(address));
    edtLocation_->setCurrentIndex(-1);
}

TfrmHtmlInput::~TfrmHtmlInput()
{
    // The page goes before its profile's users are torn down.
    delete view_;
    RemoveTempPage();
}

void TfrmHtmlInput::RemoveTempPage()
{
    if (!tempPage_.empty())
        ::unlink(tempPage_.c_str());
    tempPage_.clear();
}

void TfrmHtmlInput::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlButtons_ = new QWidget(this);
    pnlButtons_->setFixedHeight(40);
    auto *buttons = new QHBoxLayout(pnlButtons_);
    auto button = [this, buttons](const char *hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(pnlButtons_);
        b->setToolTip(QString::fromUtf8(hint));
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        buttons->addWidget(b);
        return b;
    };
    QToolButton *btnBack = button("Back", QStyle::SP_ArrowBack);
    QToolButton *btnForward = button("Forward", QStyle::SP_ArrowForward);
    btnHome_ = button("Home", QStyle::SP_DirHomeIcon);
    QToolButton *btnMail = button("Inbox", QStyle::SP_FileDialogContentsView);
    buttons->addStretch();
    animate_ = new TDistractBar(pnlButtons_);
    animate_->SetBarCount(15);
    animate_->SetBarSpacing(2);
    animate_->SetProcess(TDBAnimProcessType::apRandom);
    animate_->setFixedWidth(160);
    animate_->hide();
    buttons->addWidget(animate_);
    layout->addWidget(pnlButtons_);

    pnlLocation_ = new QWidget(this);
    pnlLocation_->setFixedHeight(40);
    auto *location = new QHBoxLayout(pnlLocation_);
    location->addWidget(new QLabel(QStringLiteral("Location:"), pnlLocation_));
    edtLocation_ = new QComboBox(pnlLocation_);
    edtLocation_->setEditable(true);
    edtLocation_->setMaxVisibleItems(20);
    edtLocation_->setInsertPolicy(QComboBox::NoInsert);
    edtLocation_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    location->addWidget(edtLocation_);
    auto *btnGo = new QToolButton(pnlLocation_);
    btnGo->setToolTip(QStringLiteral("Go!"));
    btnGo->setText(QStringLiteral("Go"));
    location->addWidget(btnGo);
    layout->addWidget(pnlLocation_);

    view_ = new QWebEngineView(this);
    page_ = new TFormPage(QWebEngineProfile::defaultProfile(), *this);
    view_->setPage(page_);
    layout->addWidget(view_, 1);
    pnlLinks_ = new QLabel(this);
    pnlLinks_->setFixedHeight(15);
    layout->addWidget(pnlLinks_);

    connect(btnBack, &QToolButton::clicked, view_, &QWebEngineView::back);
    connect(btnForward, &QToolButton::clicked, view_, &QWebEngineView::forward);
    connect(btnHome_, &QToolButton::clicked, this, [this] {
        if (!request_.HomePage.empty())
            Navigate(DisplayText(CompleteAddress(request_.HomePage)));
    });
    connect(btnMail, &QToolButton::clicked, this, [this] { ShellOpen(engine_, "mailto:"); });
    auto go = [this] { Navigate(edtLocation_->currentText()); };
    connect(btnGo, &QToolButton::clicked, this, go);
    connect(edtLocation_->lineEdit(), &QLineEdit::returnPressed, this, go);
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        loading_ = true;
        animate_->show();
        animate_->SetAnimated(true);
    });
    // Queued: the fill waits for the page's answers, which the browser engine
    // cannot give while its own call is still running.
    connect(page_, &QWebEnginePage::loadFinished, this, &TfrmHtmlInput::PageLoaded, Qt::QueuedConnection);
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString &link) {
        if (request_.DisplayLinks)
            pnlLinks_->setText(link);
    });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            PageLoadFailed(info.url(), info.errorString());
    });
    connect(page_, &QWebEnginePage::authenticationRequired, this, &TfrmHtmlInput::PageLogin);
    connect(page_, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *authenticator, const QString &) { PageLogin(url, authenticator); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessEnded(static_cast<int>(status), exitCode);
            });
}

bool TfrmHtmlInput::OwnPage(const QUrl &url) const { return originOf(url) == originOf(commandUrl_); }

void TfrmHtmlInput::ShowHtmlInput(const TFormRequest &request)
{
    request_ = request;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const TFormPlacement place = PlaceForm(request, area.width(), area.height());
    if (!place.Designed && !request.Caption.empty())
        setWindowTitle(DisplayText(request.Caption));
    if (!request.HomePage.empty())
        btnHome_->setToolTip(QStringLiteral("Home - ") + DisplayText(request.HomePage));
    pnlButtons_->setVisible(!request.HideButtons);
    pnlLocation_->setVisible(!request.HideLocationBar);

    // Flags and place go with the window's first showing: Qt hides a shown
    // window whose flags change, and a window manager takes a position
    // given before the mapping as the frame's (after it, as the client's).
    ApplyCloseButton();
    LoadPage();
    if (place.Maximised) {
        showMaximized();
    } else {
        resize(place.Width, place.Height);
        // Left and top place the frame; without a window manager the frame is
        // the client area.
        move(area.x() + place.Left, area.y() + place.Top);
        show();
    }
    raise();
    activateWindow();
}

void TfrmHtmlInput::ApplyCloseButton()
{
    hideCloseButton_ = Trim(UpperCase(engine_.GetVariable("FORMHIDECLOSEBUTTON"))) == "-1";
    // The icons, once gone, are not given back by a later fill.
    if (hideCloseButton_)
        DropBorderIcons();
}

void TfrmHtmlInput::DropBorderIcons()
{
    // The hints alone, or Qt gives every default back. The minimise button
    // stays: on X11 a window that names no function at all gets every one
    // from its window manager, closing included.
    const Qt::WindowFlags withoutClose =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
    // Qt adds hints of its own (the window menu) once the window exists.
    if (windowFlags().testFlag(Qt::CustomizeWindowHint) && !windowFlags().testFlag(Qt::WindowCloseButtonHint))
        return;
    if (!isVisible()) {
        setWindowFlags(withoutClose);
        return;
    }
    // A fill after the showing: setWindowFlags would hide the window, so the
    // shown window takes the new hints as it stands.
    overrideWindowFlags(withoutClose);
    if (QWindow *window = windowHandle())
        window->setFlags(withoutClose);
}

void TfrmHtmlInput::LoadPage()
{
    const std::string &source = request_.Source;
    // A probe: HTML text may hold any byte, a NUL too.
    const std::string file = engine_.ProbedLocalPath(source);
    const bool isFile = !source.empty() && QFileInfo(QString::fromStdString(file)).isFile();
    const std::string current = engine_.GetVariable("CurrentLocalDir");
    if (SourceIsAddress(source, isFile)) {
        commandUrl_ = isFile ? QUrl::fromLocalFile(QString::fromStdString(file))
                             : QUrl::fromUserInput(DisplayText(CompleteAddress(source)));
        sourceIsLocal_ = commandUrl_.isLocalFile();
    } else {
        commandUrl_ = QUrl::fromLocalFile(QString::fromStdString(current.empty() ? "/" : current + "/"));
        sourceIsLocal_ = true;
    }

    // HTML text and local files are the command's own page: their logos,
    // style sheets and links reach the web like any page's (secrets stay
    // home all the same: other origins are only browsed).
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, sourceIsLocal_);
    bridge_ = new TFormBridge(*this, originOf(commandUrl_));
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("kestrunForm"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(QStringLiteral("kestrun-form"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(pageScriptSource());
    page_->scripts().insert(script);

    if (!SourceIsAddress(source, isFile)) {
        // HTML text: its [tg name] tags take the variables' values as text.
        TTemplateObject templ;
        templ.SourceLines() = SplitTextLines(source);
        templ.ParseTags();
        for (int i = 0; i < templ.GetCount(); ++i) {
            TTemplateItems &item = templ.GetItem(i);
            const std::string value = IsValidVariableName(item.name) && engine_.IsNumericVariable(item.name)
                ? engine_.NumericVariableText(item.name)
                : engine_.GetVariable(item.name);
            item.value = EscapeTemplateValue(value);
        }
        std::string html;
        for (const std::string &line : templ.GetOutput())
            html += line + "\n";
        const QString text = DisplayText(html);
        const QByteArray bytes = text.toUtf8();
        if (static_cast<std::size_t>(bytes.size()) > kLargestWholeHtml && LoadLargeHtml(bytes.toStdString()))
            return;
        page_->setHtml(text, commandUrl_);
        return;
    }
    page_->load(commandUrl_);
}

bool TfrmHtmlInput::LoadLargeHtml(const std::string &html)
{
    std::string path, error;
    const int fd = CreateTempFile(TempFolder(), "cv", ".html", path);
    if (fd < 0) {
        PageFailed("Error: Form page too large to load: no temporary file in " + TempFolder());
        return false;
    }
    ::close(fd);
    tempPage_ = path;
    // The byte order mark names the encoding, as setHtml's type does.
    if (!WriteFileAtomically(path, "\xEF\xBB\xBF" + withBase(html, commandUrl_), error)) {
        PageFailed("Error: Form page too large to load: " + error);
        return false;
    }
    page_->load(QUrl::fromLocalFile(QString::fromStdString(path)));
    return true;
}

void TfrmHtmlInput::Navigate(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (!trimmed.isEmpty())
        page_->load(QUrl::fromUserInput(QString::fromStdString(CompleteAddress(trimmed.toStdString()))));
}

void TfrmHtmlInput::PageLoaded(bool ok)
{
    if (closed_)
        return;
    loading_ = false;
    animate_->SetAnimated(false);
    animate_->hide();
    const QUrl url = page_->url();
    // Large HTML text shows where it stands as the same text handed over whole.
    const bool tempPage = !tempPage_.empty() && url == QUrl::fromLocalFile(QString::fromStdString(tempPage_));
    const QString address = (tempPage ? commandUrl_ : url).toString();
    edtLocation_->setEditText(address);
    if (!address.trimmed().isEmpty() && edtLocation_->findText(address) < 0) {
        edtLocation_->insertItem(0, address);
        while (edtLocation_->count() > static_cast<int>(TLocationHistory::kMaxEntries))
            edtLocation_->removeItem(edtLocation_->count() - 1);
    }
    edtLocation_->setCurrentIndex(edtLocation_->findText(address));
    // A refused navigation ("gosub:") ends as a failed load of the page that
    // stays: its typed values must not be filled over.
    // The fill waits for the page, and the form may be freed meanwhile (a
    // form dropped earlier whose page finished late).
    QPointer<TfrmHtmlInput> self(this);
    if (ok && OwnPage(url))
        FillFormFields();
    if (!self)
        return;
    ++settledPages_;
    emit Settled();
}

QVariant TfrmHtmlInput::RunPageScript(const QString &code)
{
    // The answer may come after a wait that gave up: it lands in shared state.
    struct Answer
    {
        QVariant result;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    QPointer<TfrmHtmlInput> self(this);
    page_->runJavaScript(code, QWebEngineScript::ApplicationWorld, [answer](const QVariant &r) {
        answer->result = r;
        answer->done = true;
    });
    // A closed form's page is stopped: its answer may never come.
    waitFor(
        engine_, [&] { return answer->done || !self || closed_; }, WaitMs());
    return answer->result;
}

std::vector<TFormElement> TfrmHtmlInput::ListElements()
{
    return FormElements(RunPageScript(QStringLiteral("kestrunElements()")).toList());
}

std::vector<TFormElement> TfrmHtmlInput::FormElements(const QVariantList &list)
{
    std::vector<TFormElement> elements;
    for (const QVariant &item : list) {
        const QVariantMap m = item.toMap();
        elements.push_back({bytesOf(m.value("tag")), bytesOf(m.value("name")), bytesOf(m.value("type")),
                            bytesOf(m.value("value")), m.value("checked").toBool()});
    }
    return elements;
}

void TfrmHtmlInput::FillFormFields()
{
    if (!OwnPage(page_->url()))
        return;
    const bool secretsAllowed = sourceIsLocal_ && page_->url().isLocalFile();
    TEngineFormVariables variables(engine_);
    // The form may be freed while its page answers (a label run meanwhile).
    QPointer<TfrmHtmlInput> self(this);
    const std::vector<TFormElement> elements = ListElements();
    if (!self)
        return;
    std::vector<TFieldFill> fills;
    try {
        fills = kestrun::FillFormFields(elements, variables, secretsAllowed);
    } catch (const std::exception &) {
        // A failing fill ends the pass; the page stays.
    }
    QVariantList list;
    for (const TFieldFill &f : fills)
        list.push_back(QVariantList{static_cast<qulonglong>(f.Index), f.SetsChecked, f.Checked, DisplayText(f.Value)});
    // Filled through a JSON argument: values may hold any character.
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact);
    RunPageScript(QStringLiteral("kestrunApply(") + QString::fromUtf8(json) + QStringLiteral(")"));
    if (!self)
        return;
    ApplyCloseButton();
}

void TfrmHtmlInput::ReadFormFields()
{
    TEngineFormVariables variables(engine_);
    QPointer<TfrmHtmlInput> self(this);
    const std::vector<TFormElement> elements = ListElements();
    if (!self)
        return;
    try {
        kestrun::ReadFormFields(elements, variables);
    } catch (const std::exception &) {
        // A failing read ends the pass.
    }
}

bool TfrmHtmlInput::AcceptNavigation(const QUrl &url, bool, bool mainFrame)
{
    // A closed form's page loads nothing more.
    if (closed_)
        return false;
    const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
    if (!IsGosubTarget(target))
        return true;
    // A "gosub:" link runs its label only on a page of the command's own
    // origin, and never while one runs; it navigates nowhere either way.
    if (mainFrame && OwnPage(page_->url()) && !labelRunning_ && !closed_) {
        const std::string label = GosubLabel(target);
        labelRunning_ = true;
        QTimer::singleShot(0, this, [this, label] { RunLabel(label); });
    }
    return false;
}

void TfrmHtmlInput::RunLabel(const std::string &label)
{
    // A link followed just before its form closed runs nothing.
    if (closed_) {
        labelRunning_ = false;
        return;
    }
    QPointer<TfrmHtmlInput> self(this);
    ReadFormFields();
    if (self)
        engine_.RunFromLabel(label);
    // The label may have closed this form: it is freed after this event.
    if (!self)
        return;
    labelRunning_ = false;
    ++labelRuns_;
    if (!closed_) {
        raise();
        activateWindow();
    }
}

void TfrmHtmlInput::Submitted(const QVariantList &pairs, const QVariantList &pageElements)
{
    if (closed_ || !OwnPage(page_->url()))
        return;
    std::vector<std::pair<std::string, std::string>> posted;
    for (const QVariant &pair : pairs) {
        const QVariantList p = pair.toList();
        if (p.size() == 2)
            posted.emplace_back(bytesOf(p[0]), bytesOf(p[1]));
    }
    TEngineFormVariables variables(engine_);
    // The elements as they were when the form was sent.
    const std::vector<TFormElement> elements = FormElements(pageElements);
    try {
        AssignPostedFields(elements, posted, variables);
    } catch (const std::exception &) {
        // A failing assignment ends the pass; the form closes all the same.
    }
    ++submits_;
    ForceClose();
}

void TfrmHtmlInput::SaveHistory()
{
    TLocationHistory items;
    for (int i = edtLocation_->count() - 1; i >= 0; --i)
        items.Visit(edtLocation_->itemText(i).toStdString());
    items.Save(historyFile_);
}

void TfrmHtmlInput::closeEvent(QCloseEvent *event)
{
    SaveHistory();
    // Without a close button the form refuses every close request; a submit
    // and CLOSEFORM still close it.
    if (hideCloseButton_ && !forceClose_) {
        event->ignore();
        return;
    }
    event->accept();
    MarkClosed();
}

void TfrmHtmlInput::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && windowModality() != Qt::NonModal)
        MarkClosed();
}

void TfrmHtmlInput::MarkClosed()
{
    if (closed_)
        return;
    closed_ = true;
    // A dialog the page still shows goes with its form, as cancelled.
    if (pageDialog_)
        pageDialog_->reject();
    // Not under a call of the page itself: the last one stops it.
    if (pageCalls_ == 0)
        StopPage();
    // The page is loaded; nothing reads its file again.
    RemoveTempPage();
    emit Closed();
}

void TfrmHtmlInput::StopPage()
{
    if (pageStopped_)
        return;
    pageStopped_ = true;
    animate_->SetAnimated(false);
    page_->triggerAction(QWebEnginePage::Stop);
    // The engine drops a page's browsing context, its script and timers with
    // it, only while the page is not shown.
    page_->setVisible(false);
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void TfrmHtmlInput::ForceClose()
{
    forceClose_ = true;
    close();
    forceClose_ = false;
    MarkClosed();
}

void TfrmHtmlInput::Drop()
{
    ForceClose();
    if (dropped_)
        return;
    dropped_ = true;
    if (pageCalls_ == 0)
        deleteLater();
}

bool TfrmHtmlInput::WaitUntilSettled()
{
    QPointer<TfrmHtmlInput> self(this);
    const int ms = WaitMs();
    if (waitFor(
            engine_, [&] { return !self || closed_ || (!loading_ && settledPages_ > 0); }, ms))
        return true;
    if (self && !engine_.Cancelled())
        PageFailed("Error: Form page not loaded within " + std::to_string(ms / 1000) + " seconds");
    return false;
}

void TfrmHtmlInput::WaitUntilClosed()
{
    QPointer<TfrmHtmlInput> self(this);
    // Each pass sleeps until something happens: a click, a page, a signal
    // that cancels the run.
    while (self && !closed_ && !engine_.Cancelled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

int TfrmHtmlInput::WaitMs()
{
    int32_t seconds = 0;
    if (!TextToInt(Trim(engine_.GetVariable("TIMEOUT")), seconds) || seconds <= 0)
        seconds = 60;
    return std::min<int32_t>(seconds, 24 * 3600) * 1000;
}

bool TfrmHtmlInput::PageDialog(TPageDialog kind, const QString &message, const QString &defaultValue, QString *result)
{
    if (closed_)
        return false;
    if (answered_) {
        static const char *const outcomes[] = {"alert, answered OK", "confirm, taken as cancelled",
                                               "prompt, taken as cancelled"};
        if (kind != TPageDialog::Alert)
            ++refusals_;
        engine_.AddLogLine(lkExecution,
                           std::string("   ---> Page ") + outcomes[static_cast<int>(kind)] + ": " + peerText(message));
        return kind == TPageDialog::Alert;
    }
    const QString title = page_->url().host().isEmpty() ? windowTitle() : page_->url().host();
    if (kind == TPageDialog::Prompt) {
        QInputDialog dialog(this);
        dialog.setWindowTitle(title);
        dialog.setLabelText(message);
        dialog.setTextValue(defaultValue);
        if (ExecPageDialog(dialog) != QDialog::Accepted)
            return false;
        if (result)
            *result = dialog.textValue();
        return true;
    }
    QMessageBox box(kind == TPageDialog::Alert ? QMessageBox::Information : QMessageBox::Question, title, message,
                    kind == TPageDialog::Alert ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    return ExecPageDialog(box) == QMessageBox::Ok;
}

int TfrmHtmlInput::ExecPageDialog(QDialog &dialog)
{
    // The form, the dialog's parent, is not freed while the dialog runs.
    TPageCall call(*this);
    if (closed_)
        return QDialog::Rejected;
    pageDialog_ = &dialog;
    // A cancelled run (Cancel, a closed window, SIGTERM) must not wait for
    // the person: the dialog closes as cancelled.
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, &dialog, [this, &dialog] {
        if (engine_.Cancelled())
            dialog.reject();
    });
    watch.start();
    return dialog.exec();
}

QStringList TfrmHtmlInput::ChooseFiles(bool multiple, const QStringList &oldFiles)
{
    // Nobody chooses for an answers file; a closed form's page gets nothing.
    if (closed_ || answered_)
        return {};
    QFileDialog dialog(this);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!oldFiles.isEmpty())
        dialog.selectFile(oldFiles.first());
    if (ExecPageDialog(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void TfrmHtmlInput::PageFailed(const std::string &what)
{
    // What a closed form's page still does is no part of the run.
    if (closed_)
        return;
    // A page may fail on every line of its script: a few tell enough.
    constexpr int kMostErrors = 10;
    if (StartsWithNoCase(what, "Page error:") && ++pageErrors_ > kMostErrors)
        return;
    engine_.AddLogLine(lkError, "   ---> " + EscapeControlBytes(what));
}

void TfrmHtmlInput::PageLogin(const QUrl &url, QAuthenticator *authenticator)
{
    const QString address = url.toString(QUrl::RemoveUserInfo);
    if (closed_) {
        *authenticator = QAuthenticator();
        return;
    }
    if (answered_) {
        ++refusals_;
        engine_.AddLogLine(lkExecution, "   ---> Page login for " + peerText(address) + ", taken as cancelled");
        *authenticator = QAuthenticator();
        return;
    }
    QString user, password;
    QDialog dialog(this);
    if (!askLogin(
            dialog, [this](QDialog &d) { return ExecPageDialog(d); }, url, authenticator->realm(), user, password)) {
        *authenticator = QAuthenticator();
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

void TfrmHtmlInput::PageLoadFailed(const QUrl &url, const QString &reason)
{
    // A "gosub:" link is refused on purpose; so is a page left and another
    // asked for before it came (the engine calls both aborted).
    if (url.scheme() == QLatin1String("gosub") || reason.contains(QLatin1String("ERR_ABORTED")))
        return;
    PageFailed("Error: Form page not loaded: " + peerText(url.toString(QUrl::RemoveUserInfo)) + " (" +
               reason.toStdString() + ")");
}

void TfrmHtmlInput::RenderProcessEnded(int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    PageFailed("Error: The form page's process ended abnormally (exit code " + std::to_string(exitCode) + ")");
}

bool TfrmHtmlInput::AnswerStep(const std::string &verb, const std::string &text)
{
    if (verb == "close") {
        close();
        return true;
    }
    if (!OwnPage(page_->url()))
        return false;
    std::string name = text, value;
    // A typed value may hold line breaks for a text area ("\n", as in EDITTEXT's answers).
    if (verb != "link") {
        const std::size_t blank = text.find(' ');
        if (blank != std::string::npos && verb != "submit") {
            name = text.substr(0, blank);
            value = UnescapeAnswerText(text.substr(blank + 1));
        }
    } else {
        name.clear();
        value = text;
    }
    QJsonArray args{DisplayText(verb), DisplayText(Trim(name)), DisplayText(value)};
    const QByteArray json = QJsonDocument(args).toJson(QJsonDocument::Compact);
    const int pages = settledPages_, labels = labelRuns_, submits = submits_, refusals = refusals_;
    QPointer<TfrmHtmlInput> self(this);
    const QString expect =
        RunPageScript(QStringLiteral("kestrunStep.apply(null, ") + QString::fromUtf8(json) + QStringLiteral(")"))
            .toString();
    // A step that closed the form (a submit, a label's CLOSEFORM) is done:
    // the stopped page gives no answer.
    if (!self || closed_)
        return true;
    if (expect.isEmpty())
        return false;
    // A page question taken as cancelled (leave this page? send this?)
    // stops what the step started: the step is over.
    const auto over = [&] { return !self || closed_ || refusals_ > refusals; };
    const int ms = WaitMs();
    if (expect == QLatin1String("post"))
        return waitFor(
            engine_, [&] { return over() || submits_ > submits; }, ms);
    if (expect == QLatin1String("gosub"))
        return waitFor(
            engine_, [&] { return over() || labelRuns_ > labels; }, ms);
    if (expect == QLatin1String("navigate"))
        return waitFor(
            engine_, [&] { return over() || (!loading_ && settledPages_ > pages); }, ms);
    return true;
}

} // namespace kestrun

#include "html_input.moc"
