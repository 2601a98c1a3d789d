// The commands of the variables family: the declaring commands, LET and
// LETHIDDEN, HIDEVARIABLE, the auto-define and force-case switches,
// REFRESHIPLIST, and automation statements on object variables.

#include "engine/variable_commands.h"

#include "common/text.h"
#include "engine/automation.h"
#include "engine/command_table.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"

namespace kestrun {

namespace {

constexpr TCommandCode kLetHidden = 194;

// The trimmed, non-empty names of a comma-separated list.
std::vector<std::string> nameList(const std::string &rest)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = rest.find(',', start);
        std::string name = Trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!name.empty())
            names.push_back(name);
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

template <uint8_t Code>
void declare([[maybe_unused]] TScriptKestrun &e, TExecContext &ctx)
{
    TValue initial;
    switch (Code) {
    case vtText: initial = TValue(std::string()); break;
    case vtLogical: initial = TValue(false); break;
    case vtFloat: initial = TValue(0.0); break;
    default: initial = TValue(int32_t(0)); break; // the date kinds start at day 0
    }
    for (const auto &name : nameList(ctx.Rest)) {
        Variables().SetVariable(name, initial, Code);
        // A declared number is known to the evaluator from the start, so
        // `LET total=total+part` sums it before any LET gave it a value.
        if constexpr (Code == vtFloat)
            e.NumericMirror().SetVariable(UpperCase(name), 0.0);
    }
}

void numVariable(TScriptKestrun &e, TExecContext &ctx)
{
    for (const auto &name : nameList(ctx.Rest))
        e.SetNumericVariable(name, 0);
}

// Stores a value under the code the variable has now.
// Stores the value under the target's own type code (a missing target is
// created as text first), with one lookup.
void keepCode(TScriptKestrun &, const std::string &target, const TValue &value)
{
    TVariableList &store = Variables();
    const int index = store.IndexOf(target, true);
    if (index >= 0)
        store.GetItem(index)->SetValue(value);
}

double numberOrRaise(const std::string &text)
{
    double d = 0;
    if (!TextToFloat(text, d))
        throw EVariantError("'" + text + "' is not a valid floating point value");
    return d;
}

// The value of a LETHIDDEN line, of a password variable or of a hidden
// variable is a secret: an error about it names the target, never the text.
bool secretValue(TScriptKestrun &e, const TExecContext &ctx, const std::string &target)
{
    return ctx.Code == kLetHidden || e.HoldsSecret(target);
}

double evaluateSecret(TScriptKestrun &e, const std::string &target, const std::string &value)
{
    TParser &parser = e.NumericMirror();
    try {
        if (!parser.ParseExpression(RemoveBlanks(value)))
            return 0.0;
    } catch (const EMathParserError &) {
        e.AddLogLine(lkError, "   ---> Math parsing error: \"Error parsing the hidden value of " + target + "\"");
        return 0.0;
    }
    return parser.GetValue();
}

void assign(TScriptKestrun &e, TExecContext &ctx, const std::string &target, const std::string &value, bool secret);

void let(TScriptKestrun &e, TExecContext &ctx)
{
    if (AutomationStatement(e, ctx))
        return;
    const std::string &line = ctx.Line;
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    std::string value = Trim(line.substr(eq + 1));
    if (!value.empty() && value.front() == '"')
        value.erase(0, 1);
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    const size_t keywordLength = ctx.Code == kLetHidden ? 9 : 3;
    std::string left = Trim(line.substr(0, eq));
    const std::string target = UpperCase(Trim(left.size() > keywordLength ? left.substr(keywordLength) : ""));
    if (!secretValue(e, ctx, target)) {
        assign(e, ctx, target, value, false);
        return;
    }
    try {
        assign(e, ctx, target, value, true);
    } catch (const std::exception &) {
        throw EVariantError("The hidden value of " + target + " is not valid for its type");
    }
}

void assign(TScriptKestrun &e, TExecContext &ctx, const std::string &target, const std::string &value, bool secret)
{
    // The type checks create a missing target as empty text, so a new
    // target takes the text branch below.
    const uint8_t code = e.VariableType(target);
    const bool numeric = code == vtInteger || code == vtFloat;
    const bool date = code == vtDateTime || code == vtDate || code == vtTime;
    if (numeric || date) {
        TValue result;
        if (e.TryCallFunction(value, result)) {
            e.NumericMirror().SetVariable(target, result.ToDouble());
            keepCode(e, target, date ? result : TValue(e.NumericMirror().GetVariable(target)));
            return;
        }
        auto evaluate = [&] { return secret ? evaluateSecret(e, target, value) : e.EvaluateExpression(value); };
        if (date) {
            keepCode(e, target, TValue(numberOrRaise(value)));
            e.NumericMirror().SetVariable(target, evaluate());
            return;
        }
        const double number = evaluate();
        e.NumericMirror().SetVariable(target, number);
        keepCode(e, target, TValue(number));
        return;
    }

    const bool funcResult = SameText(target, "funcresult");
    TValue result;
    if (!e.TryCallFunction(value, result))
        result = e.TypedValue(value, target, true);
    if (funcResult) {
        // Outside a user function there is no call to receive it.
        if (ctx.Result)
            *ctx.Result = result;
        return;
    }
    keepCode(e, target, result);
}

void hideVariable(TScriptKestrun &e, TExecContext &ctx) { e.AddHiddenVariable(ctx.FirstArgument); }
void autoDefineOn(TScriptKestrun &e, TExecContext &) { e.SetAutoDefine(1); }
void autoDefineOff(TScriptKestrun &e, TExecContext &) { e.SetAutoDefine(0); }
void forceLowerOn(TScriptKestrun &e, TExecContext &) { e.SetForceLower(1), e.SetForceUpper(0); }
void forceLowerOff(TScriptKestrun &e, TExecContext &) { e.SetForceLower(0); }
void forceUpperOn(TScriptKestrun &e, TExecContext &) { e.SetForceUpper(1), e.SetForceLower(0); }
void forceUpperOff(TScriptKestrun &e, TExecContext &) { e.SetForceUpper(0); }
void refreshIpList(TScriptKestrun &e, TExecContext &) { e.RefreshIPList(); }

// ---------------------------------------------------------------------------
// Automation statements

// Blank-separated words; a double-quoted stretch is one word, its quotes
// kept or dropped.
std::vector<std::string> words(const std::string &text, bool keepQuotes)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        std::string word;
        while (i < text.size() && text[i] != ' ') {
            if (text[i] == '"') {
                size_t close = text.find('"', i + 1);
                if (close == std::string::npos)
                    close = text.size();
                word += keepQuotes ? text.substr(i, close - i + 1) : text.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += text[i++];
            }
        }
        out.push_back(word);
    }
    return out;
}

// The wrapper for a call on value. Only the automation family makes objects,
// and it lends the engine its wrapper when it makes the first; a value that
// holds none fails as the wrapper would fail on it, so a line does the same
// before and after the family is loaded.
TAutomationWrapper &wrapperFor(TScriptKestrun &e, const TValue &object)
{
    object.ToObject();
    if (!e.FAutomation)
        throw EScriptError("No automation support for this object");
    return *e.FAutomation;
}

TVariable *objectVariable(const std::string &name)
{
    TVariable *v = Variables().FindVariable(Trim(name));
    return v && v->VarType == vtOther ? v : nullptr;
}

// Stores a member's result by its kind.
void storeAutomationResult(TScriptKestrun &e, const std::string &target, const TValue &result)
{
    switch (result.Kind()) {
    case ValueKind::Null: Variables().SetVariable(target, result, vtOther); break;
    case ValueKind::Integer: e.SetIntegerVariable(target, result.ToInteger()); break;
    case ValueKind::Double:
    case ValueKind::Currency: e.SetNumericVariable(target, result.ToDouble()); break;
    case ValueKind::DateTime: Variables().SetVariable(target, result, vtDateTime); break;
    case ValueKind::Text: Variables().SetVariable(target, result, vtText); break;
    case ValueKind::Boolean: Variables().SetVariable(target, result, vtLogical); break;
    case ValueKind::Object:
        Variables().SetVariable(target, result, vtOther);
        if (TVariable *v = Variables().FindVariable(target))
            v->IsObject = true;
        break;
    }
}

bool memberCall(TScriptKestrun &e, const std::string &line)
{
    const size_t dot = line.find('.');
    if (dot == std::string::npos)
        return false;
    TVariable *object = Variables().FindVariable(line.substr(0, dot));
    if (!object)
        return false;
    const size_t blank = line.find(' ', dot);
    const std::string member = line.substr(dot + 1, blank - dot - 1);
    std::vector<TValue> args;
    for (const auto &word : words(line.substr(blank), false)) {
        TValue arg;
        if (TVariable *v = Variables().FindVariable(word))
            arg = v->Value;
        else if (!Trim(word).empty())
            arg = e.TypedValue(word, std::string(), true);
        if (!arg.IsNull())
            args.push_back(arg);
    }
    try {
        e.FLastAutomationResult = wrapperFor(e, object->Value).CallMethod(object->Value, member, args);
        e.AddLogLine(lkExecution,
                     "   ---> ActiveX Method Executed: " + member + "=" + e.FLastAutomationResult.ToText());
    } catch (const std::exception &ex) {
        e.AddLogLine(lkError, "   ---> Unable to Perform Automation Method " + member + ": " + ex.what());
    }
    return true;
}

bool memberRead(TScriptKestrun &e, const std::string &rest)
{
    const size_t eq = rest.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string right = Trim(rest.substr(eq + 1));
    const size_t dot = right.find('.');
    if (dot == std::string::npos)
        return false;
    TVariable *object = objectVariable(right.substr(0, dot));
    if (!object)
        return false;
    const std::string target = Trim(rest.substr(0, eq));
    std::string member = Trim(right.substr(dot + 1));
    std::vector<TValue> args;
    if (size_t blank = member.find(' '); blank != std::string::npos) {
        for (const auto &word : words(member.substr(blank + 1), true))
            args.push_back(e.TypedValue(word, std::string(), true));
        member = member.substr(0, blank);
    }
    try {
        if (!object->IsObject || !args.empty()) {
            e.FLastAutomationResult = wrapperFor(e, object->Value).CallMethod(object->Value, member, args);
            e.AddLogLine(lkExecution, "   ---> ActiveX Property returned: " + e.FLastAutomationResult.ToText());
            storeAutomationResult(e, target, e.FLastAutomationResult);
        } else {
            TValue result = wrapperFor(e, object->Value).GetDispatchProperty(object->Value, member);
            Variables().SetVariable(target, result, vtOther);
            e.AddLogLine(lkExecution, "   ---> ActiveX Property returned: " + target + "=" + result.ToText());
        }
    } catch (const std::exception &ex) {
        e.AddLogLine(lkError, "   ---> Unable to Perform Automation Method " + member + ": " + ex.what());
    }
    return true;
}

// Assigns the member; the LET goes on and also stores the value in a
// variable named like the left side. A write the object refused is said so,
// never logged as assigned.
void memberAssignment(TScriptKestrun &e, const std::string &rest, TVariable *object, size_t dot)
{
    const size_t eq = rest.find('=');
    if (eq == std::string::npos || eq < dot)
        return;
    const std::string member = Trim(rest.substr(dot + 1, eq - dot - 1));
    const TValue value = e.TypedValue(Trim(rest.substr(eq + 1)), std::string(), true);
    try {
        wrapperFor(e, object->Value).SetProperty(object->Value, member, value);
    } catch (const std::exception &ex) {
        e.AddLogLine(lkError, "   ---> Unable to Perform Automation Method " + member + ": " + ex.what());
        return;
    }
    e.AddLogLine(lkExecution, "   ---> ActiveX Property assigned: " + member + "=" + value.ToText());
}

} // namespace

bool AutomationStatement(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string line = Trim(ctx.Line) + " ";
    size_t keyword = 0;
    if (StartsWithNoCase(line, "let "))
        keyword = 4;
    else if (StartsWithNoCase(line, "lethidden "))
        keyword = 10;
    if (keyword == 0)
        return memberCall(e, line);

    const std::string rest = line.substr(keyword);
    const size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        if (TVariable *object = objectVariable(rest.substr(0, dot))) {
            memberAssignment(e, rest, object, dot);
            return false;
        }
    }
    return memberRead(e, rest);
}

constexpr TCommandEntry kVariableCommands[] = {
    {cmdCharVariable, declare<vtText>},
    {cmdHideVariable, hideVariable},
    {cmdLetHidden, let},
    {cmdRefreshIpList, refreshIpList},
    {cmdLogicalVariable, declare<vtLogical>},
    {cmdDateTimeVariable, declare<vtDateTime>},
    {cmdDateVariable, declare<vtDate>},
    {cmdTimeVariable, declare<vtTime>},
    {cmdFloatVariable, declare<vtFloat>},
    {cmdAutoDefineOn, autoDefineOn},
    {cmdAutoDefineOff, autoDefineOff},
    {cmdNumVariable, numVariable},
    {cmdLet, let},
    {cmdForceLowerOn, forceLowerOn},
    {cmdForceLowerOff, forceLowerOff},
    {cmdForceUpperOn, forceUpperOn},
    {cmdForceUpperOff, forceUpperOff},
};

void RegisterVariableCommands() { RegisterCommands(kVariableCommands); }

} // namespace kestrun
