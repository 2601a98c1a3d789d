// Typed operations on script variables: setting with value typing and the
// numeric mirror, reading with the dynamic variables refreshed, and the
// evaluator store the numeric variables live in.

#include "common/datetime.h"
#include "common/numbertext.h"
#include "common/text.h"
#include "common/tick_count.h"
#include "common/week_number.h"
#include "engine/arguments.h"
#include "engine/expression_parser.h"
#include "engine/ipv4.h"
#include "engine/script_engine.h"

#include <charconv>
#include <cmath>

namespace kestrun {

namespace {

// A user function whose value typing calls itself again and again would
// otherwise run until the stack is gone.
constexpr int kMaxFunctionCallDepth = 100;

const char *const kDynamicNames[] = {"lastservererrortext",
                                     "lastserverreplytext",
                                     "lastservererror",
                                     "lastserverreply",
                                     "tickcount",
                                     "now",
                                     "today",
                                     "timenow",
                                     "weeknumber"};

bool isDynamicName(const std::string &lowerName)
{
    for (const char *n : kDynamicNames)
        if (lowerName == n)
            return true;
    return false;
}

// Stores a number with its code and mirrors it in the evaluator.
void storeNumber(TScriptKestrun &engine, const std::string &name, const TValue &value, uint8_t code, double number)
{
    Variables().SetVariable(name, value, code);
    engine.NumericMirror().SetVariable(UpperCase(name), number);
}

// Whether the script has a FUNCTION line of that name (the rule of the
// function index: the trimmed text behind "function ").
bool scriptHasFunction(const std::vector<std::string> &lines, const std::string &name)
{
    const std::string wanted = Trim(name);
    for (const auto &raw : lines) {
        std::string line = Trim(raw);
        if (StartsWithNoCase(line, "function ") && SameText(Trim(line.substr(9)), wanted))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

std::string TScriptKestrun::GetVariable(const std::string &name, bool unescape)
{
    // A dynamic variable asked for by name is as fresh as one referenced in
    // a line.
    std::string lower = LowerCase(Trim(name));
    if (isDynamicName(lower))
        RefreshDynamicVariables("%" + lower + "%");
    TVariable *v = Variables().FindVariable(name);
    if (!v)
        return {};
    std::string text = v->GetAsText();
    return unescape ? UnescapeQuotes(text) : text;
}

bool TScriptKestrun::VariableExists(const std::string &name) const { return Variables().FindVariable(name) != nullptr; }

uint8_t TScriptKestrun::VariableType(const std::string &name)
{
    int index = Variables().IndexOf(name, true);
    return index < 0 ? uint8_t(vtNone) : Variables().GetItem(index)->VarType;
}

bool TScriptKestrun::IsNumericVariable(const std::string &name)
{
    uint8_t code = VariableType(name);
    return code == vtInteger || code == vtFloat;
}

bool TScriptKestrun::IsDateVariable(const std::string &name)
{
    uint8_t code = VariableType(name);
    return code == vtDateTime || code == vtDate || code == vtTime;
}

bool TScriptKestrun::IsTextVariable(const std::string &name) const
{
    TVariable *v = Variables().FindVariable(name);
    return v && v->VarType == vtText;
}

std::string TScriptKestrun::NumericVariableText(const std::string &name)
{
    if (!IsNumericVariable(name))
        return "0";
    return NumericVariableText(*Variables().FindVariable(name));
}

std::string TScriptKestrun::NumericVariableText(const TVariable &variable)
{
    if (variable.VarType != vtInteger && variable.VarType != vtFloat)
        return "0";
    // A number variable that holds nothing yet (TELNET.PORT at the start of
    // a run) has no value in the evaluator, or an old one: it reads empty.
    const TValue &value = variable.Value;
    if (value.IsNull() || (value.IsText() && value.TextRef().empty()))
        return {};
    const std::string upper = UpperCase(variable.Name);
    // An integer from outside (a database's 64-bit id) is kept as its
    // digits; a double holds only 15 of them in its text, so while the
    // evaluator still holds that number the digits are what a reference
    // shows.
    if (value.IsText()) {
        const std::string &digits = value.TextRef();
        int64_t exact = 0;
        const char *begin = digits.data() + (digits[0] == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), exact);
        if (error == std::errc() && end == digits.data() + digits.size() && begin != end &&
            NumericMirror().GetVariable(upper) == static_cast<double>(exact) && upper != "TICKCOUNT" && upper != "NOW")
            return std::to_string(exact);
    }
    return NumberText(upper);
}

std::string TScriptKestrun::NumberText(const std::string &upper)
{
    if (upper == "TICKCOUNT")
        NumericMirror().SetVariable(upper, static_cast<double>(TickCountMs()));
    else if (upper == "NOW")
        NumericMirror().SetVariable(upper, Now());
    double value = NumericMirror().GetVariable(upper);
    return CommaToPoint(FloatToLocalText(value));
}

// ---------------------------------------------------------------------------
// Setting

void TScriptKestrun::SetVariable(const std::string &name, const TValue &value, uint8_t varType, TValueOrigin origin)
{
    std::string target = Trim(name);
    if (StartsWithNoCase(target, "LET "))
        target = Trim(target.substr(4));
    if (varType == vtDateTime) {
        Variables().SetVariable(target, value, varType);
        return;
    }
    // Outside data and automation objects are kept as they are; script text
    // is typed, steered by the target's present code.
    TValue stored = (origin == voOutside || value.Kind() == ValueKind::Object)
        ? value
        : TypedValue(value.ToText(), target, true, origin);
    StoreTyped(target, stored, varType);
}

void TScriptKestrun::StoreTyped(const std::string &target, const TValue &stored, uint8_t varType)
{
    Variables().SetVariable(target, stored, varType);
    if (varType != vtInteger || !IsValidVariableName(target))
        return;
    if (stored.IsNull() || (stored.IsText() && stored.TextRef().empty()))
        return;
    try {
        double number = 0;
        if (stored.IsText()) {
            if (!TextToFloat(stored.TextRef(), number))
                return;
        } else {
            number = stored.ToDouble();
        }
        NumericMirror().SetVariable(UpperCase(target), number);
    } catch (const std::exception &) {
        // A value that is no number leaves the evaluator's copy alone.
    }
}

void TScriptKestrun::SetNumericVariable(const std::string &name, double value)
{
    const std::string target = Trim(name);
    NumericMirror().SetVariable(UpperCase(target), value);
    Variables().SetVariable(target, TValue(FloatToLocalText(value)), vtFloat);
    SetVariable("REMOTENUMBER", TValue(value), vtInteger);
}

void TScriptKestrun::SetIntegerVariable(const std::string &name, int32_t value)
{
    const std::string target = Trim(name);
    NumericMirror().SetVariable(UpperCase(target), value);
    TVariable *v = StartsWithNoCase(target, "LET ") ? nullptr : Variables().FindVariable(target);
    if (!v || v->VarType != vtInteger) {
        SetVariable(name, TValue(value), vtInteger);
        return;
    }
    // An integer variable that exists (a loop counter): the typing of
    // SetVariable comes down to this, without its searches. The number's
    // text can still name a user function, which then gives the value.
    TValue called;
    if (TryCallFunction(std::to_string(value), called)) {
        StoreTyped(target, called, vtInteger);
        return;
    }
    v->SetValue(TValue(value));
}

void TScriptKestrun::AddHiddenVariable(const std::string &name)
{
    std::string lower = LowerCase(Trim(name));
    if (lower.empty())
        return;
    for (const auto &n : FHiddenVariables)
        if (n == lower)
            return;
    FHiddenVariables.push_back(lower);
}

// ---------------------------------------------------------------------------
// Dynamic variables

void TScriptKestrun::RefreshDynamicVariables(const std::string &text)
{
    const std::string l = LowerCase(text);
    auto has = [&l](const char *reference) { return l.find(reference) != std::string::npos; };

    const bool errorText = has("%lastservererrortext%"), replyText = has("%lastserverreplytext%");
    const bool errorCode = has("%lastservererror%"), replyCode = has("%lastserverreply%");
    if (errorText || replyText || errorCode || replyCode) {
        const std::string reply = FtpSession.LastReplyText ? FtpSession.LastReplyText(*this) : std::string();
        if (errorText)
            SetOutsideVariable("lastservererrortext", TValue(reply), vtText);
        if (replyText)
            SetOutsideVariable("lastserverreplytext", TValue(reply), vtText);
        int32_t code = 0;
        if (!TextToInt(reply.substr(0, 3), code))
            code = 0;
        if (errorCode)
            storeNumber(*this, "lastservererror", TValue(code), vtInteger, code);
        if (replyCode)
            storeNumber(*this, "lastserverreply", TValue(code), vtInteger, code);
    }
    if (has("%tickcount%")) {
        // Kept as a double so that the count goes on past 2^31 milliseconds.
        const double ticks = static_cast<double>(TickCountMs());
        storeNumber(*this, "TICKCOUNT", TValue(ticks), vtInteger, ticks);
    }
    if (has("%now%")) {
        const double now = Now();
        storeNumber(*this, "NOW", TValue::DateTime(now), vtFloat, now);
    }
    if (has("%today%"))
        Variables().SetVariable("Today", TValue::DateTime(std::trunc(Now())), vtDate);
    if (has("%timenow%"))
        Variables().SetVariable("TimeNow", TValue::DateTime(TimePart(Now())), vtTime);
    if (has("%weeknumber%")) {
        const int32_t week = WeekOfYear(Now());
        storeNumber(*this, "WeekNumber", TValue(week), vtInteger, week);
    }
}

void TScriptKestrun::RefreshIPList()
{
    const std::vector<std::string> list = LocalIPv4Addresses();
    FIPList = list;
    for (size_t i = 0; i < list.size(); ++i)
        SetOutsideVariable("IPList_" + std::to_string(i + 1), TValue(list[i]), vtText);
    SetIntegerVariable("NUMIPLIST", static_cast<int32_t>(list.size()));
}

// ---------------------------------------------------------------------------
// User functions and the evaluator

bool TScriptKestrun::TryCallFunction(const std::string &name, TValue &result)
{
    if (!CallFunctionHook || name.empty())
        return false;
    if (FFunctionCallDepth >= kMaxFunctionCallDepth) {
        if (!scriptHasFunction(FScriptLines, name))
            return false;
        throw EScriptError("Function calls nested too deeply (more than " + std::to_string(kMaxFunctionCallDepth) +
                           "): " + Trim(name));
    }
    struct DepthGuard
    {
        int &depth;
        explicit DepthGuard(int &d)
            : depth(d)
        {
            ++depth;
        }
        ~DepthGuard() { --depth; }
    } guard(FFunctionCallDepth);
    return CallFunctionHook(*this, name, std::string(), result);
}

TParser &TScriptKestrun::NumericMirror()
{
    if (!numericMirror_)
        numericMirror_ = std::make_shared<TParser>();
    return *numericMirror_;
}

double TScriptKestrun::EvaluateExpression(const std::string &text)
{
    TParser &parser = NumericMirror();
    try {
        if (!parser.ParseExpression(RemoveBlanks(text)))
            return 0.0;
    } catch (const EMathParserError &e) {
        AddLogLine(lkError, std::string("   ---> Math parsing error: \"") + e.what() + "\"");
        return 0.0;
    }
    return parser.GetValue();
}

} // namespace kestrun
