#include "engine/script_engine.h"

#include "common/text.h"
#include "engine/arguments.h"
#include "engine/command_table.h"

#include <algorithm>

namespace kestrun {

const char *const kLogMargin = "            |";

namespace {
TScriptKestrun *g_engine = nullptr;

} // namespace

TScriptKestrun *ScriptKestrun() { return g_engine; }

bool TScriptKestrun::LogKindSkipped(TLogKind kind) const
{
    switch (kind) {
    case lkCommand: return FSkipCommandLog;
    case lkExecution: return FSkipExecutionLog;
    case lkResult: return FSkipResultLog;
    case lkError: return FSkipErrorLog;
    case lkOutput: return false;
    }
    return false;
}

void TScriptKestrun::SkipLogKind(TLogKind kind)
{
    switch (kind) {
    case lkCommand: FSkipCommandLog = true; break;
    case lkExecution: FSkipExecutionLog = true; break;
    case lkResult: FSkipResultLog = true; break;
    case lkError: FSkipErrorLog = true; break;
    case lkOutput: break; // script output is always written
    }
}
void SetScriptKestrun(TScriptKestrun *engine) { g_engine = engine; }

const std::vector<std::string> &PasswordVariableNames()
{
    static const std::vector<std::string> names = {
        "password",     "proxypassword", "recvpassword", "dialloginpassword", "emailpass",
        "pop3password", "zippassword",   "httppassword", "httpproxypassword", "dbpassword",
    };
    return names;
}

TScriptKestrun::TScriptKestrun(QObject *parent)
    : QObject(parent)
{
    RegisterEngineCommands();
    if (!g_engine)
        g_engine = this;
    InitLifecycleTimers(); // engine form family
}

TScriptKestrun::~TScriptKestrun()
{
    history_.Close();
    if (g_engine == this)
        g_engine = nullptr;
}

std::string TScriptKestrun::MaskHiddenValues(const std::string &text)
{
    std::string out = text;
    auto mask = [this, &out](const std::string &name) {
        TVariable *v = Variables().FindVariable(name);
        if (!v)
            return;
        std::string value = UnescapeQuotes(v->GetAsText());
        if (value.empty())
            return;
        out = ReplaceAllNoCase(out, value, std::string(std::min<size_t>(value.size(), 67), '*'));
    };
    for (const auto &name : FHiddenVariables)
        mask(name);
    for (const auto &name : PasswordVariableNames())
        mask(name);
    return out;
}

bool TScriptKestrun::HoldsSecret(const std::string &name) const
{
    const std::string lower = LowerCase(Trim(name));
    const auto &passwords = PasswordVariableNames();
    return std::find(passwords.begin(), passwords.end(), lower) != passwords.end() ||
        std::find(FHiddenVariables.begin(), FHiddenVariables.end(), lower) != FHiddenVariables.end();
}

void TScriptKestrun::AddLogLine(TLogKind kind, const std::string &text)
{
    if (LogKindSkipped(kind))
        return;
    const std::string line = kLogMargin + MaskHiddenValues(HidePassCommand(text));
    history_.WriteLine(line);
    logList_.push_back(line);
    while (logList_.size() > kLogListCap)
        logList_.pop_front();
    if (view_) {
        try {
            view_->LogLineAdded(line);
        } catch (...) {
            // The list is a view; a failure there never stops the run.
        }
    }
}

void TScriptKestrun::AddHistoryLine(TLogKind kind, const std::string &text)
{
    if (LogKindSkipped(kind))
        return;
    const std::string line = MaskHiddenValues(HidePassCommand(text));
    const bool bare = line.rfind("STATUS:", 0) == 0 || line.rfind("SENT:", 0) == 0 || line.rfind("ERROR:", 0) == 0;
    history_.WriteLine(bare ? line : kLogMargin + line);
}

void TScriptKestrun::ClearLogList()
{
    logList_.clear();
    if (view_)
        view_->LogCleared();
}

bool TScriptKestrun::IsSwitchParameter(const std::string &param) { return SwitchCode(param) != swNone; }

std::string TScriptKestrun::ProperFileName(const std::string &text)
{
    // File names are stored as written on this system's file systems, so the
    // text that names an existing file is already its proper name.
    return text;
}

std::string TScriptKestrun::GetDialServerIP() { return {}; }

} // namespace kestrun
