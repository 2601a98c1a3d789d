// The list and text functions of line expansion: NUMENTRIES, ENTRY,
// ENTRYINDEX, SUBSTR, POSITION, LENGTH, TRIMTEXT, VALIDFILENAME, ENVVAR.

#include "engine/expansion.h"

#include "common/fields.h"
#include "common/text.h"
#include "engine/script_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

// Declared for the case-insensitive scan over every environment entry in EnvironmentValue.
extern char **environ;

namespace kestrun {

namespace {

constexpr size_t kNoPos = std::string::npos;

// Expression results used as positions and counts; what no integer can hold
// counts as 0 or as the far end.
int64_t TruncatedInteger(double value)
{
    // NaN and infinities become 0. The ±9.0e18 bounds lie inside int64_t's range, so the cast is
    // always defined. Values in between are truncated toward zero: 3.9 gives 3 and -2.5 gives -2.
    if (!std::isfinite(value))
        return 0;
    if (value >= 9.0e18)
        return static_cast<int64_t>(9.0e18);
    if (value <= -9.0e18)
        return static_cast<int64_t>(-9.0e18);
    return static_cast<int64_t>(std::trunc(value));
}

// Each call of name is replaced by what compute makes of its arguments; the
// search goes on behind the result, so a result that holds the function's
// name again is left for the next round.
void ExpandEachCall(std::string &line, const char *name, int count,
                    const std::function<std::string(const std::vector<std::string> &)> &compute)
{
    TFunctionCall call;
    size_t from = 0;
    while (FindFunctionCall(line, name, count, call, from)) {
        const std::string result = compute(call.Arguments);
        line.replace(call.FunctionStart, call.FunctionLength, result);
        // The search resumes behind the inserted text, so a result is never rescanned in this
        // pass. For example, after LENGTH(abc) becomes 3, the search goes on after the 3.
        from = call.FunctionStart + result.size();
    }
}

// The delimiter of the list functions is its argument's first character;
// without one the whole list is a single field.
bool Delimiter(const std::string &argument, char &delimiter)
{
    // The quotes are removed first, so an argument of "," gives ','. An argument that is only
    // quotes or is empty gives no delimiter.
    const std::string text = StripArgumentQuotes(argument);
    if (text.empty())
        return false;
    delimiter = text[0];
    return true;
}

int CountFields(const std::string &list, bool hasDelimiter, char delimiter)
{
    if (hasDelimiter)
        return FieldCount(list, delimiter);
    // Without a delimiter, the list counts as one field unless it is empty or blank once trailing
    // blanks are trimmed.
    return TrimRight(list).empty() ? 0 : 1;
}

// Field index as it lies between the delimiters, without the blanks that
// GetField puts behind the last one.
std::string FieldAt(const std::string &list, int64_t index, bool hasDelimiter, char delimiter)
{
    const int count = CountFields(list, hasDelimiter, delimiter);
    // Field numbers count from 1. An index of 0, a negative index or one past the last field gives
    // empty text.
    if (index < 1 || index > count)
        return {};
    if (!hasDelimiter)
        return list;
    std::string field = GetField(static_cast<int>(index), list, delimiter);
    if (index == count && field.size() >= 3)
        field.resize(field.size() - 3);
    return field;
}

std::string EnvironmentValue(const std::string &name)
{
    if (name.empty())
        return {};
    // An exact-case match is tried first. Only then is the environment scanned, comparing names
    // regardless of case, and the first entry that matches wins.
    if (const char *exact = std::getenv(name.c_str()))
        return exact;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string pair = *entry;
        // The entry is split at its first '=' only, so a value that itself holds '=' comes back
        // whole.
        const size_t eq = pair.find('=');
        if (eq != kNoPos && SameText(pair.substr(0, eq), name))
            return pair.substr(eq + 1);
    }
    return {};
}

} // namespace

std::vector<std::string> SplitCallArguments(const std::string &text, int count)
{
    // The result always holds at least one field. Commas inside quotes and the quotes themselves
    // stay in the field text. With a count of 1, commas never split. Text after the count-th field
    // is dropped, so "a,b,c" with count 2 gives "a" and "b".
    std::vector<std::string> fields(static_cast<size_t>(std::max(count, 1)));
    size_t field = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted && count > 1) {
            if (++field >= fields.size())
                break;
            continue;
        }
        fields[field] += c;
    }
    return fields;
}

std::string StripArgumentQuotes(const std::string &text)
{
    const std::string trimmed = Trim(text);
    // A leading quote is looked for past leading blanks and removed together with them. Otherwise
    // the text keeps its blanks. A trailing quote is removed only when it is the very last
    // character, so for example a quote followed by trailing blanks stays in the result.
    std::string out = !trimmed.empty() && trimmed[0] == '"' ? trimmed.substr(1) : text;
    if (!out.empty() && out.back() == '"')
        out.pop_back();
    return out;
}

std::string ArgumentsInBrackets(const std::string &text, size_t &bracketEnd)
{
    bool quoted = false;
    // The scan starts at 1 to pass the opening bracket. A ')' inside quotes does not close the
    // call.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ')' && !quoted) {
            bracketEnd = i;
            return text.substr(1, i - 1);
        }
    }
    // With no closing bracket, the arguments run to the end of the text.
    bracketEnd = text.size();
    return text.size() > 1 ? text.substr(1) : std::string();
}

size_t FindClosingBracket(const std::string &line, size_t start)
{
    bool quoted = false;
    for (size_t i = start; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ')' && !quoted)
            return i;
    }
    return kNoPos;
}

bool FindFunctionCall(const std::string &line, const std::string &name, int count, TFunctionCall &call, size_t from)
{
    // Names are matched regardless of case, starting at from. A match that is not followed by a
    // call is passed over by searching again one character later.
    for (size_t start = FindNoCase(line, name, from); start != kNoPos; start = FindNoCase(line, name, start + 1)) {
        size_t open = start + name.size();
        // Blanks and control characters may stand between the name and its '('.
        while (open < line.size() && static_cast<unsigned char>(line[open]) <= ' ')
            ++open;
        if (open >= line.size() || line[open] != '(')
            continue; // the name inside a longer word or without a call
        size_t bracketEnd = 0;
        const std::string inside = ArgumentsInBrackets(line.substr(open), bracketEnd);
        call.FunctionStart = start;
        // The length covers the name through the ')' itself. For example, in "x LENGTH (ab) y",
        // start 2, open 9 and bracketEnd 3 give length 11, which is "LENGTH (ab)". An unclosed
        // call is capped at the end of the line.
        call.FunctionLength = open - start + std::min(bracketEnd + 1, line.size() - open);
        call.Arguments = SplitCallArguments(inside, count);
        return true;
    }
    return false;
}

void ExpandNumEntries(std::string &line)
{
    ExpandEachCall(line, "NUMENTRIES", 2, [](const std::vector<std::string> &a) {
        char delimiter = 0;
        const bool hasDelimiter = Delimiter(a[1], delimiter);
        return std::to_string(CountFields(StripArgumentQuotes(a[0]), hasDelimiter, delimiter));
    });
}

void ExpandEntry(TScriptKestrun &engine, std::string &line)
{
    ExpandEachCall(line, "ENTRY", 3, [&engine](const std::vector<std::string> &a) {
        char delimiter = 0;
        const bool hasDelimiter = Delimiter(a[2], delimiter);
        // The index is an expression evaluated by the engine, then truncated. A fractional index
        // such as 2.7 therefore picks field 2.
        const int64_t index = TruncatedInteger(engine.EvaluateExpression(StripArgumentQuotes(a[1])));
        return FieldAt(StripArgumentQuotes(a[0]), index, hasDelimiter, delimiter);
    });
}

void ExpandEntryIndex(std::string &line)
{
    ExpandEachCall(line, "ENTRYINDEX", 3, [](const std::vector<std::string> &a) {
        char delimiter = 0;
        const bool hasDelimiter = Delimiter(a[2], delimiter);
        const std::string list = StripArgumentQuotes(a[0]);
        const std::string wanted = LowerCase(StripArgumentQuotes(a[1]));
        // Without a delimiter, the whole trimmed list is compared with the wanted text regardless
        // of case, giving 1 or 0.
        if (!hasDelimiter)
            return std::string(CountFields(list, false, 0) == 1 && LowerCase(Trim(list)) == wanted ? "1" : "0");
        // One walk over the list, not one per entry.
        int index = 0, found = 0;
        ForEachField(list, delimiter, [&](std::string_view field) {
            ++index;
            // Only the first matching field counts. The result stays 0 when no field matches.
            if (found == 0 && LowerCase(Trim(field)) == wanted)
                found = index;
        });
        return std::to_string(found);
    });
}

void ExpandSubStr(TScriptKestrun &engine, std::string &line)
{
    ExpandEachCall(line, "SUBSTR", 3, [&engine](const std::vector<std::string> &a) {
        const std::string text = StripArgumentQuotes(a[0]);
        int64_t start = TruncatedInteger(engine.EvaluateExpression(StripArgumentQuotes(a[1])));
        const int64_t count = TruncatedInteger(engine.EvaluateExpression(StripArgumentQuotes(a[2])));
        // A start below 1 counts as 1, and count is cut to what remains. For example,
        // SUBSTR(hello,4,10) has a length of 5, so min(10, 2) is 2 and the result is "lo".
        if (start < 1)
            start = 1;
        const int64_t length = static_cast<int64_t>(text.size());
        if (count <= 0 || start > length)
            return std::string();
        return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(count, length - start + 1)));
    });
}

void ExpandPosition(std::string &line)
{
    ExpandEachCall(line, "POSITION", 2, [](const std::vector<std::string> &a) {
        const std::string needle = StripArgumentQuotes(a[0]);
        // The search is case-sensitive and counts from 1. An empty needle or a needle not found
        // gives 0. For example, POSITION(l,hello) gives 3.
        const size_t at = needle.empty() ? kNoPos : StripArgumentQuotes(a[1]).find(needle);
        return std::to_string(at == kNoPos ? 0 : at + 1);
    });
}

void ExpandLength(std::string &line)
{
    ExpandEachCall(line, "LENGTH", 1, [](const std::vector<std::string> &a) {
        // The count is in bytes after trimming and removing quotes, so blanks inside the quotes
        // are counted.
        return std::to_string(StripArgumentQuotes(Trim(a[0])).size());
    });
}

void ExpandTrimText(std::string &line)
{
    // The text is trimmed a second time after the quotes go, so blanks inside the quotes are
    // removed too.
    ExpandEachCall(line, "TRIMTEXT", 1,
                   [](const std::vector<std::string> &a) { return Trim(StripArgumentQuotes(Trim(a[0]))); });
}

void ExpandValidFileName(std::string &line)
{
    ExpandEachCall(line, "VALIDFILENAME", 1, [](const std::vector<std::string> &a) {
        std::string out;
        // Every character in this set is dropped. All other characters, blanks included, are kept.
        for (char c : StripArgumentQuotes(Trim(a[0])))
            if (std::string_view("\"/\\<>*?+:").find(c) == std::string_view::npos)
                out += c;
        return out;
    });
}

void ExpandEnvVar(std::string &line)
{
    ExpandEachCall(line, "ENVVAR", 1,
                   [](const std::vector<std::string> &a) { return EnvironmentValue(StripArgumentQuotes(Trim(a[0]))); });
}

} // namespace kestrun
