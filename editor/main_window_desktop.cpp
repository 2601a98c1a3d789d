// The main window's commands that reach the desktop and the small dialogs:
// the message server, the association of script files, file drop, the
// new-script skeletons and insert templates, skins, tips, topic search,
// the update check and the about box.
#include "common/dialup.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "editor/about_box.h"
#include "editor/editor_settings.h"
#include "editor/file_drag.h"
#include "editor/main_window.h"
#include "editor/message_server.h"
#include "editor/new_script_options.h"
#include "editor/script_browser.h"
#include "editor/script_page.h"
#include "editor/shell_ext.h"
#include "editor/skin_chooser.h"
#include "editor/tips_dialog.h"
#include "editor/topic_search.h"
#include "editor/update_check.h"
#include "editor/update_dialog.h"
#include "services/run_window/skin_loader.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrun {

namespace {

// The dial-up menu is read at start-up: a NetworkManager that does not
// answer holds the window no longer than this.
constexpr int64_t kPhoneBookBoundMs = 3000;

// The page's own line ends are LF; a template's CR LF and lone CR are line
// breaks like any other.
QString editorLineBreaks(const std::string &text)
{
    // Replacing CR LF before lone CR matters: in the other order "a\r\nb" would become "a\n\nb",
    // with an extra empty line. Traced: "a\r\nb\rc" becomes "a\nb\nc".
    QString converted = QString::fromStdString(text);
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return converted;
}

// The lines are joined with LF and appended at the end of the page. An LF goes first only when the
// page has text that does not already end in one, so the first line starts a line of its own. For
// example, page "x" with lines {"a","b"} gets "\na\nb". No break follows the last line.
void appendLines(ScriptPage &page, const std::vector<std::string> &lines)
{
    QsciScintilla &editor = page.Editor();
    QString text;
    if (editor.length() > 0 && !page.Text().endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += QString::fromStdString(lines[i]);
    }
    editor.append(text);
}

void insertAtCaret(ScriptPage &page, const std::string &text)
{
    // This replaces the selection, or inserts at the caret when nothing is selected. The text is
    // converted first, so a template's "\r" lands as LF.
    page.Editor().replaceSelectedText(editorLineBreaks(text));
}

// A one-line answer for the client: no line break of the path may split it.
std::string answerText(std::string text)
{
    // Every byte below 0x20 becomes '?', including CR, LF and tab. Bytes of 0x80 and up are kept,
    // so UTF-8 paths stay intact.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return text;
}

// This is the folder of the running executable, which the association calls are given.
std::string programFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

} // namespace

// A name with no action does nothing. A built action leaves unbuilt_ and is enabled unless it is
// page-bound while no page holder is shown. Each call adds another connection, so building one
// name twice would run its command twice.
void TfrmMain::Built(const char *name, std::function<void()> command)
{
    QAction *action = Action(QString::fromLatin1(name));
    if (action == nullptr)
        return;
    unbuilt_.erase(action);
    action->setEnabled(pageBound_.count(action) == 0 || PageHolderShown());
    connect(action, &QAction::triggered, this, [command = std::move(command)] { command(); });
}

// This wires the desktop commands to their actions and fills the dial-up menu. It applies the skin
// and then creates the drop target and the message server.
void TfrmMain::BuildDesktopCommands()
{
    Built("NewScriptwithdefaultFTPsettings1", [this] { ScriptwithdefaultFTPsettings1Click(true); });
    Built("NewScriptwithOptions1", [this] {
        // The options dialog needs a display; without one the command does nothing.
        if (!DisplayAvailable())
            return;
        std::vector<std::string> names;
        // Each stored entry is "Entry|User|", so the dialog lists only the part before the first
        // '|'.
        for (const std::string &line : dialupEntries_)
            names.push_back(line.substr(0, line.find('|')));
        TfrmNewScriptOptions dialog(names, this);
        if (dialog.exec() == QDialog::Accepted)
            NewScriptwithOptions(dialog.Choice());
    });
    // Tags run from 1 to kProxyKindCount. A tag whose ProxyTypeValue is false is never built, so
    // its action stays in unbuilt_ and disabled.
    for (int tag = 1; tag <= kProxyKindCount; ++tag)
        if (ProxyTypeValue(tag)) // the SOCKS kinds stay disabled: no value selects them
            Built(("Proxy" + std::to_string(tag)).c_str(), [this, tag] { InsertTemplate(ProxyTemplate(tag)); });
    Built("POP3Accesssource1", [this] { InsertTemplate(Pop3Template()); });
    Built("SMTPSendEmailsource1", [this] { InsertTemplate(SmtpTemplate()); });
    Built("ZIPfilessource1", [this] { InsertTemplate(ZipTemplate()); });
    Built("AssociateFTPfileswithKestrun1", [this] { AssociateFTPfilesClick(); });
    Built("RemoveKestrunasFTPfilesservicingapp1", [this] { RemoveScriptAssociationClick(); });
    // The tips dialog receives this so a sample it names opens in a page of this window.
    const auto openSample = [this](const std::string &path) { OpenScript(path); };
    Built("Tips1", [this, openSample] { ShowTipsDialog(this, false, openSample); });
    Built("Tips2", [this, openSample] { ShowTipsDialog(this, false, openSample); });
    Built("About1", [this] { ShowAboutBox(this); });
    Built("SearchSamplefilesfortopics1", [this] { SearchTopicsClick(false); });
    Built("Searchscriptsinselectedfolderfortopics1", [this] { SearchTopicsClick(true); });
    // The sample search stays at hand without a page.
    pageBound_.erase(Action(QStringLiteral("SearchSamplefilesfortopics1")));
    Action(QStringLiteral("SearchSamplefilesfortopics1"))->setEnabled(true);
    Built("SelectSkin1", [this] {
        const QString chosen = SelectSkin(this, QString());
        if (chosen.isEmpty())
            return;
        try {
            // A failed write is ignored; ApplySkin then uses whatever the ini file still holds.
            TIniFile ini(EditorIniFileName());
            ini.WriteString("Skins", "SkinFile", chosen.toStdString());
        } catch (const IniFileError &) { }
        ApplySkin();
    });
    QAction *skinActive = Action(QStringLiteral("Skinactive1"));
    // A missing UseSkin key counts as true, matching ApplySkin's default.
    skinActive->setChecked(TIniFile(EditorIniFileName()).ReadBool("Skins", "UseSkin", true));
    Built("Skinactive1", [this] {
        try {
            TIniFile ini(EditorIniFileName());
            // The check state is read when the command runs, after the action has toggled, so the
            // new state is saved.
            ini.WriteBool("Skins", "UseSkin", Action(QStringLiteral("Skinactive1"))->isChecked());
        } catch (const IniFileError &) { }
        ApplySkin();
    });
    // Without a version file there is nothing to ask: this build names no server.
    QAction *update = Action(QStringLiteral("CheckforKestrunupdates1"));
    // Unless it is configured, the update action is never built and stays disabled; only its
    // tooltip is set.
    if (TUpdateCheck::Configured())
        Built("CheckforKestrunupdates1", [this] { ShowUpdateCheck(this, prompts_); });
    else
        update->setToolTip(QStringLiteral("Set [Update] VersionFile in kestrun.ini to an https:// address"));
    // The pop-up items of the New button follow their menu items.
    if (auto *create = findChild<QMenu *>(QStringLiteral("pupCreate")))
        for (QAction *item : create->actions()) {
            // The New button's pop-up items are enabled whether or not a page is open.
            unbuilt_.erase(item);
            item->setEnabled(true);
        }
    // The browser's search button: its default is the sample search.
    if (auto *search = Browser().findChild<QToolButton *>(QStringLiteral("btnSearch"))) {
        search->setEnabled(true);
        connect(search, &QToolButton::clicked, this, [this] { SearchTopicsClick(false); });
        // An item whose data is 2 searches the browser's selected folder; any other value searches
        // the samples.
        for (QAction *item : search->menu()->actions())
            connect(item, &QAction::triggered, this, [this, item] { SearchTopicsClick(item->data().toInt() == 2); });
    }
    // Reading the phone book can hold start-up for up to kPhoneBookBoundMs (3000 ms).
    BuildDialupMenu();
    ApplySkin();

    fdDrop_ = new TFileDrag(this);
    // Every dropped path is opened in turn. A path that cannot be read gets no page, and
    // OpenScript shows why.
    fdDrop_->OnDrop = [this] {
        for (const QString &path : fdDrop_->NameWithPath)
            OpenScript(path.toStdString());
    };
    messageServer_ = new TCVMessageServer(this);
    messageServer_->OnMessageServerStarted = [this](int port) {
        // The port the server reports is shown in status panel 2.
        SetStatusText(2, QStringLiteral(" Service Active (%1)").arg(port));
    };
    messageServer_->OnInfoRequest = [this](const std::string &line, std::string &answer) {
        CVMessageServer1InfoRequest(line, answer);
    };
    // The server starts only after both handlers are set, so no request can arrive before
    // OnInfoRequest exists.
    StartMessageServer(*messageServer_);
}

// ---------------------------------------------------------------------------
// Message server

void TfrmMain::CVMessageServer1InfoRequest(const std::string &line, std::string &answer)
{
    // An empty line skips these checks and opens an empty page.
    if (!line.empty()) {
        // Only a file that exists and can be read opens; anything else is
        // told to the sender instead of a message box nobody asked for.
        struct stat st
        { };
        // Only paths beginning with '/' are accepted.
        if (line[0] != '/') {
            answer = answerText("-ERR Not an absolute path: " + line);
            return;
        }
        // stat follows symbolic links, so a link to a regular file passes the S_ISREG test.
        if (::stat(line.c_str(), &st) != 0) {
            answer = answerText("-ERR " + line + ": " + std::strerror(errno));
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            answer = answerText("-ERR Not a file: " + line);
            return;
        }
        // errno is read straight after the failing access call, before any other call can change
        // it.
        if (::access(line.c_str(), R_OK) != 0) {
            answer = answerText("-ERR Cannot read " + line + ": " + std::strerror(errno));
            return;
        }
    }
    // A file that is already open returns its activated page, which still answers "+OK".
    if (OpenScript(line) == nullptr) {
        answer = answerText("-ERR Cannot open " + line);
        return;
    }
    // "+OK" is not passed through answerText since it holds no control characters. The window is
    // brought forward only after a successful open.
    answer = "+OK";
    BringEditorToFront();
}

void TfrmMain::BringEditorToFront()
{
    // A minimized window is restored first; show alone would leave it minimized.
    if (isMinimized())
        showNormal();
    show();
    // raise and activateWindow need a window manager; without a display the window is only shown.
    if (!DisplayAvailable())
        return; // no window manager to ask
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------
// Association

void TfrmMain::AssociateFTPfilesClick()
{
    std::string error;
    // The ini flag and the information message follow only a successful association; a failure
    // shows the filled-in error and stops.
    if (!AssociateScriptFiles(programFolder(), error)) {
        prompts_.ShowError(QString::fromStdString(error));
        return;
    }
    try {
        TIniFile ini(EditorIniFileName());
        ini.WriteBool("System", "Files Associated", true);
    } catch (const IniFileError &) { }
    prompts_.ShowInformation(QString::fromLatin1(kAssociatedMessage));
}

void TfrmMain::RemoveScriptAssociationClick()
{
    std::string error;
    // The error text comes from RemoveScriptAssociation when removal fails.
    if (!RemoveScriptAssociation(programFolder(), error))
        prompts_.ShowError(QString::fromStdString(error));
    prompts_.ShowWarning(QString::fromLatin1(kRemovedMessage));
}

// ---------------------------------------------------------------------------
// New scripts and templates

void TfrmMain::ScriptwithdefaultFTPsettings1Click(bool newPage)
{
    // The skeleton goes to the last page in pages_, which is not necessarily the active one. With
    // no pages at all nothing happens.
    if (newPage)
        OpenScript({});
    if (pages_.Count() == 0)
        return;
    appendLines(pages_.Pages(pages_.Count() - 1), FtpSessionSkeleton());
}

void TfrmMain::NewScriptwithOptions(const TNewScriptChoice &choice)
{
    if (OpenScript({}) == nullptr)
        return;
    // The page just opened is taken to be the last one in pages_.
    ScriptPage &page = pages_.Pages(pages_.Count() - 1);
    // ProxyIndex is zero-based and tags are one-based: index 0 selects tag 1. Kinds without a
    // ProxyTypeValue are skipped, as in the menu.
    if (choice.Proxy && choice.ProxyIndex >= 0 && ProxyTypeValue(choice.ProxyIndex + 1)) {
        insertAtCaret(page, "\r");
        insertAtCaret(page, "; ------ Automatically generated Proxy skeleton ------\r");
        insertAtCaret(page, ProxyTemplate(choice.ProxyIndex + 1));
    }
    // DialupIndex is checked against dialupEntries_, so a stale choice inserts nothing.
    if (choice.Dialup && choice.DialupIndex >= 0 && choice.DialupIndex < static_cast<int>(dialupEntries_.size())) {
        insertAtCaret(page, "\r");
        insertAtCaret(page, "; ------ Automatically generated Dialup skeleton ------\r");
        insertAtCaret(page, DialupTemplate(dialupEntries_[static_cast<size_t>(choice.DialupIndex)]));
    }
    if (choice.Ftp) {
        insertAtCaret(page, "\r");
        // This appends the FTP skeleton at the end of the page rather than at the caret; the "\r"
        // inserts around it go at the caret.
        ScriptwithdefaultFTPsettings1Click(false);
        insertAtCaret(page, "\r");
    }
}

void TfrmMain::InsertTemplate(const std::string &text)
{
    // With no active page the template is dropped.
    if (ScriptPage *page = ActivePage())
        insertAtCaret(*page, text);
}

void TfrmMain::BuildDialupMenu()
{
    // The menu and dialupEntries_ are cleared together so each item's index keeps matching its
    // entry. The menu is assumed to exist.
    QMenu *menu = findChild<QMenu *>(QStringLiteral("Dialupentry1"));
    menu->clear();
    dialupEntries_.clear();
    // The password is never inserted; it is not kept either.
    for (const TPhoneBookEntry &found : PhoneBookEntries(kPhoneBookBoundMs)) {
        // The third field is left empty, so no password is stored.
        dialupEntries_.push_back(found.Entry + "|" + found.User + "|");
        const size_t line = dialupEntries_.size() - 1;
        QAction *item = menu->addAction(QString::fromStdString(found.Entry));
        item->setData(static_cast<int>(line));
        // The lambda captures the index, not the text, and reads the entry when it is triggered.
        connect(item, &QAction::triggered, this, [this, line] { InsertTemplate(DialupTemplate(dialupEntries_[line])); });
    }
}

// ---------------------------------------------------------------------------
// Skins and topic search

void TfrmMain::ApplySkin()
{
    // Settings are read on every call. UseSkin defaults to true and SkinFile to "mxskin57.qss".
    const TIniFile ini(EditorIniFileName());
    if (!ini.ReadBool("Skins", "UseSkin", true)) {
        setStyleSheet(QString());
        return;
    }
    const QString file = QString::fromStdString(ini.ReadString("Skins", "SkinFile", "mxskin57.qss"));
    // If the skin cannot be applied, the window falls back to the plain look.
    if (!SkinLoader().Apply(this, file))
        setStyleSheet(QString()); // a skin that is gone leaves the plain look
}

void TfrmMain::SearchTopicsClick(bool currentFolder)
{
    const QString title =
        currentFolder ? QStringLiteral("Search Current Folder") : QStringLiteral("Search Sample Scripts");
    const std::string folder = currentFolder ? Browser().SelectedFolder() : SamplesFolder();
    if (folder.empty()) {
        prompts_.ShowError(QStringLiteral("No sample scripts are installed (share/kestrun/samples)."));
        return;
    }
    // The mask pieces are joined with ';', and the chosen names come back split on ';' with empty
    // pieces skipped.
    const QString mask = BrowserMask(Browser().FileType()).join(QLatin1Char(';'));
    const QString chosen = SearchTopics(this, title, QString::fromStdString(folder), mask);
    // Each chosen name is joined to the searched folder via SetTrailingSlash and opened in a page.
    for (const QString &name : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        OpenScript(SetTrailingSlash(folder, true) + name.toStdString());
}

} // namespace kestrun
