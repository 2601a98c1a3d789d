/*
 * Compiles arithmetic expression text into a flat list of operations over double cells, then
 * evaluates that list. TCustomParser::ParseExpression looks the text up in a size-bounded cache
 * keyed by the raw text. On a miss it upper-cases and trims the text and hands it to
 * ExpressionCompiler, which recognises the grammar on spans of the text with memoised trial splits
 * and emits operations ordered deepest level first. GetValue runs the operations in that order;
 * each writes a result cell that later operations read, so a compiled Program holds no tree.
 * Variables are shared cells in a name map, so compiled programs read them directly, and frame and
 * snapshot routines record and undo variable creation, removal and value changes.
 */
#include "engine/expression_parser.h"

#include "common/engine_format.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <locale.h>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace kestrun {

namespace msg = parser_messages;

// ---------------------------------------------------------------------------
// Compiled form

struct TCustomParser::Program
{
    // One step of a compiled program. Apply reads *x, and *y for two-operand kinds; GetValue
    // stores the outcome in *result, where the operations that use it read it. The pointers target
    // Program::cells or a variable cell.
    struct Operation
    {
        const double *x = nullptr;
        const double *y = nullptr; // empty for one-operand operations
        double *result = nullptr;
        TOperationKind kind = TOperationKind::Number;
        // Only set for Function1 and Function2, and called by Apply only for those kinds.
        TParserFunction1 function1 = nullptr;
        TParserFunction2 function2 = nullptr;
    };
    std::vector<Operation> operations; // deepest level first
    const double *result = nullptr;    // the last operation's cell, or the lone operand
    std::deque<double> cells;          // constants and intermediate results (stable addresses)
    // Copies of the shared variable cells the operations point into, so those doubles live as long
    // as the program, even if the variable is erased from the parser's map meanwhile.
    std::vector<Cell> variables;       // variable cells the operations read
};

namespace {

// The single-letter names backed by FFixed; a letter's offset in this text is the index of its
// fixed cell.
constexpr const char *kFixedNames = "ABCDETXY";

// ASCII-only test, used to skip the upper-casing copy for names that are already upper-case.
bool HasLowerCase(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void Fail(const char *message) { throw EMathParserError(message); }

// Arithmetic helpers: every failure is an EMathParserError, never a signal,
// a NaN or an infinity handed on to the script.

double Checked(double result)
{
    // A NaN becomes kInvalidOperation and an infinity becomes kOverflow; for example 1E308*10
    // overflows to infinity and fails here.
    if (std::isnan(result))
        Fail(msg::kInvalidOperation);
    if (std::isinf(result))
        Fail(msg::kOverflow);
    return result;
}

// DIV and MOD work on 64-bit integers; a value outside that range cannot be
// truncated without undefined behaviour, so it is refused.
std::int64_t TruncToInt64(double value)
{
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (!(value >= -kLimit && value < kLimit))       // NaN fails too
        Fail(msg::kIntegerRange);
    // Converts toward zero: 7.9 becomes 7 and -7.9 becomes -7.
    return static_cast<std::int64_t>(value);
}

double IntegerDivision(double x, double y)
{
    const std::int64_t a = TruncToInt64(x);
    const std::int64_t b = TruncToInt64(y);
    if (b == 0)
        Fail(msg::kDivisionByZero);
    if (b == -1) // INT64_MIN / -1 overflows the integer type, not the double
        return -static_cast<double>(a);
    return static_cast<double>(a / b);
}

// MOD takes the remainder of the truncated operands with the sign of the left one, so -7 MOD 2
// gives -1 and 7 MOD -2 gives 1. A divisor of -1 always leaves 0 without evaluating the % that
// overflows for the smallest 64-bit value.
double Remainder(double x, double y)
{
    const std::int64_t a = TruncToInt64(x);
    const std::int64_t b = TruncToInt64(y);
    if (b == 0)
        Fail(msg::kDivisionByZero);
    if (b == -1)
        return 0.0;
    return static_cast<double>(a % b);
}

bool IsWhole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

// The exponent is truncated, so an exponent of 3.9 acts as 3. A zero base with a negative exponent
// is reported as division by zero instead of becoming the infinity pow would return.
double IntegerPower(double x, double y)
{
    const double exponent = std::trunc(y);
    if (x == 0.0 && exponent < 0.0)
        Fail(msg::kDivisionByZero);
    return std::pow(x, exponent);
}

// pow of a negative base with a fractional exponent would be NaN (base -8, exponent 0.5), so it is
// refused up front. Whole exponents pass: base -2 with exponent 3 gives -8.
double GeneralPower(double x, double y)
{
    if (x == 0.0 && y < 0.0)
        Fail(msg::kDivisionByZero);
    if (x < 0.0 && !IsWhole(y))
        Fail(msg::kInvalidOperation);
    return std::pow(x, y);
}

// !(x > 0) refuses zero, negatives and NaN alike; all of these would give -infinity or NaN.
double Logarithm(double x, double (*log)(double))
{
    if (!(x > 0.0))
        Fail(msg::kInvalidOperation);
    return log(x);
}

// One 64-bit Mersenne Twister per thread, seeded once from random_device on first use, so threads
// share no generator state; generate_canonical fills the fraction with 53 random bits.
double RandomUnit()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::generate_canonical<double, 53>(generator);
}

// The function routines.
double FnTan(double x) { return std::tan(x); }
double FnSin(double x) { return std::sin(x); }
double FnCos(double x) { return std::cos(x); }
double FnSinh(double x) { return std::sinh(x); }
double FnCosh(double x) { return std::cosh(x); }
double FnArcTan(double x) { return std::atan(x); }
// Only an exact zero from tan is refused; a tangent that is merely close to zero gives a huge
// quotient, which Apply's Checked refuses only if it becomes infinite.
double FnCotan(double x)
{
    const double t = std::tan(x);
    if (t == 0.0)
        Fail(msg::kDivisionByZero);
    return 1.0 / t;
}
double FnExp(double x) { return std::exp(x); }
double FnLn(double x)
{
    return Logarithm(x, [](double v) { return std::log(v); });
}
double FnLog10(double x)
{
    return Logarithm(x, [](double v) { return std::log10(v); });
}
double FnLog2(double x)
{
    return Logarithm(x, [](double v) { return std::log2(v); });
}
double FnSqr(double x) { return x * x; }
double FnSqrt(double x)
{
    if (x < 0.0)
        Fail(msg::kInvalidOperation);
    return std::sqrt(x);
}
double FnAbs(double x) { return std::fabs(x); }
double FnTrunc(double x) { return std::trunc(x); }
double FnCeil(double x) { return std::ceil(x); }
double FnFloor(double x) { return std::floor(x); }
// HEAV counts 0 as positive, so HEAV(0) gives 1, whereas SIGN(0) and ZERO(0) both give 0.
double FnHeav(double x) { return x >= 0.0 ? 1.0 : 0.0; }
double FnSign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double FnZero(double x) { return x == 0.0 ? 0.0 : 1.0; }
// The scaling and the distance to the nearest whole number are worked out in long double, and
// narrowed to double only after the final product.
double FnPh(double x)
{
    // Halves round to even: nearbyint follows the default rounding mode.
    const long double z = static_cast<long double>(x) / 0.6366197723675813431L;
    return static_cast<double>((z - std::nearbyint(z)) * 6.283185307179586477L);
}
// Scales x by a random fraction and truncates toward zero, so the result keeps the sign of x;
// RANDOM ignores its argument.
double FnRnd(double x) { return std::trunc(x * RandomUnit()); }
double FnRandom(double) { return RandomUnit(); }

double FnMax(double x, double y) { return x >= y ? x : y; }
double FnMin(double x, double y) { return x <= y ? x : y; }
// LOGN(base, value) is ln(value)/ln(base), so LOGN(2, 8) gives 3. A base of 1 has ln 1 = 0 and is
// reported as division by zero.
double FnLogN(double x, double y)
{
    if (!(x > 0.0) || !(y > 0.0))
        Fail(msg::kInvalidOperation);
    if (x == 1.0)
        Fail(msg::kDivisionByZero);
    return std::log(y) / std::log(x);
}
// Unlike atan2, a negative x always adds pi, so ARG(-1, -1) gives atan(1) + pi, about 3.93, not
// -2.36. When x = 0 the result is pi/2 for positive y and -pi/2 otherwise, including y = 0.
double FnArg(double x, double y)
{
    if (x > 0.0)
        return std::atan(y / x);
    if (x < 0.0)
        return std::atan(y / x) + std::numbers::pi;
    return y > 0.0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
}

// Reads the operand cells as they stand at this moment, so earlier operations of the same run must
// already have written them. NaN operands fail before the switch, and a null y reads as 0.
double Apply(const TCustomParser::Program::Operation &op)
{
    const double x = *op.x;
    const double y = op.y ? *op.y : 0.0;
    if (std::isnan(x) || std::isnan(y))
        Fail(msg::kInvalidOperation);
    switch (op.kind) {
    case TOperationKind::Negation: return -x;
    case TOperationKind::Sum: return Checked(x + y);
    case TOperationKind::Difference: return Checked(x - y);
    case TOperationKind::Product: return Checked(x * y);
    case TOperationKind::Quotient:
        if (y == 0.0)
            Fail(msg::kDivisionByZero);
        return Checked(x / y);
    case TOperationKind::Remainder: return Remainder(x, y);
    case TOperationKind::IntegerDivision: return IntegerDivision(x, y);
    case TOperationKind::IntegerPower: return Checked(IntegerPower(x, y));
    case TOperationKind::GeneralPower: return Checked(GeneralPower(x, y));
    case TOperationKind::Square: return Checked(x * x);
    case TOperationKind::Cube: return Checked(x * x * x);
    case TOperationKind::FourthPower: return Checked((x * x) * (x * x));
    case TOperationKind::Function1: return Checked(op.function1(x));
    case TOperationKind::Function2: return Checked(op.function2(x, y));
    case TOperationKind::Variable:
    case TOperationKind::Number: break;
    }
    // Variable and Number never become operations, because BuildTerm turns both into plain cells.
    throw EParserInternalError(msg::kInternal);
}

// Reads a number: an optional sign, digits with an optional decimal point and
// an optional exponent, the whole text and nothing else. "PI" and "-PI" are
// numbers too. A value too large for a double is not a number.
bool ReadNumber(std::string_view text, char decimalPoint, double &value)
{
    if (text == "PI") {
        value = std::numbers::pi;
        return true;
    }
    if (text == "-PI") {
        value = -std::numbers::pi;
        return true;
    }
    // Check the form first: most texts tried are not numbers, and long ones
    // should cost nothing.
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < n && IsDigit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == decimalPoint)
        for (++i; i < n && IsDigit(text[i]); ++i)
            ++digits;
    // At least one digit is needed before or after the decimal point: "5", "5." and ".5" pass,
    // while a lone "." or "-" does not.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i)
            ++exponentDigits;
        // "1E" and "1E+" are not numbers.
        if (exponentDigits == 0)
            return false;
    }
    // Any leftover character makes the text no number, so forms that strtod alone would take, such
    // as a hex prefix, "INF" or "NAN", never reach it.
    if (i != n)
        return false;
    // strtod reads '.' in the C locale whatever the process locale is, so the configured point is
    // mapped to '.' first; with ',' as the point, "1,5" reads as 1.5.
    std::string buffer(text);
    if (decimalPoint != '.')
        std::replace(buffer.begin(), buffer.end(), decimalPoint, '.');
    // Created on first use and kept for the rest of the process.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    const double result = strtod_l(buffer.c_str(), &end, cLocale);
    // 1E999 overflows to infinity and is refused here, so such a text is left to the other term
    // kinds.
    if (end != buffer.c_str() + buffer.size() || std::isinf(result))
        return false;
    value = result;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The compiler. Every term is a span of the one upper-cased text; whether a
// span is acceptable as a given kind is remembered, so that the trial splits
// of the grammar cost polynomial, not exponential, time.

class ExpressionCompiler
{
public:
    ExpressionCompiler(const TCustomParser &parser, std::string text);
    // Throws for blanks, unequal bracket totals, syntax errors and the depth, work and per-level
    // limits; on success it returns the finished program.
    std::shared_ptr<TCustomParser::Program> Run();

private:
    using Program = TCustomParser::Program;

    // Recognisers; Leaf is a variable or a number, Valid any valid expression.
    enum Kind : unsigned {
        Leaf,
        Negation,
        Sum,
        Difference,
        Product,
        IntegerDivision,
        Remainder,
        Quotient,
        Power,
        Call1,
        Call2,
        Bracket,
        // Valid is the union of all the kinds, tried in order by Recognise; KindCount only sizes
        // FOccurrences.
        Valid,
        KindCount
    };
    static constexpr unsigned Bit(Kind kind) { return 1u << kind; }
    static constexpr unsigned kCalls = (1u << Call1) | (1u << Call2);
    // The terms that bind tighter than "*" and "+": quotients, DIV, MOD, powers and calls.
    static constexpr unsigned kFactors =
        (1u << IntegerDivision) | (1u << Remainder) | (1u << Quotient) | (1u << Power) | kCalls;

    // A piece of FText given by offset and length. Recognition works on spans, so text is viewed,
    // not copied.
    struct Span
    {
        std::size_t pos = 0;
        std::size_t len = 0;
        std::size_t end() const { return pos + len; }
    };

    struct Split
    {
        Span left;
        Span right;
    };

    // An operation waiting for its place: level is its depth in the term tree and sequence its
    // creation order, which together form Run's sort key.
    struct PendingOperation
    {
        Program::Operation op;
        int level = 0;
        std::size_t sequence = 0;
    };

    std::string_view View(Span s) const { return std::string_view(FText).substr(s.pos, s.len); }
    // Compares the numbers of '(' and ')' inside s using the prefix counts, in constant time;
    // their order is not checked.
    bool Balanced(Span s) const
    {
        return FOpenCount[s.end()] - FOpenCount[s.pos] == FCloseCount[s.end()] - FCloseCount[s.pos];
    }
    // True when s begins with '(' and its matching ')' is the last character, as in "(A+B)" but
    // not "(A)+(B)".
    bool IsPair(Span s) const { return s.len >= 2 && FText[s.pos] == '(' && FMatch[s.pos] == s.end() - 1; }
    static Span Inner(Span s) { return Span{s.pos + 1, s.len - 2}; }

    // A span longer than the longest defined name is refused without a map lookup; FText is
    // upper-case, like the map's keys.
    bool IsVariable(Span s) const
    {
        return s.len > 0 && s.len <= FParser.FLongestName && FParser.FindCell(View(s)) != nullptr;
    }
    bool IsNumber(Span s, double &value) const { return s.len > 0 && ReadNumber(View(s), FDecimalPoint, value); }
    bool IsNumber(Span s) const
    {
        double ignored;
        return IsNumber(s, ignored);
    }

    bool Accepts(Span s, Kind kind);
    void Spend();
    bool Recognise(Span s, Kind kind);
    bool Operand(Span s, unsigned mask);
    bool FindSplit(Span s, Kind kind, Split *split, bool record);
    bool FindCall(Span s, Kind kind, std::size_t *bracket, Split *arguments, bool record);
    static std::string_view OperatorText(Kind kind);
    static std::vector<std::size_t>::const_iterator FirstIn(const std::vector<std::size_t> &positions, std::size_t from)
    {
        return std::lower_bound(positions.begin(), positions.end(), from);
    }
    Span StripBrackets(Span s);

    const double *BuildTerm(Span s, int level);
    const double *BuildChild(Span s, int level);
    std::size_t AddOperation(TOperationKind kind, int level);
    TOperationKind PowerKind(Span exponent);

    // Read for variables, functions and the number format; the compiler holds it by const
    // reference.
    const TCustomParser &FParser;
    std::string FText;
    // '.' under the Pascal number format, otherwise the parser's local separator.
    char FDecimalPoint;
    std::vector<std::size_t> FOpenCount;  // '(' before each position
    std::vector<std::size_t> FCloseCount; // ')' before each position
    // npos for a '(' that has no partner.
    std::vector<std::size_t> FMatch;      // closing bracket of each '('
    // Where each operator, "(" and "," occur, so that a span without one is
    // rejected without scanning it.
    std::vector<std::size_t> FOccurrences[KindCount];
    std::vector<std::size_t> FOpenPositions;
    std::vector<std::size_t> FCommaPositions;
    std::unordered_map<std::uint64_t, std::uint32_t> FMemo; // per span: known and accepted bits
    // How many Accepts calls are open right now, bounded by kMaxRecognitionDepth.
    int FDepth = 0;
    // Trial steps spent so far, bounded by kMaxRecognitionWork.
    std::size_t FWork = 0;
    std::optional<Split> FLastSplit; // last split the failing term tried, for the error text

    std::shared_ptr<Program> FProgram;
    // Operations in creation order. BuildTerm refers to them by index, because building the
    // children appends to this vector and may reallocate it.
    std::vector<PendingOperation> FPending;
    // Operations per tree level, bounded by kMaxOperationsPerLevel.
    std::vector<int> FPerLevel;
};

// A candidate chain this deep never belongs to an expression that could
// compile within the nesting limit; refusing it keeps the stack bounded.
constexpr int kMaxRecognitionDepth = 400;
// Trial splits allowed for one compile. Real expressions need a few thousand;
// a text that needs more could not compile within the limits anyway, and the
// budget keeps a pathological text from taking seconds.
constexpr std::size_t kMaxRecognitionWork = 1000000;

// Precomputes the bracket prefix counts, the bracket partners and the sorted positions of each
// operator, of '(' and of ','.
ExpressionCompiler::ExpressionCompiler(const TCustomParser &parser, std::string text)
    : FParser(parser)
    , FText(std::move(text))
    , FDecimalPoint(parser.FPascalNumberformat ? '.' : parser.FLocalDecimalPoint)
{
    const std::size_t n = FText.size();
    FOpenCount.assign(n + 1, 0);
    FCloseCount.assign(n + 1, 0);
    FMatch.assign(n, std::string::npos);
    // Stack of open brackets; a ')' with nothing open is still counted but is matched with
    // nothing.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        FOpenCount[i + 1] = FOpenCount[i] + (FText[i] == '(');
        FCloseCount[i + 1] = FCloseCount[i] + (FText[i] == ')');
        if (FText[i] == ',')
            FCommaPositions.push_back(i);
        if (FText[i] == '(') {
            FOpenPositions.push_back(i);
            open.push_back(i);
        } else if (FText[i] == ')' && !open.empty()) {
            FMatch[open.back()] = i;
            open.pop_back();
        }
    }
    // Each search restarts one place after the last hit, so every occurrence is listed in
    // increasing order; "-" also lists signs and exponent signs, as in "1E-5".
    for (Kind kind : {Sum, Difference, Product, IntegerDivision, Remainder, Quotient, Power}) {
        const std::string_view op = OperatorText(kind);
        for (std::size_t i = FText.find(op); i != std::string::npos; i = FText.find(op, i + 1))
            FOccurrences[kind].push_back(i);
    }
}

std::string_view ExpressionCompiler::OperatorText(Kind kind)
{
    switch (kind) {
    case Sum: return "+";
    case Difference: return "-";
    case Product: return "*";
    case IntegerDivision: return "DIV";
    case Remainder: return "MOD";
    case Quotient: return "/";
    case Power: return "^";
    default: throw EParserInternalError(msg::kInternal);
    }
}

// Memoised Recognise. The key packs pos into the high 32 bits and len into the low ones. Kind k
// owns two bits of the entry: bit 2k says the answer is known, and bit 2k+1 holds it. The thirteen
// recognisers therefore use 26 bits. An empty span is never accepted.
bool ExpressionCompiler::Accepts(Span s, Kind kind)
{
    if (s.len == 0)
        return false;
    const std::uint64_t key = (static_cast<std::uint64_t>(s.pos) << 32) | s.len;
    auto it = FMemo.find(key);
    if (it != FMemo.end() && (it->second & (1u << (2 * kind))))
        return (it->second & (1u << (2 * kind + 1))) != 0;

    // Depth is counted only around Recognise, so answers taken from the memo cost no depth.
    if (++FDepth > kMaxRecognitionDepth)
        throw ETooManyNestings(msg::kTooManyNestings);
    const bool accepted = Recognise(s, kind);
    --FDepth;

    // The answer is stored only after Recognise returns; if it throws, the entry stays unset.
    std::uint32_t &bits = FMemo[key];
    bits |= 1u << (2 * kind);
    if (accepted)
        bits |= 1u << (2 * kind + 1);
    return accepted;
}

void ExpressionCompiler::Spend()
{
    if (++FWork > kMaxRecognitionWork)
        throw EExpressionTooComplex(msg::kTooComplex);
}

// Decides one kind for one span. Sub-spans are asked through Accepts, so each pair of span and
// kind is worked out once.
bool ExpressionCompiler::Recognise(Span s, Kind kind)
{
    Spend();
    switch (kind) {
    case Leaf: return IsVariable(s) || IsNumber(s);
    // A minus sign followed by a variable, bracket pair, power or call, so "-A^2" reads as -(A^2).
    // A minus before a number is read by ReadNumber as part of a signed number instead.
    case Negation: {
        if (s.len < 2 || FText[s.pos] != '-')
            return false;
        const Span operand{s.pos + 1, s.len - 1};
        return IsVariable(operand) || Accepts(operand, Bracket) || Accepts(operand, Power) || Accepts(operand, Call1) ||
            Accepts(operand, Call2);
    }
    case Sum:
    case Difference:
    case Product:
    case IntegerDivision:
    case Remainder:
    case Quotient:
    case Power: return FindSplit(s, kind, nullptr, false);
    case Call1:
    case Call2: return FindCall(s, kind, nullptr, nullptr, false);
    case Bracket: {
        // A bracket pair is valid exactly as a bracket pair, so nested pairs
        // are peeled here in a loop rather than one recursion level each.
        if (!IsPair(s))
            return false;
        Span inner = Inner(s);
        while (IsPair(inner))
            inner = Inner(inner);
        return Accepts(inner, Valid);
    }
    // Stops at the first kind that accepts, in the order listed.
    case Valid:
        for (Kind k : {Leaf, Negation, Sum, Difference, Product, IntegerDivision, Remainder, Quotient, Power, Call2,
                       Call1, Bracket})
            if (Accepts(s, k))
                return true;
        return false;
    case KindCount: break;
    }
    throw EParserInternalError(msg::kInternal);
}

// An operand is a variable or number, a bracket pair around a valid
// expression, or a term of one of the kinds in mask.
bool ExpressionCompiler::Operand(Span s, unsigned mask)
{
    // Leaf and Bracket are always allowed; the mask then selects, bit by bit, among the kinds from
    // Negation up to Call2.
    if (Accepts(s, Leaf) || Accepts(s, Bracket))
        return true;
    for (unsigned k = Negation; k < Bracket; ++k)
        if ((mask & (1u << k)) && Accepts(s, static_cast<Kind>(k)))
            return true;
    return false;
}

// The operand kinds each binary operator admits. "*" takes a product on its
// right, "+" a sum or difference; "-", "/", DIV and MOD group from the left.
bool ExpressionCompiler::FindSplit(Span s, Kind kind, Split *split, bool record)
{
    // Tries each occurrence of the operator inside s, in order, as the split point, and takes the
    // first whose two sides are balanced and acceptable under the masks below. The left-grouping
    // kinds leave themselves out on the right, so "A-B-C" fails at the first '-' (right side
    // "B-C") and splits at the second into "A-B" and "C". Power admits only leaves, bracket pairs
    // and calls on either side, so "A^B^C" needs brackets.
    unsigned left = 0;
    unsigned right = 0;
    switch (kind) {
    case Sum:
        left = Bit(Negation) | Bit(Difference) | Bit(Product) | kFactors;
        right = Bit(Sum) | Bit(Difference) | Bit(Product) | kFactors;
        break;
    case Difference:
        left = Bit(Negation) | Bit(Difference) | Bit(Product) | kFactors;
        right = Bit(Product) | kFactors;
        break;
    case Product:
        left = Bit(Negation) | kFactors;
        right = Bit(Product) | kFactors;
        break;
    case IntegerDivision:
    case Remainder:
    case Quotient:
        left = Bit(Negation) | kFactors;
        right = Bit(Power) | kCalls;
        break;
    case Power:
        left = kCalls;
        right = kCalls;
        break;
    default: throw EParserInternalError(msg::kInternal);
    }

    // DIV and MOD are three characters long; the loop stops once an occurrence would run past the
    // end of the span.
    const std::size_t opLength = OperatorText(kind).size();
    const std::vector<std::size_t> &positions = FOccurrences[kind];
    for (auto it = FirstIn(positions, s.pos); it != positions.end() && *it + opLength <= s.end(); ++it) {
        Spend();
        const std::size_t i = *it - s.pos;
        if (opLength == 1) {
            // A leading "-" is the sign of the left operand, so a difference
            // may begin with a negation ("-A-B"); any other operator in the
            // first or last place ends the search.
            if (i == 0 && kind == Difference)
                continue;
            if (i == 0 || i == s.len - 1)
                break;
        } else if (i == 0) {
            continue;
        }
        const Span l{s.pos, i};
        const Span r{s.pos + i + opLength, s.len - i - opLength};
        // A side with unequal bracket counts can never be an operand, and comparing counts is
        // cheaper than recognising.
        if (!Balanced(l) || !Balanced(r))
            continue;
        // Recorded before the sides are tried, so after a failure it holds the last balanced split
        // attempted.
        if (record)
            FLastSplit = Split{l, r};
        // Both sides must be acceptable; the side that groups (the left one
        // of a left-grouping operator) is the expensive one, so test the
        // other side first.
        const bool leftGroups = kind == Difference || kind == IntegerDivision || kind == Remainder || kind == Quotient;
        const bool accepted =
            leftGroups ? Operand(r, right) && Operand(l, left) : Operand(l, left) && Operand(r, right);
        if (accepted) {
            if (split)
                *split = Split{l, r};
            return true;
        }
    }
    return false;
}

// A call: a function name, then "(" at the second position or later; one
// argument in a bracket pair, or two split at the first "," that leaves two
// valid expressions.
bool ExpressionCompiler::FindCall(Span s, Kind kind, std::size_t *bracket, Split *arguments, bool record)
{
    // The name is everything before the first '(', looked up as written in the function tables.
    // Searching from the second position keeps a span that begins with '(' from reading as a call
    // with an empty name. For two arguments each ',' is tried in turn: in "MAX(MIN(A,B),C)" the
    // first comma gives "MIN(A", which is not valid, and the second gives "MIN(A,B)" and "C".
    const auto firstOpen = FirstIn(FOpenPositions, s.pos + 1);
    if (firstOpen == FOpenPositions.end() || *firstOpen >= s.end())
        return false;
    const std::size_t open = *firstOpen - s.pos;
    const std::string_view name = View(s).substr(0, open);
    const Span rest{s.pos + open, s.len - open};
    if (kind == Call1) {
        if (FParser.FFunctions1.find(name) == FParser.FFunctions1.end())
            return false;
        if (!IsPair(rest) || !Accepts(Inner(rest), Valid))
            return false;
        if (bracket)
            *bracket = open;
        return true;
    }
    // A two-argument call needs ')' as its last character; the comma loop treats everything
    // between the name's '(' and that ')' as argument text.
    if (FText[s.end() - 1] != ')' || FParser.FFunctions2.find(name) == FParser.FFunctions2.end())
        return false;
    const Span inside{rest.pos + 1, rest.len - 2};
    for (auto it = FirstIn(FCommaPositions, inside.pos); it != FCommaPositions.end() && *it < inside.end(); ++it) {
        Spend();
        const std::size_t i = *it - inside.pos;
        const Span l{inside.pos, i};
        const Span r{inside.pos + i + 1, inside.len - i - 1};
        if (record)
            FLastSplit = Split{l, r};
        if (Accepts(l, Valid) && Accepts(r, Valid)) {
            if (bracket)
                *bracket = open;
            if (arguments)
                *arguments = Split{l, r};
            return true;
        }
    }
    return false;
}

// Removes enclosing pairs while the inside is valid, so "((A+B))" becomes "A+B".
ExpressionCompiler::Span ExpressionCompiler::StripBrackets(Span s)
{
    while (IsPair(s) && Accepts(Inner(s), Valid))
        s = Inner(s);
    return s;
}

// Reserves the result cell at once. A deque keeps the addresses of cells already pushed when more
// are appended, so this pointer stays valid while the children add their own cells.
std::size_t ExpressionCompiler::AddOperation(TOperationKind kind, int level)
{
    if (static_cast<std::size_t>(level) >= FPerLevel.size())
        FPerLevel.resize(level + 1, 0);
    if (++FPerLevel[level] > kMaxOperationsPerLevel)
        throw EExpressionTooComplex(msg::kTooComplex);
    PendingOperation pending;
    pending.op.kind = kind;
    pending.level = level;
    pending.sequence = FPending.size();
    FProgram->cells.push_back(0.0);
    pending.op.result = &FProgram->cells.back();
    FPending.push_back(pending);
    return FPending.size() - 1;
}

// A whole-number constant exponent picks a cheaper routine than the general
// power; anything else (a variable, brackets, a call, a fraction) does not.
TOperationKind ExpressionCompiler::PowerKind(Span exponent)
{
    double value = 0;
    // IsVariable comes first because a defined name such as "PI" or ".5" also reads as a number,
    // and in that case the variable wins.
    if (IsVariable(exponent) || !IsNumber(exponent, value) || !IsWhole(value))
        return TOperationKind::GeneralPower;
    if (value == 2)
        return TOperationKind::Square;
    if (value == 3)
        return TOperationKind::Cube;
    if (value == 4)
        return TOperationKind::FourthPower;
    return TOperationKind::IntegerPower;
}

// Each child sits one level deeper; a level beyond kMaxParserNesting ends the compile.
const double *ExpressionCompiler::BuildChild(Span s, int level)
{
    if (level > kMaxParserNesting)
        throw ETooManyNestings(msg::kTooManyNestings);
    return BuildTerm(s, level);
}

// Emits the operations for span s and returns the cell that will hold its value; a leaf produces
// only a cell. The other kinds are tried with Sum first and Call2 last, and the first that matches
// is used. Splitting at the loosest operator first makes "A+B*C" into A + (B*C).
const double *ExpressionCompiler::BuildTerm(Span s, int level)
{
    s = StripBrackets(s);
    // The variable is read straight from its shared cell, so later value changes reach the
    // compiled program without a recompile.
    if (IsVariable(s)) {
        const auto *cell = FParser.FindCell(View(s));
        FProgram->variables.push_back(*cell);
        return cell->get();
    }
    double number = 0;
    // Numbers are tested before any split, so "1E-5" is one constant even though its '-' is listed
    // as a difference operator.
    if (IsNumber(s, number)) {
        FProgram->cells.push_back(number);
        return &FProgram->cells.back();
    }

    // Cleared so that the error text names only splits tried for this term.
    FLastSplit.reset();
    if (Accepts(s, Negation)) {
        const std::size_t index = AddOperation(TOperationKind::Negation, level);
        const double *x = BuildChild(Span{s.pos + 1, s.len - 1}, level + 1);
        FPending[index].op.x = x;
        return FPending[index].op.result;
    }

    struct Binary
    {
        Kind kind;
        TOperationKind operation;
    };
    static constexpr Binary kBinaries[] = {
        {Sum, TOperationKind::Sum},
        {Difference, TOperationKind::Difference},
        {Product, TOperationKind::Product},
        {IntegerDivision, TOperationKind::IntegerDivision},
        {Remainder, TOperationKind::Remainder},
        {Quotient, TOperationKind::Quotient},
        {Power, TOperationKind::GeneralPower},
    };
    for (const Binary &binary : kBinaries) {
        Split split;
        if (!FindSplit(s, binary.kind, &split, true))
            continue;
        TOperationKind operation = binary.operation;
        // Square, cube and fourth power ignore y; the exponent constant is still built, but it is
        // not linked.
        if (binary.kind == Power)
            operation = PowerKind(split.right);
        const std::size_t index = AddOperation(operation, level);
        const double *x = BuildChild(split.left, level + 1);
        const double *y = BuildChild(split.right, level + 1);
        FPending[index].op.x = x;
        const bool oneOperand = operation == TOperationKind::Square || operation == TOperationKind::Cube ||
            operation == TOperationKind::FourthPower;
        FPending[index].op.y = oneOperand ? nullptr : y;
        return FPending[index].op.result;
    }

    std::size_t open = 0;
    if (FindCall(s, Call1, &open, nullptr, true)) {
        const std::size_t index = AddOperation(TOperationKind::Function1, level);
        FPending[index].op.function1 = FParser.FFunctions1.find(View(s).substr(0, open))->second;
        const double *x = BuildChild(Span{s.pos + open, s.len - open}, level + 1);
        FPending[index].op.x = x;
        return FPending[index].op.result;
    }
    Split arguments;
    if (FindCall(s, Call2, &open, &arguments, true)) {
        const std::size_t index = AddOperation(TOperationKind::Function2, level);
        FPending[index].op.function2 = FParser.FFunctions2.find(View(s).substr(0, open))->second;
        const double *x = BuildChild(arguments.left, level + 1);
        const double *y = BuildChild(arguments.right, level + 1);
        FPending[index].op.x = x;
        FPending[index].op.y = y;
        return FPending[index].op.result;
    }

    // Names the last split tried, as the left part, a carriage return and the right part; with no
    // split tried it names the whole term.
    std::string message = msg::kSyntaxPrefix;
    if (FLastSplit) {
        message += View(FLastSplit->left);
        message += '\r';
        message += View(FLastSplit->right);
    } else {
        message += View(s);
    }
    throw ESyntaxError(message);
}

// Interior blanks and unequal totals of '(' and ')' are refused before any recognition; the tree
// is then built from the whole text at level 0.
std::shared_ptr<TCustomParser::Program> ExpressionCompiler::Run()
{
    if (FText.find(' ') != std::string::npos)
        throw EExpressionHasBlanks(msg::kHasBlanks);
    if (FOpenCount.back() != FCloseCount.back())
        throw EMissMatchingBracket(msg::kMissingBrackets);

    FProgram = std::make_shared<Program>();
    FProgram->result = BuildTerm(Span{0, FText.size()}, 0);

    // Operands must be ready before they are used: deepest level first, and
    // within a level in the order the operations were made.
    std::stable_sort(FPending.begin(), FPending.end(), [](const PendingOperation &a, const PendingOperation &b) {
        return a.level != b.level ? a.level > b.level : a.sequence < b.sequence;
    });
    FProgram->operations.reserve(FPending.size());
    for (const PendingOperation &pending : FPending)
        FProgram->operations.push_back(pending.op);
    return FProgram;
}

// ---------------------------------------------------------------------------
// The component

std::string RemoveBlanks(std::string_view text)
{
    // Drops only space characters; tabs and other control characters stay.
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

// Each fixed cell starts as its own 0.0; RegisterFixedVariables maps the single-letter names onto
// these same cells.
TCustomParser::TCustomParser()
{
    for (Cell &cell : FFixed)
        cell = std::make_shared<double>(0.0);
}

TCustomParser::~TCustomParser() = default;

// The format decides what counts as a number, so compiled texts are invalidated when it changes;
// setting the same value again keeps them.
void TCustomParser::SetPascalNumberformat(bool value)
{
    if (value == FPascalNumberformat)
        return;
    FPascalNumberformat = value;
    Invalidate();
}

// Makes the program for text current and returns whether there is one. An empty text leaves no
// program, so GetValue then returns 0. The cache is keyed by the text exactly as given, before
// trimming and upper-casing, so "a+b" and "A+B" are separate entries.
bool TCustomParser::ParseExpression(const std::string &text)
{
    FProgram.reset();
    FExpression = text;
    FParseError = false;
    if (text.empty())
        return false;

    // The local separator is the engine-wide one, which can change between
    // compiles; texts compiled with another separator are stale.
    if (!FPascalNumberformat && CurrentFormat().DecimalSeparator != FLocalDecimalPoint) {
        FLocalDecimalPoint = CurrentFormat().DecimalSeparator;
        Invalidate();
    }

    if (auto it = FCache.find(text); it != FCache.end()) {
        // A hit counts only for the current generation; it is moved to the front of the age list,
        // which keeps the most recently used texts first.
        if (it->second.generation == FGeneration) {
            FCacheAge.splice(FCacheAge.begin(), FCacheAge, it->second.age);
            FProgram = it->second.program;
            return true;
        }
        FCacheAge.erase(it->second.age);
        FCache.erase(it);
    }

    // Trailing and leading blanks (and control characters) do not count.
    std::string upper = UpperCase(text);
    const auto first =
        std::find_if(upper.begin(), upper.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
    const auto last =
        std::find_if(upper.rbegin(), upper.rend(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
    // An all-blank text becomes empty here, and the compiler then reports it as a syntax error
    // with nothing after the prefix.
    upper = first < last.base() ? std::string(first, last.base()) : std::string();

    std::shared_ptr<Program> program;
    try {
        program = ExpressionCompiler(*this, std::move(upper)).Run();
    } catch (const EMathParserError &error) {
        FParseError = true;
        if (!OnParserError)
            throw;
        OnParserError(*this, error);
        return false;
    }

    // Once the cache is full, the least recently used text is removed first; each entry keeps its
    // iterator into the age list, which the splice above relies on.
    if (FCache.size() >= kExpressionCacheSize) {
        FCache.erase(FCacheAge.back());
        FCacheAge.pop_back();
    }
    FCacheAge.push_front(text);
    FCache.emplace(text, CacheEntry{program, FGeneration, FCacheAge.begin()});
    FProgram = std::move(program);
    return true;
}

// Runs the operations in their stored order, so each one reads operand cells already written in
// this run. With no operations, the result is the lone variable or constant cell, which is still
// passed through Checked.
double TCustomParser::GetValue()
{
    if (!FProgram)
        return 0.0;
    for (const Program::Operation &op : FProgram->operations)
        *op.result = Apply(op);
    return Checked(*FProgram->result);
}

// The result of ParseExpression is ignored: a failed or empty text leaves no program, and the
// value is then 0.
double TCustomParser::Evaluate(const std::string &text)
{
    ParseExpression(text);
    return GetValue();
}

// The first character must be a letter, '_' or '.', and the rest may also be digits: "_X1" and
// ".5" pass, while "1X" and "A-B" do not.
bool TCustomParser::IsValidVariableName(std::string_view name)
{
    if (name.empty())
        return false;
    auto first = [](char c) { return IsLetter(c) || c == '_' || c == '.'; };
    if (!first(name[0]))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char c) { return first(c) || IsDigit(c); });
}

// The name must already be upper-case, as the map's keys are.
const TCustomParser::Cell *TCustomParser::FindCell(std::string_view upperName) const
{
    auto it = FVariables.find(upperName);
    return it == FVariables.end() ? nullptr : &it->second;
}

bool TCustomParser::IsFixedCell(const Cell &cell) const
{
    return std::any_of(std::begin(FFixed), std::end(FFixed), [&](const Cell &fixed) { return fixed == cell; });
}

// Sets an existing variable or creates a new one, and returns a pointer to its cell, which
// compiled programs may share. Setting keeps the cell, so nothing is recompiled. Creating changes
// the set of names, so Invalidate is called.
double *TCustomParser::DefineVariable(std::string_view name, double value)
{
    // The engine mostly passes upper-case names: those are looked up without
    // a copy, and every name once.
    const bool hasLower = HasLowerCase(name);
    std::string upper = hasLower ? UpperCase(name) : std::string();
    if (const Cell *cell = FindCell(hasLower ? std::string_view(upper) : name)) {
        // The old value is offered to the call log, as a callback, only while the log records.
        if (FCallLog.Recording())
            FCallLog.Changing(hasLower ? upper : std::string(name), [cell] { return **cell; });
        **cell = value;
        return cell->get();
    }
    if (!hasLower)
        upper = name;
    Cell cell;
    // A single letter from kFixedNames takes its matching fixed cell instead of a new one.
    if (upper.size() == 1 && std::string_view(kFixedNames).find(upper[0]) != std::string_view::npos) {
        cell = FFixed[std::string_view(kFixedNames).find(upper[0])];
    } else {
        // One rule for every build: a name that is not an identifier could
        // read as an expression ("A-B"), so it is refused.
        if (!IsValidVariableName(upper))
            throw EBadName(upper);
        cell = std::make_shared<double>(0.0);
    }
    *cell = value;
    double *result = cell.get();
    // Keeps IsVariable's length bound up to date; it only grows, so it stays an upper bound after
    // deletions.
    FLongestName = std::max(FLongestName, upper.size());
    FVariables.emplace(upper, std::move(cell));
    FCreationLog.Created(upper);
    FCallLog.Created(upper);
    Invalidate();
    return result;
}

double TCustomParser::GetVariable(std::string_view name) const
{
    // The lookup ignores case, and a missing name reads as 0.
    const Cell *cell = HasLowerCase(name) ? FindCell(UpperCase(name)) : FindCell(name);
    return cell ? **cell : 0.0;
}

bool TCustomParser::HasVariable(std::string_view name) const
{
    return (HasLowerCase(name) ? FindCell(UpperCase(name)) : FindCell(name)) != nullptr;
}

// Fixed cells are never removed; they are zeroed and stay registered, so nothing is invalidated.
// Any other name is entered in the creation log with its value, from which CloseFrame can bring it
// back, and is then erased.
bool TCustomParser::DeleteVariable(std::string_view name)
{
    auto it = FVariables.find(UpperCase(name));
    if (it == FVariables.end())
        return false;
    FCallLog.Changing(it->first, [&] { return *it->second; });
    if (IsFixedCell(it->second)) {
        *it->second = 0.0;
        return true;
    }
    FCreationLog.Removed(it->first, [&] { return *it->second; });
    FVariables.erase(it);
    Invalidate();
    return true;
}

// Works like DeleteVariable on every entry; Invalidate runs even when only fixed cells were
// present.
void TCustomParser::ClearVariables()
{
    for (auto it = FVariables.begin(); it != FVariables.end();) {
        FCallLog.Changing(it->first, [&] { return *it->second; });
        if (IsFixedCell(it->second)) {
            *it->second = 0.0;
            ++it;
        } else {
            FCreationLog.Removed(it->first, [&] { return *it->second; });
            it = FVariables.erase(it);
        }
    }
    Invalidate();
}

// Undoes the newest creation frame. Names created in it are erased, or zeroed if fixed. Names
// removed in it come back as new cells holding their saved values, unless the name has been
// defined again meanwhile, in which case the current cell and value stay.
void TCustomParser::CloseFrame()
{
    if (FCreationLog.Depth() == 0)
        return;
    auto frame = FCreationLog.Close();
    bool namesChanged = false;
    for (const auto &name : frame.Created) {
        auto it = FVariables.find(name);
        if (it == FVariables.end())
            continue;
        FCallLog.Changing(it->first, [&] { return *it->second; });
        if (IsFixedCell(it->second)) {
            *it->second = 0.0;
            continue;
        }
        FVariables.erase(it);
        namesChanged = true;
    }
    for (const auto &[name, value] : frame.Removed) {
        const bool added = FVariables.emplace(name, std::make_shared<double>(value)).second;
        if (added)
            FCallLog.Created(name);
        namesChanged |= added;
    }
    // Compiled texts stay good while the set of names is the same.
    if (namesChanged)
        Invalidate();
}

// Indexes outside the log's depth are ignored.
void TCustomParser::DropFrame(int index)
{
    if (index >= 0 && index < FCreationLog.Depth())
        FCreationLog.Drop(index);
}

// Copies values only, keyed by name; the cells themselves are not captured.
NumberSnapshot TCustomParser::Snapshot() const
{
    NumberSnapshot snapshot;
    for (const auto &[name, cell] : FVariables)
        snapshot.emplace(name, *cell);
    return snapshot;
}

// Names missing from the snapshot are erased, or zeroed if fixed. Each snapshot value is then
// written through DefineVariable, which recreates missing names as new cells.
void TCustomParser::Restore(const NumberSnapshot &snapshot)
{
    // Names that survive keep their cells, so compiled expressions stay valid.
    bool removed = false;
    for (auto it = FVariables.begin(); it != FVariables.end();) {
        if (snapshot.count(it->first)) {
            ++it;
        } else if (IsFixedCell(it->second)) {
            *it->second = 0.0;
            ++it;
        } else {
            it = FVariables.erase(it);
            removed = true;
        }
    }
    if (removed)
        Invalidate();
    RestoreValues(snapshot);
}

void TCustomParser::RestoreValues(const NumberSnapshot &snapshot)
{
    for (const auto &[name, value] : snapshot)
        DefineVariable(name, value);
}

// Closes the newest call frame. With restore, each name's value from before the frame is written
// back under a Pause of the call log; a name deleted meanwhile is created again.
void TCustomParser::CloseCallFrame(bool restore)
{
    if (FCallLog.Depth() == 0)
        return;
    auto frame = FCallLog.Close();
    if (!restore)
        return;
    TValueLog<double>::Pause pause(FCallLog);
    for (const auto &[name, value] : frame.Before)
        DefineVariable(name, value);
}

// Names are stored upper-case. An existing name keeps its first routine, and false is returned.
// Invalidate runs either way.
bool TCustomParser::AddFunction1(const std::string &name, TParserFunction1 routine)
{
    Invalidate();
    return FFunctions1.emplace(UpperCase(name), routine).second;
}

bool TCustomParser::AddFunction2(const std::string &name, TParserFunction2 routine)
{
    Invalidate();
    return FFunctions2.emplace(UpperCase(name), routine).second;
}

// Maps each letter of kFixedNames to its fixed cell; a name already in the map keeps its entry.
void TCustomParser::RegisterFixedVariables()
{
    for (std::size_t i = 0; kFixedNames[i] != '\0'; ++i)
        FVariables.emplace(std::string(1, kFixedNames[i]), FFixed[i]);
    Invalidate();
}

// The built-in function set. INT and TRUNC share one routine, and POWER and INTPOWER use the same
// routines as "^", so POWER(-8, 0.5) fails like the general power.
TParser::TParser()
{
    RegisterFixedVariables();
    AddFunction1("TAN", FnTan);
    AddFunction1("SIN", FnSin);
    AddFunction1("COS", FnCos);
    AddFunction1("SINH", FnSinh);
    AddFunction1("COSH", FnCosh);
    AddFunction1("ARCTAN", FnArcTan);
    AddFunction1("COTAN", FnCotan);
    AddFunction1("EXP", FnExp);
    AddFunction1("LN", FnLn);
    AddFunction1("LOG10", FnLog10);
    AddFunction1("LOG2", FnLog2);
    AddFunction1("SQR", FnSqr);
    AddFunction1("SQRT", FnSqrt);
    AddFunction1("ABS", FnAbs);
    AddFunction1("TRUNC", FnTrunc);
    AddFunction1("INT", FnTrunc);
    AddFunction1("CEIL", FnCeil);
    AddFunction1("FLOOR", FnFloor);
    AddFunction1("HEAV", FnHeav);
    AddFunction1("SIGN", FnSign);
    AddFunction1("ZERO", FnZero);
    AddFunction1("PH", FnPh);
    AddFunction1("RND", FnRnd);
    AddFunction1("RANDOM", FnRandom);
    AddFunction2("MAX", FnMax);
    AddFunction2("MIN", FnMin);
    AddFunction2("POWER", GeneralPower);
    AddFunction2("INTPOWER", IntegerPower);
    AddFunction2("LOGN", FnLogN);
    AddFunction2("ARG", FnArg);
}

} // namespace kestrun
