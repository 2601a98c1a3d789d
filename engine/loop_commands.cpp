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
    e.SetShowDialogs(false);
    e.AddLogLine(lkExecution, "   ---> No error dialogs will be shown");
}

void showDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.SetShowDialogs(true);
    e.AddLogLine(lkExecution, "   ---> Error dialogs will be shown");
}

void noTransferDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.SetShowTransferDialogs(false);
    e.AddLogLine(lkExecution, "   ---> No Transfer dialogs will be shown");
}

void showTransferDialogs(TScriptKestrun &e, TExecContext &)
{
    ProcessMessages();
    e.SetShowTransferDialogs(true);
    e.AddLogLine(lkExecution, "   ---> Transfer dialogs will be shown");
}

void skipLogging(TScriptKestrun &e, TExecContext &) { e.History().StopAndDelete(); }
void skipCommandLog(TScriptKestrun &e, TExecContext &) { e.SkipLogKind(lkCommand); }
void skipExecutionLog(TScriptKestrun &e, TExecContext &) { e.SkipLogKind(lkExecution); }
void skipResultLog(TScriptKestrun &e, TExecContext &) { e.SkipLogKind(lkResult); }
void skipErrorLog(TScriptKestrun &e, TExecContext &) { e.SkipLogKind(lkError); }

void log(TScriptKestrun &e, TExecContext &ctx)
{
    e.AddLogLine(lkOutput, ctx.FirstArgument);
    if (e.View())
        e.View()->SetStatus("LOG: " + ctx.FirstArgument);
}

void clearLog(TScriptKestrun &e, TExecContext &) { e.ClearLogList(); }

} // namespace

constexpr TCommandEntry kLoopCommands[] = {
    {cmdNonStatement, noAction},
    {cmdServerType, noAction},
    {cmdNoDialogs, noDialogs},
    {cmdShowDialogs, showDialogs},
    {cmdAllParams, noAction},
    {cmdEndIf, noAction},
    {cmdSkipLogging, skipLogging},
    {cmdPingOn, noAction},
    {cmdPingOff, noAction},
    {cmdNoTransferDialogs, noTransferDialogs},
    {cmdShowTransferDialogs, showTransferDialogs},
    {cmdSkipCommandLog, skipCommandLog},
    {cmdSkipExecutionLog, skipExecutionLog},
    {cmdSkipResultLog, skipResultLog},
    {cmdLog, log},
    {cmdNormalWindow, noAction},
    {cmdGraphicWindow, noAction},
    {cmdClearLog, clearLog},
    {cmdSkipErrorLog, skipErrorLog},
    {cmdFunction, noAction},
    {cmdPop3MessageCount, noAction},
    {cmdPop3CurrMessageUid, noAction},
    {cmdPop3CurrMessageMsgId, noAction},
    {cmdPop3CurrMessageSubject, noAction},
    {cmdPop3CurrMessageTextBody, noAction},
    {cmdPop3CurrMessageHtmlBody, noAction},
    {cmdPop3CurrMessageAttachmentsCount, noAction},
    {cmdPop3CurrMessageAttachmentsFilename, noAction},
    {cmdEnableTransparentAnimation, noAction},
    {cmdDisableTransparentAnimation, noAction},
    {cmdTelnetHost, noAction},
    {cmdTelnetPort, noAction},
    {cmdTelnetLocation, noAction},
    {cmdRealVariable, noAction},
};

void RegisterLoopCommands() { RegisterCommands(kLoopCommands); }

} // namespace kestrun
