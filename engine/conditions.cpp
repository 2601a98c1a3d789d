// The condition of an IF line: two operands around one comparison
// operator, or a single operand that is true or false by itself.

#include "engine/control_flow.h"

#include "common/dialup.h"
#include "common/text.h"
#include "engine/expansion.h"
#include "engine/local_probes.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

namespace kestrun {

namespace {

constexpr const char *kTrue = "True";

struct OperatorText
{
    const char *Text;
    int Relation;
};

// Searched in this order: a two-character operator is found before the
// "=", "<" or ">" that it holds.
constexpr OperatorText kOperators[] = {
    {"!=", relNotEqual}, {"<=", relLessEqual}, {">=", relGreaterEqual},
    {"=", relEqual},     {"<", relLess},       {">", relGreater},
};

// Whether the relation found between two values (equal, less, greater)
// satisfies the operator.
bool satisfies(int found, int op)
{
    switch (op) {
    case relEqual: return found == relEqual;
    case relNotEqual: return found != relEqual;
    case relLess: return found == relLess;
    case relGreater: return found == relGreater;
    case relLessEqual: return found != relGreater;
    case relGreaterEqual: return found != relLess;
    default: return false;
    }
}

template <class T>
int relationOf(const T &left, const T &right)
{
    if (left < right)
        return relLess;
    if (right < left)
        return relGreater;
    return relEqual;
}

// Numbers compare as 64-bit integers, so file sizes above 2 GB compare too.
int64_t integerOrThrow(const std::string &text)
{
    int32_t small = 0;
    if (TextToInt(text, small))
        return small;
    int64_t value = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && ptr == last && first != last)
        return value;
    throw EVariantError("Could not convert variant of type (String) into type (Integer)");
}

// The truth value of the right side of a logical comparison: -1 when the
// text is no logical value.
int truthOf(const std::string &text)
{
    if (SameText(text, "true"))
        return 1;
    if (SameText(text, "false"))
        return 0;
    int32_t number = 0;
    if (TextToInt(text, number))
        return number != 0 ? 1 : 0;
    return -1;
}

TValue logicalValue(bool value, bool negate)
{
    // The negation turns "False" into "True" and anything else into "False".
    return TValue(negate ? !value : value);
}

std::string argumentBehindBracket(const std::string &text, size_t nameLength)
{
    return QuotedText(text.substr(std::min(nameLength, text.size())));
}

bool isWeekday(int dayOfWeek) { return QDate::currentDate().dayOfWeek() == dayOfWeek; }

std::string hostNameOf(TScriptKestrun &e, const std::string &address)
{
    return e.ConditionProbes.HostNameOfIP ? e.ConditionProbes.HostNameOfIP(address) : std::string();
}

bool ipAvailable(TScriptKestrun &e)
{
    const std::string host = e.GetVariable("HOST");
    e.SetOutsideVariable("SYSLastIP", TValue(host), vtText);
    return !hostNameOf(e, host).empty();
}

bool hostAvailable(TScriptKestrun &e)
{
    std::string address;
    const TConditionProbes &probes = e.ConditionProbes;
    if (!probes.ResolveHostAddr || !probes.ResolveHostAddr(e.GetVariable("HOST"), address))
        return false;
    e.SetOutsideVariable("SYSLastIP", TValue(address), vtText);
    return !hostNameOf(e, address).empty();
}

using LogicalProbe = bool (*)(TScriptKestrun &, const std::string &operand);

struct ConditionWord
{
    const char *Word;
    LogicalProbe Probe;
};

// This port runs on no Windows version, so the four version words are false.
constexpr ConditionWord kConditionWords[] = {
    {"ipavailable", [](TScriptKestrun &e, const std::string &) { return ipAvailable(e); }},
    {"hostavailable", [](TScriptKestrun &e, const std::string &) { return hostAvailable(e); }},
    {"success", [](TScriptKestrun &e, const std::string &) { return e.Success(); }},
    {"ntbased", [](TScriptKestrun &, const std::string &) { return false; }},
    {"winnt", [](TScriptKestrun &, const std::string &) { return false; }},
    {"win2000", [](TScriptKestrun &, const std::string &) { return false; }},
    {"winxp", [](TScriptKestrun &, const std::string &) { return false; }},
    {"issunday", [](TScriptKestrun &, const std::string &) { return isWeekday(7); }},
    {"ismonday", [](TScriptKestrun &, const std::string &) { return isWeekday(1); }},
    {"istuesday", [](TScriptKestrun &, const std::string &) { return isWeekday(2); }},
    {"iswednesday", [](TScriptKestrun &, const std::string &) { return isWeekday(3); }},
    {"isthursday", [](TScriptKestrun &, const std::string &) { return isWeekday(4); }},
    {"isfriday", [](TScriptKestrun &, const std::string &) { return isWeekday(5); }},
    {"issaturday", [](TScriptKestrun &, const std::string &) { return isWeekday(6); }},
    {"connected",
     [](TScriptKestrun &e, const std::string &) { return e.FtpSession.Connected ? e.FtpSession.Connected(e) : false; }},
    {"dialconnected",
     [](TScriptKestrun &e, const std::string &) {
         if (!e.DialUp.Connected)
             LendDialUpHooks(e);
         return e.DialUp.Connected ? e.DialUp.Connected() : DialConnected();
     }},
    {"local-exists(",
     [](TScriptKestrun &e, const std::string &op) {
         return e.CheckLocalFileExists(e.ProbedLocalPath(argumentBehindBracket(op, 13)));
     }},
    {"local-direxists(",
     [](TScriptKestrun &e, const std::string &op) {
         return e.CheckLocalDirExists(e.ProbedLocalPath(argumentBehindBracket(op, 16)));
     }},
    {"remote-exists(",
     [](TScriptKestrun &e, const std::string &op) {
         const auto &probe = e.ConditionProbes.RemoteFileExists;
         return probe ? probe(e, argumentBehindBracket(op, 14)) : false;
     }},
    {"remote-direxists(",
     [](TScriptKestrun &e, const std::string &op) {
         const auto &probe = e.ConditionProbes.RemoteDirExists;
         return probe ? probe(e, argumentBehindBracket(op, 17)) : false;
     }},
};

TValue sizeValue(int64_t size)
{
    if (size >= INT32_MIN && size <= INT32_MAX)
        return TValue(static_cast<int32_t>(size));
    return TValue(static_cast<double>(size));
}

// The file probes whose value is a number or a text; "not" does not apply.
bool valueProbe(TScriptKestrun &e, const std::string &text, TValue &value, TOperandKind &kind)
{
    if (StartsWithNoCase(text, "local-filesize(")) {
        value = sizeValue(GetLocalFileSize(e.ProbedLocalPath(argumentBehindBracket(text, 15))));
        kind = okNumber;
        return true;
    }
    if (StartsWithNoCase(text, "remote-filesize(")) {
        const auto &probe = e.ConditionProbes.RemoteFileSize;
        value = sizeValue(probe ? probe(e, argumentBehindBracket(text, 16)) : -1);
        kind = okNumber;
        return true;
    }
    if (StartsWithNoCase(text, "remote-stamp(")) {
        const auto &probe = e.ConditionProbes.RemoteFileStamp;
        value = TValue(probe ? probe(e, argumentBehindBracket(text, 13)) : std::string());
        kind = okText;
        return true;
    }
    if (StartsWithNoCase(text, "local-stamp(")) {
        value = TValue(e.GetLocalFileStamp(e.ProbedLocalPath(argumentBehindBracket(text, 12))));
        kind = okText;
        return true;
    }
    return false;
}

// A plain decimal literal of at most nine digits, such as the "5" that
// "IF %%x%% > 0" expands to: it types as that integer whatever the store
// holds, since no condition word, probe or variable name begins with a digit
// or "-". Only a user function may bear such a name.
bool plainInteger(std::string_view text, int32_t &out)
{
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - first;
    if (digits == 0 || digits > 9)
        return false;
    int32_t value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = first ? -value : value;
    return true;
}

bool endsWithThen(std::string_view text) { return text.size() >= 5 && SameText(text.substr(text.size() - 5), " then"); }

TOperandKind kindOfValue(const TValue &value, bool datesAreNumbers)
{
    switch (value.Kind()) {
    case ValueKind::Boolean: return okLogical;
    case ValueKind::Integer:
    case ValueKind::Double:
    case ValueKind::Currency: return okNumber;
    case ValueKind::DateTime: return datesAreNumbers ? okNumber : okText;
    default: return okText;
    }
}

} // namespace

std::string QuotedText(const std::string &text)
{
    if (text.find('"') == std::string::npos) {
        const size_t bracket = text.find(')');
        return StripArgumentQuotes(bracket == std::string::npos ? text : text.substr(0, bracket));
    }
    std::string out;
    bool inside = false;
    for (char c : text) {
        if (c == '"')
            inside = !inside;
        else if (inside)
            out += c;
    }
    return out;
}

bool IsMaskText(const std::string &text)
{
    for (char c : text)
        if (c != '*')
            return false;
    return true;
}

TValue EvaluateOperand(TScriptKestrun &e, const std::string &operand, TOperandKind &kind)
{
    if (int32_t number = 0; plainInteger(operand, number) && !FunctionIndex(e).Find(operand)) {
        kind = okNumber;
        return TValue(number);
    }
    std::string text = operand;
    bool negate = false;
    if (StartsWithNoCase(text, "not ")) {
        negate = true;
        text = Trim(text.substr(4));
    }
    // A condition word compares only as many characters as it has, so
    // "connected" also matches an operand that goes on with more letters.
    for (const ConditionWord &word : kConditionWords) {
        if (StartsWithNoCase(text, word.Word)) {
            kind = okLogical;
            return logicalValue(word.Probe(e, text), negate);
        }
    }
    TValue value;
    if (valueProbe(e, text, value, kind))
        return value;

    if (FunctionIndex(e).Find(text) && e.TryCallFunction(text, value)) {
        // A date result counts as a number here, as every other number kind.
        kind = kindOfValue(value, true);
        return value;
    }
    if (const TVariable *variable = Variables().FindVariable(text); variable && variable->VarType == vtLogical) {
        bool truth = false;
        try {
            truth = variable->AsBoolean();
        } catch (const EVariantError &) {
            truth = false;
        }
        kind = okLogical;
        return logicalValue(truth, negate);
    }
    value = e.TypedValue(StripArgumentQuotes(text), std::string(), true);
    kind = kindOfValue(value, false) == okNumber ? okNumber : okText;
    return value;
}

bool EvaluateCondition(TScriptKestrun &e, const std::string &conditionText, int &relation)
{
    std::string text = Trim(conditionText);
    if (endsWithThen(text))
        text = Trim(std::string_view(text).substr(0, text.size() - 4));

    int op = relNone;
    size_t at = std::string::npos, opLength = 0;
    for (const OperatorText &candidate : kOperators) {
        at = text.find(candidate.Text);
        if (at != std::string::npos) {
            op = candidate.Relation;
            opLength = std::strlen(candidate.Text);
            break;
        }
    }
    const std::string leftText = op == relNone ? text : Trim(std::string_view(text).substr(0, at));
    TOperandKind kind = okText;
    const TValue leftValue = EvaluateOperand(e, leftText, kind);
    TValue rightValue;
    if (op != relNone) {
        TOperandKind rightKind = okText;
        rightValue = EvaluateOperand(e, Trim(std::string_view(text).substr(at + opLength)), rightKind);
    }
    // Two integers compare as they are: their text forms would read back as
    // the same numbers.
    if (kind == okNumber && op != relNone && leftValue.Kind() == ValueKind::Integer &&
        rightValue.Kind() == ValueKind::Integer) {
        const int found = relationOf(leftValue.ToInteger(), rightValue.ToInteger());
        relation = (op == relNotEqual || op == relLessEqual || op == relGreaterEqual) ? op : found;
        return satisfies(found, op);
    }
    const std::string left = Trim(leftValue.ToText());
    const std::string right = op == relNone ? std::string() : Trim(rightValue.ToText());

    if (kind == okLogical) {
        const bool truth = left == kTrue;
        if (op == relNone) {
            relation = relEqual;
            return truth;
        }
        // The operator counts: "success = false" holds after a failure and
        // "success != true" is the same as "not success".
        const int other = truthOf(right);
        if (other < 0) {
            relation = relNotEqual;
            return op == relNotEqual;
        }
        const int found = relationOf(truth ? 1 : 0, other);
        relation = found;
        return satisfies(found, op);
    }

    int found = relEqual;
    if (kind == okText)
        found = relationOf(left, right); // bytes, letter case significant
    else
        found = relationOf(integerOrThrow(left), integerOrThrow(right));
    const int wanted = op == relNone ? relEqual : op;
    relation = (wanted == relNotEqual || wanted == relLessEqual || wanted == relGreaterEqual) ? wanted : found;
    return satisfies(found, wanted);
}

} // namespace kestrun
