#include "engine/keywords.h"

#include "common/text.h"
#include "engine/arguments.h"

#include <algorithm>
#include <vector>

namespace kestrun {

const std::array<const char *, kKeywordCount> CommandKeywords = {
#define KESTRUN_COMMAND_TEXT(name, text) text,
    KESTRUN_COMMAND_LIST(KESTRUN_COMMAND_TEXT)
#undef KESTRUN_COMMAND_TEXT
};

namespace {

// Keywords bucketed by their first byte, longest first within a bucket, so
// the first hit in a bucket is the longest keyword that is a prefix of the
// line: the same answer as a scan of the whole table for the longest match.
struct IndexedKeyword
{
    TCommandCode code;
    std::string_view text; // upper case, as stored
};

struct KeywordIndex
{
    std::array<std::vector<IndexedKeyword>, 256> buckets;
    KeywordIndex()
    {
        for (TCommandCode code = cmdNonStatement + 1; code < kKeywordCount; ++code) {
            const std::string_view text = CommandKeywords[code];
            buckets[static_cast<unsigned char>(text[0])].push_back({code, text});
        }
        for (auto &b : buckets)
            std::stable_sort(b.begin(), b.end(), [](const IndexedKeyword &a, const IndexedKeyword &c) {
                return a.text.size() > c.text.size();
            });
    }
};

const KeywordIndex &keywordIndex()
{
    static const KeywordIndex index;
    return index;
}

// The keyword is upper case already: only the line's letters need folding.
bool startsWithKeyword(const std::string &line, std::string_view keyword)
{
    if (line.size() < keyword.size())
        return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (AsciiUpper(line[i]) != keyword[i])
            return false;
    return true;
}

} // namespace

TCommandCode ClassifyCommandLine(const std::string &line, std::string &rest, std::string &firstArgument,
                                 std::string &secondArgument)
{
    if (line.empty())
        return cmdUnknown;
    const auto &bucket = keywordIndex().buckets[static_cast<unsigned char>(AsciiUpper(line[0]))];
    for (const IndexedKeyword &kw : bucket) {
        if (!startsWithKeyword(line, kw.text))
            continue;
        rest = Trim(std::string_view(line).substr(kw.text.size()));
        SplitArguments(rest, firstArgument, secondArgument);
        return kw.code;
    }
    return cmdUnknown;
}

int KeywordCode(std::string_view keyword)
{
    for (int i = 0; i < kKeywordCount; ++i)
        if (keyword == CommandKeywords[i])
            return i;
    return -1;
}

} // namespace kestrun
