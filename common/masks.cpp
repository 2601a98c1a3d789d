/*
 * Matches names against "*" and "?" masks, alone or in ";"-separated lists, and builds new names
 * from rename masks. Lists are lower-cased when built and names when matched, so list matching
 * ignores letter case while MatchMask alone does not. ApplyRenameMask works on dot-separated parts
 * in two passes. The first pass widens each wildcard with the tail of the name's part. The second
 * pass fills each "?" from the name's byte at the same place.
 */
#include "common/masks.h"

#include "common/fields.h"
#include "common/text.h"

#include <algorithm>

namespace kestrun {

void BuildMaskList(std::string_view maskText, MaskList &list)
{
    list.clear();
    if (maskText.empty()) {
        list.emplace_back("*");
        return;
    }
    std::string text(maskText);
    // The closing ";" lets the loop close the last piece: "*.txt;*.log" yields "*.txt" and
    // "*.log". "a;;b" yields an empty piece, which matches nothing.
    if (text.back() != ';')
        text.push_back(';');
    std::size_t start = 0;
    for (std::size_t semi = text.find(';'); semi != std::string::npos; semi = text.find(';', start)) {
        list.push_back(LowerCase(std::string_view(text).substr(start, semi - start)));
        start = semi + 1;
    }
    std::sort(list.begin(), list.end());
}

MaskList BuildMaskList(std::string_view maskText)
{
    MaskList list;
    BuildMaskList(maskText, list);
    return list;
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool MatchMask(std::string_view name, std::string_view mask)
{
    if (mask.empty())
        return false;
    // Greedy walk that remembers the last "*": on a mismatch the star takes
    // one more byte and the rest of the mask is tried again. This finds a
    // match whenever one exists, in O(name * mask) steps at worst.
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        // Trace for name "abc" and mask "a*c": "a" matches. The star is noted at m=1, n=1. "c"
        // fails against "b", so the star takes "b" and the walk retries at n=2, where "c" matches
        // and m reaches the mask's end.
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab" matches "ab*".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool MatchMaskList(std::string_view name, const MaskList *list)
{
    if (list == nullptr || list->empty())
        return true;
    std::string lowered = LowerCase(name);
    // "readme" is matched as "readme.", so both "*." and "*.*" find it.
    if (lowered.find('.') == std::string::npos)
        lowered.push_back('.');
    return std::any_of(list->begin(), list->end(),
                       [&lowered](const std::string &mask) { return MatchMask(lowered, mask); });
}

bool MatchMaskList(std::string_view name, const MaskList &list) { return MatchMaskList(name, &list); }

bool NameMatchesMaskList(std::string_view name, std::string_view maskText)
{
    // Exact equality is checked first, so a name identical to the mask text matches even when the
    // list built from it would split or lower-case it differently.
    if (name == maskText)
        return true;
    const MaskList list = BuildMaskList(maskText);
    return MatchMaskList(name, list);
}

namespace {

std::string DotPart(std::string_view text, int index) { return Trim(GetField(index, text, '.')); }

std::string JoinWithDots(const std::vector<std::string> &parts)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result.push_back('.');
        result.append(parts[i]);
    }
    return result;
}

} // namespace

std::string ApplyRenameMask(std::string_view fileName, std::string_view mask, char wildcard)
{
    std::vector<std::string> parts;
    // Pass one, example "abc.doc" with "?x*.txt": part "?x*" has its star at 2, keeps "?x" and
    // appends "c" from "abc", giving "?xc". Part "txt" stays as it is. Anything after the first
    // wildcard in a mask part is dropped.
    const int maskParts = FieldCount(mask, '.');
    for (int k = 1; k <= maskParts; ++k) {
        const std::string maskPart = DotPart(mask, k);
        const std::size_t star = maskPart.find(wildcard);
        if (star == std::string::npos) {
            parts.push_back(maskPart);
            continue;
        }
        const std::string counterpart = DotPart(fileName, k);
        std::string part = maskPart.substr(0, star);
        // When the name's part is shorter than the wildcard's position, nothing is appended.
        if (star < counterpart.size())
            part.append(counterpart, star, std::string::npos);
        parts.push_back(part);
    }
    const std::string widened = JoinWithDots(parts);

    parts.clear();
    const int widenedParts = FieldCount(widened, '.');
    for (int k = 1; k <= widenedParts; ++k) {
        const std::string part = DotPart(widened, k);
        // Pass two compares each widened part with the name's part of the same number: "?xc"
        // against "abc" gives "axc", so the result is "axc.txt".
        const std::string counterpart = DotPart(fileName, k);
        std::string filled;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] != '?')
                filled.push_back(part[i]);
            else if (i < counterpart.size())
                filled.push_back(counterpart[i]);
        }
        parts.push_back(filled);
    }
    return JoinWithDots(parts);
}

} // namespace kestrun
