#include "engine/arguments.h"

namespace kestrun {

namespace {

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// One argument from the front of t (t is trimmed and ends with one blank);
// returns it and leaves in t what follows it.
std::string cutArgument(std::string &t, bool textHasQuote)
{
    std::string arg;
    if (textHasQuote && !t.empty() && t[0] == '"') {
        size_t close = t.find('"', 1);
        if (close == std::string::npos) {
            // An unterminated quote takes the rest of the text.
            arg = t.substr(1, t.size() - 2);
            t.clear();
        } else {
            arg = t.substr(1, close - 1);
            t = t.substr(close + 1);
        }
        return arg;
    }
    size_t blank = t.find(' ');
    if (blank == std::string::npos)
        blank = t.size();
    arg = t.substr(0, blank);
    t = t.substr(blank);
    if (!textHasQuote) {
        arg = TrimControl(arg);
        t = TrimControl(t);
    }
    return arg;
}

} // namespace

std::string TrimControl(const std::string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

std::string UpperAscii(std::string text)
{
    for (char &c : text)
        c = upper(c);
    return text;
}

bool StartsWithCi(const std::string &text, const std::string &prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper(text[i]) != upper(prefix[i]))
            return false;
    return true;
}

bool EqualsCi(const std::string &a, const std::string &b) { return a.size() == b.size() && StartsWithCi(a, b); }

size_t FindCi(const std::string &haystack, const std::string &needle, size_t from)
{
    if (needle.empty())
        return from <= haystack.size() ? from : std::string::npos;
    if (haystack.size() < needle.size())
        return std::string::npos;
    const char first = upper(needle[0]);
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        if (upper(haystack[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && upper(haystack[i + k]) == upper(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

std::string ReplaceAllCi(const std::string &text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return text;
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = FindCi(text, from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string UnescapeQuotes(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
            out += '"';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void SplitArguments(const std::string &rest, std::string &first, std::string &second)
{
    first.clear();
    second.clear();
    std::string t = TrimControl(rest);
    if (t.empty())
        return;
    const bool hasQuote = t.find('"') != std::string::npos;
    t += ' ';
    first = UnescapeQuotes(cutArgument(t, hasQuote));
    t = TrimControl(t);
    if (t.empty())
        return;
    t += ' ';
    second = UnescapeQuotes(cutArgument(t, hasQuote));
}

void SplitTokenList(const std::string &text, std::vector<std::string> &list, bool unescape)
{
    list.clear();
    list.emplace_back();
    const bool hasQuote = text.find('"') != std::string::npos;
    std::string t = TrimControl(text);
    while (!t.empty()) {
        t += ' ';
        std::string arg = TrimControl(cutArgument(t, hasQuote));
        list.push_back(unescape ? UnescapeQuotes(arg) : arg);
        t = TrimControl(t);
    }
}

std::string HidePassCommand(const std::string &text)
{
    if (StartsWithCi(text, "pass "))
        return "PASS <hidden>";
    if (StartsWithCi(text, "> pass "))
        return "> PASS <hidden>";
    if (StartsWithCi(text, "< pass "))
        return "< PASS <hidden>";
    return text;
}

} // namespace kestrun
