#pragma once
// The HTML form dialog: a page in a browser engine, shown modally (OPENFORM)
// or beside the run (SHOWFORM). The page side is one script in an isolated
// world: it lists and sets the form elements and catches every POST submit,
// which it hands over through the web channel. The field rules themselves
// are in form_fields.h.

#include "services/forms/form_fields.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <string>

class QAuthenticator;
class QComboBox;
class QDialog;
class QLabel;
class QToolButton;
class QWebChannel;
class QWebEngineView;

namespace kestrun {

class TScriptKestrun;
class TDistractBar;
class TFormPage;
class TFormBridge;

// The script variables behind the form rules: the engine's store and evaluator.
class TEngineFormVariables : public TFormVariables
{
public:
    explicit TEngineFormVariables(TScriptKestrun &engine);
    bool IsNumeric(const std::string &name) override;
    std::string NumericText(const std::string &name) override;
    bool Exists(const std::string &name) override;
    std::string Text(const std::string &name) override;
    bool HoldsSecret(const std::string &name) override;
    void AssignText(const std::string &name, const std::string &value) override;
    void AssignEvaluator(const std::string &name, double value) override;
    void AssignInteger(const std::string &name, int value) override;
    void AssignNumber(const std::string &name, double value) override;
    double Evaluate(const std::string &expression) override;

private:
    TScriptKestrun &e_;
};

// What the showing commands hand the dialog.
struct TFormRequest
{
    std::string Source; // HTML text, a file or an address
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Centred = false;
    bool DisplayLinks = false;
    std::string Caption;
    std::string HomePage;
    bool HideButtons = false;
    bool HideLocationBar = false;
};

// Screen rectangle for a frame: left/top move the frame, width/height size
// the client area (0 keeps the designed size); centred, when asked for and
// no left or top is given, is (screen - size) / 2 by integer division.
struct TFormPlacement
{
    bool Maximised = false;
    bool Designed = false; // all four values 0: the designed size, centred
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
TFormPlacement PlaceForm(const TFormRequest &request, int screenWidth, int screenHeight);

class TfrmHtmlInput : public QWidget
{
    Q_OBJECT
public:
    // answered: an answers file drives the form, so the page's own dialogs
    // never wait (an alert is answered OK, every question takes its cancel
    // outcome); otherwise a person sees them as the page asks.
    TfrmHtmlInput(TScriptKestrun &engine, bool answered);
    ~TfrmHtmlInput() override;

    // Applies the request, shows the form and loads its page.
    void ShowHtmlInput(const TFormRequest &request);
    // UPDATEFORM: the variables' values into the page's fields (own pages only).
    void FillFormFields();
    // Closes the form whatever FORMHIDECLOSEBUTTON says (submit, CLOSEFORM).
    void ForceClose();
    // Closes the form and frees it once none of its page's calls (a page
    // dialog, a login, a file choice) is on the stack: a nested event loop
    // must never free the form, and the dialog with it, under its own exec().
    void Drop();
    bool IsClosed() const { return closed_; }

    // The answers file's steps: the verb as checked, the rest of the line.
    // False when the step found nothing on the page.
    bool AnswerStep(const std::string &verb, const std::string &text);
    // Waits until the page has loaded and been filled (or the form closed),
    // at most TIMEOUT seconds; false (after an error line) when it has not.
    bool WaitUntilSettled();
    // A modal form a person fills in: until it closes or the run is cancelled.
    void WaitUntilClosed();

    // The page side (TFormPage, TFormBridge).
    bool AcceptNavigation(const QUrl &url, bool isLink, bool mainFrame);
    void Submitted(const QVariantList &pairs, const QVariantList &pageElements);
    // The page's own dialogs. A person sees them as the page asks; an
    // answers-file run never waits: an alert is answered OK, a confirm (also
    // the question before a page is left) and a prompt take their cancel
    // outcome, each logged as "   ---> Page " + kind and outcome + ": " +
    // the page's message. The result is the dialog's outcome. A closed
    // form's page shows none and tells nothing: every question is cancelled.
    enum class TPageDialog { Alert, Confirm, Prompt };
    bool PageDialog(TPageDialog kind, const QString &message, const QString &defaultValue, QString *result);
    // The page asks for files to upload: a person chooses them in a page
    // dialog, nobody does for an answers file.
    QStringList ChooseFiles(bool multiple, const QStringList &oldFiles);
    // What failed on the page goes into the history, never to standard error.
    void PageFailed(const std::string &what);

    // The address the command named, or the base of its HTML text.
    const QUrl &CommandUrl() const { return commandUrl_; }
    // A page of the command's own origin: filled, read and submitted. Others
    // are only browsed.
    bool OwnPage(const QUrl &url) const;

signals:
    void Closed();
    void Settled();

protected:
    void closeEvent(QCloseEvent *event) override;
    // A modal form hidden by the program (a cancelled run) is done with.
    void hideEvent(QHideEvent *event) override;

private:
    void BuildForm();
    void LoadPage();
    void PageLoaded(bool ok);
    void RunLabel(const std::string &label);
    void ReadFormFields();
    std::vector<TFormElement> ListElements();
    static std::vector<TFormElement> FormElements(const QVariantList &list);
    // Runs a function of the page script and waits for its result.
    QVariant RunPageScript(const QString &code);
    void Navigate(const QString &address);
    void SaveHistory();
    void MarkClosed();
    // A closed form's page runs no more script, timers, dialogs or loads.
    void StopPage();
    // Counts a call of the page that may run a nested event loop; the last
    // to return does what a close or a drop left for it.
    class TPageCall;
    friend class TPageCall;
    // FORMHIDECLOSEBUTTON "-1": close requests are refused and the border
    // icons go.
    void ApplyCloseButton();
    // The window keeps its title and minimise button only, shown or not.
    void DropBorderIcons();
    void PageLogin(const QUrl &url, QAuthenticator *authenticator);
    int ExecPageDialog(QDialog &dialog);

    void PageLoadFailed(const QUrl &url, const QString &reason);
    void RenderProcessEnded(int status, int exitCode);
    // TIMEOUT seconds in ms, 60 s when it is no positive number.
    int WaitMs();
    // HTML text beyond what the browser engine takes whole, as a file.
    bool LoadLargeHtml(const std::string &html);
    void RemoveTempPage();

    TScriptKestrun &engine_;
    QWebEngineView *view_ = nullptr;
    TFormPage *page_ = nullptr;
    QWebChannel *channel_ = nullptr;
    TFormBridge *bridge_ = nullptr;
    QWidget *pnlButtons_ = nullptr;
    QWidget *pnlLocation_ = nullptr;
    QToolButton *btnHome_ = nullptr;
    QComboBox *edtLocation_ = nullptr;
    TDistractBar *animate_ = nullptr;
    QLabel *pnlLinks_ = nullptr;

    const bool answered_;
    TFormRequest request_;
    QUrl commandUrl_;
    std::string tempPage_;       // the file large HTML text is loaded from, removed with the form
    bool sourceIsLocal_ = false; // HTML text or a local file: secrets may be filled
    std::string historyFile_;
    bool hideCloseButton_ = false;
    bool forceClose_ = false;
    bool closed_ = false;
    bool dropped_ = false;     // freed once no page call is on the stack
    bool pageStopped_ = false;
    int pageCalls_ = 0;
    QPointer<QDialog> pageDialog_; // the page dialog a person sees now
    bool loading_ = true;
    bool labelRunning_ = false;
    // Counters the answers' waits look at.
    int settledPages_ = 0;
    int labelRuns_ = 0;
    int submits_ = 0;
    int refusals_ = 0;   // page questions taken as cancelled: what they guarded did not happen
    int pageErrors_ = 0; // page script errors told so far (a few per form)
};

} // namespace kestrun
