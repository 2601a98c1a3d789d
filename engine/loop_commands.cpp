// The commands that belong to the line loop itself: the commands without
// action, the dialog switches and the logging switches.

#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"

namespace kestrun {

namespace {

void noAction(TScriptKestrun &, TExecContext &) { }

void noDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.FShowDialogs = false;
    e.AddLogLine(lkExecution, "   ---> No error dialogs will be shown");
}

void showDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.FShowDialogs = true;
    e.AddLogLine(lkExecution, "   ---> Error dialogs will be shown");
}

void noTransferDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.FShowTransferDialogs = false;
    e.AddLogLine(lkExecution, "   ---> No Transfer dialogs will be shown");
}

void showTransferDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.FShowTransferDialogs = true;
    e.AddLogLine(lkExecution, "   ---> Transfer dialogs will be shown");
}

void skipLogging(TScriptKestrun &e, TExecContext &) { e.History().StopAndDelete(); }
void skipCommandLog(TScriptKestrun &e, TExecContext &) { e.FSkipCommandLog = true; }
void skipExecutionLog(TScriptKestrun &e, TExecContext &) { e.FSkipExecutionLog = true; }
void skipResultLog(TScriptKestrun &e, TExecContext &) { e.FSkipResultLog = true; }
void skipErrorLog(TScriptKestrun &e, TExecContext &) { e.FSkipErrorLog = true; }

void log(TScriptKestrun &e, TExecContext &ctx)
{
    e.AddLogLine(lkOutput, ctx.FirstArgument);
    if (e.View())
        e.View()->SetStatus("LOG: " + ctx.FirstArgument);
}

void clearLog(TScriptKestrun &e, TExecContext &) { e.ClearLogList(); }

} // namespace

void RegisterLoopCommands()
{
    RegisterCommands(
        {1, 11, 68, 71, 102, 103, 159, 160, 236, 250, 253, 254, 255, 256, 257, 258, 260, 268, 270, 273, 274, 275, 285},
        noAction);
    RegisterCommand(13, noDialogs);
    RegisterCommand(14, showDialogs);
    RegisterCommand(140, noTransferDialogs);
    RegisterCommand(141, showTransferDialogs);
    RegisterCommand(72, skipLogging);
    RegisterCommand(155, skipCommandLog);
    RegisterCommand(156, skipExecutionLog);
    RegisterCommand(157, skipResultLog);
    RegisterCommand(235, skipErrorLog);
    RegisterCommand(158, log);
    RegisterCommand(161, clearLog);
}

} // namespace kestrun
