#pragma once
// Cutting a command's rest into arguments, and hiding passwords in echoed
// commands. The case-folding text helpers live in common/text.h.

#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// Every "''" becomes one double quote.
std::string UnescapeQuotes(const std::string &text);

// The first and second argument of a command's rest: a double-quoted text
// (quotes dropped, blanks kept) or the next blank-delimited word.
void SplitArguments(const std::string &rest, std::string &first, std::string &second);

// All arguments; element 0 is always empty, element N is argument N.
void SplitTokenList(const std::string &text, std::vector<std::string> &list, bool unescape);

// "pass x" -> "PASS <hidden>", also behind "> " and "< ".
std::string HidePassCommand(const std::string &text);
// The same without a copy: the text itself, or the hidden form.
std::string_view PassCommandShown(std::string_view text);

// The password of every address in the text (scheme://user:password@host)
// as as many "*" as it has characters, at most 67, as a hidden variable's
// value shows; the rest of the text unchanged.
std::string HideAddressPasswords(std::string_view text);
// Whether the text may hold such an address (cheap: it holds "://").
bool MayHoldAddress(std::string_view text);

} // namespace kestrun
