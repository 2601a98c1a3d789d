#pragma once
// The keyword table of the script language and the classification of a line
// by its leading keyword.

#include "engine/command_list.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun {

using TCommandCode = uint16_t;

// cmdUnknown (0), cmdNonStatement (1: labels, comments, empty lines), then
// one code per keyword.
enum TCommand : TCommandCode {
#define KESTRUN_COMMAND_CODE(name, text) cmd##name,
    KESTRUN_COMMAND_LIST(KESTRUN_COMMAND_CODE)
#undef KESTRUN_COMMAND_CODE
};

constexpr int kKeywordCount = cmdForceUpperOff + 1;
static_assert(kKeywordCount == 293, "the keyword table has 293 slots");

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
