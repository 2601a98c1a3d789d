#pragma once
// Line expansion: before a line is classified it is rewritten — variable
// references become values, built-in functions their results, [DATE:] and
// [TIME:] constructs the current date and time, "//n//" codes characters.
//
// Every routine scans forward and goes on behind the text it inserted, so a
// value that holds its own reference (or a function result that holds the
// function's name) is left for the next round instead of looping. The line
// loop runs at most three rounds.

#include <string>
#include <vector>

namespace kestrun {

class TScriptKestrun;

// One round, in the fixed order of the routines below. The line is changed
// in place, so when a routine raises, the text reached so far stays.
void ExpandRoundInPlace(TScriptKestrun &engine, std::string &line);

// References "[%%name%%]" and "%%name%%". A missing valid name is created
// as empty text while the engine's FAutoDefine is set; otherwise the
// reference stays as written.
void ExpandVariables(TScriptKestrun &engine, std::string &line, bool unescape);
// "LOWER(" and "UPPER(": the text up to the next ")" in that case.
void ExpandCaseFunctions(std::string &line);
// "DATETOJULIAN(", "JULIANTODATE(", "MONTH(", "DAY(", "YEAR(", "DAYOFWEEK(".
// Errors are logged as "Translation Error: " lines and end the routine.
void ExpandDateFunctions(TScriptKestrun &engine, std::string &line);
// "local-filesize(" and the other eleven file functions; a line that begins
// with "if " keeps them for the condition.
void ExpandFileFunctions(TScriptKestrun &engine, std::string &line);
// "[DATE:format]" and "[TIME:format]" with the given moment (days since
// 30 Dec 1899); the one-argument form uses the current date and time.
void ExpandDateTimeFormats(std::string &line, double now);
void ExpandDateTimeFormats(std::string &line);

// The list and text functions, each on every call in the line.
void ExpandNumEntries(std::string &line);
void ExpandEntry(TScriptKestrun &engine, std::string &line);
void ExpandEntryIndex(std::string &line);
void ExpandSubStr(TScriptKestrun &engine, std::string &line);
void ExpandPosition(std::string &line);
void ExpandLength(std::string &line);
void ExpandTrimText(std::string &line);
void ExpandValidFileName(std::string &line);
void ExpandEnvVar(std::string &line);

// Character codes written between two "//" pairs ("//13//", "//013//").
void DecodeEscapes(std::string &line);
// True while the line still holds "%%" or "//".
bool NeedsAnotherRound(const std::string &line);

// --- helpers the routines share (the condition evaluator uses some) ---

// A call of a text function found in a line: the offset of its name
// (0-based) and the length from the name through the closing bracket.
struct TFunctionCall
{
    size_t FunctionStart = 0;
    size_t FunctionLength = 0;
    std::vector<std::string> Arguments;
};

// Finds the first occurrence of name (any letter case) at or behind from
// that is followed, after optional blanks, by "(". With count 1 the call's
// one argument is the whole text inside the brackets; with a larger count
// the text is cut at commas outside double quotes into count arguments.
// A call without ")" takes the rest of the line as its argument text.
bool FindFunctionCall(const std::string &line, const std::string &name, int count, TFunctionCall &call,
                      size_t from = 0);
// The text inside a call's brackets cut at commas outside double quotes
// into count fields (quotes kept); fields beyond the text are empty, text
// beyond the last field is dropped. With count 1 the text is one field.
std::vector<std::string> SplitCallArguments(const std::string &text, int count);
// The text inside the brackets of a text that begins with "(": up to the
// first ")" outside double quotes, or to the end when there is none.
// bracketEnd receives the offset of that ")" (the text's size without one).
std::string ArgumentsInBrackets(const std::string &text, size_t &bracketEnd);
// Offset of the first ")" outside double quotes at or behind start; npos
// when there is none.
size_t FindClosingBracket(const std::string &line, size_t start);
// Drops a leading double quote (of the trimmed text) and a trailing one,
// each independently of the other.
std::string StripArgumentQuotes(const std::string &text);
// The number right-aligned in width digits with leading zeros; a longer
// number is never cut.
std::string PaddedNumber(int number, int width);

} // namespace kestrun
