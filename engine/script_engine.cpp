#include "engine/script_engine.h"

#include "engine/ipv4.h"

#include "common/guard.h"
#include "common/log_text.h"
#include "common/text.h"
#include "engine/arguments.h"
#include "engine/command_table.h"

#include <algorithm>
#include <atomic>

namespace kestrun {

const char *const kLogMargin = "            |";

namespace {
TScriptKestrun *g_engine = nullptr;
std::atomic<void (*)(TScriptKestrun &)> dialUpHooksLender{nullptr};

} // namespace

TScriptKestrun *ScriptKestrun() { return g_engine; }

void SetDialUpHooksLender(void (*lend)(TScriptKestrun &engine)) { dialUpHooksLender = lend; }

void LendDialUpHooks(TScriptKestrun &engine)
{
    if (void (*lend)(TScriptKestrun &) = dialUpHooksLender.load())
        lend(engine);
}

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

const std::vector<std::string> &PasswordVariableNames()
{
    static const std::vector<std::string> names = {
        "password",    "proxypassword", "recvpassword",      "dialloginpassword", "emailpass",        "pop3password",
        "zippassword", "httppassword",  "httpproxypassword", "dbpassword",        "scramblepassword",
    };
    return names;
}

TScriptKestrun::TScriptKestrun(QObject *parent)
    : QObject(parent)
{
    RegisterEngineCommands();
    ConditionProbes.HostNameOfIP = [](const std::string &address) { return GetHostNameOfIP(address); };
    ConditionProbes.ResolveHostAddr = [](const std::string &host, std::string &address) {
        const std::optional<uint32_t> found = ResolveHostAddr(host);
        if (found)
            address = IPAddrToStr(*found);
        return found.has_value();
    };
    if (!g_engine)
        g_engine = this;
    InitLifecycleTimers(); // engine form family
}

TScriptKestrun::~TScriptKestrun()
{
    history_.Close();
    // One at a time from the front: a state's destructor may still look up
    // the states made after it.
    while (!familyStates_.empty()) {
        QPointer<QObject> state = familyStates_.front().second;
        familyStates_.erase(familyStates_.begin());
        delete state.data();
    }
    if (g_engine == this)
        g_engine = nullptr;
}

QObject *TScriptKestrun::FindFamilyState(std::string_view key) const
{
    for (const auto &[name, state] : familyStates_)
        if (name == key)
            return state.data(); // null once the state was freed
    return nullptr;
}

void TScriptKestrun::AddFamilyState(std::string_view key, std::unique_ptr<QObject> state)
{
    if (!state)
        return;
    // Also the engine's child, so that it goes with the engine whichever way
    // the engine is freed; the entry lets go of it if it goes first.
    state->setParent(this);
    for (auto &[name, held] : familyStates_) {
        if (name != key)
            continue;
        // A key is one family's: filing a second live state is its fault.
        if (held)
            throw std::logic_error("a family state is filed twice under \"" + name + "\"");
        held = state.release();
        return;
    }
    familyStates_.emplace_back(std::string(key), QPointer<QObject>(state.release()));
}

const std::vector<TVariable *> &TScriptKestrun::SecretVariables()
{
    const TVariableList &store = Variables();
    if (secretStore_ == &store && secretGeneration_ == store.Generation() &&
        secretHiddenCount_ == FHiddenVariables.size())
        return secretVariables_;
    secretVariables_.clear();
    for (const auto &name : FHiddenVariables)
        if (TVariable *v = store.FindVariable(name))
            secretVariables_.push_back(v);
    for (const auto &name : PasswordVariableNames())
        if (TVariable *v = store.FindVariable(name))
            secretVariables_.push_back(v);
    secretStore_ = &store;
    secretGeneration_ = store.Generation();
    secretHiddenCount_ = FHiddenVariables.size();
    return secretVariables_;
}

bool TScriptKestrun::AnySecretSet()
{
    if (!FSecretTexts.empty())
        return true;
    for (const TVariable *v : SecretVariables()) {
        // Empty and blank texts mask nothing (see below); anything else may.
        if (v->Value.IsNull())
            continue;
        if (v->Value.IsText() && Trim(v->Value.TextRef()).empty())
            continue;
        return true;
    }
    return false;
}

namespace {

std::string replaceAllExact(const std::string &text, const std::string &search, const std::string &replacement)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
        out.append(text, from, at - from).append(replacement);
        from = at + search.size();
    }
    if (from == 0)
        return text;
    return out.append(text, from, std::string::npos);
}

} // namespace

std::string TScriptKestrun::MaskHiddenValues(const std::string &text)
{
    std::string out = text;
    const std::vector<TVariable *> &secrets = SecretVariables();
    const auto isHidden = [this](const std::string &name) {
        const std::string lower = LowerCase(name);
        return std::find(FHiddenVariables.begin(), FHiddenVariables.end(), lower) != FHiddenVariables.end();
    };
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const std::string value = UnescapeQuotes(secrets[i]->GetAsText());
        // A blank secret would turn every run of blanks in the log into stars.
        if (Trim(value).empty())
            continue;
        const std::string stars(std::min<size_t>(value.size(), 67), '*');
        // HIDEVARIABLE's names: any length, without regard to case. The
        // password variables the system masks of its own: with their case,
        // and only from four characters on.
        if (isHidden(secrets[i]->Name))
            out = ReplaceAllNoCase(out, value, stars);
        else if (value.size() >= kShortestMaskedPassword)
            out = replaceAllExact(out, value, stars);
    }
    for (const std::string &value : FSecretTexts)
        out = ReplaceAllNoCase(out, value, std::string(std::min<size_t>(value.size(), 67), '*'));
    return out;
}

void TScriptKestrun::AddSecretText(const std::string &text)
{
    // Blank texts would mask every run of blanks; the list stays short.
    if (Trim(text).empty() || std::find(FSecretTexts.begin(), FSecretTexts.end(), text) != FSecretTexts.end())
        return;
    FSecretTexts.push_back(text);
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
    // Built once and moved into the list: a line costs one allocation and
    // one write, and masking costs nothing while no secret is set.
    std::string_view shown = PassCommandShown(text);
    // An address's password is masked as the password variables are, for
    // whatever command or reply the address stands in.
    std::string withoutAddressPasswords;
    if (MayHoldAddress(shown)) {
        withoutAddressPasswords = HideAddressPasswords(shown);
        shown = withoutAddressPasswords;
    }
    std::string line;
    line.reserve(kLogMarginLength + shown.size());
    line.append(kLogMargin, kLogMarginLength);
    if (!AnySecretSet())
        line.append(shown);
    else
        line.append(MaskHiddenValues(std::string(shown)));
    history_.WriteLine(line);
    logList_.push_back(std::move(line));
    while (logList_.size() > kLogListCap)
        logList_.pop_front();
    if (view_) {
        // The list is a view; a failure there never stops the run.
        SwallowExceptions([this] { view_->LogLineAdded(logList_.back()); });
    }
}

void TScriptKestrun::AddHistoryLine(TLogKind kind, const std::string &text)
{
    if (LogKindSkipped(kind))
        return;
    const std::string line = MaskHiddenValues(HideAddressPasswords(PassCommandShown(text)));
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

std::string TScriptKestrun::GetDialServerIP()
{
    try {
        return DialUp.ServerAddress ? DialUp.ServerAddress() : std::string();
    } catch (const std::exception &) {
        return {};
    }
}

std::string TScriptKestrun::GetLocalIP()
{
    std::string local = IPAddrToStr(GetLocalIPAddr());
    try {
        if (DialUp.LocalAddress && DialUp.Connected && DialUp.Connected())
            if (std::string dialled = DialUp.LocalAddress(); !dialled.empty())
                local = dialled;
    } catch (const std::exception &) {
        // The address of the machine stands.
    }
    return local;
}

} // namespace kestrun
