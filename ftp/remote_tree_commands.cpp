// GETTREE, GETTREENEW, REMOTE-TREELIST and REMOTE-DELTREE: the commands over
// a whole remote folder tree. Each leaves its outcome in FSuccess and logs an
// error line for each failure.

#include "common/datetime.h"
#include "common/log_text.h"
#include "common/masks.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "ftp/remote_tree.h"
#include "ftp/script_commands.h"
#include "ftp/script_session.h"

#include <algorithm>
#include <exception>

namespace kestrun {

namespace {

// A tree operand: a folder, or a folder and a mask for its files when the
// last name holds a wildcard ("/pub/docs/*.txt").
void splitTreeOperand(const std::string &operand, std::string &folder, std::string &mask)
{
    std::string text = Trim(operand);
    std::replace(text.begin(), text.end(), '\\', '/');
    const std::size_t slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!HasWildcards(last)) {
        folder = text;
        mask.clear();
        return;
    }
    mask = last;
    folder = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : text.substr(0, slash);
}

void getTree(TScriptKestrun &e, TExecContext &ctx, bool onlyNew)
{
    // Both commands share the synchronisation's error text.
    const std::string prefix = "  Download New/changed files - Error: ";
    TScriptFtp &s = TScriptFtp::Of(e);
    if (!s.RequireConnected())
        return;
    std::string folder, mask;
    splitTreeOperand(ctx.FirstArgument, folder, mask);
    std::string local = e.ExpandLocalPath(Trim(ctx.SecondArgument));
    while (local.size() > 1 && local.back() == '/')
        local.pop_back();
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Retrieving tree " + Trim(ctx.FirstArgument) + " to " + local);
    e.SetSuccess(DownloadChangedTree(s, mask, folder, local, onlyNew, ctx.HostTzDiff, prefix));
}

void getTreeCommand(TScriptKestrun &e, TExecContext &ctx) { getTree(e, ctx, false); }
void getTreeNewCommand(TScriptKestrun &e, TExecContext &ctx) { getTree(e, ctx, true); }

void remoteTreeListCommand(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetIntegerVariable("NUMREMOTETREEFILES", 0);
    e.SetIntegerVariable("NUMREMOTETREEDIRS", 0);
    const std::string operand = Trim(ctx.FirstArgument);
    e.AddLogLine(lkExecution, "   ---> Reading remote file tree list " + operand + "!");
    TScriptFtp &s = TScriptFtp::Of(e);
    if (s.RequireConnected()) {
        std::string folder, mask;
        splitTreeOperand(operand, folder, mask);
        e.SetSuccess(RemoteTreeList(s, mask, folder));
    }
    e.AddLogLine(lkExecution,
                 "   ---> Remote file tree list contains " + e.NumericVariableText("NUMREMOTETREEFILES") +
                     " files and " + e.NumericVariableText("NUMREMOTETREEDIRS") + " dirs !");
}

void remoteDelTreeCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = Trim(ctx.FirstArgument);
    e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting Remote Tree " + folder);
    try {
        DeleteRemoteTree(TScriptFtp::Of(e), folder);
        e.SetSuccess(true);
        e.AddLogLine(lkExecution, TimedLinePrefix() + "Deleting Remote Tree - Success!");
    } catch (const std::exception &error) {
        e.SetSuccess(false);
        e.AddLogLine(lkError, TimedLinePrefix() + "Deleting Remote Tree - FAILED: " + error.what());
    }
}

constexpr TCommandEntry kRemoteTreeCommands[] = {
    {cmdGetTree, getTreeCommand},
    {cmdGetTreeNew, getTreeNewCommand},
    {cmdRemoteTreeList, remoteTreeListCommand},
    {cmdRemoteDelTree, remoteDelTreeCommand},
};

} // namespace

void RegisterRemoteTreeCommands() { RegisterCommands(kRemoteTreeCommands); }

} // namespace kestrun
