/*
 * Converts between doubles and text with a chosen decimal separator, never using the C library's
 * process locale for reading. TryTextToFloat checks the text by hand, rewrites it in "C" notation
 * and parses that with from_chars. LocalTextToFloat adds one retry with a separator swapped in.
 * FloatToLocalText prints 15 significant digits, normalises the exponent and sets the separator.
 * The overloads without a separator take it from CurrentFormat().
 */
#include "common/numbertext.h"

#include "common/engine_format.h"
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace kestrun {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool TryTextToFloat(std::string_view text, char decimalSeparator, double &value)
{
    const std::string trimmed = Trim(text);
    std::string plain; // the same number in "C" notation for from_chars
    std::size_t i = 0;
    // A leading "+" is dropped because from_chars does not accept one.
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
        if (trimmed[i] == '-')
            plain.push_back('-');
        ++i;
    }
    // `digits` counts digits on both sides of the separator, so ".5" passes but "." alone is
    // refused.
    int digits = 0;
    for (; i < trimmed.size() && IsDigit(trimmed[i]); ++i, ++digits)
        plain.push_back(trimmed[i]);
    if (i < trimmed.size() && trimmed[i] == decimalSeparator) {
        plain.push_back('.');
        for (++i; i < trimmed.size() && IsDigit(trimmed[i]); ++i, ++digits)
            plain.push_back(trimmed[i]);
    }
    if (digits == 0)
        return false;
    // An exponent mark without digits, as in "1e", refuses the whole text rather than reading it
    // as 1.
    if (i < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
        plain.push_back('e');
        ++i;
        if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
            plain.push_back(trimmed[i++]);
        int expDigits = 0;
        for (; i < trimmed.size() && IsDigit(trimmed[i]); ++i, ++expDigits)
            plain.push_back(trimmed[i]);
        if (expDigits == 0)
            return false;
    }
    // Any byte left over refuses the text: "1,5" read with '.' stops at ",", and LocalTextToFloat
    // then retries.
    if (i != trimmed.size())
        return false;
    double parsed = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
        // from_chars refuses a value too small for a double; such a number
        // is still a number and reads as (nearly) zero. Too large stays refused.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        parsed = strtod_l(plain.c_str(), nullptr, cLocale);
        if (!std::isfinite(parsed))
            return false;
        value = parsed;
        return true;
    }
    // The length check refuses text that from_chars read only in part.
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FloatToLocalText(double value, char decimalSeparator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buffer[64];
    // Whole numbers of up to 15 digits print as "%.15G" prints them, without
    // the cost of the general formatter (loop counters, sizes).
    if (std::fabs(value) < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        if (ec == std::errc())
            return std::string(buffer, end);
    }
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text(buffer);
    // "%G" writes "1E+20" / "1E-05"; the general format writes "1E20" / "1E-5".
    const std::size_t e = text.find('E');
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
            exponent.erase(0, 1);
        // Leading zeros go, but an all-zero exponent keeps one "0": "-05" becomes "5" and "00"
        // becomes "0".
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    // snprintf honours LC_NUMERIC; put the wanted separator at the first
    // "," or, failing that, the first ".".
    std::size_t mark = text.find(',');
    if (mark == std::string::npos)
        mark = text.find('.');
    if (mark != std::string::npos)
        text[mark] = decimalSeparator;
    return text;
}

std::string FloatToLocalText(double value) { return FloatToLocalText(value, CurrentFormat().DecimalSeparator); }

double LocalTextToFloat(std::string_view text, char decimalSeparator)
{
    double value = 0;
    if (TryTextToFloat(text, decimalSeparator, value))
        return value;
    std::string second(text);
    // "1.5" read with ',' fails first. The "." is then turned into ",", and the retry gives 1.5.
    // "1,234.5" still fails and throws.
    std::size_t mark = second.find(',');
    if (mark == std::string::npos)
        mark = second.find('.');
    if (mark != std::string::npos) {
        second[mark] = decimalSeparator;
        if (TryTextToFloat(second, decimalSeparator, value))
            return value;
    }
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

double LocalTextToFloat(std::string_view text) { return LocalTextToFloat(text, CurrentFormat().DecimalSeparator); }

double TextToFloatOrZero(std::string_view text)
{
    double value = 0;
    // Unlike LocalTextToFloat, there is no retry with the other separator.
    return TryTextToFloat(text, CurrentFormat().DecimalSeparator, value) ? value : 0.0;
}

} // namespace kestrun
