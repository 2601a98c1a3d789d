// The numeric expression evaluator: a small arithmetic language with its own
// store of numeric variables. An expression text is compiled once into a flat
// list of operations whose operands point straight at variable cells, so that
// evaluating it again after a variable changed costs only the arithmetic.
#pragma once

#include "engine/creation_log.h"
#include "engine/value_log.h"

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrun {

// ---------------------------------------------------------------------------
// Errors. Compile errors use the subclasses; arithmetic failures while
// evaluating (division by zero, overflow, invalid operation, a number out of
// the integer range) are raised as EMathParserError itself.
class EMathParserError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
class ESyntaxError : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EExpressionHasBlanks : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EExpressionTooComplex : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class ETooManyNestings : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EMissMatchingBracket : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EBadName : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};
class EParserInternalError : public EMathParserError
{
public:
    using EMathParserError::EMathParserError;
};

// Texts of the errors, byte-exact.
namespace parser_messages {
inline constexpr const char *kHasBlanks = "Expression has blanks";
inline constexpr const char *kMissingBrackets = "Missing brackets in expression";
inline constexpr const char *kTooManyNestings = "Expression contains too many nestings";
inline constexpr const char *kTooComplex = "Expression is too complex";
inline constexpr const char *kInternal = "TParser internal error";
inline constexpr const char *kSyntaxPrefix = "Error parsing expression:\r";
inline constexpr const char *kDivisionByZero = "Division by zero";
inline constexpr const char *kOverflow = "Floating point overflow";
inline constexpr const char *kInvalidOperation = "Invalid floating point operation";
inline constexpr const char *kIntegerRange = "Number out of integer range";
} // namespace parser_messages

// Limits of a compiled expression.
inline constexpr int kMaxParserNesting = 20;             // levels below the root
inline constexpr int kMaxOperationsPerLevel = 50;        // operations on one level
inline constexpr std::size_t kExpressionCacheSize = 512; // compiled texts kept

// Operation kinds of a compiled expression.
enum class TOperationKind : unsigned char {
    Variable = 0,
    Number = 1,
    Negation = 2,
    Sum = 3,
    Difference = 4,
    Product = 5,
    Quotient = 6,
    Remainder = 7,       // MOD
    IntegerDivision = 8, // DIV
    IntegerPower = 9,
    GeneralPower = 10,
    Square = 11,
    Cube = 12,
    FourthPower = 13,
    Function1 = 14,
    Function2 = 15,
};

class TCustomParser;

// Receives a compile error instead of it being raised.
using TParserExceptionEvent = std::function<void(TCustomParser &sender, const EMathParserError &error)>;

// Every value of the numeric store by upper-case name (fixed variables included).
using NumberSnapshot = std::map<std::string, double>;

using TParserFunction1 = double (*)(double);
using TParserFunction2 = double (*)(double, double);

// Removes every blank; callers apply it before assigning an expression.
std::string RemoveBlanks(std::string_view text);

class TCustomParser
{
public:
    TCustomParser();
    virtual ~TCustomParser();
    TCustomParser(const TCustomParser &) = delete;
    TCustomParser &operator=(const TCustomParser &) = delete;

    // The expression text; setting it compiles (ParseExpression).
    const std::string &Expression() const { return FExpression; }
    void SetExpression(const std::string &text) { ParseExpression(text); }

    // Compiles text into the current operation list. An empty text leaves no
    // list and gives false. A compile error sets the parse-error flag, leaves no
    // list and is raised, or handed to OnParserError (then false) when assigned.
    bool ParseExpression(const std::string &text);

    // Runs the current operation list; 0 without one. Arithmetic failures raise
    // EMathParserError; the list stays intact.
    double GetValue();
    double Value() { return GetValue(); }

    // Compiles (or takes from the cache) and evaluates in one call.
    double Evaluate(const std::string &text);

    bool ParseError() const { return FParseError; }

    // Numbers in expressions are read with "." (true, the default) or with the
    // engine format's decimal separator (false).
    bool PascalNumberformat() const { return FPascalNumberformat; }
    void SetPascalNumberformat(bool value);

    TParserExceptionEvent OnParserError;

    // The numeric store. Names are upper-cased (ASCII). A new name must be an
    // identifier: a letter, "_" or "." first, then letters, digits, "_" or ".";
    // otherwise EBadName with the name as its message.
    void SetVariable(std::string_view name, double value) { DefineVariable(name, value); }
    double *DefineVariable(std::string_view name, double value);
    double GetVariable(std::string_view name) const; // 0 when not defined
    bool HasVariable(std::string_view name) const;
    // Removes a named variable (a fixed one is set to 0 instead); false when absent.
    bool DeleteVariable(std::string_view name);
    // Removes every named variable and sets the fixed ones to 0.
    void ClearVariables();
    NumberSnapshot Snapshot() const;
    // The store afterwards holds exactly the snapshot's names and values.
    void Restore(const NumberSnapshot &snapshot);
    // Every name of the snapshot takes back its value; other names stay.
    void RestoreValues(const NumberSnapshot &snapshot);
    // GOSUB frames, as in the variable store: CloseFrame removes the names
    // made since the matching OpenFrame and brings back those removed since.
    void OpenFrame() { FCreationLog.Open(); }
    void CloseFrame();
    void DropFrame(int index);
    void ClearFrames() { FCreationLog.Clear(); }
    // User-function calls, as in the variable store: CloseCallFrame(true)
    // gives every name that existed at the matching OpenCallFrame its value
    // of that time back; the names made since stay.
    void OpenCallFrame() { FCallLog.Open(); }
    void CloseCallFrame(bool restore);

    // Whether a name follows the evaluator's variable-name rule.
    static bool IsValidVariableName(std::string_view upperName);

    struct Program;

protected:
    // Function lists: upper-case name to routine; a duplicate is refused (false).
    bool AddFunction1(const std::string &name, TParserFunction1 routine);
    bool AddFunction2(const std::string &name, TParserFunction2 routine);
    // Registers the fixed one-letter variables A, B, C, D, E, T, X, Y.
    void RegisterFixedVariables();

private:
    friend class ExpressionCompiler;

    // Heterogeneous lookup, so that a name in a string_view needs no copy.
    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using Cell = std::shared_ptr<double>;

    const Cell *FindCell(std::string_view upperName) const;
    bool IsFixedCell(const Cell &cell) const;
    void Invalidate() { ++FGeneration; }

    std::string FExpression;
    bool FParseError = false;
    bool FPascalNumberformat = true;
    char FLocalDecimalPoint = '.'; // the engine format's separator at the last compile
    // Cells never move while their name exists: compiled expressions point
    // at them (and keep them alive after the name is gone).
    std::unordered_map<std::string, Cell, NameHash, std::equal_to<>> FVariables;
    Cell FFixed[8];
    std::map<std::string, TParserFunction1, std::less<>> FFunctions1;
    std::map<std::string, TParserFunction2, std::less<>> FFunctions2;
    std::shared_ptr<Program> FProgram;
    std::size_t FLongestName = 1; // no longer text can be a variable

    // Compiled programs by text; entries made before the last change of the
    // set of names (FGeneration) are stale, because a new name can change
    // how a text compiles.
    struct CacheEntry
    {
        std::shared_ptr<Program> program;
        unsigned long long generation;
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, CacheEntry> FCache;
    std::list<std::string> FCacheAge; // most recently used first
    unsigned long long FGeneration = 0;
    TCreationLog<double> FCreationLog;
    TValueLog<double> FCallLog;
};

// The evaluator the engine owns: the fixed variables and the 30 functions.
class TParser : public TCustomParser
{
public:
    TParser();
};

} // namespace kestrun
