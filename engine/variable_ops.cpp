// Typed operations on script variables.

#include "engine/arguments.h"
#include "engine/script_engine.h"

namespace kestrun {

std::string TScriptKestrun::GetVariable(const std::string &name, bool unescape)
{
    TVariable *v = Variables().FindVariable(name);
    if (!v)
        return {};
    std::string text = v->GetAsText();
    return unescape ? UnescapeQuotes(text) : text;
}

void TScriptKestrun::SetVariable(const std::string &name, const TValue &value, uint8_t varType)
{
    Variables().SetVariable(name, value, varType);
}

void TScriptKestrun::SetNumericVariable(const std::string &name, double value)
{
    Variables().SetVariable(name, TValue(value), vtFloat);
}

void TScriptKestrun::SetIntegerVariable(const std::string &name, int32_t value)
{
    Variables().SetVariable(name, TValue(value), vtInteger);
}

void TScriptKestrun::AddHiddenVariable(const std::string &name)
{
    std::string lower = LowerCaseAscii(TrimControl(name));
    if (lower.empty())
        return;
    for (const auto &n : FHiddenVariables)
        if (n == lower)
            return;
    FHiddenVariables.push_back(lower);
}

void SetRunStartVariables(TScriptKestrun &) {}

bool AutomationStatement(TScriptKestrun &, TExecContext &) { return false; }

} // namespace kestrun
