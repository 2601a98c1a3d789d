#pragma once
// Cutting a command's rest into arguments, and the small text helpers that
// the line loop and the log use.

#include <string>
#include <vector>

namespace kestrun {

// Removes blanks and control characters (bytes up to 32) at both ends.
std::string TrimControl(const std::string &text);
std::string UpperAscii(std::string text);
bool StartsWithCi(const std::string &text, const std::string &prefix);
bool EqualsCi(const std::string &a, const std::string &b);
// Finds needle in haystack ignoring ASCII case; npos when absent.
size_t FindCi(const std::string &haystack, const std::string &needle, size_t from = 0);
// Replaces every occurrence of from (ignoring ASCII case) by to, scanning on
// behind each inserted text.
std::string ReplaceAllCi(const std::string &text, const std::string &from, const std::string &to);

// Every "''" becomes one double quote.
std::string UnescapeQuotes(const std::string &text);

// The first and second argument of a command's rest: a double-quoted text
// (quotes dropped, blanks kept) or the next blank-delimited word.
void SplitArguments(const std::string &rest, std::string &first, std::string &second);

// All arguments; element 0 is always empty, element N is argument N.
void SplitTokenList(const std::string &text, std::vector<std::string> &list, bool unescape);

// "pass x" -> "PASS <hidden>", also behind "> " and "< ".
std::string HidePassCommand(const std::string &text);

} // namespace kestrun
