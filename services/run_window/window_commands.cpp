// The commands by which a script controls its run window: minimise, hide,
// restore and move it, change its captions, make it transparent or magnetic,
// switch skins, the notification-area icon and the busy bar. Without a
// window (an unattended run) they log as usual and change nothing.

#include "common/paths.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "engine/variable_store.h"
#include "services/run_window/run_window_view.h"
#include "services/service_commands.h"

namespace kestrun {

namespace {

void restoreApp(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->RestoreApp();
    ProcessMessages();
    e.AddLogLine(lkExecution, "   ---> RESTORE: Restored application From taskbar");
}

void silent(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->MinimizeApp();
    ProcessMessages();
    e.AddLogLine(lkExecution, "   ---> SILENT: Minimized application to taskbar");
}

void hideApp(TScriptKestrun &e, TExecContext &)
{
    TRunView *w = e.View();
    if (w && w->TaskbarEntryHidden())
        return;
    if (w)
        w->HideApp();
    ProcessMessages();
    e.AddLogLine(lkExecution, "   ---> HIDEAPP: Hiding application from taskbar");
}

void showApp(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->ShowApp();
    ProcessMessages();
    ProcessMessages();
    e.AddLogLine(lkExecution, "   ---> SHOWAPP: Re-Showing application on taskbar");
}

void title(TScriptKestrun &e, TExecContext &ctx)
{
    if (TRunView *w = e.View())
        w->SetWindowCaption(ctx.FirstArgument);
    e.SetVariable("TRAYCAPTION", TValue(ctx.FirstArgument), vtText);
}

// A value that is no integer leaves the window where it is.
void winTop(TScriptKestrun &e, TExecContext &ctx)
{
    int32_t top = 0;
    TRunView *w = e.View();
    if (w && TextToInt(Trim(ctx.FirstArgument), top))
        w->SetWinTop(top);
}

void winLeft(TScriptKestrun &e, TExecContext &ctx)
{
    int32_t left = 0;
    TRunView *w = e.View();
    if (w && TextToInt(Trim(ctx.FirstArgument), left))
        w->SetWinLeft(left);
}

void applicationCaption(TScriptKestrun &e, TExecContext &ctx)
{
    if (TRunView *w = e.View())
        w->SetApplicationCaption(ctx.FirstArgument);
}

void windowCaption(TScriptKestrun &e, TExecContext &ctx)
{
    if (TRunView *w = e.View())
        w->SetWindowCaption(ctx.FirstArgument);
}

void corvaneLabel(TScriptKestrun &e, TExecContext &ctx)
{
    if (TRunView *w = e.View())
        w->SetCorvaneLabel(ctx.FirstArgument);
}

void cancelButton(TScriptKestrun &e, TExecContext &ctx)
{
    if (TRunView *w = e.View())
        w->SetCancelButtonCaption(ctx.FirstArgument);
}

void toggleBusy(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->ToggleBusy();
}

void showTrayIcon(TScriptKestrun &e, TExecContext &)
{
    std::string whyNot;
    if (e.View() && e.View()->ShowTrayIcon(e.GetVariable("TRAYCAPTION"), whyNot))
        return;
    e.AddLogLine(lkError,
                 "   ---> Error: The notification-area icon cannot be shown: " +
                     (whyNot.empty() ? std::string("no run window") : whyNot));
}

void hideTrayIcon(TScriptKestrun &e, TExecContext &)
{
    if (e.View())
        e.View()->HideTrayIcon();
}

void toggleWindowOff(TScriptKestrun &e, TExecContext &)
{
    if (e.View())
        e.View()->HideRunWindow();
}

void toggleWindowOn(TScriptKestrun &e, TExecContext &)
{
    if (e.View())
        e.View()->RestoreRunWindow();
}

// A skin is a stored name or a style sheet's path; neither holds a NUL.
void loadSkin(TScriptKestrun &e, TExecContext &ctx) { e.ApplySkin(CheckedLocalName(ctx.FirstArgument)); }

void enableTransparentWindow(TScriptKestrun &e, TExecContext &)
{
    int32_t value = RunWindowView::DefaultOpacity;
    if (Variables().FindVariable("TransparencyValue")) {
        const std::string text = Trim(e.GetVariable("TransparencyValue"));
        if (!TextToInt(text, value))
            throw EScriptError("'" + text + "' is not a valid integer value");
    }
    // Opacity is one byte: only the low byte of the value counts.
    if (TRunView *w = e.View())
        w->SetTransparent(true, value & 0xFF);
}

void disableTransparentWindow(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->SetTransparent(false, RunWindowView::DefaultOpacity);
}

void enableMagnetic(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->SetMagnetic(true);
}

void disableMagnetic(TScriptKestrun &e, TExecContext &)
{
    if (TRunView *w = e.View())
        w->SetMagnetic(false);
}

} // namespace

constexpr TCommandEntry kWindowCommands[] = {
    {cmdRestore, restoreApp},
    {cmdSilent, silent},
    {cmdHideApp, hideApp},
    {cmdShowApp, showApp},
    {cmdTitle, title},
    {cmdWinTop, winTop},
    {cmdWinLeft, winLeft},
    {cmdApplicationCaption, applicationCaption},
    {cmdWindowCaption, windowCaption},
    {cmdCorvaneLabel, corvaneLabel},
    {cmdCancelButton, cancelButton},
    {cmdToggleBusy, toggleBusy},
    {cmdShowTrayBarIcon, showTrayIcon},
    {cmdHideTrayBarIcon, hideTrayIcon},
    {cmdToggleWindowOff, toggleWindowOff},
    {cmdToggleWindowOn, toggleWindowOn},
    {cmdLoadSkin, loadSkin},
    {cmdEnableTransparentWindow, enableTransparentWindow},
    {cmdDisableTransparentWindow, disableTransparentWindow},
    {cmdEnableMagnetic, enableMagnetic},
    {cmdDisableMagnetic, disableMagnetic},
};

void RegisterWindowCommands() { RegisterCommands(kWindowCommands); }

} // namespace kestrun
