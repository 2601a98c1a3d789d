// LOCAL-EXEC and LOCAL-EXECANDWAIT: a program starts directly, its command
// line cut into arguments by its quotes and never read by a shell, so text
// from variables cannot become a command of its own.

#include "services/processes/process_commands.h"

#include "common/paths.h"
#include "common/shell_open.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/arguments.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "services/processes/process.h"
#include "services/processes/script_waits.h"
#include "services/service_commands.h"

#include <QCursor>
#include <QGuiApplication>

namespace kestrun {

namespace {

// Addresses the desktop opens; the program start fails on them first.
bool IsAddress(const std::string &command)
{
    for (const char *prefix : {"http://", "ftp://", "gopher:", "mailto:", "https://", "ftps://"})
        if (command.rfind(prefix, 0) == 0)
            return true;
    return false;
}

class BusyCursor
{
public:
    BusyCursor()
        : shown_(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (shown_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (shown_)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool shown_;
};

struct TStart
{
    std::string Command; // as logged: its program resolved once it ran
    bool UsePath = false;
    bool Resolve = false;
};

TStart StartOf(TExecContext &ctx, bool recogniseAddresses)
{
    TStart start;
    const std::string parameters = Trim(ctx.SecondArgument);
    start.UsePath = LowerCase(parameters) == "usepath";
    start.Resolve = !start.UsePath && !(recogniseAddresses && IsAddress(ctx.FirstArgument));
    start.Command = ctx.FirstArgument;
    if (!start.UsePath && !parameters.empty())
        start.Command += " " + ctx.SecondArgument;
    // The program and each argument reach the system cut at a NUL byte.
    CheckedLocalName(start.Command);
    return start;
}

// Runs the program to its notice (the start, or its end when waiting) or to
// the run's cancel; the exit code lands in ExecExitCode first.
void RunProcess(TScriptKestrun &e, TProcess &process, TStart &start, bool wait)
{
    // The program is resolved against the current local folder here, once,
    // so the lines that follow show the program that was started.
    if (start.Resolve)
        start.Command = ResolveCommandProgram(
            start.Command, [&e](const std::string &program) { return e.ExpandLocalPath(program); });
    process.Command = start.Command;
    process.UsePath = start.UsePath;
    process.Wait = wait;
    QObject::connect(&process, &TProcess::OnFinished, &process,
                     [&e](quint32 code) { e.SetIntegerVariable("ExecExitCode", static_cast<int32_t>(code)); });
    process.Execute();
    ProcessMessages();
    WaitWhileRunning(e, [&process] { return process.Finished(); });
}

void localExec(TScriptKestrun &e, TExecContext &ctx)
{
    TStart start = StartOf(ctx, true);
    start.Command = UnescapeQuotes(start.Command);
    try {
        TProcess process;
        RunProcess(e, process, start, false);
        if (!process.ProcessFailed()) {
            e.SetSuccess(true);
            e.AddLogLine(lkExecution, "   ---> Local Executed : " + start.Command);
            return;
        }
        // Not a program: a document or an address the desktop may open.
        const bool opened = ShellOpen(e, start.Command);
        e.SetSuccess(opened);
        if (!opened)
            e.AddLogLine(lkExecution, "   ---> Local Execute failed : " + start.Command);
    } catch (const EBadLocalName &) {
        throw; // its error line says why
    } catch (const std::exception &) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Local could not Execute: " + start.Command);
    }
}

void localExecAndWait(TScriptKestrun &e, TExecContext &ctx)
{
    TStart start = StartOf(ctx, false);
    try {
        TProcess process;
        RunProcess(e, process, start, true);
        e.SetSuccess(!process.ProcessFailed());
        if (process.ProcessFailed())
            e.AddLogLine(lkExecution, "   ---> Local Execute failed : " + start.Command);
        else
            e.AddLogLine(lkExecution, "   ---> Local Executed : " + start.Command);
    } catch (const EBadLocalName &) {
        throw; // its error line says why
    } catch (const std::exception &) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, "   ---> Local could not Execute : " + start.Command);
    }
}

constexpr TCommandEntry kProcessCommands[] = {
    {cmdLocalExec, localExec},
    {cmdLocalExecAndWait, localExecAndWait},
};

} // namespace

bool ShellOpen(TScriptKestrun &, const std::string &file, const std::string &)
{
    BusyCursor busy;
    return ShellOpenFile(QuoteIfSpaced(file));
}

void RegisterProcessCommands() { RegisterCommands(kProcessCommands); }

} // namespace kestrun
