#pragma once
// Number text that tolerates either decimal separator. Scripts are written
// on machines with "," and with "." locales, so a value in the "other"
// notation is accepted on a second try.
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrun {

class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Strict reading: optional blanks, sign, digits with at most one
// `decimalSeparator`, optional exponent; no thousands separators.
bool TryTextToFloat(std::string_view text, char decimalSeparator, double &value);

// General format (15 significant digits, exponent only for very large or
// small values) with `decimalSeparator` as decimal mark.
std::string FloatToLocalText(double value, char decimalSeparator);
std::string FloatToLocalText(double value); // engine-wide separator

// Tries the separator as given, then once more with the text's first ","
// (else its first ".") turned into it; throws ConversionError when both fail.
double LocalTextToFloat(std::string_view text, char decimalSeparator);
double LocalTextToFloat(std::string_view text); // engine-wide separator

// One try with the engine-wide separator; 0 when the text is not a number.
double TextToFloatOrZero(std::string_view text);

} // namespace kestrun
