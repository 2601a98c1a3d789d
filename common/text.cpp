#include "common/text.h"

#include <algorithm>

namespace kestrun {

std::string LowerCase(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = AsciiLower(c);
    return result;
}

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = AsciiUpper(c);
    return result;
}

std::string InQuotes(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {
bool IsTrimmable(char c) { return static_cast<unsigned char>(c) <= ' '; }
} // namespace

std::string TrimLeft(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && IsTrimmable(text[start]))
        ++start;
    return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && IsTrimmable(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text)
{
    // One pass and one copy: every script line goes through here.
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsTrimmable(text[begin]))
        ++begin;
    while (end > begin && IsTrimmable(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TrimBlanks(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from)
{
    if (what.empty() || what.size() > text.size())
        return std::string::npos;
    const char first = AsciiLower(what[0]);
    for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
        if (AsciiLower(text[i]) == first && SameText(text.substr(i, what.size()), what))
            return i;
    }
    return std::string::npos;
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view search, std::string_view replacement)
{
    if (search.empty())
        return std::string(text);
    std::string result;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = FindNoCase(text, search, pos);
        if (hit == std::string::npos)
            break;
        result.append(text.substr(pos, hit - pos));
        result.append(replacement);
        pos = hit + search.size();
    }
    result.append(text.substr(pos));
    return result;
}

std::string ReplaceTextNoCase(std::string_view text, std::string_view search, std::string_view replacement)
{
    if (search.empty())
        return std::string(text);
    std::string result(text);
    const bool restart = replacement.size() < search.size();
    std::size_t from = 0;
    for (;;) {
        const std::size_t hit = FindNoCase(result, search, from);
        if (hit == std::string::npos)
            break;
        result.replace(hit, search.size(), replacement);
        from = restart ? 0 : hit + replacement.size();
    }
    return result;
}

std::vector<std::string> SplitTextLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string JoinTextLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string CommaToPoint(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

std::string ReverseText(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

std::string PadString(std::string_view text, int width, int mode)
{
    std::string result(text);
    if (width <= static_cast<int>(text.size()) || mode < 0 || mode > 2)
        return result;
    const std::size_t missing = static_cast<std::size_t>(width) - text.size();
    switch (mode) {
    case 0: result.append(missing, ' '); break;
    case 1: result.insert(0, missing, ' '); break;
    default: {
        std::size_t counter = text.size() + 1;
        for (std::size_t i = 0; i < missing; ++i, ++counter) {
            if (counter % 2 == 1)
                result.push_back(' ');
            else
                result.insert(0, 1, ' ');
        }
        break;
    }
    }
    return result;
}

std::string BoolToText(bool value) { return value ? "True" : "False"; }

bool TextToBool(std::string_view text) { return text == "1" || SameText(text, "true"); }

} // namespace kestrun
