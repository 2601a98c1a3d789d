// Line expansion: variable references, case, date and file functions, date
// and time formats, escapes. The text functions are in text_functions.cpp.

#include "engine/expansion.h"

#include "common/datetime.h"
#include "common/engine_format.h"
#include "common/paths.h"
#include "common/text.h"
#include "engine/day_number.h"
#include "engine/local_probes.h"
#include "engine/quoting.h"
#include "engine/script_engine.h"
#include "engine/windowed_dates.h"

#include <cstring>

namespace kestrun {

namespace {

constexpr size_t npos = std::string::npos;

// --- variable references ---

// One pass over the references between `open` and `close`. An unresolved
// reference stays; the search goes on behind its opening marker, so the
// closing "%%" of a missing plain reference can open the next pair. A
// resolved one is replaced and the search goes on behind the value, which
// is therefore never searched again in this pass.
void ExpandReferences(TScriptKestrun &engine, std::string &line, bool unescape, const std::string &open,
                      const std::string &close)
{
    size_t from = 0;
    for (;;) {
        const size_t start = line.find(open, from);
        if (start == npos)
            return;
        const size_t nameStart = start + open.size();
        const size_t end = line.find(close, nameStart);
        if (end == npos)
            return; // no later reference can be closed either
        const std::string name = Trim(line.substr(nameStart, end - nameStart));
        std::string value;
        bool resolved = false;
        if (TVariable *v = name.empty() ? nullptr : Variables().FindVariable(name)) {
            value = (v->VarType == vtInteger || v->VarType == vtFloat) ? engine.NumericVariableText(*v)
                                                                       : engine.GetVariable(name, unescape);
            resolved = true;
        } else if (!name.empty() && engine.AutoDefine() && IsValidVariableName(name)) {
            Variables().IndexOf(name, true);
            resolved = true;
        }
        if (resolved) {
            line.replace(start, end + close.size() - start, value);
            from = start + value.size();
        } else {
            from = open.size() == 3 ? start + 3 : start + 2;
        }
    }
}

// --- case functions ---

void ConvertCase(std::string &line, const char *name, bool upper)
{
    const size_t nameLength = std::strlen(name);
    size_t from = 0;
    for (;;) {
        const size_t start = FindNoCase(line, name, from);
        if (start == npos)
            return;
        line.erase(start, nameLength);
        const size_t close = line.find(')', start);
        const size_t end = close == npos ? line.size() : close;
        for (size_t i = start; i < end; ++i)
            line[i] = upper ? AsciiUpper(line[i]) : AsciiLower(line[i]);
        if (close != npos)
            line.erase(close, 1);
        // Every pass removes the name, so searching the converted text
        // again (nested calls) always ends.
        from = start;
    }
}

// --- date functions ---

enum TDateFunction { dfDateToJulian, dfJulianToDate, dfMonth, dfDay, dfYear, dfDayOfWeek };

const char *const kDateFunctionNames[] = {"DATETOJULIAN(", "JULIANTODATE(", "MONTH(", "DAY(", "YEAR(", "DAYOFWEEK("};

std::string DateFunctionResult(TDateFunction function, const std::string &argument)
{
    switch (function) {
    case dfDateToJulian: return std::to_string(DateTimeToDayNumber(StrToDateWindowed(argument)));
    case dfJulianToDate: {
        int32_t number = 0;
        if (!TextToInt(argument, number))
            throw EVariantError("'" + argument + "' is not a valid integer value");
        return DateToStrWindowed(DayNumberToDate(number));
    }
    case dfDayOfWeek: return std::to_string(DayOfWeekOrError(StrToDateWindowed(argument)));
    default: break;
    }
    int year = 0, month = 0, day = 0;
    DecodeDateWindowed(StrToDateWindowed(argument), year, month, day);
    return std::to_string(function == dfMonth ? month : function == dfDay ? day : year);
}

// --- file functions ---

enum TFileFunction {
    ffLocalFileSize,
    ffRemoteFileSize,
    ffLocalDirExists,
    ffLocalExists,
    ffRemoteDirExists,
    ffRemoteExists,
    ffRemoteStamp,
    ffLocalStamp,
    ffGetFileDir,
    ffGetFileName,
    ffGetFileExt,
    ffChangeFileExt,
};

struct TFileFunctionEntry
{
    const char *Name;
    TFileFunction Function;
    bool Quoted;
};

const TFileFunctionEntry kFileFunctions[] = {
    {"local-filesize(", ffLocalFileSize, true},
    {"remote-filesize(", ffRemoteFileSize, true},
    {"local-direxists(", ffLocalDirExists, false},
    {"local-exists(", ffLocalExists, false},
    {"remote-direxists(", ffRemoteDirExists, false},
    {"remote-exists(", ffRemoteExists, false},
    {"remote-stamp(", ffRemoteStamp, true},
    {"local-stamp(", ffLocalStamp, true},
    {"getfiledir(", ffGetFileDir, true},
    {"getfilename(", ffGetFileName, true},
    {"getfileext(", ffGetFileExt, true},
    {"changefileext(", ffChangeFileExt, true},
};

std::string FileFunctionResult(TScriptKestrun &engine, TFileFunction function, const std::string &rawArgument)
{
    const std::string argument = StripOuterQuotes(rawArgument);
    const TConditionProbes &probes = engine.ConditionProbes;
    switch (function) {
    case ffLocalFileSize: return std::to_string(GetLocalFileSize(engine.ProbedLocalPath(argument)));
    case ffRemoteFileSize:
        // -1: no such remote file (or no session to ask).
        return std::to_string(probes.RemoteFileSize ? probes.RemoteFileSize(engine, argument) : -1);
    case ffLocalDirExists: return BoolToText(engine.CheckLocalDirExists(argument));
    case ffLocalExists: return BoolToText(engine.CheckLocalFileExists(argument));
    case ffRemoteDirExists:
        return BoolToText(probes.RemoteDirExists ? probes.RemoteDirExists(engine, argument) : false);
    case ffRemoteExists: return BoolToText(probes.RemoteFileExists ? probes.RemoteFileExists(engine, argument) : false);
    case ffRemoteStamp:
        // A stamp that cannot be read is reported as the current date.
        return probes.RemoteFileStamp ? probes.RemoteFileStamp(engine, argument) : DateToStrWindowed(Now());
    case ffLocalStamp: return engine.GetLocalFileStamp(engine.ProbedLocalPath(argument));
    case ffGetFileDir: return ExtractFileDir(engine.ProbedLocalPath(argument));
    case ffGetFileName: return RemoteFileName(argument);
    case ffGetFileExt: return ExtractFileExt(argument);
    case ffChangeFileExt: {
        // Cut the text as written, so that a quoted name may hold commas.
        const std::vector<std::string> fields = SplitCallArguments(Trim(rawArgument), 2);
        const std::string path = engine.ProbedLocalPath(StripOuterQuotes(fields[0]));
        return ChangeFileExt(path, StripOuterQuotes(fields[1]));
    }
    }
    return {};
}

// --- date and time formats ---

// "m" means minutes in a [TIME: format; the am/pm marks keep their letters.
std::string MinutesForMonths(const std::string &format)
{
    std::string out = format;
    for (size_t i = 0; i < out.size(); ++i) {
        if (FindNoCase(out, "am/pm", i) == i) {
            i += 4;
            continue;
        }
        if (FindNoCase(out, "ampm", i) == i) {
            i += 3;
            continue;
        }
        if (out[i] == 'm')
            out[i] = 'n';
        else if (out[i] == 'M')
            out[i] = 'N';
    }
    return out;
}

void ExpandFormatConstructs(std::string &line, const char *tag, bool time, double now)
{
    const size_t tagLength = std::strlen(tag);
    size_t from = 0;
    for (;;) {
        const size_t start = FindNoCase(line, tag, from);
        if (start == npos)
            return;
        const size_t close = line.find(']', start + tagLength);
        if (close == npos)
            return;
        std::string format = Trim(line.substr(start + tagLength, close - start - tagLength));
        if (time)
            format = MinutesForMonths(format);
        std::string text;
        try {
            text = FormatDateTimeText(format, now);
        } catch (const std::exception &) {
            text = FormatDateTimeText(time ? "hhnn" : "yyyymmdd", now);
        }
        // The constructs build file names: no separators may come out.
        for (char &c : text)
            if (c == '.' || c == '/' || c == '\\' || c == ':')
                c = '_';
        line.replace(start, close + 1 - start, text);
        from = start + text.size();
    }
}

} // namespace

void ExpandVariables(TScriptKestrun &engine, std::string &line, bool unescape)
{
    engine.RefreshDynamicVariables(line);
    ExpandReferences(engine, line, unescape, "[%%", "%%]");
    ExpandReferences(engine, line, unescape, "%%", "%%");
}

void ExpandCaseFunctions(std::string &line)
{
    ConvertCase(line, "LOWER(", false);
    ConvertCase(line, "UPPER(", true);
}

namespace {

// Replaces every call of one date function; false when a call has no ")",
// which ends the routine for this round.
bool ExpandDateFunction(std::string &line, TDateFunction function, std::string &original, bool &replaced)
{
    const char *name = kDateFunctionNames[function];
    const size_t nameLength = std::strlen(name);
    size_t from = 0;
    for (;;) {
        const size_t start = FindNoCase(line, name, from);
        if (start == npos)
            return true;
        const size_t close = line.find(')', start + nameLength);
        if (close == npos)
            return false;
        const std::string argument =
            StripArgumentQuotes(Trim(line.substr(start + nameLength, close - start - nameLength)));
        const std::string result = DateFunctionResult(function, argument);
        if (!replaced)
            original = line; // the line as it was before its first call was replaced
        line.replace(start, close + 1 - start, result);
        from = start + result.size();
        replaced = true;
    }
}

} // namespace

void ExpandDateFunctions(TScriptKestrun &engine, std::string &line)
{
    std::string original;
    bool replaced = false;
    try {
        // A call without ")" ends the routine quietly: what was replaced
        // stays, but the line is not reported.
        for (int f = dfDateToJulian; f <= dfDayOfWeek; ++f)
            if (!ExpandDateFunction(line, static_cast<TDateFunction>(f), original, replaced))
                return;
        if (replaced)
            engine.AddLogLine(lkExecution, " (" + original + ")");
    } catch (const std::exception &e) {
        engine.AddLogLine(lkError, std::string("Translation Error: ") + e.what());
    }
}

void ExpandFileFunctions(TScriptKestrun &engine, std::string &line)
{
    if (StartsWithNoCase(line, "if "))
        return; // the condition evaluator probes these itself
    for (const TFileFunctionEntry &entry : kFileFunctions) {
        const size_t nameLength = std::strlen(entry.Name);
        size_t from = 0;
        for (;;) {
            const size_t start = FindNoCase(line, entry.Name, from);
            if (start == npos)
                break;
            const size_t argumentStart = start + nameLength;
            // An unclosed call takes the rest of the line as its argument.
            const size_t close = FindClosingBracket(line, argumentStart);
            const size_t argumentEnd = close == npos ? line.size() : close;
            const size_t callEnd = close == npos ? line.size() : close + 1;
            std::string result = FileFunctionResult(engine, entry.Function,
                                                    Trim(line.substr(argumentStart, argumentEnd - argumentStart)));
            if (entry.Quoted)
                result = "\"" + result + "\"";
            line.replace(start, callEnd - start, result);
            from = start + result.size();
        }
    }
}

void ExpandDateTimeFormats(std::string &line, double now)
{
    try {
        ExpandFormatConstructs(line, "[DATE:", false, now);
        ExpandFormatConstructs(line, "[TIME:", true, now);
    } catch (const std::exception &) {
        // What was replaced so far stays.
    }
}

void ExpandDateTimeFormats(std::string &line)
{
    // Reading the clock (and the time zone behind it) for every line of a
    // loop is costly: only a line with a format construct needs it.
    if (FindNoCase(line, "[DATE:") == npos && FindNoCase(line, "[TIME:") == npos)
        return;
    ExpandDateTimeFormats(line, Now());
}

namespace {

// Whether "//", one to three digits and "//" occur anywhere. Lines with
// addresses ("ftp://host/path") hold "//" without being escapes, and they
// would otherwise pay for hundreds of searches in every round.
bool HasEscape(const std::string &line)
{
    for (size_t at = line.find("//"); at != npos; at = line.find("//", at + 1)) {
        size_t end = at + 2;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        const size_t digits = end - at - 2;
        if (digits >= 1 && digits <= 3 && line.compare(end, 2, "//") == 0)
            return true;
    }
    return false;
}

} // namespace

void DecodeEscapes(std::string &line)
{
    if (!HasEscape(line))
        return;
    for (int width = 1; width <= 3; ++width) {
        for (int code = 0; code <= 255; ++code) {
            const std::string escape = "//" + PaddedNumber(code, width) + "//";
            size_t at = line.find(escape);
            if (at == npos)
                continue;
            const char replacement = static_cast<char>(code);
            std::string out;
            size_t from = 0;
            for (; at != npos; at = line.find(escape, from)) {
                out.append(line, from, at - from);
                out += replacement;
                from = at + escape.size();
            }
            out.append(line, from, npos);
            line = std::move(out);
            if (line.find("//") == npos)
                return;
        }
    }
}

bool NeedsAnotherRound(const std::string &line) { return line.find("%%") != npos || line.find("//") != npos; }

std::string PaddedNumber(int number, int width)
{
    std::string s = std::to_string(number);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

void ExpandRoundInPlace(TScriptKestrun &engine, std::string &line)
{
    // Most lines hold no reference and no function call; every routine below
    // needs "%" or "(" to do anything, so those lines skip the scans. A single
    // "%" is enough for the variables: a dynamic variable is refreshed by its
    // name between single percent signs, with or without a "%%" reference.
    if (line.find('%') != npos)
        ExpandVariables(engine, line, false);
    if (line.find('(') != npos) {
        ExpandCaseFunctions(line);
        ExpandDateFunctions(engine, line);
        ExpandFileFunctions(engine, line);
    }
    ExpandDateTimeFormats(line);
    if (line.find('(') == npos) {
        DecodeEscapes(line);
        return;
    }
    ExpandNumEntries(line);
    ExpandEntry(engine, line);
    ExpandEntryIndex(line);
    ExpandSubStr(engine, line);
    ExpandPosition(line);
    ExpandLength(line);
    ExpandTrimText(line);
    ExpandValidFileName(line);
    ExpandEnvVar(line);
    DecodeEscapes(line);
}

} // namespace kestrun
