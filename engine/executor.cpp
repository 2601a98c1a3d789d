// The line loop: prepares, expands, classifies, echoes and dispatches each
// line of a run, with the exception guard around every line.

#include "engine/script_engine.h"

#include "common/connection_string.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/waits.h"
#include "engine/command_table.h"
#include "engine/control_flow.h"
#include "engine/debugger.h"
#include "engine/expansion.h"

#include <cstdint>
#include <memory>

namespace kestrun {

namespace {

// Blanks around the first "=": only the line's first blank is looked at, so
// "HOST = x" becomes "HOST=x" while "LET a = b" keeps its blanks.
std::string removeBlanksAroundEquals(std::string line)
{
    size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return line;
    if (line.compare(blank, 3, " = ") == 0)
        line.erase(blank, 1), line.erase(blank + 1, 1);
    else if (line.compare(blank, 2, " =") == 0)
        line.erase(blank, 1);
    return line;
}

// What expansion can act on: references and dynamic variables ("%"),
// function calls ("("), date and time format constructs and escapes ("//").
// A line with none of them expands to itself.
bool needsExpansion(const std::string &line)
{
    return line.find('%') != std::string::npos || line.find('(') != std::string::npos ||
        line.find("//") != std::string::npos || FindNoCase(line, "[DATE:") != std::string::npos ||
        FindNoCase(line, "[TIME:") != std::string::npos;
}

} // namespace

// A line's preparation from its own text, done once and reused each time the
// line runs again (loops). Entries are kept with the block that holds the
// line: a block never changes, so an entry stays right for as long as the
// block lives, whatever an include does around it, and every run that shares
// the lines (user functions, label runs) shares the entries. Entries never
// move while a line runs.
struct TPreparedLine
{
    std::string Text; // trimmed, blanks around "=" removed, ALLPARAMS cut off
    bool AllParams = false;
    // A line without ALLPARAMS that expansion leaves as it is: its final text
    // and classification. Any other line without ALLPARAMS: Line is its text
    // as expansion starts from it ("%%NewLine%%" replaced, trimmed).
    bool Static = false;
    std::string Line;
    TCommandCode Code = cmdUnknown;
    std::string Rest, FirstArgument, SecondArgument;
};

struct TPreparedLines
{
    std::vector<std::unique_ptr<TPreparedLine>> Items; // by offset in the block
};

namespace {

// An expanded line as it runs: empty and "ZST" lines become a comment;
// labels and comments are no statement; the rest is classified (a miss
// leaves the arguments as they were).
TCommandCode classifyFinalLine(std::string &line, std::string &rest, std::string &first, std::string &second)
{
    if (line.empty() || line.compare(0, 3, "ZST") == 0)
        line.assign(1, ';');
    if (line[0] == ':' || line[0] == ';')
        return cmdNonStatement;
    return ClassifyCommandLine(line, rest, first, second);
}

void prepareLine(TPreparedLine &p, const std::string &source)
{
    p.Text = removeBlanksAroundEquals(Trim(source));
    if (StartsWithNoCase(p.Text, "ALLPARAMS ")) {
        p.AllParams = true;
        p.Text = Trim(std::string_view(p.Text).substr(10));
        return;
    }
    std::string line = Trim(ReplaceAllNoCase(p.Text, "%%NewLine%%", "\r"));
    const bool comment = !line.empty() && (line[0] == ';' || line[0] == ':');
    if (!comment && needsExpansion(line)) {
        p.Line = std::move(line);
        return;
    }
    p.Static = true;
    p.Code = classifyFinalLine(line, p.Rest, p.FirstArgument, p.SecondArgument);
    p.Line = std::move(line);
}

const TPreparedLine &preparedLine(const TExecContext &ctx)
{
    const TScriptLines::TLineRef at = ctx.Lines.Locate(static_cast<size_t>(ctx.LineIndex));
    std::shared_ptr<TPreparedLines> &table = at.Block->Prepared;
    if (!table) {
        table = std::make_shared<TPreparedLines>();
        table->Items.resize(at.Block->Lines.size());
    }
    std::unique_ptr<TPreparedLine> &p = table->Items[at.Offset];
    if (!p) {
        p = std::make_unique<TPreparedLine>();
        prepareLine(*p, at.Block->Lines[at.Offset]);
    }
    return *p;
}

} // namespace

bool TScriptKestrun::LongWorkStopped()
{
    return BlockWorkStopped([this] { return FCancelled; });
}

void TScriptKestrun::ExpandLine(std::string &line)
{
    for (int round = 1; round <= 3; ++round) {
        try {
            // In place: a routine that raises keeps what it replaced before.
            ExpandRoundInPlace(*this, line);
        } catch (const std::exception &e) {
            if (round == 3)
                AddLogLine(lkError, std::string("(") + e.what() + ")");
            return;
        }
        if (!NeedsAnotherRound(line))
            return;
    }
}

void TScriptKestrun::RunStartSetUp(TExecContext &ctx)
{
    SetRunStartVariables(*this);

    const size_t firstParam = IsCompiledScript ? 1 : 2;
    int count = 0;
    for (size_t i = firstParam; i < RunParameters.size(); ++i)
        if (!IsSwitchParameter(RunParameters[i]))
            ++count;
    for (int n = 0; n <= 20; ++n)
        SetVariable("Param" + std::to_string(n), TValue(std::string()), vtText);
    int n = 0;
    for (size_t i = IsCompiledScript ? 0 : 1; i < RunParameters.size(); ++i) {
        if (IsSwitchParameter(RunParameters[i]))
            continue;
        SetOutsideVariable("Param" + std::to_string(n), TValue(ProperFileName(RunParameters[i])), vtText);
        ++n;
    }
    ctx.ParamCount = count;
    SetVariable("ParamCount", TValue(static_cast<int32_t>(count)), vtInteger);
    SetOutsideVariable("DIALIP", TValue(GetDialServerIP()), vtText);
    SetVariable("HideButtons", TValue(false), vtLogical);
    SetVariable("HideLocationBar", TValue(false), vtLogical);
}

void TScriptKestrun::ExecuteLines(int &startIndex, int mode, const TScriptLines &lines, TValue *result)
{
    FScriptLines = lines;
    TExecContext ctx;
    ctx.Mode = mode;
    ctx.Result = result;
    if (mode != 0 && runningContext_)
        ctx.HostTzDiff = runningContext_->HostTzDiff;
    struct RunningContext
    {
        TExecContext *&current;
        TExecContext *caller;
        ~RunningContext() { current = caller; }
    } running{runningContext_, runningContext_};
    runningContext_ = &ctx;
    if (mode == 0)
        RunStartSetUp(ctx);
    FAutoDefine = 1;
    ctx.Lines = lines;
    ctx.LineIndex = startIndex;
    if (mode == 0) {
        SetNumericVariable("ITEMPINTEGER", 0);
        FSkipCommandLog = FSkipExecutionLog = FSkipResultLog = FSkipErrorLog = false;
        if (view_)
            view_->HideBusyBar();
        ControlFlowRunStart(*this, ctx.Lines);
        FScriptLines = ctx.Lines;
    }

    for (;;) {
        // Events run at most every few milliseconds of engine time: often
        // enough for Cancel, timers and the window, and a tight loop does not
        // pay the whole event dispatch on every line. Waits pump on their own.
        // An ending signal is served with the events, and before the next
        // line however short the last one was: the line after it never runs.
        if (EndRequested() && !FCancelled)
            ProcessMessages();
        else
            ProcessMessagesIfDue();
        ClearFtpError();
        if (FCancelled)
            break;
        ++ctx.LineIndex;
        if (ctx.LineIndex >= static_cast<int>(ctx.Lines.size()))
            break;
        try {
            const TPreparedLine &prepared = preparedLine(ctx);
            if (prepared.Static)
                ExecutePreparedLine(ctx, prepared);
            else if (!prepared.AllParams) // a copy: the handler may change the lines under the entry
                ExecuteExpandedLine(ctx, std::string(prepared.Line));
            else
                ExecuteOneLine(ctx, ctx.ParamCount, std::string(prepared.Text));
        } catch (const EBadLocalName &e) {
            // Refused before anything was touched: a failed command, never
            // the end of the run.
            FSuccess = false;
            AddLogLine(lkError, "   ---> Error: (" + std::to_string(ctx.LineIndex) + ") " + e.what());
        } catch (const std::exception &e) {
            FSuccess = false;
            if (FShowDialogs || dynamic_cast<const ERunEnds *>(&e)) {
                startIndex = ctx.LineIndex;
                throw;
            }
            AddLogLine(lkError, "   ---> Error: (" + std::to_string(ctx.LineIndex) + ") " + e.what());
        }
        if (FCancelled)
            break;
        if (!(ctx.LineIndex < static_cast<int>(ctx.Lines.size()) - 1))
            break;
    }
    startIndex = ctx.LineIndex;

    if (mode == 0 && !FOnCloseLabel.empty()) {
        // Cleared before the run, so that a label that fails is not run a
        // second time at shut-down, and after it, so that an ONCLOSEGOSUB
        // inside the label's own lines leaves nothing stored either.
        std::string label = FOnCloseLabel;
        FOnCloseLabel.clear();
        RunFromLabel(label);
        FOnCloseLabel.clear();
    }
}

void TScriptKestrun::ExecuteOneLine(TExecContext &ctx, int repetitions, const std::string &savedLine)
{
    for (int k = 1; k <= repetitions; ++k) {
        const std::string param = std::string("Param").append(std::to_string(k));
        std::string line = ReplaceAllNoCase(savedLine, "%%ALLPAR%%", std::string("%%").append(param).append("%%"));
        line = ReplaceAllNoCase(line, "%%NAMEPAR%%", ExtractFileName(ProperFileName(GetVariable(param))));
        if (!ExecuteExpandedLine(ctx, Trim(ReplaceAllNoCase(line, "%%NewLine%%", "\r"))))
            return; // a debug stop
    }
}

bool TScriptKestrun::ExecuteExpandedLine(TExecContext &ctx, std::string line)
{
    if (!line.empty() && line[0] != ';' && line[0] != ':')
        ExpandLine(line);
    ctx.Code = classifyFinalLine(line, ctx.Rest, ctx.FirstArgument, ctx.SecondArgument);
    ctx.Line = std::move(line);
    return DispatchLine(ctx);
}

void TScriptKestrun::ExecutePreparedLine(TExecContext &ctx, const TPreparedLine &prepared)
{
    ctx.Line = prepared.Line;
    ctx.Code = prepared.Code;
    // A miss leaves the arguments of the line before, as classification does.
    if (prepared.Code != cmdUnknown && prepared.Code != cmdNonStatement) {
        ctx.Rest = prepared.Rest;
        ctx.FirstArgument = prepared.FirstArgument;
        ctx.SecondArgument = prepared.SecondArgument;
    }
    DispatchLine(ctx);
}

bool TScriptKestrun::DispatchLine(TExecContext &ctx)
{
    EchoLine(ctx);

    if (FOnDebugLine && RunDebugLineHook(*this, ctx)) {
        if (view_)
            view_->ShowCanceling();
        ctx.LineIndex = static_cast<int>(ctx.Lines.size());
        return false;
    }

    if (ctx.Code == cmdUnknown) {
        if (!AutomationStatement(*this, ctx)) {
            FSuccess = false;
            AddLogLine(lkError, "   ---> Error: Unknown command: " + ctx.Line);
        }
        return true;
    }
    TCommandHandler handler = FindCommandHandler(ctx.Code);
    if (!handler) {
        FSuccess = false;
        AddLogLine(lkError, "   ---> Error: Command not available in this build: " + Trim(CommandKeywords[ctx.Code]));
        return true;
    }
    handler(*this, ctx);
    return true;
}

void TScriptKestrun::EchoLine(const TExecContext &ctx)
{
    const TCommandCode code = ctx.Code;
    const std::string &line = ctx.Line;
    auto hiddenUpToEquals = [&line]() {
        size_t eq = line.find('=');
        std::string shown = " ";
        if (eq != std::string::npos)
            shown.append(line, 0, eq + 1);
        return shown.append(" <hidden>");
    };
    switch (code) {
    case cmdNonStatement:
    case cmdNext:
    case cmdSkipCommandLog:
    case cmdSkipErrorLog: return;
    case cmdPassword: AddLogLine(lkCommand, " Password <hidden>"); return;
    case cmdProxyPassword: AddLogLine(lkCommand, " ProxyPassword <hidden>"); return;
    case cmdDialLoginPassword: AddLogLine(lkCommand, " DialLoginPassword <hidden>"); return;
    case cmdEncryptPassword: AddLogLine(lkCommand, " EncryptPassword <hidden>"); return;
    case cmdRecvPassword: AddLogLine(lkCommand, " RecvPassword <hidden>"); return;
    case cmdLetHidden: AddLogLine(lkCommand, hiddenUpToEquals()); return;
    // Further commands whose argument is a secret.
    case cmdZipPassword: AddLogLine(lkCommand, " ZipPassword <hidden>"); return;
    case cmdPop3Password: AddLogLine(lkCommand, " POP3Password <hidden>"); return;
    case cmdEncryptString: AddLogLine(lkCommand, " EncryptString \"" + ctx.FirstArgument + "\" <hidden>"); return;
    case cmdDecryptString: AddLogLine(lkCommand, " DecryptString \"" + ctx.FirstArgument + "\" <hidden>"); return;
    case cmdDbDeclare: { // the connection string's password
        std::string shown = line;
        const size_t at = ctx.SecondArgument.empty() ? std::string::npos : line.rfind(ctx.SecondArgument);
        if (at != std::string::npos)
            shown.replace(at, ctx.SecondArgument.size(), HideConnectionPassword(ctx.SecondArgument));
        else
            shown = HideConnectionPassword(line);
        AddLogLine(lkCommand, " " + shown);
        return;
    }
    case cmdLet: { // LET of a password or hidden variable
        size_t eq = ctx.Rest.find('=');
        if (eq != std::string::npos && HoldsSecret(ctx.Rest.substr(0, eq))) {
            AddLogLine(lkCommand, hiddenUpToEquals());
            return;
        }
        break;
    }
    default: break;
    }
    AddLogLine(lkCommand, " " + line);
}

} // namespace kestrun
