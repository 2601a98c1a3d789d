#pragma once
// The keyword table of the script language and the classification of a line
// by its leading keyword.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun {

constexpr int kKeywordCount = 293;
using TCommandCode = uint16_t;

constexpr TCommandCode cmdUnknown = 0;
constexpr TCommandCode cmdNonStatement = 1;

// Code -> keyword text, exactly as stored (trailing blank or "=" included).
extern const std::array<const char *, kKeywordCount> CommandKeywords;

struct ClassifiedLine
{
    TCommandCode Code = cmdUnknown;
    std::string Rest;
    std::string FirstArgument;
    std::string SecondArgument;
};

// Finds the longest keyword that is a prefix of the upper-cased line. On a
// hit fills Rest (trimmed, letter case kept) and the two leading arguments;
// on a miss returns 0 and leaves the outputs as they were.
TCommandCode ClassifyCommandLine(const std::string &line, std::string &rest, std::string &firstArgument,
                                 std::string &secondArgument);

// The code of a keyword text (exact), or -1.
int KeywordCode(std::string_view keyword);

} // namespace kestrun
