#pragma once
// The editor's main window: the script browser, the tabbed pages, the menus,
// three toolbars, the debug tool windows and the status bar. The pages' own
// work is in ScriptPage and TEditorList; the window wires commands to them.
#include "editor/editor_list.h"
#include "editor/editor_prompts.h"
#include "editor/recent_files.h"
#include "editor/script_templates.h"
#include "editor/script_print.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace kestrun {

class ScriptPage;
class TDebugFrontEnd;
class TRunCommands;
class TCVMessageServer;
class TFileDrag;
class TScriptBrowser;
struct TNewScriptChoice;

class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char *kCaption = "Kestrun 5.8";

    // `fileParameter`: the file named on the command line (absolute), if any.
    // `prompts`: who answers the questions; the window's own message boxes
    // when none is given.
    explicit TfrmMain(std::optional<std::string> fileParameter = std::nullopt, TEditorPrompts *prompts = nullptr,
                      QWidget *parent = nullptr);
    ~TfrmMain() override;

    // A new page for the file, or its page activated when it is open; an
    // empty path makes an empty page. Nullptr (the reason shown) when the
    // file cannot be read.
    ScriptPage *OpenScript(const std::string &path);
    void EnablePageCommands(bool enabled);
    void PageClosed(int index);
    void AskSaveAsFileName(ScriptPage &page, bool &ok, std::string &fileName);
    void PageFolderChanged(const std::string &folder);
    void ShellOpen(const std::string &path);
    void BuildRecentMenu();
    // The path moved to the newest place of the recent files, saved, and the menu rebuilt.
    void UpdateRecentFiles(const std::string &path);
    // The start-up steps the timer runs once after the first showing.
    void RunStartup();
    // The debug tool windows at the widths they were last left at (kept with
    // the dock layout); docked, they take their room from the page area and
    // the window keeps its size.
    void ShowDebugWindows();
    // Their widths kept for the next showing, then hidden.
    void HideDebugWindows();

    TEditorList &Pages() { return pages_; }
    TDebugFrontEnd &Debug() const { return *debug_; }
    TRunCommands &RunCommands() const { return *run_; }
    const TRecentFiles &RecentFiles() const { return recentFiles_; }
    ScriptPage *ActivePage() const;
    QTabWidget &Tabs() const { return *pcPages_; }
    TScriptBrowser &Browser() const { return *browser_; }
    QMenu &RecentFilesMenu() const { return *pupRecentFiles_; }
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString &text);
    // A menu item or pop-up item by its object name.
    QAction *Action(const QString &name) const;
    bool PageHolderShown() const;

    // The commands the menus run, callable on their own.
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void SaveAllClick();
    void CloseClick();
    void CloseAllClick();
    void DeleteScriptClick();
    void OptionsClick();
    void FindClick();
    void FindNextClick();
    void FindReplaceClick();
    void PrintPreviewClick();
    void PrintClick();

    class TfrmOptions &OptionsDialog() const { return *frmOptions_; }
    class TfrmSearchReplace &SearchDialog() const { return *frmSearch_; }
    TScriptPrint &PrintComponent() { return print_; }

    // The desktop's side (message server, association, drop), the
    // templates, skins and the small dialogs: editor/main_window_desktop.cpp.
    TCVMessageServer &MessageServer() const { return *messageServer_; }
    TFileDrag &FileDrop() const { return *fdDrop_; }
    // A line from the message server: "+OK" when the script opened (an
    // empty line opens an empty page), else "-ERR " and why.
    void CVMessageServer1InfoRequest(const std::string &line, std::string &answer);
    void BringEditorToFront();
    void AssociateFTPfilesClick();
    void RemoveScriptAssociationClick();
    // A new page (when asked) and the FTP skeleton appended to the last page.
    void ScriptwithdefaultFTPsettings1Click(bool newPage);
    void NewScriptwithOptions(const TNewScriptChoice &choice);
    // Inserted at the caret of the active page, replacing the selection.
    void InsertTemplate(const std::string &text);
    void BuildDialupMenu();
    const std::vector<std::string> &DialupEntries() const { return dialupEntries_; }
    void ApplySkin();
    void SearchTopicsClick(bool currentFolder);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *AddAction(QMenu *menu, const char *name, const char *caption, const char *shortcut = nullptr,
                       bool built = true);
    void BuildMenus();
    void BuildToolbars();
    void BuildToolWindows();
    void BuildCentre();
    void BuildStatusBar();
    void RefreshCaptions(ScriptPage *only);
    void ShowBrowser(bool shown);
    void RollBrowser(bool rolledUp);
    void HelpKey();
    // The script reference, at the entry of the word when it is a keyword.
    void ShowHelp(const QString &word);
    bool FormCloseQuery();
    void SaveDockLayout();
    void LoadDockLayout();
    void AskUpdateReminder();
    void RememberDebugWindowWidths();
    // The command again on that page, when it is still open (after a debug run has ended).
    std::function<void()> AgainOn(ScriptPage *page, void (TfrmMain::*command)());
    void BuildDesktopCommands();
    void Built(const char *name, std::function<void()> command);

    TWidgetPrompts ownPrompts_;
    TEditorPrompts &prompts_;
    std::optional<std::string> fileParameter_;
    TRecentFiles recentFiles_;
    TEditorList pages_;
    bool shownOnce_ = false;
    QTimer timStartup_;
    std::map<QString, QAction *> actions_;
    std::set<QAction *> unbuilt_;   // commands other parts of the editor bring: disabled
    std::set<QAction *> pageBound_; // enabled only while a page is open
    std::vector<QMenu *> pageMenus_;
    QMenu *pupRecentFiles_ = nullptr;
    QMenu *pupTab_ = nullptr;
    QTabWidget *pcPages_ = nullptr;
    QWidget *pnlPageHolder_ = nullptr;
    QLabel *pnlLogo_ = nullptr;
    QSplitter *splSamples_ = nullptr;
    TScriptBrowser *browser_ = nullptr;
    QToolButton *btnRoller_ = nullptr;
    QLabel *statusPanels_[3] = {nullptr, nullptr, nullptr};
    QToolBar *tbFileButtons_ = nullptr;
    QToolBar *tbExecButtons_ = nullptr;
    QToolBar *tbOtherButtons_ = nullptr;
    QDockWidget *twDebugVariables_ = nullptr;
    QDockWidget *twExecLogs_ = nullptr;
    std::map<QDockWidget *, int> debugWindowWidths_;
    QPointer<QDialog> calculator_;
    QPointer<class THelpViewer> help_;
    TDebugFrontEnd *debug_ = nullptr;
    TRunCommands *run_ = nullptr;
    TCVMessageServer *messageServer_ = nullptr;
    TFileDrag *fdDrop_ = nullptr;
    std::vector<std::string> dialupEntries_;
    class TfrmOptions *frmOptions_ = nullptr;
    class TfrmSearchReplace *frmSearch_ = nullptr;
    TScriptPrint print_;
};

} // namespace kestrun
