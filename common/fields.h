#pragma once
// Delimited fields and tokens. Two families with different edges, both in use:
// fields keep their blanks (and the last one carries three trailing blanks),
// tokens come back trimmed. Indexes count from 1.
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// Separators plus one, after trimming the right end; an empty text has 0 fields.
int FieldCount(std::string_view text, char separator);
// Field `index` exactly as it lies between separators; the text's last field is
// followed by three blanks. Empty when the index is below 1 or above FieldCount.
std::string GetField(int index, std::string_view text, char separator);

// The fields FieldCount and GetField see, in one walk from the first to the
// last, without the blanks GetField puts behind the last one: walking a long
// list costs its length once, not once per field.
template <typename TVisit>
void ForEachField(std::string_view text, char separator, TVisit &&visit);

// Separators plus one, untrimmed (an empty text gives 1).
int CountTokens(std::string_view text, char separator);
// Token `index`, trimmed at both ends; empty when out of range.
std::string GetToken(std::string_view text, int index, char separator);

// Every piece between separators, untouched; an empty text is one empty piece.
std::vector<std::string> SplitText(std::string_view text, char separator);

// As above, but separators between an opening and a closing quote character
// do not split; the quotes stay in the token.
int CountTokensQuoted(std::string_view text, char separator, char quote);
std::string GetTokenQuoted(std::string_view text, int index, char separator, char quote);

template <typename TVisit>
void ForEachField(std::string_view text, char separator, TVisit &&visit)
{
    // FieldCount counts in the right-trimmed text; the last field ends there.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    if (text.empty())
        return;
    for (;;) {
        const std::size_t at = text.find(separator);
        visit(text.substr(0, at));
        if (at == std::string_view::npos)
            return;
        text.remove_prefix(at + 1);
    }
}

} // namespace kestrun
