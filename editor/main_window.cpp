#include "editor/main_window.h"

#include "common/appdirs.h"
#include "common/datetime.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/placement.h"
#include "common/shell_open.h"
#include "common/text.h"
#include "editor/about_box.h"
#include "editor/calculator.h"
#include "editor/debug_front_end.h"
#include "editor/dock_layout.h"
#include "editor/editor_settings.h"
#include "editor/file_drag.h"
#include "editor/help_viewer.h"
#include "editor/run_commands.h"
#include "editor/options_dialog.h"
#include "editor/script_browser.h"
#include "editor/script_page.h"
#include "editor/search_dialog.h"
#include "editor/tips_dialog.h"
#include "editor/update_dialog.h"
#include "engine/debugger.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace kestrun {

namespace {

constexpr int kClientWidth = 790;
constexpr int kClientHeight = 544;
constexpr const char *kPlacementName = "KestrunMainWindow";

// The filters of the save dialog; a name without extension takes the one of
// the filter chosen (the last adds none).
const char *const kSaveFilters[] = {"FTP Files (*.ftp)", "Text Files (*.txt)", "VB Scripts (*.asp)",
                                    "HTML Files (*.html *.htm)", "All files (*)"};
const char *const kSaveExtensions[] = {".ftp", ".txt", ".asp", ".htm", ""};
const char *const kOpenFilters[] = {"FTP Files (*.ftp)", "HTML Files (*.htm *.html)", "ASP scripts (*.asp *.inc)",
                                    "All files (*)"};

QStringList filterList(const char *const *filters, size_t count)
{
    QStringList list;
    for (size_t i = 0; i < count; ++i)
        list.append(QString::fromLatin1(filters[i]));
    return list;
}

bool folderExists(const std::string &folder)
{
    return !folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir();
}

// The dock names the layout keeps, from where Qt put an item.
std::string toolBarDockName(Qt::ToolBarArea area)
{
    switch (area) {
    case Qt::LeftToolBarArea: return "Dock974";
    case Qt::RightToolBarArea: return "Dock972";
    case Qt::BottomToolBarArea: return "Dock977";
    default: return "Dock971";
    }
}

Qt::ToolBarArea toolBarAreaOfDock(const std::string &dock)
{
    if (dock == "Dock974" || dock == "Dock975")
        return Qt::LeftToolBarArea;
    if (dock == "Dock972" || dock == "Dock973")
        return Qt::RightToolBarArea;
    if (dock == "Dock977")
        return Qt::BottomToolBarArea;
    return Qt::TopToolBarArea;
}

std::string dockWidgetDockName(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea: return "Dock974";
    case Qt::TopDockWidgetArea: return "Dock976";
    case Qt::BottomDockWidgetArea: return "Dock977";
    default: return "Dock972";
    }
}

Qt::DockWidgetArea dockWidgetAreaOfDock(const std::string &dock)
{
    if (dock == "Dock974" || dock == "Dock975")
        return Qt::LeftDockWidgetArea;
    if (dock == "Dock976" || dock == "Dock971")
        return Qt::TopDockWidgetArea;
    if (dock == "Dock977")
        return Qt::BottomDockWidgetArea;
    return Qt::RightDockWidgetArea;
}

} // namespace

TfrmMain::TfrmMain(std::optional<std::string> fileParameter, TEditorPrompts *prompts, QWidget *parent)
    : QMainWindow(parent)
    , ownPrompts_(this)
    , prompts_(prompts != nullptr ? *prompts : ownPrompts_)
    , fileParameter_(std::move(fileParameter))
    , pages_(prompts_)
{
    setObjectName(QStringLiteral("frmMain"));
    // Both dialogs live as long as the window, so their settings stay between showings.
    frmSearch_ = new TfrmSearchReplace(this);
    frmOptions_ = new TfrmOptions(this);
    connect(frmOptions_, &TfrmOptions::SaveFailed, this, [this](const QString &reason) { prompts_.ShowError(reason); });
    setWindowTitle(QString::fromLatin1(kCaption));
    BuildCentre();
    BuildMenus();
    BuildToolbars();
    BuildToolWindows();
    BuildStatusBar();
    debug_ = new TDebugFrontEnd(*this, prompts_, *twDebugVariables_, *twExecLogs_);
    run_ = new TRunCommands(*this, prompts_);

    // F1 anywhere in the program: help on the word at the caret of a page.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this, this, &TfrmMain::HelpKey, Qt::ApplicationShortcut);
    help->setObjectName(QStringLiteral("F1Help"));

    recentFiles_.LoadFromFile(RecentFileName());
    BuildRecentMenu();
    EnablePageCommands(false);
    LoadDockLayout();
    CreateDebugger();
    BuildDesktopCommands();

    // Nothing stored: the designed size, centred on the screen.
    resize(kClientWidth,
           kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height() +
               tbFileButtons_->sizeHint().height());
    FormPlacement placement{width(), height(), 0, 0, 0};
    const QRect screen = QGuiApplication::primaryScreen() != nullptr
        ? QGuiApplication::primaryScreen()->availableGeometry()
        : QRect(0, 0, 1024, 768);
    const TIniFile ini(EditorIniFileName());
    const PlacementLoad loaded = LoadPlacementSection(ini, FormPlacementSection(kPlacementName), placement, true,
                                                      screen.width(), screen.height());
    resize(placement.width, placement.height);
    if (loaded != PlacementLoad::Unchanged)
        move(placement.left, placement.top);
    if (loaded == PlacementLoad::Loaded && placement.state == kStateMaximised)
        setWindowState(Qt::WindowMaximized);
    browser_->LoadListSettings(ini);

    // A child by name, so whoever drives the window can see the start-up pending.
    timStartup_.setParent(this);
    timStartup_.setObjectName(QStringLiteral("timStartup"));
    timStartup_.setSingleShot(true);
    timStartup_.setInterval(50);
    connect(&timStartup_, &QTimer::timeout, this, &TfrmMain::RunStartup);
}

TfrmMain::~TfrmMain()
{
    // The pages go before the tabs they sit in; nothing is left to tell.
    for (int i = 0; i < pages_.Count(); ++i)
        pages_.Pages(i).OnPageClose = nullptr;
    pages_.CloseAll();
    DestroyDebugger();
}

// ---------------------------------------------------------------------------
// Building the window

QAction *TfrmMain::AddAction(QMenu *menu, const char *name, const char *caption, const char *shortcut, bool built)
{
    auto *action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    if (shortcut != nullptr)
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    if (menu != nullptr)
        menu->addAction(action);
    if (!built) {
        unbuilt_.insert(action);
        action->setEnabled(false);
    }
    actions_[action->objectName()] = action;
    return action;
}

void TfrmMain::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    connect(AddAction(file, "NewScript1", "&New Script", "Ctrl+N"), &QAction::triggered, this,
            [this] { OpenScript({}); });
    AddAction(file, "NewScriptwithdefaultFTPsettings1", "New Script with default FTP settings", "Ctrl+D", false);
    AddAction(file, "NewScriptwithOptions1", "New Script with Options", "Ctrl+O", false);
    file->addSeparator();
    connect(AddAction(file, "Open1", "&Open", "F2"), &QAction::triggered, this, &TfrmMain::OpenClick);
    connect(AddAction(file, "Save1", "&Save", "F4"), &QAction::triggered, this, &TfrmMain::SaveClick);
    connect(AddAction(file, "SaveAs1", "Save &As"), &QAction::triggered, this, &TfrmMain::SaveAsClick);
    connect(AddAction(file, "SaveAll1", "Sav&e All"), &QAction::triggered, this, &TfrmMain::SaveAllClick);
    file->addSeparator();
    connect(AddAction(file, "Close1", "&Close"), &QAction::triggered, this, &TfrmMain::CloseClick);
    connect(AddAction(file, "CloseAll1", "Close A&ll"), &QAction::triggered, this, &TfrmMain::CloseAllClick);
    file->addSeparator();
    connect(AddAction(file, "PrintPreview1", "Print Pre&view"), &QAction::triggered, this,
            &TfrmMain::PrintPreviewClick);
    connect(AddAction(file, "Print1", "&Print", "Ctrl+P"), &QAction::triggered, this, &TfrmMain::PrintClick);
    file->addSeparator();
    connect(AddAction(file, "Exit1", "E&xit"), &QAction::triggered, this, &QWidget::close);
    for (const char *name : {"Save1", "SaveAs1", "SaveAll1", "Close1", "CloseAll1", "PrintPreview1", "Print1"})
        pageBound_.insert(actions_[QString::fromLatin1(name)]);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    auto onEditor = [this](void (QsciScintilla::*command)()) {
        return [this, command] {
            if (ScriptPage *page = ActivePage())
                (page->Editor().*command)();
        };
    };
    connect(AddAction(edit, "Undo1", "Undo", "Ctrl+Z"), &QAction::triggered, this, onEditor(&QsciScintilla::undo));
    connect(AddAction(edit, "Redo1", "Redo", "Ctrl+Q"), &QAction::triggered, this, onEditor(&QsciScintilla::redo));
    edit->addSeparator();
    connect(AddAction(edit, "Copy1", "&Copy", "Ctrl+C"), &QAction::triggered, this, onEditor(&QsciScintilla::copy));
    connect(AddAction(edit, "Cut1", "&Cut", "Ctrl+X"), &QAction::triggered, this, onEditor(&QsciScintilla::cut));
    connect(AddAction(edit, "Paste1", "&Paste", "Ctrl+V"), &QAction::triggered, this, onEditor(&QsciScintilla::paste));
    connect(AddAction(edit, "SelectAll1", "Select &All", "Ctrl+A"), &QAction::triggered, this, [this] {
        if (ScriptPage *page = ActivePage())
            page->Editor().selectAll(true);
    });
    edit->addSeparator();
    connect(AddAction(edit, "Options1", "Options"), &QAction::triggered, this, &TfrmMain::OptionsClick);
    pageMenus_.push_back(edit);

    QMenu *search = menuBar()->addMenu(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("Search1"));
    connect(AddAction(search, "Find1", "&Find", "Ctrl+F"), &QAction::triggered, this, &TfrmMain::FindClick);
    connect(AddAction(search, "FindNext1", "Find &Next", "F3"), &QAction::triggered, this, &TfrmMain::FindNextClick);
    connect(AddAction(search, "FindReplace1", "Find/&Replace", "Ctrl+R"), &QAction::triggered, this,
            &TfrmMain::FindReplaceClick);
    search->addSeparator();
    AddAction(search, "SearchSamplefilesfortopics1", "Search Sample files for topics", nullptr, false);
    AddAction(search, "Searchscriptsinselectedfolderfortopics1", "Search scripts in selected folder for topics",
              nullptr, false);
    pageMenus_.push_back(search);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction *panel = AddAction(view, "ScriptBrowserPanel1", "Script Browser Panel", "F12");
    panel->setCheckable(true);
    panel->setChecked(true);
    connect(panel, &QAction::toggled, this, &TfrmMain::ShowBrowser);
    connect(AddAction(view, "RollupdownScriptBrowserWindow1", "Roll up/down Script Browser Window", "F11"),
            &QAction::triggered, this, [this] { btnRoller_->toggle(); });
    connect(AddAction(view, "Refresh1", "Refresh", "Ctrl+F5"), &QAction::triggered, this, [this] {
        browser_->Refresh();
        update();
    });

    QMenu *insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    insert->setObjectName(QStringLiteral("Insert1"));
    QMenu *dialup = insert->addMenu(QStringLiteral("&Dialup entry"));
    dialup->setObjectName(QStringLiteral("Dialupentry1"));
    dialup->setEnabled(false); // no dial-up phone book on this system: the submenu stays empty
    QMenu *proxy = insert->addMenu(QStringLiteral("&Proxy Entry"));
    proxy->setObjectName(QStringLiteral("ProxyEntry1"));
    const char *proxyKinds[] = {
        "Proxy Host",    "Proxy Host User", "Proxy Open", "Proxy Site", "Proxy User Site", "Proxy User Login User",
        "Proxy Gateway", "Socks 4",         "Socks 4A",   "Socks 5"};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Proxy" + std::to_string(i + 1);
        AddAction(proxy, name.c_str(), proxyKinds[i], nullptr, false)->setData(i + 1);
    }
    AddAction(insert, "POP3Accesssource1", "POP3 Access source", nullptr, false);
    AddAction(insert, "SMTPSendEmailsource1", "SMTP/Send Email source", nullptr, false);
    AddAction(insert, "ZIPfilessource1", "ZIP files source", nullptr, false);
    pageMenus_.push_back(insert);

    QMenu *script = menuBar()->addMenu(QStringLiteral("S&cript"));
    script->setObjectName(QStringLiteral("Script1"));
    AddAction(script, "Execute1", "&Execute", "F9");
    AddAction(script, "ReadExecutionLog1", "Read Execution Log", "Shift+F9");
    AddAction(script, "SetExecutionParameters1", "&Set Execution Parameters", nullptr);
    script->addSeparator();
    AddAction(script, "CompiletoEXE1", "&Compile to EXE", "Ctrl+F9");
    pageMenus_.push_back(script);

    QMenu *debug = menuBar()->addMenu(QStringLiteral("Debug"));
    debug->setObjectName(QStringLiteral("Debug1"));
    AddAction(debug, "DebugRun1", "Debug: Run", "F7");
    AddAction(debug, "DebugStepinto1", "Debug: Step into", "Ctrl+F7");
    AddAction(debug, "DebugRuntoCursor1", "Debug: Run to Cursor", "Alt+F7");
    AddAction(debug, "DebugSteptonext1", "Debug: Step to next", "F8");
    AddAction(debug, "DebugStop1", "Debug: Stop", "Ctrl+F8");
    AddAction(debug, "DebugToggleBreakpoint1", "Debug: Toggle Breakpoint", "F5");
    debug->addSeparator();
    AddAction(debug, "SetRuntimeParameters1", "Set Runtime Parameters", nullptr);
    QMenu *debugView = debug->addMenu(QStringLiteral("View"));
    debugView->setObjectName(QStringLiteral("View2"));
    AddAction(debugView, "Variables1", "Variables", nullptr);
    pageMenus_.push_back(debug);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("Tools"));
    AddAction(tools, "Skinactive1", "Skin active", nullptr, false)->setCheckable(true);
    AddAction(tools, "SelectSkin1", "Select Skin", nullptr, false);
    tools->addSeparator();
    AddAction(tools, "CheckforKestrunupdates1", "Check for Kestrun updates", nullptr, false);
    AddAction(tools, "ScriptsArchive1", "Scripts Archive", nullptr, false); // no web addresses in this build
    tools->addSeparator();
    AddAction(tools, "AssociateFTPfileswithKestrun1", "Associate FTP files with Kestrun", nullptr, false);
    AddAction(tools, "RemoveKestrunasFTPfilesservicingapp1", "Remove Kestrun as FTP files servicing app", nullptr,
              false);
    tools->addSeparator();
    AddAction(tools, "Tips1", "Tips", nullptr, false);
    connect(AddAction(tools, "Options2", "Options"), &QAction::triggered, this, &TfrmMain::OptionsClick);
    connect(AddAction(tools, "Calculator1", "&Calculator"), &QAction::triggered, this, [this] {
        if (calculator_.isNull())
            calculator_ = new TCalculatorDialog(this);
        calculator_->show();
        calculator_->raise();
    });

    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    connect(AddAction(help, "HelpIndex1", "Help Index"), &QAction::triggered, this, [this] { ShowHelp(QString()); });
    AddAction(help, "Tips2", "Tips", nullptr, false);
    help->addSeparator();
    AddAction(help, "KestrunDiscussionsForum1", "Kestrun Discussions Forum", "Alt+D", false);
    AddAction(help, "KestrunHomepage1", "Kestrun &Homepage", "Alt+H", false);
    AddAction(help, "CorvaneHomepage1", "Corvane Homepage", "Alt+T", false);
    help->addSeparator();
    AddAction(help, "About1", "About", "Alt+A", false);

    for (QMenu *menu : pageMenus_)
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                pageBound_.insert(action);

    // The tab row's pop-up, given to the tabs when the first page opens.
    pupTab_ = new QMenu(this);
    pupTab_->setObjectName(QStringLiteral("pupTab"));
    connect(AddAction(pupTab_, "TabSave1", "Save"), &QAction::triggered, this, &TfrmMain::SaveClick);
    connect(AddAction(pupTab_, "TabSaveAs1", "Save As"), &QAction::triggered, this, &TfrmMain::SaveAsClick);
    connect(AddAction(pupTab_, "TabClose1", "Close"), &QAction::triggered, this, &TfrmMain::CloseClick);
}

void TfrmMain::BuildToolbars()
{
    auto button = [this](QToolBar *bar, const char *name, const char *hint, QAction *command, QMenu *menu = nullptr,
                         QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        auto *tool = new QToolButton(bar);
        tool->setObjectName(QString::fromLatin1(name));
        // A button shows its command's icon and hint whenever the command
        // changes, so both live on the command.
        if (command != nullptr) {
            if (command->icon().isNull() && icon != QStyle::SP_CustomBase)
                command->setIcon(style()->standardIcon(icon));
            command->setToolTip(QString::fromUtf8(hint));
            tool->setDefaultAction(command);
        }
        tool->setText(QString::fromUtf8(hint));
        tool->setToolTip(QString::fromUtf8(hint));
        if (icon != QStyle::SP_CustomBase)
            tool->setIcon(style()->standardIcon(icon));
        tool->setToolButtonStyle(icon != QStyle::SP_CustomBase ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
        if (menu != nullptr) {
            tool->setMenu(menu);
            tool->setPopupMode(command != nullptr ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
        }
        bar->addWidget(tool);
        return tool;
    };
    // Pop-up items show the keys of the menu items they stand for; the keys
    // themselves belong to the menus, so no key is claimed twice.
    auto popupItem = [this](QMenu *menu, const char *caption, const char *key, QAction *same) {
        QString text = QString::fromUtf8(caption);
        if (key != nullptr)
            text += QLatin1Char('\t') + QString::fromLatin1(key);
        QAction *item = menu->addAction(text);
        item->setEnabled(same->isEnabled());
        connect(item, &QAction::triggered, same, &QAction::trigger);
        if (unbuilt_.count(same) != 0)
            unbuilt_.insert(item);
        return item;
    };

    tbFileButtons_ = addToolBar(QStringLiteral("File"));
    tbFileButtons_->setObjectName(QStringLiteral("tbFileButtons"));
    auto *pupCreate = new QMenu(this);
    pupCreate->setObjectName(QStringLiteral("pupCreate"));
    popupItem(pupCreate, "Empty Script", nullptr, actions_["NewScript1"]);
    popupItem(pupCreate, "Script with default FTP settings", nullptr, actions_["NewScriptwithdefaultFTPsettings1"]);
    popupItem(pupCreate, "New Script with options...", nullptr, actions_["NewScriptwithOptions1"]);
    button(tbFileButtons_, "btnNew", "New", actions_["NewScript1"], pupCreate, QStyle::SP_FileIcon);
    pupRecentFiles_ = new QMenu(this);
    pupRecentFiles_->setObjectName(QStringLiteral("pupRecentFiles"));
    button(tbFileButtons_, "btnOpen", "Open", actions_["Open1"], pupRecentFiles_, QStyle::SP_DialogOpenButton);
    button(tbFileButtons_, "btnSave", "Save", actions_["Save1"], nullptr, QStyle::SP_DialogSaveButton);
    auto *saveAll = new QAction(style()->standardIcon(QStyle::SP_DriveFDIcon), QStringLiteral("SaveAll"), this);
    connect(saveAll, &QAction::triggered, this, &TfrmMain::SaveAllClick);
    pageBound_.insert(saveAll);
    button(tbFileButtons_, "btnSaveAll", "SaveAll", saveAll, nullptr, QStyle::SP_DriveFDIcon);
    auto *deleteScript =
        new QAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Delete script"), this);
    deleteScript->setObjectName(QStringLiteral("DeleteScript1"));
    actions_[deleteScript->objectName()] = deleteScript;
    connect(deleteScript, &QAction::triggered, this, &TfrmMain::DeleteScriptClick);
    pageBound_.insert(deleteScript);
    button(tbFileButtons_, "btnDelete", "Delete script", deleteScript, nullptr, QStyle::SP_TrashIcon);

    tbExecButtons_ = addToolBar(QStringLiteral("Execute"));
    tbExecButtons_->setObjectName(QStringLiteral("tbExecButtons"));
    auto *pupRun = new QMenu(this);
    pupRun->setObjectName(QStringLiteral("pupRun"));
    QAction *runDefault = popupItem(pupRun, "Execute in \"Vorrix\"", "F9", actions_["Execute1"]);
    pupRun->setDefaultAction(runDefault);
    popupItem(pupRun, "Debug: Run", "F7", actions_["DebugRun1"]);
    popupItem(pupRun, "Debug: Step into", "Ctrl+F7", actions_["DebugStepinto1"]);
    popupItem(pupRun, "Debug: Run to Cursor", "Alt+F7", actions_["DebugRuntoCursor1"]);
    popupItem(pupRun, "Debug: Step to Next", "F8", actions_["DebugSteptonext1"]);
    popupItem(pupRun, "Debug: Stop", "Ctrl+F8", actions_["DebugStop1"]);
    popupItem(pupRun, "Debug: Toggle Breakpoint", "F5", actions_["DebugToggleBreakpoint1"]);
    popupItem(pupRun, "Set Runtime parameters", nullptr, actions_["SetRuntimeParameters1"]);
    button(tbExecButtons_, "btnExecute", "Execute", actions_["Execute1"], pupRun, QStyle::SP_MediaPlay);
    button(tbExecButtons_, "btnDebugRun", "Debug-run script", actions_["DebugRun1"], nullptr,
           QStyle::SP_MediaSeekForward);
    button(tbExecButtons_, "btnStepInto", "Debug-Step into script", actions_["DebugStepinto1"], nullptr,
           QStyle::SP_ArrowDown);
    button(tbExecButtons_, "btnDebugStop", "Debug- STOP!", actions_["DebugStop1"], nullptr, QStyle::SP_MediaStop);
    button(tbExecButtons_, "btnHistory", "Output of last execution", actions_["ReadExecutionLog1"], nullptr,
           QStyle::SP_FileDialogDetailedView);
    button(tbExecButtons_, "btnCompile", "Compile to EXE", actions_["CompiletoEXE1"], nullptr, QStyle::SP_ComputerIcon);

    tbOtherButtons_ = addToolBar(QStringLiteral("Other"));
    tbOtherButtons_->setObjectName(QStringLiteral("tbOtherButtons"));
    button(tbOtherButtons_, "btnPreview", "Print-Preview", actions_["PrintPreview1"], nullptr,
           QStyle::SP_FileDialogContentsView);
    button(tbOtherButtons_, "btnPrint", "Print", actions_["Print1"], nullptr, QStyle::SP_DialogApplyButton);
    button(tbOtherButtons_, "btnHelp", "Help", actions_["HelpIndex1"], nullptr, QStyle::SP_DialogHelpButton);
    for (QToolBar *bar : {tbFileButtons_, tbExecButtons_, tbOtherButtons_})
        bar->setIconSize(QSize(20, 20));
}

void TfrmMain::BuildToolWindows()
{
    twDebugVariables_ = new QDockWidget(QStringLiteral("Debug: Variables"), this);
    twDebugVariables_->setObjectName(QStringLiteral("twDebugVariables"));
    twDebugVariables_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, twDebugVariables_);
    twDebugVariables_->hide();

    twExecLogs_ = new QDockWidget(QStringLiteral("Debug: Execution logs"), this);
    twExecLogs_->setObjectName(QStringLiteral("twExecLogs"));
    twExecLogs_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, twExecLogs_);
    twExecLogs_->hide();
}

void TfrmMain::BuildCentre()
{
    auto *holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("pnlHolder"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setSpacing(0);

    auto *roller = new QWidget(holder);
    roller->setObjectName(QStringLiteral("pnlRoller"));
    auto *rollerLayout = new QHBoxLayout(roller);
    rollerLayout->setContentsMargins(0, 0, 0, 0);
    btnRoller_ = new QToolButton(roller);
    btnRoller_->setObjectName(QStringLiteral("btnRoller"));
    btnRoller_->setCheckable(true);
    btnRoller_->setArrowType(Qt::UpArrow);
    btnRoller_->setAutoRaise(true);
    btnRoller_->setToolTip(QStringLiteral("Roll up/down Script Browser Window"));
    rollerLayout->addWidget(new QLabel(QStringLiteral("Script Browser"), roller));
    rollerLayout->addStretch();
    rollerLayout->addWidget(btnRoller_);
    connect(btnRoller_, &QToolButton::toggled, this, &TfrmMain::RollBrowser);
    layout->addWidget(roller);

    splSamples_ = new QSplitter(Qt::Vertical, holder);
    splSamples_->setObjectName(QStringLiteral("splSamples"));
    browser_ = new TScriptBrowser(splSamples_);
    // The browser's row of buttons would set the least width of the whole
    // page area, and the window would grow when the debug windows dock
    // beside it; narrowed, the row is cut at the right instead.
    browser_->setSizePolicy(QSizePolicy::Ignored, browser_->sizePolicy().verticalPolicy());
    connect(browser_, &TScriptBrowser::OpenRequested, this,
            [this](const QString &path) { OpenScript(path.toStdString()); });
    connect(browser_, &TScriptBrowser::FolderVisited, this, [](const QString &folder) {
        try {
            TIniFile ini(EditorIniFileName());
            ini.WriteString("IFace", "LastVisited", folder.toStdString());
        } catch (const IniFileError &) { }
    });

    auto *pages = new QWidget(splSamples_);
    auto *pagesLayout = new QVBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pnlLogo_ = new QLabel(QStringLiteral("Kestrun"), pages);
    pnlLogo_->setObjectName(QStringLiteral("pnlLogo"));
    pnlLogo_->setAlignment(Qt::AlignCenter);
    QFont logoFont = pnlLogo_->font();
    logoFont.setPointSize(28);
    logoFont.setBold(true);
    pnlLogo_->setFont(logoFont);
    pnlLogo_->setStyleSheet(QStringLiteral("color: #8a9bb0;"));
    pagesLayout->addWidget(pnlLogo_);
    pnlPageHolder_ = new QWidget(pages);
    pnlPageHolder_->setObjectName(QStringLiteral("pnlPageHolder"));
    auto *holderLayout = new QVBoxLayout(pnlPageHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    pcPages_ = new QTabWidget(pnlPageHolder_);
    pcPages_->setObjectName(QStringLiteral("pcPages"));
    pcPages_->setDocumentMode(true);
    holderLayout->addWidget(pcPages_);
    pnlPageHolder_->hide();
    pagesLayout->addWidget(pnlPageHolder_);
    splSamples_->addWidget(browser_);
    splSamples_->addWidget(pages);
    splSamples_->setStretchFactor(1, 3);
    splSamples_->setSizes({170, 330});
    layout->addWidget(splSamples_);
    setCentralWidget(holder);

    // The right button on the tab row activates the tab under the mouse.
    pcPages_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pcPages_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const int index = pcPages_->tabBar()->tabAt(pos);
        if (index < 0)
            return;
        pcPages_->setCurrentIndex(index);
        pupTab_->exec(pcPages_->tabBar()->mapToGlobal(pos));
    });
    connect(pcPages_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < pages_.Count())
            pages_.Pages(index).Editor().setFocus();
    });
}

void TfrmMain::BuildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("pnlStatus"));
    const int widths[] = {270, 150, 350};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(statusBar());
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFixedWidth(widths[i]);
        statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
        statusBar()->addWidget(statusPanels_[i]);
    }
}

// ---------------------------------------------------------------------------
// Pages

ScriptPage *TfrmMain::ActivePage() const
{
    const int index = pcPages_->currentIndex();
    return index >= 0 && index < pages_.Count() ? &pages_.Pages(index) : nullptr;
}

ScriptPage *TfrmMain::OpenScript(const std::string &path)
{
    const int open = pages_.IndexOfFile(path);
    if (open >= 0) {
        pcPages_->setCurrentIndex(open);
        pages_.Pages(open).Editor().setFocus();
        return &pages_.Pages(open);
    }
    ScriptPage *page = nullptr;
    try {
        page = &pages_.OpenPage(path);
    } catch (const EPageFileError &e) {
        prompts_.ShowError(QString::fromStdString(e.what()));
        return nullptr;
    }
    // Only a page that loaded switches the page area on.
    if (pnlPageHolder_->isHidden()) {
        pnlLogo_->hide();
        pnlPageHolder_->show();
        EnablePageCommands(true);
    }
    debug_->AttachPage(*page);
    page->OnPageClose = [this](int index) { PageClosed(index); };
    page->OnAskFileName = [this](ScriptPage &p, bool &ok, std::string &name) { AskSaveAsFileName(p, ok, name); };
    page->OnFolderChange = [this](const std::string &folder) { PageFolderChanged(folder); };
    page->ApplyOptions(frmOptions_->Options());
    connect(page, &ScriptPage::SearchRequested, this, &TfrmMain::FindClick);
    connect(page, &ScriptPage::HelpRequested, this, &TfrmMain::ShowHelp);
    connect(page, &ScriptPage::SearchReplaceRequested, this, &TfrmMain::FindReplaceClick);
    connect(page, &ScriptPage::CloseRequested, this, [this](ScriptPage *p) {
        if (debug_->StopRunThen(p, [this, p = QPointer<ScriptPage>(p)] {
                if (p)
                    emit p->CloseRequested(p);
            }))
            return;
        const int index = pages_.IndexOfPage(p);
        if (index >= 0 && p->QuerySave())
            pages_.ClosePage(index);
    });
    const int index = pcPages_->addTab(page, page->DisplayName());
    pcPages_->setTabToolTip(index, QString::fromStdString(path));
    if (!path.empty())
        UpdateRecentFiles(path);
    pcPages_->setCurrentIndex(index);
    page->Editor().setFocus();
    return page;
}

void TfrmMain::EnablePageCommands(bool enabled)
{
    for (QAction *action : pageBound_)
        action->setEnabled(enabled && unbuilt_.count(action) == 0);
    for (QMenu *menu : pageMenus_)
        menu->setEnabled(enabled);
}

void TfrmMain::PageClosed(int index)
{
    pcPages_->removeTab(index);
    if (pcPages_->count() > 0) {
        pcPages_->setCurrentIndex(index < pcPages_->count() ? index : index - 1);
        pcPages_->tabBar()->update();
        return;
    }
    pnlPageHolder_->hide();
    pnlLogo_->show();
    EnablePageCommands(false);
}

void TfrmMain::AskSaveAsFileName(ScriptPage &page, bool &ok, std::string &fileName)
{
    TFileDialogRequest request;
    request.Title = QStringLiteral("Save Script");
    request.Filters = filterList(kSaveFilters, std::size(kSaveFilters));
    if (fileName.empty() || ExtractFileName(fileName) == ScriptPage::kUntitled) {
        std::string folder = ReadSelectedFolder();
        request.Folder = QString::fromStdString(folder);
        request.FileName = QString::fromStdString(SetTrailingSlash(folder, true) + ScriptPage::kUntitled);
    } else {
        request.Folder = QString::fromStdString(ExtractFileDir(fileName));
        request.FileName = QString::fromStdString(fileName);
    }
    ok = prompts_.AskSaveFileName(request);
    if (!ok)
        return;
    std::string chosen = request.ChosenPath.toStdString();
    if (ExtractFileExt(chosen).empty() && request.FilterIndex >= 0 &&
        request.FilterIndex < static_cast<int>(std::size(kSaveExtensions)))
        chosen += kSaveExtensions[request.FilterIndex];
    fileName = chosen;
    const int index = pages_.IndexOfPage(&page);
    if (index >= 0 && !page.FilePath().empty() && pcPages_->tabText(index).toStdString() != ExtractFileName(chosen)) {
        pcPages_->setTabText(index, QString::fromStdString(ExtractFileName(chosen)));
        UpdateRecentFiles(chosen);
    }
}

// The save dialog starts in [Settings] Selected, which the page has just
// written; there is no dialog object to keep a folder in between.
void TfrmMain::PageFolderChanged(const std::string &) { }

void TfrmMain::ShellOpen(const std::string &path)
{
    if (path.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShellOpenFile(path);
    QApplication::restoreOverrideCursor();
}

void TfrmMain::UpdateRecentFiles(const std::string &path)
{
    recentFiles_.Add(path);
    recentFiles_.SaveToFile(RecentFileName());
    BuildRecentMenu();
}

void TfrmMain::BuildRecentMenu()
{
    pupRecentFiles_->clear();
    QAction *open = pupRecentFiles_->addAction(QStringLiteral("Open ..."));
    connect(open, &QAction::triggered, this, &TfrmMain::OpenClick);
    pupRecentFiles_->addSeparator();
    const auto &items = recentFiles_.Items();
    if (items.empty()) {
        pupRecentFiles_->addAction(QStringLiteral("<None>"))->setEnabled(false);
        return;
    }
    for (size_t i = items.size(); i-- > 0;) {
        QAction *item = pupRecentFiles_->addAction(QString::fromStdString(ExtractFileName(items[i])));
        item->setData(static_cast<int>(i));
        item->setToolTip(QString::fromStdString(items[i]));
        const std::string path = items[i];
        connect(item, &QAction::triggered, this, [this, path] { OpenScript(path); });
    }
}

void TfrmMain::RefreshCaptions(ScriptPage *only)
{
    for (int i = 0; i < pages_.Count(); ++i) {
        ScriptPage &page = pages_.Pages(i);
        if ((only != nullptr && &page != only) || page.FilePath().empty())
            continue;
        const QString name = QString::fromStdString(ExtractFileName(page.FilePath()));
        pcPages_->setTabToolTip(i, QString::fromStdString(page.FilePath()));
        if (pcPages_->tabText(i) != name) {
            pcPages_->setTabText(i, name);
            UpdateRecentFiles(page.FilePath());
        }
    }
}

// ---------------------------------------------------------------------------
// Commands

void TfrmMain::OpenClick()
{
    std::string folder = ReadSelectedFolder();
    if (!folderExists(folder))
        folder.clear();
    TFileDialogRequest request;
    request.Title = QStringLiteral("Open file");
    request.Filters = filterList(kOpenFilters, std::size(kOpenFilters));
    request.Folder = QString::fromStdString(folder);
    if (!prompts_.AskOpenFileName(request))
        return;
    const std::string chosen = request.ChosenPath.toStdString();
    if (OpenScript(chosen) != nullptr)
        WriteSelectedFolder(ExtractFileDir(chosen));
}

void TfrmMain::SaveClick()
{
    if (ScriptPage *page = ActivePage()) {
        page->Save();
        RefreshCaptions(page);
    }
}

void TfrmMain::SaveAsClick()
{
    if (ScriptPage *page = ActivePage()) {
        page->SaveAs();
        RefreshCaptions(page);
    }
}

void TfrmMain::SaveAllClick()
{
    SetStatusText(0, QStringLiteral("Saving all sources..."));
    pages_.SaveAllChanged();
    RefreshCaptions(nullptr);
    SetStatusText(0, QStringLiteral("Saving done..."));
}

void TfrmMain::CloseClick()
{
    ScriptPage *page = ActivePage();
    if (page != nullptr && debug_->StopRunThen(page, AgainOn(page, &TfrmMain::CloseClick)))
        return;
    if (page != nullptr && page->QuerySave())
        pages_.ClosePage(pages_.IndexOfPage(page));
}

std::function<void()> TfrmMain::AgainOn(ScriptPage *page, void (TfrmMain::*command)())
{
    return [this, p = QPointer<ScriptPage>(page), command] {
        const int index = pages_.IndexOfPage(p.data());
        if (index < 0)
            return;
        pcPages_->setCurrentIndex(index);
        (this->*command)();
    };
}

void TfrmMain::CloseAllClick()
{
    if (debug_->StopRunThen(nullptr, [this] { CloseAllClick(); }))
        return;
    if (pages_.CloseQueryAll())
        pages_.CloseAll();
}

void TfrmMain::DeleteScriptClick()
{
    ScriptPage *page = ActivePage();
    if (page == nullptr || debug_->StopRunThen(page, AgainOn(page, &TfrmMain::DeleteScriptClick)))
        return;
    const QString question =
        QStringLiteral("Are you sure you want to delete the script \"%1\" and close it?").arg(page->DisplayName());
    if (!prompts_.AskYesCancel(question))
        return;
    // An unsaved page has no file; it is only closed.
    if (!page->FilePath().empty() && ::unlink(page->FilePath().c_str()) != 0 && errno != ENOENT) {
        prompts_.ShowError(
            QStringLiteral("Cannot delete \"%1\": %2")
                .arg(QString::fromStdString(page->FilePath()), QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    pages_.ClosePage(pages_.IndexOfPage(page));
}

void TfrmMain::OptionsClick()
{
    frmOptions_->exec();
    // OK or Cancel, the pages take what the dialog now holds.
    const TEditorOptions options = frmOptions_->Options();
    for (int i = 0; i < pages_.Count(); ++i)
        pages_.Pages(i).ApplyOptions(options);
}

void TfrmMain::FindClick()
{
    if (ScriptPage *page = ActivePage())
        FindCommand(*frmSearch_, page->Editor());
}

void TfrmMain::FindNextClick()
{
    if (ScriptPage *page = ActivePage())
        FindNextCommand(*frmSearch_, page->Editor());
}

void TfrmMain::FindReplaceClick()
{
    if (ScriptPage *page = ActivePage())
        FindReplaceCommand(*frmSearch_, page->Editor());
}

void TfrmMain::PrintPreviewClick()
{
    ScriptPage *page = ActivePage();
    if (page == nullptr)
        return;
    print_.SetEditor(&page->Editor());
    ShowPrintPreview(page->DisplayName(), print_, prompts_, this);
}

void TfrmMain::PrintClick()
{
    ScriptPage *page = ActivePage();
    if (page == nullptr)
        return;
    print_.SetEditor(&page->Editor());
    SetStatusText(0, QStringLiteral("Printing..."));
    const bool printed = PrintScript(page->DisplayName(), print_, prompts_);
    SetStatusText(0, printed ? QStringLiteral("Printing done.") : QStringLiteral("Printing failed."));
}

void TfrmMain::ShowBrowser(bool shown)
{
    browser_->setVisible(shown && !btnRoller_->isChecked());
    centralWidget()->findChild<QWidget *>(QStringLiteral("pnlRoller"))->setVisible(shown);
}

void TfrmMain::RollBrowser(bool rolledUp)
{
    btnRoller_->setArrowType(rolledUp ? Qt::DownArrow : Qt::UpArrow);
    browser_->setVisible(!rolledUp && actions_["ScriptBrowserPanel1"]->isChecked());
}

void TfrmMain::HelpKey()
{
    if (ScriptPage *page = ActivePage()) {
        page->HelpOnWord();
        return;
    }
    ShowHelp(QString());
}

void TfrmMain::ShowHelp(const QString &word)
{
    const QUrl target = HelpTarget(HelpPagePath(), word);
    if (target.isEmpty()) {
        prompts_.ShowError(QStringLiteral("The script reference is not installed (share/kestrun/help/index.html)."));
        return;
    }
    if (help_.isNull())
        help_ = new THelpViewer(this);
    help_->show();
    help_->raise();
    help_->Open(target);
}

QString TfrmMain::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? statusPanels_[panel]->text() : QString();
}

void TfrmMain::SetStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3) {
        statusPanels_[panel]->setText(text);
        statusPanels_[panel]->repaint();
    }
}

QAction *TfrmMain::Action(const QString &name) const
{
    const auto found = actions_.find(name);
    return found != actions_.end() ? found->second : nullptr;
}

bool TfrmMain::PageHolderShown() const { return !pnlPageHolder_->isHidden(); }

// ---------------------------------------------------------------------------
// Start-up and shut-down

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    fdDrop_->SetEnableDrop(true);
    timStartup_.start();
}

void TfrmMain::AskUpdateReminder()
{
    const TIniFile ini(EditorIniFileName());
    // Without a version file there is nothing to check against, and the
    // question would come at every start.
    if (Trim(ini.ReadString("Update", "VersionFile", "")).empty())
        return;
    const std::optional<QString> message = UpdateReminderMessage(ini.ReadString("Update", "LastPerformed", ""), Now());
    if (message && prompts_.AskYesNo(*message))
        ShowUpdateCheck(this, prompts_);
}

void TfrmMain::RunStartup()
{
    timStartup_.stop();
    ShowTipsDialog(this, true, [this](const std::string &path) { OpenScript(path); });
    AskUpdateReminder();
    CloseSplash();
    const TIniFile ini(EditorIniFileName());
    std::string lastVisited = ini.ReadString("IFace", "LastVisited", ScriptsFolder());
    if (lastVisited == ScriptsFolder())
        QDir().mkpath(QString::fromStdString(lastVisited));
    browser_->SelectFolder(lastVisited);
    if (!fileParameter_) {
        for (const std::string &path : ReadOpenFiles(ini))
            OpenScript(path);
    } else {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*fileParameter_, ec))
            OpenScript(*fileParameter_);
    }
}

bool TfrmMain::FormCloseQuery()
{
    if (!pages_.CloseQueryAll())
        return false;
    try {
        TIniFile ini(EditorIniFileName());
        ini.WriteString("IFace", "LastVisited", browser_->SelectedFolder());
    } catch (const IniFileError &) { }
    std::vector<std::string> paths;
    for (int i = 0; i < pages_.Count(); ++i)
        paths.push_back(pages_.Pages(i).FilePath());
    TIniFile ini(EditorIniFileName());
    WriteOpenFiles(ini, paths);
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A debug run waits inside this window's events: it ends first, then
    // the window closes.
    if (debug_->StopRunThen(nullptr, [this] { close(); })) {
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    SaveDockLayout();
    try {
        TIniFile ini(EditorIniFileName());
        const bool maximised = isMaximized();
        FormPlacement placement{normalGeometry().width(), normalGeometry().height(), normalGeometry().x(),
                                normalGeometry().y(), maximised ? kStateMaximised : 0};
        SavePlacementSection(ini, FormPlacementSection(kPlacementName), placement);
        browser_->SaveListSettings(ini);
    } catch (const IniFileError &) { }
    event->accept();
}

void TfrmMain::ShowDebugWindows()
{
    const QSize size = this->size();
    twDebugVariables_->show();
    twExecLogs_->show();
    // Docked widths apply once the docks are laid out.
    QTimer::singleShot(0, this, [this, size] {
        QList<QDockWidget *> docked;
        QList<int> widths;
        for (QDockWidget *window : {twDebugVariables_, twExecLogs_}) {
            if (window->isVisible() && !window->isFloating()) {
                docked.append(window);
                widths.append(debugWindowWidths_[window]);
            }
        }
        if (!docked.isEmpty())
            resizeDocks(docked, widths, Qt::Horizontal);
        if (!isMaximized() && !isFullScreen() && this->size() != size)
            resize(size);
    });
}

void TfrmMain::RememberDebugWindowWidths()
{
    for (QDockWidget *window : {twDebugVariables_, twExecLogs_})
        if (window->isVisible() && !window->isFloating())
            debugWindowWidths_[window] = window->width();
}

void TfrmMain::HideDebugWindows()
{
    RememberDebugWindowWidths();
    twDebugVariables_->hide();
    twExecLogs_->hide();
}

void TfrmMain::SaveDockLayout()
{
    RememberDebugWindowWidths();
    try {
        TIniFile ini(EditorIniFileName());
        for (QDockWidget *window : {twDebugVariables_, twExecLogs_}) {
            TDockPlacement placement;
            placement.Width = debugWindowWidths_[window];
            const std::string area = dockWidgetDockName(dockWidgetArea(window));
            placement.Dock = window->isFloating() ? kFloating : area;
            placement.LastDock = area;
            placement.FloatX = window->x();
            placement.FloatY = window->y();
            SaveDockPlacement(ini, window->objectName().toStdString(), placement);
        }
        for (QToolBar *bar : {tbFileButtons_, tbExecButtons_, tbOtherButtons_}) {
            TDockPlacement placement;
            const std::string area = toolBarDockName(toolBarArea(bar));
            placement.Dock = bar->isFloating() ? kFloating : area;
            placement.LastDock = area;
            const bool vertical = bar->orientation() == Qt::Vertical;
            placement.DockPos = vertical ? bar->y() : bar->x();
            placement.DockRow = vertical ? bar->x() : bar->y();
            const QPoint corner = bar->isFloating() ? bar->pos() : bar->mapToGlobal(QPoint(0, 0));
            placement.FloatX = corner.x();
            placement.FloatY = corner.y();
            SaveDockPlacement(ini, bar->objectName().toStdString(), placement);
        }
    } catch (const IniFileError &) { }
}

void TfrmMain::LoadDockLayout()
{
    const TIniFile ini(EditorIniFileName());
    const QRect screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->geometry()
                                                                     : QRect(0, 0, 1024, 768);
    for (QDockWidget *window : {twDebugVariables_, twExecLogs_}) {
        TDockPlacement placement;
        placement.Dock = placement.LastDock = dockWidgetDockName(dockWidgetArea(window));
        placement.FloatX = window->x();
        placement.FloatY = window->y();
        placement.Width = window == twDebugVariables_ ? TDebugFrontEnd::kVariablesWindowWidth
                                                      : TDebugFrontEnd::kLogsWindowWidth;
        LoadDockPlacement(ini, window->objectName().toStdString(), placement, window->width(), window->height(),
                          screen.width(), screen.height());
        debugWindowWidths_[window] = placement.Width;
        const bool wasHidden = window->isHidden();
        if (placement.Dock == kFloating) {
            window->setFloating(true);
            window->move(placement.FloatX, placement.FloatY);
        } else {
            addDockWidget(dockWidgetAreaOfDock(placement.Dock), window);
        }
        window->setHidden(wasHidden);
    }
    for (QToolBar *bar : {tbFileButtons_, tbExecButtons_, tbOtherButtons_}) {
        TDockPlacement placement;
        placement.Dock = placement.LastDock = "Dock971";
        LoadDockPlacement(ini, bar->objectName().toStdString(), placement, bar->sizeHint().width(),
                          bar->sizeHint().height(), screen.width(), screen.height());
        // Qt floats a toolbar only when a person drags it out: a floating one
        // comes back docked where it was last.
        addToolBar(toolBarAreaOfDock(placement.Dock == kFloating ? placement.LastDock : placement.Dock), bar);
    }
}

} // namespace kestrun
