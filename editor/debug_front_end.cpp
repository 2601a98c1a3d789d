/*
 * Connects the editor to the in-process script debugger. The constructor builds the variables grid
 * and the execution-log panel and wires the Debug menu actions. StartRun loads the active page,
 * starts the engine and installs callbacks guarded by QPointer. While the run goes on,
 * DebugLineReached and DebugVariableChanged feed the grid, the status rows and the caret. Variable
 * changes are batched in pendingValues_ and written on a single-shot timer or at the next stop.
 * The engine's RunEnded signal queues ScriptEnded, which resets the shared debugger flags, clears
 * the page marks, emits RunFinished and then runs any continuation stored by StopRunThen.
 */
#include "editor/debug_front_end.h"

#include "common/engine_format.h"
#include "common/guard.h"
#include "editor/main_window.h"
#include "editor/page_debug_marks.h"
#include "editor/page_file.h"
#include "editor/script_execution.h"
#include "editor/script_page.h"
#include "engine/debugger.h"
#include "engine/script_engine.h"
#include "engine/value_typing.h"
#include "engine/variable_store.h"
#include "services/run_window/display_text.h"
#include "services/run_window/run_window.h"
#include "services/run_window/transfer_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrun {

namespace {

// While a run goes on, the variables grid and the labels follow at most this
// often; at a stop they are brought up to date at once.
constexpr int kRefreshMs = 100;
// Starting widths of the grid's Name and Value columns.
constexpr int kNameWidth = 150;
constexpr int kValueWidth = 122;
// The variables dock opens at 150 + 122 + 10 = 282 pixels, so both columns fit with 10 pixels to
// spare.
static_assert(TDebugFrontEnd::kVariablesWindowWidth >= kNameWidth + kValueWidth);

constexpr const char *kStatusHeader = "Debug Status";
// Lines end in CR LF; SetDebugStatus turns each into a plain newline and drops the last one.
constexpr const char *kWaitingHelp = "F8: Step to next\r\nF7: Run uninterupted\r\nCtrl+F8: Cancel execution\r\n";

// One caption per log row, in index order, so each StatusRow value is a row index: "Current line"
// is 0 and "Exec Parameters" is 7. The empty captions at 2 and 5 are spacer rows that no StatusRow
// names.
const char *const kStatusRows[] = {"Current line", "Total lines",    "", "Current Command", "Last Command", "",
                                   "Variables",    "Exec Parameters"};

// True under Qt's offscreen platform, where no window can be seen.
bool offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

QLabel *headerLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("background: #4a6a8a; color: white; font-weight: bold;"));
    return label;
}

QString keywordText(TCommandCode code)
{
    // Codes past the end of CommandKeywords give an empty string rather than indexing out of
    // range.
    return code < CommandKeywords.size() ? QString::fromLatin1(CommandKeywords[code]).trimmed() : QString();
}

// A grid value written back, read by the variable's type code as an
// assignment to it reads text; false when the text does not fit the type.
bool valueForType(uint8_t code, const std::string &text, TValue &value)
{
    // Numeric, date and logical types go through the engine's typed conversion. Time is parsed
    // separately but stored as a DateTime value. Any other type takes the text unchanged and never
    // fails.
    switch (code) {
    case vtInteger:
    case vtFloat:
    case vtDateTime:
    case vtDate:
    case vtLogical: return TypedByCode(code, text, value);
    case vtTime: {
        double time = 0;
        if (!TextToTime(text, time))
            return false;
        value = TValue::DateTime(time);
        return true;
    }
    default: value = TValue(text); return true;
    }
}

} // namespace

TDebugFrontEnd::TDebugFrontEnd(TfrmMain &main, TEditorPrompts &prompts, QDockWidget &variablesWindow,
                               QDockWidget &logsWindow)
    : QObject(&main)
    , main_(main)
    , prompts_(prompts)
    , twDebugVariables_(variablesWindow)
    , twExecLogs_(logsWindow)
{
    BuildVariablesWindow();
    BuildLogsWindow();
    // The actions are looked up on main_ by name, so the main window's actions must exist before
    // this object is built.
    ConnectCommands();
    // Single-shot: the first change in a burst arms the timer, and the flush it triggers ends that
    // burst.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &TDebugFrontEnd::FlushVariableChanges);
}

TDebugFrontEnd::~TDebugFrontEnd()
{
    // Cleared before the stop: QPointer guards are only nulled in ~QObject, which runs after this
    // body, so a change reported during the stop would otherwise reach a half-destroyed front end.
    OnVariableChange = nullptr;
    // A window that goes while a run is on (a test's end) leaves the engine
    // to end on its own; it no longer reports here.
    if (engine_ && runActive_)
        SwallowExceptions([this] { StopDebugRun(*engine_); });
}

void TDebugFrontEnd::BuildVariablesWindow()
{
    vleDebugVariables_ = new QTableWidget(0, 2, &twDebugVariables_);
    vleDebugVariables_->setObjectName(QStringLiteral("vleDebugVariables"));
    vleDebugVariables_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    vleDebugVariables_->setColumnWidth(0, kNameWidth);
    vleDebugVariables_->setColumnWidth(1, kValueWidth);
    vleDebugVariables_->verticalHeader()->hide();
    // Rows are sized to the font plus 4 pixels rather than Qt's default height.
    vleDebugVariables_->verticalHeader()->setDefaultSectionSize(vleDebugVariables_->fontMetrics().height() + 4);
    vleDebugVariables_->horizontalHeader()->setStretchLastSection(true);
    // Fires on the front end's own writes as well; updatingGrid_ tells those apart from a person's
    // edit.
    connect(vleDebugVariables_, &QTableWidget::itemChanged, this, &TDebugFrontEnd::GridValueEdited);
    twDebugVariables_.setWidget(vleDebugVariables_);
}

void TDebugFrontEnd::BuildLogsWindow()
{
    auto *holder = new QWidget(&twExecLogs_);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lvExecStatus_ = new QTreeWidget(holder);
    lvExecStatus_->setObjectName(QStringLiteral("lvExecStatus"));
    lvExecStatus_->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("Data")});
    lvExecStatus_->setColumnWidth(0, 100);
    lvExecStatus_->setColumnWidth(1, 100);
    lvExecStatus_->setRootIsDecorated(false);
    // Creates all eight rows up front; SetStatusData relies on every StatusRow index already
    // having an item.
    for (const char *caption : kStatusRows)
        new QTreeWidgetItem(lvExecStatus_, {QString::fromLatin1(caption), QString()});
    for (StatusRow row : {rowCurrentLine, rowTotalLines, rowVariables})
        SetStatusData(row, QStringLiteral("0"));
    layout->addWidget(lvExecStatus_, 1);

    lmdWorkProgress_ = new QFrame(holder);
    lmdWorkProgress_->setObjectName(QStringLiteral("lmdWorkProgress"));
    auto *panel = new QVBoxLayout(lmdWorkProgress_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(2);
    pnlHeaderCommand_ = headerLabel(QStringLiteral("  Waiting for user command"), lmdWorkProgress_);
    pnlHeaderCommand_->setObjectName(QStringLiteral("pnlHeaderCommand"));
    panel->addWidget(pnlHeaderCommand_);
    mmoProgress_ = new QPlainTextEdit(lmdWorkProgress_);
    mmoProgress_->setObjectName(QStringLiteral("mmoProgress"));
    mmoProgress_->setReadOnly(true);
    // Matches the text that SetDebugStatus produces from kWaitingHelp.
    mmoProgress_->setPlainText(QStringLiteral("F8: Step to next\nF7: Run uninterupted\nCtrl+F8: Cancel execution"));
    mmoProgress_->setMaximumHeight(70);
    panel->addWidget(mmoProgress_);
    panel->addWidget(headerLabel(QStringLiteral("  Last variable assignment"), lmdWorkProgress_));
    lblVariablename_ = new QLabel(QStringLiteral("N/A"), lmdWorkProgress_);
    lblVariablename_->setObjectName(QStringLiteral("lblVariablename"));
    lblVariableValue_ = new QLabel(QStringLiteral("N/A"), lmdWorkProgress_);
    lblVariableValue_->setObjectName(QStringLiteral("lblVariableValue"));
    // Right-clicking the value label shows its own actions, which here is only the copy action
    // below.
    lblVariableValue_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Copy to Clipboard"), lblVariableValue_);
    copy->setObjectName(QStringLiteral("Copytoclipboard1"));
    connect(copy, &QAction::triggered, this, &TDebugFrontEnd::CopyToClipboardClick);
    lblVariableValue_->addAction(copy);
    panel->addWidget(lblVariablename_);
    panel->addWidget(lblVariableValue_);
    layout->addWidget(lmdWorkProgress_);
    twExecLogs_.setWidget(holder);
}

void TDebugFrontEnd::ConnectCommands()
{
    const std::pair<const char *, void (TDebugFrontEnd::*)()> commands[] = {
        {"DebugRun1", &TDebugFrontEnd::RunClick},
        {"DebugStepinto1", &TDebugFrontEnd::StepIntoClick},
        {"DebugRuntoCursor1", &TDebugFrontEnd::RunToCursorClick},
        {"DebugSteptonext1", &TDebugFrontEnd::StepToNextClick},
        {"DebugStop1", &TDebugFrontEnd::StopClick},
        {"DebugToggleBreakpoint1", &TDebugFrontEnd::ToggleBreakpointClick},
        {"Variables1", &TDebugFrontEnd::VariablesClick},
    };
    // A name with no matching action is skipped silently. The member pointer is copied into the
    // lambda so each action calls its own handler.
    for (const auto &[name, handler] : commands)
        if (QAction *action = main_.Action(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
}

void TDebugFrontEnd::AttachPage(ScriptPage &page)
{
    auto *marks = new TPageDebugMarks(page.Editor());
    // If the page is closed, the guard becomes null and later toggles are ignored.
    QPointer<ScriptPage> guard(&page);
    // A stop point set during a run counts from the run's next line on.
    connect(marks, &TPageDebugMarks::BreakpointToggled, this, [this, guard] {
        // Outside a run, or on another page, the mark only changes the editor; StartRun copies all
        // marks into the debugger when a run begins.
        if (guard && guard == runPage_ && runActive_)
            SyncBreakpoints();
    });
}

void TDebugFrontEnd::SetStatusData(StatusRow row, const QString &data)
{
    // Expects the rows created in BuildLogsWindow; an index with no row would be dereferenced as
    // null.
    lvExecStatus_->topLevelItem(row)->setText(1, data);
}

ScriptPage *TDebugFrontEnd::RunPage() const { return runPage_; }

QString TDebugFrontEnd::StatusData(StatusRow row) const { return lvExecStatus_->topLevelItem(row)->text(1); }
QString TDebugFrontEnd::HeaderText() const { return pnlHeaderCommand_->text(); }
QString TDebugFrontEnd::ProgressText() const { return mmoProgress_->toPlainText(); }
QString TDebugFrontEnd::LastVariableName() const { return lblVariablename_->text(); }
QString TDebugFrontEnd::LastVariableValue() const { return lblVariableValue_->text(); }

void TDebugFrontEnd::SetDebugStatus(int mode, const QString &header, const QString &helpText)
{
    // Mode 0 hides the work-progress panel; 1 and 2 show it.
    lmdWorkProgress_->setVisible(mode > 0);
    pnlHeaderCommand_->setText(header);
    QString text = helpText;
    // Example: "a\r\nb\r\n" becomes "a\nb", with no empty last line in the memo.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    mmoProgress_->setPlainText(text);
}

// ---------------------------------------------------------------------------
// Commands

void TDebugFrontEnd::StartRun(bool stepping)
{
    TDebuggerClass &debugger = CreateDebugger();
    ScriptPage *page = main_.ActivePage();
    // A second start is refused while a run is on or while the debugger is in any state other than
    // Idle. ScriptEnded is what sets it back to Idle.
    if (runActive_ || debugger.StateValue != TDebuggerClass::Idle || page == nullptr)
        return;
    std::vector<std::string> lines;
    try {
        // If the page cannot be converted, an error is shown and the method returns before
        // anything else changes.
        lines = PageEngineLines(page->Text(), page->Encoding());
    } catch (const EPageFileError &e) {
        prompts_.ShowError(QString::fromStdString(e.what()));
        return;
    }

    // Variables and the grid are cleared before the run, so only this run's values show.
    ResetVariables();
    vleDebugVariables_->setRowCount(0);
    pendingValues_.clear();
    SetDebugStatus(1, QString::fromLatin1(kStatusHeader), QStringLiteral("Starting Debug."));
    main_.ShowDebugWindows();

    currentCommandText_.clear();
    // An unsaved page has no parameters of its own (its file name would be
    // taken for the first of them).
    const std::string parameters = page->FilePath().empty() ? std::string() : GetExecutionParameters(page->FilePath());
    SetStatusData(rowCurrentLine, QStringLiteral("0"));
    SetStatusData(rowTotalLines, QString::number(page->Editor().lines()));
    SetStatusData(rowLastCommand, QString());
    SetStatusData(rowCurrentCommand, QString());
    SetStatusData(rowVariables, QString::number(Variables().GetCount()));
    SetStatusData(rowExecParameters, DisplayText(parameters));

    QPointer<TDebugFrontEnd> guard(this);
    // The engine may call this after the front end is gone; the guard turns such a call into
    // nothing.
    OnVariableChange = [guard](TVariable *, const std::string &name, const std::string &valueText) {
        if (guard)
            guard->DebugVariableChanged(name, valueText);
    };
    // runPage_ and runActive_ must be set before SyncBreakpoints, which reads runPage_ to find the
    // marks.
    runPage_ = page;
    runActive_ = true;
    SyncBreakpoints();
    if (TPageDebugMarks *marks = TPageDebugMarks::Of(page->Editor())) {
        // Hovering a word that names a variable shows "name=value"; any other word gets no hint.
        marks->HintFor = [](const QString &word) -> std::optional<QString> {
            const TVariable *variable = Variables().FindVariable(word.toStdString());
            if (variable == nullptr)
                return std::nullopt;
            return word + QLatin1Char('=') + DisplayText(variable->GetAsText());
        };
    }

    transferWindow_ = std::make_unique<TfrmTransferDialog>();
    auto onLine = [guard](TScriptKestrun &, int line, const std::string &, TCommandCode code) {
        if (guard)
            guard->DebugLineReached(line, code);
    };
    // The run window takes the run's log from its first line, as in the runner.
    TScriptKestrun *engine = StartDebugRun(lines, stepping, page->FilePath(), onLine, parameters, nullptr,
                                           [this](TScriptKestrun &e) { runWindow_ = std::make_unique<TRunWindow>(e); });
    engine_ = engine;
    // RunEnded drives the whole end of the run, including resetting runActive_.
    connect(engine, &TScriptKestrun::RunEnded, this, &TDebugFrontEnd::RunEnded);
    // Nobody sees a run without a display: it neither waits to start nor to end.
    if (offscreen())
        engine->SetUnattended();
    else if (runWindow_)
        ShowBesideEditor(runWindow_->View());
    SetDebugStatus(1, QString::fromLatin1(kStatusHeader), QStringLiteral("Processing script..."));
}

// The run window comes up beside the editor, not in front of its keys: F8,
// F7 and Ctrl+F8 drive the run from the editor without a click back.
void TDebugFrontEnd::ShowBesideEditor(QWidget &runView)
{
    runView.setAttribute(Qt::WA_ShowWithoutActivating);
    runView.show();
}

void TDebugFrontEnd::ContinueRun(bool stepping, const char *helpText)
{
    // StepFlag 1 makes the engine stop again at the next line, and 0 lets it run on to a
    // breakpoint or the end.
    if (TDebuggerClass *debugger = Debugger())
        debugger->StepFlag = stepping ? 1 : 0;
    SetDebugStatus(1, QString::fromLatin1(kStatusHeader), QString::fromLatin1(helpText));
    ContinueDebug();
}

void TDebugFrontEnd::RunClick()
{
    if (!runActive_) {
        StartRun(false);
        return;
    }
    ContinueRun(false, "Processing script...");
}

void TDebugFrontEnd::StepIntoClick()
{
    if (!runActive_) {
        StartRun(true);
        return;
    }
    // During a run, Step Into behaves exactly like Step To Next.
    StepToNextClick();
}

void TDebugFrontEnd::StepToNextClick()
{
    if (runActive_)
        ContinueRun(true, "Processing command...");
}

void TDebugFrontEnd::RunToCursorClick()
{
    ScriptPage *page = main_.ActivePage();
    if (page == nullptr)
        return;
    // The line counts on the run's page; another page's caret means nothing to it.
    if (runActive_ && page != runPage_)
        return;
    int line = 0;
    int index = 0;
    // Scintilla counts lines from 0, and the debugger counts from 1: a caret on line index 4 gives
    // RunToLine 5.
    page->Editor().getCursorPosition(&line, &index);
    CreateDebugger().RunToLine = line + 1;
    // Starts a run that does not step, or resumes one; the engine stops at RunToLine. ScriptEnded
    // sets RunToLine back to -1.
    RunClick();
}

void TDebugFrontEnd::StopClick()
{
    // Any exception from the stop is swallowed; the end itself still arrives through RunEnded.
    if (runActive_ && engine_)
        SwallowExceptions([this] { StopDebugRun(*engine_); });
}

void TDebugFrontEnd::ToggleBreakpointClick()
{
    ScriptPage *page = main_.ActivePage();
    if (page == nullptr)
        return;
    TPageDebugMarks *marks = TPageDebugMarks::Of(page->Editor());
    if (marks == nullptr)
        return;
    int line = 0;
    int index = 0;
    page->Editor().getCursorPosition(&line, &index);
    // Converts to 1-based lines like RunToCursorClick; the marks' BreakpointToggled signal
    // forwards the change into a running debugger.
    marks->ToggleBreakpoint(line + 1);
}

// Shows the dock when it is hidden and hides it when it is shown.
void TDebugFrontEnd::VariablesClick() { twDebugVariables_.setVisible(twDebugVariables_.isHidden()); }

void TDebugFrontEnd::CopyToClipboardClick() { QGuiApplication::clipboard()->setText(lblVariableValue_->text()); }

bool TDebugFrontEnd::StopRunThen(const ScriptPage *page, std::function<void()> then)
{
    // A null page matches any run; a page other than the run's page leaves the run alone.
    if (!runActive_ || (page != nullptr && page != runPage_))
        return false;
    // Stored before the stop is requested; ScriptEnded schedules it once the run has really ended.
    afterRun_ = std::move(then);
    StopClick();
    return true;
}

void TDebugFrontEnd::SyncBreakpoints()
{
    TDebuggerClass &debugger = CreateDebugger();
    // Rebuilt from scratch each time, so a removed mark also disappears from the debugger. With no
    // run page, the debugger is left with no breakpoints.
    debugger.ClearBreakpoints();
    if (!runPage_)
        return;
    if (const TPageDebugMarks *marks = TPageDebugMarks::Of(runPage_->Editor()))
        for (int line : marks->Breakpoints())
            debugger.ToggleBreakpoint(line);
}

// ---------------------------------------------------------------------------
// What the engine calls

void TDebugFrontEnd::DebugLineReached(int line, TCommandCode code)
{
    if (!runPage_)
        return;
    SetDebugStatus(2, QStringLiteral("Waiting for user command."), QString::fromLatin1(kWaitingHelp));
    // Pending changes are flushed at once rather than after the timer, so the stop shows current
    // values.
    refreshTimer_.stop();
    FlushVariableChanges();
    // The full grid rebuild and the status rows are skipped while their docks are hidden; the next
    // stop with the dock shown catches up.
    if (twDebugVariables_.isVisible())
        RefreshVariables();
    if (twExecLogs_.isVisible()) {
        SetStatusData(rowCurrentLine, QString::number(line));
        // Only statement codes shift the current command into Last Command, so non-statement lines
        // leave both rows as they were.
        if (code > cmdNonStatement) {
            SetStatusData(rowLastCommand, QString::fromStdString(currentCommandText_));
            currentCommandText_ = keywordText(code).toStdString();
            SetStatusData(rowCurrentCommand, QString::fromStdString(currentCommandText_));
        }
        SetStatusData(rowVariables, QString::number(Variables().GetCount()));
    }
    QsciScintilla &editor = runPage_->Editor();
    if (TPageDebugMarks *marks = TPageDebugMarks::Of(editor))
        marks->SetCurrentLine(line);
    const int tab = main_.Pages().IndexOfPage(runPage_);
    if (tab >= 0)
        main_.Tabs().setCurrentIndex(tab);
    int caretLine = 0;
    int caretIndex = 0;
    editor.getCursorPosition(&caretLine, &caretIndex);
    if (line > 0 && caretLine != line - 1) {
        editor.setCursorPosition(line - 1, 0);
        editor.ensureLineVisible(line - 1);
    }
    if (TDebuggerClass *debugger = Debugger())
        debugger->SetShownLine(line);
    emit LineReached(line);
}

void TDebugFrontEnd::DebugVariableChanged(const std::string &name, const std::string &valueText)
{
    // Keyed by name, so only the latest value survives: x set to 1 and then to 2 within 100 ms
    // reaches the grid once, as 2.
    pendingValues_[name] = valueText;
    lastName_ = name;
    lastValue_ = valueText;
    // Not restarted while active, so a steady stream of changes still flushes every 100 ms.
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void TDebugFrontEnd::FlushVariableChanges()
{
    if (pendingValues_.empty())
        return;
    SetStatusData(rowVariables, QString::number(Variables().GetCount()));
    // Suppresses GridValueEdited for these writes, and repainting is held off until the batch is
    // done.
    updatingGrid_ = true;
    vleDebugVariables_->setUpdatesEnabled(false);
    // Follows std::string order; new names are appended at the bottom until the next
    // RefreshVariables sorts them.
    for (const auto &[name, value] : pendingValues_)
        SetGridValue(DisplayText(name), DisplayText(value));
    vleDebugVariables_->setUpdatesEnabled(true);
    updatingGrid_ = false;
    pendingValues_.clear();
    lblVariablename_->setText(DisplayText(lastName_));
    lblVariableValue_->setText(DisplayText(lastValue_));
}

void TDebugFrontEnd::RefreshVariables()
{
    std::vector<std::pair<QString, QString>> pairs;
    const TVariableList &store = Variables();
    for (int i = 0; i < store.GetCount(); ++i) {
        const TVariable *variable = store.GetItem(i);
        pairs.emplace_back(DisplayText(variable->Name), DisplayText(variable->GetAsText()));
    }
    // Sorted by display name, then by value; the grid is then rebuilt in that order.
    std::sort(pairs.begin(), pairs.end());
    updatingGrid_ = true;
    vleDebugVariables_->setUpdatesEnabled(false);
    vleDebugVariables_->setRowCount(0);
    for (const auto &[name, value] : pairs)
        SetGridValue(name, value);
    vleDebugVariables_->setUpdatesEnabled(true);
    updatingGrid_ = false;
}

// A name's row gets the value; an empty value has no row.
void TDebugFrontEnd::SetGridValue(const QString &name, const QString &value)
{
    int row = 0;
    const int rows = vleDebugVariables_->rowCount();
    // A linear search on the Name column, so each call costs time proportional to the number of
    // rows.
    while (row < rows && vleDebugVariables_->item(row, 0)->text() != name)
        ++row;
    if (value.isEmpty()) {
        if (row < rows)
            vleDebugVariables_->removeRow(row);
        return;
    }
    if (row < rows) {
        // An unchanged value is not written again, which avoids a redundant itemChanged signal.
        if (vleDebugVariables_->item(row, 1)->text() != value)
            vleDebugVariables_->item(row, 1)->setText(value);
        return;
    }
    vleDebugVariables_->insertRow(rows);
    auto *nameItem = new QTableWidgetItem(name);
    // Only the Value column can be edited, which matches the column check in GridValueEdited.
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    vleDebugVariables_->setItem(rows, 0, nameItem);
    vleDebugVariables_->setItem(rows, 1, new QTableWidgetItem(value));
}

void TDebugFrontEnd::GridValueEdited(QTableWidgetItem *item)
{
    // Reacts only to a person's edit of a value during a run; writes made by the front end itself
    // are ignored.
    if (updatingGrid_ || item == nullptr || item->column() != 1 || !runActive_)
        return;
    const QTableWidgetItem *nameItem = vleDebugVariables_->item(item->row(), 0);
    // Looks up the variable by the grid's name text, so a row whose variable no longer exists is
    // ignored.
    TVariable *variable = nameItem != nullptr ? Variables().FindVariable(nameItem->text().toStdString()) : nullptr;
    if (variable == nullptr)
        return;
    TValue value;
    if (valueForType(variable->VarType, item->text().toStdString(), value)) {
        variable->SetValue(value);
        return;
    }
    // A text the type cannot take leaves the variable, and the grid shows it again.
    updatingGrid_ = true;
    item->setText(DisplayText(variable->GetAsText()));
    updatingGrid_ = false;
}

// Called inside the engine's last signal: the run window and the transfer
// window go while the engine they watch still exists; the rest of the end
// follows from the event loop, after the engine's call chain has unwound.
void TDebugFrontEnd::RunEnded()
{
    runWindow_.reset();
    transferWindow_.reset();
    QMetaObject::invokeMethod(this, &TDebugFrontEnd::ScriptEnded, Qt::QueuedConnection);
}

void TDebugFrontEnd::ScriptEnded()
{
    SetDebugStatus(0, QString::fromLatin1(kStatusHeader), QStringLiteral("Script ended..."));
    // Sets the global flags, so anything still polling them sees a stopped run.
    DebugStopRequested = true;
    DebugPaused = false;
    refreshTimer_.stop();
    // Changes reported just before the end still reach the grid and the last-assignment labels.
    FlushVariableChanges();
    main_.HideDebugWindows();
    if (TDebuggerClass *debugger = Debugger()) {
        // -1 keeps the next run from stopping at a run-to-cursor line left over from this one.
        debugger->RunToLine = -1;
        debugger->SetShownLine(-1);
        // Back to Idle, which is the state StartRun requires.
        debugger->SetState(TDebuggerClass::Idle);
    }
    if (runPage_) {
        if (TPageDebugMarks *marks = TPageDebugMarks::Of(runPage_->Editor())) {
            marks->SetCurrentLine(0);
            marks->HintFor = nullptr;
            marks->HideHint();
        }
    }
    runPage_ = nullptr;
    engine_ = nullptr;
    // Reset before RunFinished is emitted, so its handlers already see no run.
    runActive_ = false;
    emit RunFinished();
    if (afterRun_) {
        // Moved out and cleared before scheduling, so a new StopRunThen can store its own
        // continuation. The singleShot with 0 runs it only after this method and the RunFinished
        // handlers have returned.
        std::function<void()> then = std::move(afterRun_);
        afterRun_ = nullptr;
        QTimer::singleShot(0, &main_, then);
    }
}

} // namespace kestrun
