#pragma once
// The debugger's side in the editor: the Debug commands, the two debug tool
// windows (variables grid, execution log with the work-progress panel), the
// callbacks the engine calls during a run and the end of a run. The engine
// runs the page inside this process (engine/debugger.h).
#include "engine/keywords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QDockWidget;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QWidget;

namespace kestrun {

class ScriptPage;
class TfrmMain;
class TEditorPrompts;
class TRunWindow;
class TScriptKestrun;
class TVariable;
class TfrmTransferDialog;

class TDebugFrontEnd : public QObject
{
    Q_OBJECT
public:
    // Rows of the execution log list, by index.
    enum StatusRow {
        rowCurrentLine = 0,
        rowTotalLines = 1,
        rowCurrentCommand = 3,
        rowLastCommand = 4,
        rowVariables = 6,
        rowExecParameters = 7
    };

    // The widths the tool windows open at until a person changes them: the
    // grid's name and value columns, the log's two columns.
    static constexpr int kVariablesWindowWidth = 150 + 122 + 10;
    static constexpr int kLogsWindowWidth = 100 + 100 + 12;

    // Fills the two tool windows and wires the Debug commands of the window.
    TDebugFrontEnd(TfrmMain &main, TEditorPrompts &prompts, QDockWidget &variablesWindow, QDockWidget &logsWindow);
    ~TDebugFrontEnd() override;

    // Gives a new page its debug decorations (breakpoints, glyphs, hint).
    void AttachPage(ScriptPage &page);

    // --- the Debug commands ---
    void StartRun(bool stepping);
    void RunClick();
    void StepIntoClick();
    void RunToCursorClick();
    void StepToNextClick();
    void StopClick();
    void ToggleBreakpointClick();
    void VariablesClick();
    void CopyToClipboardClick();
    void SetDebugStatus(int mode, const QString &header, const QString &helpText);

    bool RunOn() const { return runActive_; }
    // The page whose run is on (nullptr when none, or when it was closed).
    ScriptPage *RunPage() const;
    // When a run is on and `page` is its page (any page for nullptr): stops
    // the run, and `then` runs once it has ended. False, and nothing done,
    // otherwise: the caller goes on at once.
    bool StopRunThen(const ScriptPage *page, std::function<void()> then);
    TRunWindow *RunWindow() const { return runWindow_.get(); }

    QTableWidget &VariablesGrid() const { return *vleDebugVariables_; }
    QTreeWidget &ExecStatus() const { return *lvExecStatus_; }
    QString StatusData(StatusRow row) const;
    QFrame &WorkProgress() const { return *lmdWorkProgress_; }
    QString HeaderText() const;
    QString ProgressText() const;
    QString LastVariableName() const;
    QString LastVariableValue() const;

signals:
    // The run stopped before a line (from 1) and waits.
    void LineReached(int line);
    // A run ended and the debugger is idle again.
    void RunFinished();

private:
    void BuildVariablesWindow();
    void BuildLogsWindow();
    void ConnectCommands();
    void SetStatusData(StatusRow row, const QString &data);
    void DebugLineReached(int line, TCommandCode code);
    void DebugVariableChanged(const std::string &name, const std::string &valueText);
    void FlushVariableChanges();
    void RefreshVariables();
    void SetGridValue(const QString &name, const QString &value);
    void GridValueEdited(QTableWidgetItem *item);
    void RunEnded();
    void ScriptEnded();
    void SyncBreakpoints();
    void ContinueRun(bool stepping, const char *helpText);
    void ShowBesideEditor(QWidget &runView);

    TfrmMain &main_;
    TEditorPrompts &prompts_;
    QDockWidget &twDebugVariables_;
    QDockWidget &twExecLogs_;
    QTableWidget *vleDebugVariables_ = nullptr;
    QTreeWidget *lvExecStatus_ = nullptr;
    QFrame *lmdWorkProgress_ = nullptr;
    QLabel *pnlHeaderCommand_ = nullptr;
    QPlainTextEdit *mmoProgress_ = nullptr;
    QLabel *lblVariablename_ = nullptr;
    QLabel *lblVariableValue_ = nullptr;

    QPointer<TScriptKestrun> engine_;
    QPointer<ScriptPage> runPage_;
    std::unique_ptr<TRunWindow> runWindow_;
    std::unique_ptr<TfrmTransferDialog> transferWindow_;
    std::function<void()> afterRun_;
    bool runActive_ = false;
    std::string currentCommandText_;
    bool updatingGrid_ = false;
    // Variable changes while running wait here for the next refresh.
    std::map<std::string, std::string> pendingValues_;
    std::string lastName_;
    std::string lastValue_;
    QTimer refreshTimer_;
};

} // namespace kestrun
