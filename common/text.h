#pragma once
// Byte-string helpers shared by every folder. Text is bytes; letter case is
// folded for ASCII letters only, so code-page and UTF-8 text both pass
// through unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// The text in double quotes, as log and error lines name files and folders.
std::string InQuotes(std::string_view text);
// Orders like a byte compare of the texts with ASCII letters folded to lower
// case (bytes above 127 count as unsigned): below 0, 0 or above 0.
int CompareText(std::string_view a, std::string_view b);
// Whether text begins with prefix, ignoring ASCII letter case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Trimming removes every byte up to and including the blank (control
// characters too), as the original string routines did.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// Only blanks and tabs go; any other control character stays and so still
// makes a date or time text invalid.
std::string TrimBlanks(std::string_view text);

// Offset of the first occurrence of `what` at or after `from`, ignoring ASCII
// letter case; std::string::npos when there is none (or `what` is empty).
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0);

// Every occurrence replaced in one left-to-right pass, letter case ignored;
// the inserted text is not searched again. An empty search text changes nothing.
std::string ReplaceAllNoCase(std::string_view text, std::string_view search, std::string_view replacement);

// Replaces occurrences (letter case ignored) until none is left. When the
// replacement is not shorter than the search text a restart could run
// forever, so the search then resumes behind the inserted text.
std::string ReplaceTextNoCase(std::string_view text, std::string_view search, std::string_view replacement);

// Lines of a text ended by CR LF, LF or CR; a last line without an end
// counts, but an end at the very end of the text adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view text);
// Each line followed by CR LF.
std::string JoinTextLines(const std::vector<std::string> &lines);

std::string CommaToPoint(std::string_view text);
std::string ReverseText(std::string_view text);

// Pads with blanks up to `width`: mode 0 behind, mode 1 in front, mode 2
// alternately (odd counter behind, even in front); other modes add nothing.
std::string PadString(std::string_view text, int width, int mode);

std::string BoolToText(bool value);
// "1" or "true" (any case) is true; everything else is false.
bool TextToBool(std::string_view text);

} // namespace kestrun
