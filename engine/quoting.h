#pragma once
// Quotes around a value that a script wrote in a function argument.

#include <string>

namespace kestrun {

// Trims; when the result begins and ends with a double quote, drops both.
std::string StripOuterQuotes(const std::string &text);

} // namespace kestrun
