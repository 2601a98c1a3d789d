// The engine form's life: creation from the command line, the one run inside
// the start timer, cancelling, closing, and the shut-down with the exit code.
//
// Every way a run can end (the last line, an error, the Close button, a
// closed window) passes the one end-of-run point, EndOfRun, exactly once, and
// the shut-down happens only after the run has left the call stack: a cancel
// or close only sets FCancelled and lets the running line loop wind down.

#include "engine/script_engine.h"

#include "common/appdirs.h"
#include "common/datetime.h"
#include "common/engine_format.h"
#include "common/guard.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/control_flow.h"
#include "engine/ipv4.h"
#include "engine/package/compiled_program.h"
#include "engine/run_variables.h"
#include "engine/script_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace kestrun {

namespace {

const char *const kCancelQuestion = "Do you really want to cancel the execution ?";

// Digits with an optional sign: an integer, whatever its size.
bool looksLikeInteger(const std::string &text)
{
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A numeric ExitCode is judged by its number: the text of a large one has an
// exponent ("1E30") and would not read as an integer.
bool numericExitCode(double &number)
{
    const TVariable *v = Variables().FindVariable("ExitCode");
    if (!v || (v->VarType != vtInteger && v->VarType != vtFloat))
        return false;
    try {
        number = v->Value.ToDouble();
    } catch (const std::exception &) {
        return false;
    }
    return std::isfinite(number);
}

} // namespace

void TScriptKestrun::InitLifecycleTimers()
{
    Starta.setSingleShot(true);
    Starta.setInterval(500);
    Halta.setSingleShot(true);
    Halta.setInterval(1000);
    Holdup.setInterval(30000);
    TTimeOut.setSingleShot(true);
    TTimeOut.setInterval(60000);
    // Nothing may leave a timer event into Qt's loop.
    connect(&Starta, &QTimer::timeout, this, [this] { SwallowExceptions([this] { StartaTimer(); }); });
    connect(&Halta, &QTimer::timeout, this, [this] { SwallowExceptions([this] { HaltaTimer(); }); });
    connect(&Holdup, &QTimer::timeout, this, [this] { SwallowExceptions([this] { HoldupTimer(); }); });
    connect(&TTimeOut, &QTimer::timeout, this, [this] { SwallowExceptions([this] { TTimeOutTimer(); }); });
}

void TScriptKestrun::SetUnattended()
{
    Starta.setInterval(0); // restarts it when armed already
    Halta.setInterval(0);
    FShutDownPauseMs = 0;
}

TScriptKestrun::TSwitchCode TScriptKestrun::SwitchCode(const std::string &param)
{
    static const struct
    {
        const char *text;
        TSwitchCode code;
    } switches[] = {{"/hide", swHide},
                    {"/min", swMin},
                    {"/savehistory", swSaveHistory},
                    {"/tray", swTray},
                    {"/graphic", swGraphic}};
    for (const auto &s : switches)
        if (SameText(param, s.text))
            return s.code;
    return StartsWithNoCase(param, "/logdir:") ? swLogDir : swNone;
}

void TScriptKestrun::FormCreate(const std::vector<std::string> &commandLine, bool debugRun)
{
    debugRun_ = debugRun;
    if (!debugRun) {
        RunParameters.clear();
        for (size_t i = 0; i < commandLine.size(); ++i)
            if (i == 0 || !commandLine[i].empty())
                RunParameters.push_back(commandLine[i]);
        // The program as the system knows it, not as the shell found it.
        if (QCoreApplication::instance() && !QCoreApplication::applicationFilePath().isEmpty())
            RunParameters[0] = QCoreApplication::applicationFilePath().toStdString();
        ScriptFileName.clear();
        for (size_t i = 1; i < RunParameters.size(); ++i)
            if (SwitchCode(RunParameters[i]) == swNone) {
                ScriptFileName = BackslashToSlash(RunParameters[i]);
                break;
            }
    } else if (RunParameters.size() > 1) {
        ScriptFileName = BackslashToSlash(RunParameters[1]);
    }
    if (view_)
        view_->HideCanceling();
    FCancelled = false;

    // A broken start-up still runs what it has: at worst an empty script.
    SwallowExceptions([this, debugRun] {
        FOnCloseLabel.clear();
        FCurrentSkin.clear();
        FOptions.clear();
        FLogDir.clear();
        FScriptLoadError.clear();
        if (view_)
            view_->HideBusyBar();
        IsCompiledScript = false;
        if (!debugRun)
            LoadScriptFromSelf();
        if (!debugRun && !IsCompiledScript) {
            ScriptLines.clear();
            if (!ScriptFileName.empty() && !LoadScriptFile(ScriptFileName, ScriptLines, FScriptLoadError))
                ScriptLines.clear();
        }
        LoadSkinSettings();

        const TStartScan scan = InitialVariables(*this, ScriptLines);
        for (const auto &skin : scan.Skins)
            ApplySkin(skin);
        hideByScan_ = scan.HideApp;
        if (!scan.SkinLoaded())
            ApplySkin(FSkinChoice);
        ReadSwitches();

        FTimedOut = false;
        SetVariable("TIMEOUTSET", TValue(false), vtLogical);
        FShowDialogs = true;
        FShowTransferDialogs = false;
        FCancelled = false;
        FSuccess = true;
        History().SetStopped(false);
    });
    SwallowExceptions([this] { RefreshIPList(); });
    phase_ = TRunPhase::Armed;
    if (!debugRun)
        Starta.start();
}

bool TScriptKestrun::LoadScriptFromSelf()
{
    // The package is read where it lies: no copy beside the program, so a
    // read-only install folder and parallel runs work.
    std::string error;
    std::optional<AppendedPackage> package;
    try {
        package = ReadAppendedPackage(PackageSource, error);
    } catch (...) {
        return false;
    }
    if (!package && !error.empty()) {
        // A damaged package is a compiled program that cannot run: the run
        // ends with this error instead of running nothing as a success.
        IsCompiledScript = true;
        FScriptLoadError = error;
        return false;
    }
    if (!package || !package->compiled)
        return false;
    ScriptLines = package->scriptLines;
    FOptions = package->options;
    IsCompiledScript = true;
    if (package->icon && view_)
        view_->SetWindowIcon(*package->icon);
    return true;
}

void TScriptKestrun::LoadSkinSettings()
{
    FUseSkin = true;
    FSkinChoice.clear();
    if (IsCompiledScript) {
        // The editor writes these options in lower case; they are matched as
        // written.
        FUseSkin = FOptions.find("useskin=false") == std::string::npos;
        FSkinChoice = "corona";
        for (const char *name : {"mosphere", "symbios", "kromo", "corona", "winxpsteel"})
            if (FOptions.find(std::string("skin=") + name) != std::string::npos) {
                FSkinChoice = name;
                break;
            }
        return;
    }
    const std::string iniName = ConfigDir() + "/kestrun.ini";
    if (!QFileInfo::exists(QString::fromStdString(iniName)))
        return;
    // Unreadable settings leave the defaults.
    SwallowExceptions([this, &iniName] {
        TIniFile ini(iniName);
        const std::string programDir = RunParameters.empty() ? std::string() : AbsoluteFileDir(RunParameters[0]);
        const bool useSkin = ini.ReadBool("Skins", "UseSkin", true);
        const std::string file = ini.ReadString("Skins", "SkinFile", programDir + "/Skins/mxskin57.skn");
        FUseSkin = useSkin;
        FSkinChoice = BackslashToSlash(file);
    });
}

void TScriptKestrun::ReadSwitches()
{
    FSwitches = hideByScan_ ? rsHide : 0;
    FLogDir.clear();
    for (size_t i = 1; i < RunParameters.size(); ++i) {
        switch (SwitchCode(RunParameters[i])) {
        case swHide: FSwitches |= rsHide; break;
        case swMin: FSwitches |= rsMin; break;
        case swSaveHistory: FSwitches |= rsSaveHistory; break;
        case swTray: FSwitches |= rsTray; break;
        case swGraphic: FSwitches |= rsGraphic; break;
        case swLogDir: FLogDir = BackslashToSlash(RunParameters[i].substr(8)); break;
        case swNone: break;
        }
    }
    if (!IsCompiledScript)
        return;
    const std::string options = LowerCase(FOptions);
    auto nearStart = [&options](const char *text) {
        size_t at = options.find(text);
        return at != std::string::npos && at < 10;
    };
    if (nearStart("apptype=hidden"))
        FSwitches |= rsHide;
    if (nearStart("apptype=traybar"))
        FSwitches |= rsTray;
    if (nearStart(",graphic>"))
        FSwitches |= rsGraphic;
}

void TScriptKestrun::ApplySkin(const std::string &name)
{
    const std::string lower = LowerCase(name);
    if (lower == FCurrentSkin)
        return;
    FCurrentSkin = lower;
    if (view_)
        view_->ApplySkin(name, FUseSkin);
}

void TScriptKestrun::SetRunStartLifecycleVariables()
{
    SetVariable("LOCALIP", TValue(GetLocalIP()), vtText);
    const std::string dir = IsCompiledScript ? QDir::currentPath().toStdString() : AbsoluteFileDir(ScriptFileName);
    SetVariable("CurrentLocalDir", TValue(dir), vtText);
    SetVariable("REMOTEFILEDATE", TValue::DateTime(0), vtDate);
    SetVariable("REMOTEFILETIME", TValue::DateTime(0), vtTime);
    SetVariable("TELNET.HOST", TValue(std::string()), vtText);
    SetVariable("TELNET.PORT", TValue(std::string()), vtInteger);
    SetVariable("TELNET.LOCATION", TValue(std::string("TNCNX")), vtText);
    SetVariable("TELNET.DATA", TValue(std::string()), vtText);
}

void TScriptKestrun::StartaTimer()
{
    if (phase_ != TRunPhase::Armed)
        return;
    Starta.stop();
    phase_ = TRunPhase::Running;
    FCancelled = false;
    History().SetStopped(false);

    std::string trayProblem;
    if (view_) {
        if (FSwitches & rsHide)
            view_->HideRunWindow();
        if (FSwitches & rsTray) {
            const std::string program = RunParameters.empty() ? std::string() : RunParameters[0];
            if (!view_->ShowTrayIcon(ExtractFileName(program), trayProblem))
                FSwitches |= rsHide; // no icon to come back through: stay hidden to the end
            view_->HideRunWindow();
        }
    }

    const std::string base =
        IsCompiledScript ? (RunParameters.empty() ? std::string() : RunParameters[0]) : ScriptFileName;
    History().SetBase(base, FLogDir);
    History().Rotate();
    ClearLogList();
    ScriptBaseName = ExtractFileName(base);

    SwallowExceptions([this] {
        const std::string version = Trim(QCoreApplication::applicationVersion().toStdString());
        const std::string when = DateTimeToStrWindowed(Now());
        if (IsCompiledScript)
            AddLogLine(lkExecution,
                       "**** " + when + ": Start script program " + ScriptBaseName + " ** (V:" + version + ") **");
        else
            AddLogLine(lkExecution,
                       "**** " + when + ": Start script " + ScriptBaseName + " ** (V:" + version + ") ** ");
        AddLogLine(lkError, "");
    });
    if (!trayProblem.empty())
        AddLogLine(lkError,
                   "   ---> The notification-area icon cannot be shown (" + trayProblem + "); the script runs hidden");
    for (const std::string &note : StartNotes)
        AddLogLine(lkError, note);
    SwallowExceptions([this] { SetRunStartLifecycleVariables(); });

    try {
        if (!FScriptLoadError.empty())
            throw EScriptError(FScriptLoadError);
        PrepareScriptLines(*this, ScriptLines);
        int start = -1;
        ExecuteLines(start, 0, ScriptLines);
    } catch (const std::exception &e) {
        endedByError_ = true;
        Holdup.start();
        SwallowExceptions([this, &e] { AddLogLine(lkError, std::string("Error: ") + e.what()); });
        SwallowExceptions([this] {
            if (FtpSession.DisconnectAfterError)
                FtpSession.DisconnectAfterError(*this);
        });
        Holdup.stop();
        SwallowExceptions([this] { HangUpOwnDialUp(); });
        SwallowExceptions([this] {
            SetVariable("LOCALIP", TValue(GetLocalIP()), vtText);
            SetVariable("DIALIP", TValue(GetDialServerIP()), vtText);
        });
    } catch (...) {
        // Not one of ours, but the run is over all the same.
        endedByError_ = true;
        SwallowExceptions([this] { AddLogLine(lkError, "Error: unknown failure"); });
    }
    EndOfRun();
}

void TScriptKestrun::EndOfRun()
{
    // The lines are over: from here a close of the window no longer cancels.
    phase_ = TRunPhase::Ended;
    SwallowExceptions([this] {
        AddLogLine(lkError, "");
        if (!IsCompiledScript)
            AddLogLine(lkExecution,
                       "**** " + DateTimeToStrWindowed(Now()) + ": End script " + ExtractFileName(ScriptFileName) +
                           " ****");
        AddLogLine(lkExecution, "");
    });
    SwallowExceptions([this] {
        if (!view_)
            return;
        view_->HideTrayIcon();
        if (!(FSwitches & rsHide) && view_->TaskbarEntryHidden()) {
            view_->RestoreRunWindow();
            ProcessMessages();
            ProcessMessages();
        }
    });
    Halta.start();
}

void TScriptKestrun::Button1Click()
{
    if (phase_ == TRunPhase::Finished)
        return;
    if (phase_ == TRunPhase::ShuttingDown) {
        SetCancelled(true); // stops a close label that is still running
        return;
    }
    if (LowerCase(GetVariable("CONFIRMCANCEL")) == "-1") {
        const bool yes = view_ ? view_->Confirm(kCancelQuestion) : true;
        if (!yes || phase_ >= TRunPhase::ShuttingDown)
            return;
    }
    SetCancelled(true);
    if (debugRun_) {
        if (OnDebugCancel)
            OnDebugCancel(*this);
        if (view_)
            view_->ShowCanceling();
    }
    if (phase_ == TRunPhase::Created || phase_ == TRunPhase::Armed) {
        Starta.stop();
        phase_ = TRunPhase::Ended;
    }
    // While the run is still going, Halta only pushes a waiting line to
    // give up; the end of the run arms it again.
    Halta.start();
}

void TScriptKestrun::HaltaTimer()
{
    Halta.stop();
    if (phase_ == TRunPhase::Running) {
        if (FCancelled)
            SwallowExceptions([this] {
                if (FtpSession.ShutDown)
                    FtpSession.ShutDown(*this);
            });
        return;
    }
    if (phase_ != TRunPhase::Ended)
        return;
    phase_ = TRunPhase::ShuttingDown;
    RunStoredCloseLabel();
    ShutDown();
}

void TScriptKestrun::RunStoredCloseLabel()
{
    if (FOnCloseLabel.empty())
        return;
    // Cleared before it runs, so that no later path runs it a second time.
    const std::string label = FOnCloseLabel;
    FOnCloseLabel.clear();
    try {
        RunFromLabel(label);
    } catch (const std::exception &e) {
        endedByError_ = true;
        SwallowExceptions([this, &e] { AddLogLine(lkError, std::string("Error: ") + e.what()); });
    } catch (...) {
        endedByError_ = true;
    }
}

bool TScriptKestrun::FormCloseQuery()
{
    SwallowExceptions([this] {
        if (view_) {
            view_->HideTrayIcon();
            view_->HideCanceling();
        }
    });
    switch (phase_) {
    case TRunPhase::Created:
    case TRunPhase::Armed:
        Starta.stop();
        phase_ = TRunPhase::Ended;
        Halta.start();
        break;
    case TRunPhase::Running:
        // The run is on the call stack: it stops at its next line and ends
        // the usual way. As with the Close button, Halta then pushes a
        // line that waits on a connection to give up.
        SetCancelled(true);
        Halta.start();
        break;
    case TRunPhase::ShuttingDown:
        // The close label is running: it stops at its next line.
        SetCancelled(true);
        break;
    case TRunPhase::Ended:
    case TRunPhase::Finished: break;
    }
    return true;
}

void TScriptKestrun::ShutDown()
{
    SwallowExceptions([this] {
        ReadSwitches();
        if (view_)
            view_->HideTrayIcon();
    });
    SwallowExceptions([this] {
        if (FtpSession.ShutDown)
            FtpSession.ShutDown(*this);
    });
    for (const auto &hook : ShutDownHooks)
        SwallowExceptions([this, &hook] { hook(*this); });
    // A moment for what the connections still send, without blocking here.
    QTimer::singleShot(FShutDownPauseMs, this, [this] { SwallowExceptions([this] { EndProcess(); }); });
}

void TScriptKestrun::EndProcess()
{
    if (phase_ == TRunPhase::Finished)
        return;
    phase_ = TRunPhase::Finished;
    // The history ends here, after the close label's lines.
    History().Close();
    emit RunEnded(ExitStatus());
}

int TScriptKestrun::ExitStatus()
{
    double number = 0;
    if (numericExitCode(number) && std::trunc(number) == number)
        return (number < 0 || number > 255) ? 255 : static_cast<int>(number);
    const std::string text = Trim(GetVariable("ExitCode"));
    int32_t value = 0;
    if (TextToInt(text, value))
        return (value < 0 || value > 255) ? 255 : value;
    if (looksLikeInteger(text))
        return 255; // beyond 32 bits, so outside 0..255 as well
    return endedByError_ ? 1 : 0;
}

void TScriptKestrun::HangUpOwnDialUp()
{
    if (FDialled && DialUp.HangUp)
        DialUp.HangUp(*this);
}

void TScriptKestrun::HoldupTimer()
{
    SwallowExceptions([this] { HangUpOwnDialUp(); });
    SwallowExceptions([this] {
        SetVariable("LOCALIP", TValue(GetLocalIP()), vtText);
        SetVariable("DIALIP", TValue(GetDialServerIP()), vtText);
    });
    SwallowExceptions([this] {
        if (view_)
            view_->HideTrayIcon();
    });
}

void TScriptKestrun::TTimeOutTimer()
{
    TTimeOut.stop();
    FTimedOut = true;
    SetVariable("TIMEOUTSET", TValue(true), vtLogical);
    FSuccess = false;
    if (FtpSession.TransferTimeout)
        FtpSession.TransferTimeout(*this);
}

} // namespace kestrun
