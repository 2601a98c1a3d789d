#pragma once
// The engine form: the state of a run and the operations every command
// handler reaches — the line loop, the log, the variables. Widgets stay out:
// the run window is reached through TRunView.

#include "engine/condition_probes.h"
#include "engine/history_log.h"
#include "engine/keywords.h"
#include "engine/script_lines.h"
#include "engine/value.h"
#include "engine/variable_store.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrun {

// Kinds of log lines: command echo, execution, result, error, script output.
enum TLogKind : uint8_t { lkCommand = 0, lkExecution = 1, lkResult = 2, lkError = 3, lkOutput = 4 };

// The failure a command raises when it does not log its own error.
class EScriptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure that ends the whole run, nested runs and NODIALOGS included.
class ERunEnds : public EScriptError
{
public:
    using EScriptError::EScriptError;
};

// Where a value comes from (variables family). Script text keeps the typing
// rules: a text naming a variable copies it, a function name calls the
// function. Outside data (file lines, mail fields, HTTP headers, system and
// command-line texts) is stored as given, whatever name it happens to equal.
enum TValueOrigin : uint8_t { voScript = 0, voOutside = 1 };

class TParser;
class TAutomationWrapper;
class TScriptKestrun;

// The run window as the engine sees it. Every method has a do-nothing default
// so that a run without a window (tests, unattended runs) needs none.
class TRunView
{
public:
    virtual ~TRunView() = default;
    virtual void LogLineAdded(const std::string & /*storedLine*/) { }
    virtual void LogCleared() { }
    virtual void SetStatus(const std::string & /*text*/) { }
    virtual void ShowCanceling() { }
    virtual void HideBusyBar() { }

    // --- window state the run lifecycle drives (engine form family) ---
    // Hides the window and its taskbar entry.
    virtual void HideRunWindow() { }
    // Shows the notification-area icon with this tip; false, with the reason,
    // when the desktop has none.
    virtual bool ShowTrayIcon(const std::string & /*tip*/, std::string &whyNot)
    {
        whyNot = "no run window";
        return false;
    }
    virtual void HideTrayIcon() { }
    // True while the window's taskbar entry is hidden (a hidden start, HIDEAPP,
    // TOGGLEWINDOWOFF).
    virtual bool TaskbarEntryHidden() const { return false; }
    // Shows the window again with its taskbar entry.
    virtual void RestoreRunWindow() { }
    virtual void HideCanceling() { }
    virtual void SetWindowIcon(const std::string & /*iconFileBytes*/) { }
    // A skin by stored name or file; active false puts the designed look back.
    virtual void ApplySkin(const std::string & /*name*/, bool /*active*/) { }
    // A yes/no question; true for yes. Without a window nobody can answer,
    // and the question counts as answered yes.
    virtual bool Confirm(const std::string & /*question*/) { return true; }
    // An error message box (button OK); false when none can show (no window,
    // an unattended run): the caller logs the error instead.
    virtual bool ShowErrorBox(const std::string & /*text*/) { return false; }
    // True while the run window is on screen.
    virtual bool WindowShown() const { return false; }

    // --- what the window commands of a script do ---
    virtual void MinimizeApp() { } // SILENT
    virtual void RestoreApp() { }  // RESTORE: back from minimised
    virtual void HideApp() { }     // HIDEAPP: minimised and off the taskbar
    virtual void ShowApp() { }     // SHOWAPP
    virtual void SetApplicationCaption(const std::string & /*caption*/) { }
    virtual void SetWindowCaption(const std::string & /*caption*/) { }
    virtual void SetCorvaneLabel(const std::string & /*caption*/) { }
    virtual void SetCancelButtonCaption(const std::string & /*caption*/) { }
    virtual void SetWinTop(int32_t /*top*/) { }
    virtual void SetWinLeft(int32_t /*left*/) { }
    virtual void ToggleBusy() { }
    // alpha: 0 (invisible) to 255 (opaque); ignored when switching off.
    virtual void SetTransparent(bool /*on*/, int /*alpha*/) { }
    virtual void SetMagnetic(bool /*on*/) { }
    // Before a script's message box: the window, then the application, to the front.
    virtual void BringToFront() { }
};

// What the FTP family lends the engine. Until it is filled in, the engine runs
// without a session: not connected, no error to clear or raise, no reply.
struct TFtpSessionHooks
{
    // The session's control connection is open.
    std::function<bool(TScriptKestrun &)> Connected;
    // The error latch: cleared before each line and each session call,
    // raised as the command's failure after a session call.
    std::function<void(TScriptKestrun &)> ClearError;
    std::function<void(TScriptKestrun &)> CheckError;
    // The session's last reply text (LASTERRORTEXT's source).
    std::function<std::string(TScriptKestrun &)> LastReplyText;
    // The transfer time-out fired: abort what is under way.
    std::function<void(TScriptKestrun &)> TransferTimeout;
    // A run ended by an error, and the shut-down: tear connections down.
    std::function<void(TScriptKestrun &)> DisconnectAfterError;
    std::function<void(TScriptKestrun &)> ShutDown;
};

// What the dial-up family lends the engine; without it dial-up counts as not
// installed.
struct TDialUpHooks
{
    // Hangs up this program's own connection: called while the run has
    // dialled, after a run ended by an error and by the watchdog.
    std::function<void(TScriptKestrun &)> HangUp;
    // True unless dial-up networking is present and reports no connection.
    std::function<bool()> Connected;
    // The addresses of the first active dial-up connection: this machine's
    // end and the server's; '' when there is none.
    std::function<std::string()> LocalAddress;
    std::function<std::string()> ServerAddress;
};

// The dial-up family lends an engine its hooks (TDialUpHooks) when the run
// first asks about dial-up, so that the question is bounded by the run's
// TIMEOUT and ends on its Cancel like DIAL's own calls. Without the family
// an engine keeps its hooks empty.
void SetDialUpHooksLender(void (*lend)(TScriptKestrun &engine));
void LendDialUpHooks(TScriptKestrun &engine);

struct TForLoopRecord
{
    uint8_t InUse = 0;
    std::string LoopVariable;
    int32_t EndValue = 0;
    int32_t ForLine = 0;
};

// State of one call of the line loop; nested runs have their own.
struct TExecContext
{
    int Mode = 0;       // 0 top-level run, 1 nested run
    TScriptLines Lines; // the run's lines, shared until changed
    int LineIndex = -1; // index of the line being executed
    int ParamCount = 0;
    std::string Line;
    TCommandCode Code = cmdUnknown;
    std::string Rest, FirstArgument, SecondArgument;
    TValue *Result = nullptr; // receives "funcresult" of a user function
    std::array<TForLoopRecord, 100> ForTable{};
    bool StopAfterLine = false;
    // HOSTTZDIFF: hours added to listing times while this run lasts; a
    // nested run starts with its caller's value.
    double HostTzDiff = 0;
    // Control flow: label, ENDIF and NEXT lookups over Lines, built on first use.
    std::shared_ptr<struct TFlowState> Flow;
};

class TScriptKestrun : public QObject
{
    Q_OBJECT
public:
    explicit TScriptKestrun(QObject *parent = nullptr);
    ~TScriptKestrun() override;

    // --- line loop ---
    // Runs lines behind startIndex (-1: from the first). Mode 0 is a top-level
    // run with the run-start set-up, mode 1 a nested run.
    void ExecuteLines(int &startIndex, int mode, const TScriptLines &lines, TValue *result = nullptr);

    // --- log ---
    void AddLogLine(TLogKind kind, const std::string &text);
    void AddHistoryLine(TLogKind kind, const std::string &text);
    std::string MaskHiddenValues(const std::string &text);
    // A password variable or one named by HIDEVARIABLE: its value is never shown.
    bool HoldsSecret(const std::string &name) const;
    void ClearLogList();
    const std::deque<std::string> &LogList() const { return logList_; }
    THistoryLog &History() { return history_; }

    // --- variables (the engine's typed operations on the store) ---
    std::string GetVariable(const std::string &name, bool unescape = false);
    void SetVariable(const std::string &name, const TValue &value, uint8_t varType, TValueOrigin origin = voScript);
    void SetNumericVariable(const std::string &name, double value);
    void SetIntegerVariable(const std::string &name, int32_t value);
    void AddHiddenVariable(const std::string &name);
    // A secret no variable holds (a password inside a connection string):
    // masked in every later line as a hidden variable's value is.
    void AddSecretText(const std::string &text);

    // --- variable operations (variables family, variable_ops.cpp) ---
    // Outside data: stored as given (no variable copy, no function call).
    void SetOutsideVariable(const std::string &name, const TValue &value, uint8_t varType)
    {
        SetVariable(name, value, varType, voOutside);
    }
    bool VariableExists(const std::string &name) const;
    uint8_t VariableType(const std::string &name);   // auto-creates
    bool IsNumericVariable(const std::string &name); // auto-creates; codes 2, 3
    bool IsDateVariable(const std::string &name);    // auto-creates; codes 4, 5, 6
    bool IsTextVariable(const std::string &name) const;
    // What a reference to a numeric variable expands to: the evaluator's value
    // with "." as decimal separator; "0" for a variable that is not numeric.
    std::string NumericVariableText(const std::string &name);
    // The same for a variable already found.
    std::string NumericVariableText(const TVariable &variable);
    // Turns literal text, a variable name or a function name into a value.
    TValue TypedValue(const std::string &text, const std::string &targetName, bool autoType,
                      TValueOrigin origin = voScript);
    // Recomputes the dynamic variables that text references as %name%.
    void RefreshDynamicVariables(const std::string &text);
    void RefreshIPList();
    // Calls the user function of that name (through CallFunctionHook); false
    // when there is none. Raises EScriptError when calls nest too deep.
    bool TryCallFunction(const std::string &name, TValue &result);
    // The evaluator's numbers: numeric variables are mirrored there.
    TParser &NumericMirror();
    // Evaluates an expression (blanks removed). A compile error is logged as a
    // math parsing error and gives 0; arithmetic errors are raised.
    double EvaluateExpression(const std::string &text);

    // Filled by the control-flow family: calls a user function; false when
    // name is no user function.
    std::function<bool(TScriptKestrun &, const std::string &name, const std::string &args, TValue &result)>
        CallFunctionHook;
    // Filled by the automation family when it makes its first object; calls on
    // a value that holds no object fail without it.
    std::shared_ptr<TAutomationWrapper> FAutomation;
    TValue FLastAutomationResult;

    // --- run parameters ---
    // Entry 0 is the program, entry 1 the script for a plain script.
    std::vector<std::string> RunParameters;
    bool IsCompiledScript = false;
    static bool IsSwitchParameter(const std::string &param);
    static std::string ProperFileName(const std::string &text);
    std::string GetDialServerIP();
    // This machine's address; an active dial-up connection's own end wins.
    std::string GetLocalIP();

    void SetView(TRunView *view) { view_ = view; }
    TRunView *View() const { return view_; }

    // --- debugging (a host process only) ---
    // Called before each line where a debug run stops: engine, line number
    // from 1, the line as written, command code.
    std::function<void(TScriptKestrun &, int lineNumber, const std::string &line, TCommandCode code)> FOnDebugLine;
    // For each line the next top-level run starts with, its line number on
    // the host's page (0 for lines brought in by an include); empty when the
    // lines are the page's. The run's lines keep the numbers from then on
    // (TScriptLines::PageLineAt), through every include.
    std::vector<int> FLineOrigin;

    // --- state of the run ---
    // FSuccess: the outcome of the last command that reports one (IF success).
    bool Success() const { return FSuccess; }
    void SetSuccess(bool success) { FSuccess = success; }
    // Set by Cancel, a closed window and a stopped debug run; the line loop
    // ends before its next line.
    bool Cancelled() const { return FCancelled; }
    void SetCancelled(bool cancelled)
    {
        const bool fresh = cancelled && !FCancelled;
        FCancelled = cancelled;
        if (fresh)
            emit RunCancelled();
    }
    // Asked between the blocks of long file work (copying, ciphering,
    // packing): serves the events when due and says whether the work must
    // stop, the run being cancelled or the program asked to end.
    bool LongWorkStopped();
    bool ShowDialogs() const { return FShowDialogs; }
    void SetShowDialogs(bool show) { FShowDialogs = show; }
    bool ShowTransferDialogs() const { return FShowTransferDialogs; }
    void SetShowTransferDialogs(bool show) { FShowTransferDialogs = show; }
    // SKIPCOMMANDLOG and its kin: a kind of line switched off for the run.
    bool LogKindSkipped(TLogKind kind) const;
    void SkipLogKind(TLogKind kind);
    // The label ONCLOSEGOSUB stored; it runs once when the run ends.
    const std::string &OnCloseLabel() const { return FOnCloseLabel; }
    void SetOnCloseLabel(const std::string &label) { FOnCloseLabel = label; }
    // AUTODEFINEON/OFF and FORCELOWER/FORCEUPPER, 0 or 1.
    uint8_t AutoDefine() const { return FAutoDefine; }
    void SetAutoDefine(uint8_t on) { FAutoDefine = on; }
    uint8_t ForceLower() const { return FForceLower; }
    void SetForceLower(uint8_t on) { FForceLower = on; }
    uint8_t ForceUpper() const { return FForceUpper; }
    void SetForceUpper(uint8_t on) { FForceUpper = on; }
    // Names given to HIDEVARIABLE, in the order given.
    const std::vector<std::string> &HiddenVariables() const { return FHiddenVariables; }
    // The machine's addresses as REFRESHIPLIST found them.
    const std::vector<std::string> &IPList() const { return FIPList; }
    int FunctionCallDepth() const { return FFunctionCallDepth; }

    TScriptLines FScriptLines; // the lines of the innermost run

    // --- control flow (control_flow.cpp) ---
    // Runs the lines behind a label as a nested run on a copy of the script
    // lines (ONCLOSEGOSUB, links of the HTML form); nothing when it is missing.
    void RunFromLabel(const std::string &label);
    // Calls a user function as a nested run; Unassigned when there is none.
    TValue CallFunction(const std::string &name);
    // Remote and network probes of IF conditions (FTP and network families).
    TConditionProbes ConditionProbes;
    // GOSUB stack, function index and line-index caches.
    std::shared_ptr<struct TControlFlowState> FControlFlow;

    // --- local paths and probes (expansion family, local_probes.cpp; the file
    //     functions, IF conditions and the local file commands use them) ---
    // A name without "/" (after "\" is read as "/") is joined to CurrentLocalDir.
    // A name holding a NUL byte, or joined to a CurrentLocalDir holding one,
    // throws EBadLocalName (common/paths.h): the line fails with an error
    // line and the run goes on.
    std::string ExpandLocalPath(const std::string &path);
    // The same join for the probes, which never throw: a name holding a NUL
    // byte is kept as it is and names no file there.
    std::string ProbedLocalPath(const std::string &path);
    // Resolve the path, then look for an entry whose name equals the given
    // name part or matches it as a ";" mask list; logs what it found.
    bool CheckLocalFileExists(const std::string &path);
    bool CheckLocalDirExists(const std::string &path);
    // Sets LOCALFILEDATE and LOCALFILETIME from the file's stamp (now when
    // there is no such file) and returns the stamp as date-time text.
    std::string GetLocalFileStamp(const std::string &path);

    // --- per-run state of the command families ---
    // A family keeps its lists, sessions and open files in one object of its
    // own, filed here under the family's key and owned by the engine. It is
    // found by that key, never by its type: the families' state classes are
    // unknown to the meta-object system and several load as modules of their
    // own, so a search by type can hand one family another's object.
    QObject *FindFamilyState(std::string_view key) const;
    // Files a new state under a key that holds none yet.
    void AddFamilyState(std::string_view key, std::unique_ptr<QObject> state);
    // The state under key, made by make() (returning std::unique_ptr<T>) on
    // first use. T is the type the family files under its key.
    template <class T, class Make>
    T &FamilyState(std::string_view key, Make &&make)
    {
        if (QObject *found = FindFamilyState(key))
            return *static_cast<T *>(found);
        std::unique_ptr<T> made = make();
        T &state = *made;
        AddFamilyState(key, std::move(made));
        return state;
    }

    // --- families outside the engine folder ---
    TFtpSessionHooks FtpSession;
    TDialUpHooks DialUp;
    // Run by the shut-down after the FTP session's, in the order added: a
    // family that holds connections adds its own on first use.
    std::vector<std::function<void(TScriptKestrun &)>> ShutDownHooks;
    void ClearFtpError()
    {
        if (FtpSession.ClearError)
            FtpSession.ClearError(*this);
    }
    void CheckFtpError()
    {
        if (FtpSession.CheckError)
            FtpSession.CheckError(*this);
    }

    // --- engine form and run lifecycle (engine form family, engine_form.cpp) ---
    // Run switches: bits of FSwitches.
    enum TRunSwitch : uint8_t { rsHide = 1, rsMin = 2, rsSaveHistory = 4, rsTray = 8, rsGraphic = 0x10 };
    // A run passes these in order, each once: cancel, a closed window, an
    // error and the normal end all lead through Ended.
    enum class TRunPhase : uint8_t { Created, Armed, Running, Ended, ShuttingDown, Finished };

    // Creation: commandLine is argv (entry 0 the program). Reads the package or
    // the script file, sets the start-up variables, scans the first lines,
    // applies the skin, reads the switches and arms Starta (not in a debug run).
    void FormCreate(const std::vector<std::string> &commandLine, bool debugRun = false);
    // The command-line switches; swNone for a script parameter.
    enum TSwitchCode : uint8_t { swNone, swHide, swMin, swSaveHistory, swTray, swGraphic, swLogDir };
    static TSwitchCode SwitchCode(const std::string &param);
    void ReadSwitches();
    bool LoadScriptFromSelf();
    void ApplySkin(const std::string &name);
    void StartaTimer();   // the whole run
    void Button1Click();  // Close button, tray menu "Exit"
    void HaltaTimer();    // the stored close label, then the shut-down
    void HoldupTimer();   // watchdog while connections are torn down
    void TTimeOutTimer(); // transfer time-out
    // The window is being closed; true when it may close now.
    bool FormCloseQuery();
    void ShutDown();
    void EndProcess();
    // The process exit status (8 bits): ExitCode outside 0..255 gives 255;
    // a run ended by an error gives 1 unless ExitCode holds an integer.
    int ExitStatus();
    // Nobody can see the run window (no display, a hidden run): the run starts
    // at once, and the process ends as soon as the run and its close label
    // have. The start and end pauses exist only so a shown window is seen.
    void SetUnattended();
    TRunPhase RunPhase() const { return phase_; }
    bool EndedByError() const { return endedByError_; }
    bool StartsHidden() const { return (FSwitches & rsHide) != 0; }
    uint8_t Switches() const { return FSwitches; }
    const std::string &LogDir() const { return FLogDir; }
    // The file name of the script (or of the program for a compiled one), as
    // the start banner shows it.
    const std::string &ScriptShortName() const { return ScriptBaseName; }
    // Why the script could not be read; empty when it was.
    const std::string &ScriptLoadError() const { return FScriptLoadError; }
    // The transfer time-out fired during this run.
    bool TimedOut() const { return FTimedOut; }
    // This run dialled a connection of its own (DIAL), to hang up at the end.
    bool Dialled() const { return FDialled; }
    void SetDialled(bool dialled) { FDialled = dialled; }

    // Lines the program has for the top of the history, under the start
    // banner: what it found at its own start (a display out of reach).
    std::vector<std::string> StartNotes;

    std::string ScriptFileName;           // the script named on the command line
    std::vector<std::string> ScriptLines; // the script to run
    // Where the package of a compiled script is read from (the program itself).
    std::string PackageSource = "/proc/self/exe";

    QTimer Starta;   // 500 ms, one shot: starts the run
    QTimer Halta;    // 1000 ms, one shot: ends it
    QTimer Holdup;   // 30 s watchdog
    QTimer TTimeOut; // transfer time-out
    int FShutDownPauseMs = 1000;

    // Filled by the debugger: a cancel of a debug run also ends its pause.
    std::function<void(TScriptKestrun &)> OnDebugCancel;

signals:
    // The run is over; a host ends the process with the status (the runner)
    // or frees the engine with deleteLater (a debug run).
    void RunEnded(int exitStatus);
    // The run was told to stop (Cancel, a closed window, a stopped debug run,
    // an end signal): whatever it waits in must give up, dialogs included.
    void RunCancelled();

private:
    // Run state behind the accessors above.
    bool FCancelled = false;
    bool FSuccess = true;
    bool FShowDialogs = true;
    bool FShowTransferDialogs = false;
    bool FSkipCommandLog = false;
    bool FSkipExecutionLog = false;
    bool FSkipResultLog = false;
    bool FSkipErrorLog = false;
    std::string FOnCloseLabel;
    uint8_t FAutoDefine = 0;
    uint8_t FForceLower = 0;
    uint8_t FForceUpper = 0;
    std::vector<std::string> FHiddenVariables;
    std::vector<std::string> FSecretTexts;
    std::vector<std::string> FIPList;
    int FFunctionCallDepth = 0;
    TExecContext *runningContext_ = nullptr; // the innermost executor run

    std::string ScriptBaseName; // file name of the script (or program), set at run start
    std::string FOptions;       // run options of a compiled script
    uint8_t FSwitches = 0;
    std::string FLogDir;
    bool FTimedOut = false;
    bool FDialled = false;
    bool FUseSkin = true;
    std::string FSkinChoice;  // skin chosen at creation
    std::string FCurrentSkin; // skin applied last
    std::string FScriptLoadError;

    // The end of SetVariable: a typed value into the store and, for an
    // integer, into the evaluator.
    void StoreTyped(const std::string &target, const TValue &stored, uint8_t varType);
    void InitLifecycleTimers();
    void EndOfRun();
    void RunStoredCloseLabel();
    void SetRunStartLifecycleVariables();
    void HangUpOwnDialUp();
    void LoadSkinSettings();
    TRunPhase phase_ = TRunPhase::Created;
    bool endedByError_ = false;
    bool hideByScan_ = false;
    bool debugRun_ = false;
    bool skinApplied_ = false;

private:
    void RunStartSetUp(TExecContext &ctx);
    // An ALLPARAMS line, once for each run parameter.
    void ExecuteOneLine(TExecContext &ctx, int repetitions, const std::string &savedLine);
    // A line from its text before expansion; false after a debug stop.
    bool ExecuteExpandedLine(TExecContext &ctx, std::string line);
    void ExecutePreparedLine(TExecContext &ctx, const struct TPreparedLine &prepared);

    // Echo, debugger stop and handler of a classified line; false when the
    // debugger ended the run here.
    bool DispatchLine(TExecContext &ctx);
    void EchoLine(const TExecContext &ctx);
    void ExpandLine(std::string &line);

    // The variables whose values are masked in log lines (hidden ones, then
    // the password variables that exist), kept while the store's set of
    // variables and the hidden names stay the same.
    const std::vector<TVariable *> &SecretVariables();
    // Whether a hidden or password variable holds a value that masking could find.
    bool AnySecretSet();
    // The evaluator's value of a name as a reference shows it.
    std::string NumberText(const std::string &upperName);

    std::vector<TVariable *> secretVariables_;
    const TVariableList *secretStore_ = nullptr;
    uint64_t secretGeneration_ = 0;
    size_t secretHiddenCount_ = SIZE_MAX;

    // The families' states in the order made; freed in that order before
    // the engine's own members go, since their destructors may still reach
    // the engine.
    std::vector<std::pair<std::string, QPointer<QObject>>> familyStates_;

    std::shared_ptr<TParser> numericMirror_; // variables family
    std::deque<std::string> logList_;
    THistoryLog history_;
    TRunView *view_ = nullptr;
};

// Names of the variables that hold passwords: their values never reach a log line.
const std::vector<std::string> &PasswordVariableNames();

// Set-up of the variables every top-level run starts with.
void SetRunStartVariables(TScriptKestrun &engine);
// A line without keyword: an automation member call or assignment. Returns
// false when the line is none.
bool AutomationStatement(TScriptKestrun &engine, TExecContext &ctx);

// The engine of the running script.
TScriptKestrun *ScriptKestrun();

constexpr size_t kLogListCap = 5000;
extern const char *const kLogMargin; // twelve blanks and "|"
constexpr size_t kLogMarginLength = 13;

} // namespace kestrun
