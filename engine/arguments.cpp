#include "engine/arguments.h"

#include "common/text.h"

#include <algorithm>

namespace kestrun {

namespace {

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
            t.erase(0, close + 1);
        }
        return arg;
    }
    size_t blank = t.find(' ');
    if (blank == std::string::npos)
        blank = t.size();
    arg = t.substr(0, blank);
    t.erase(0, blank);
    if (!textHasQuote) {
        arg = Trim(arg);
        t = Trim(t);
    }
    return arg;
}

} // namespace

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
    std::string t = Trim(rest);
    if (t.empty())
        return;
    const bool hasQuote = t.find('"') != std::string::npos;
    t += ' ';
    first = UnescapeQuotes(cutArgument(t, hasQuote));
    t = Trim(t);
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
    std::string t = Trim(text);
    while (!t.empty()) {
        t += ' ';
        std::string arg = Trim(cutArgument(t, hasQuote));
        list.push_back(unescape ? UnescapeQuotes(arg) : arg);
        t = Trim(t);
    }
}

std::string_view PassCommandShown(std::string_view text)
{
    if (StartsWithNoCase(text, "pass "))
        return "PASS <hidden>";
    if (StartsWithNoCase(text, "> pass "))
        return "> PASS <hidden>";
    if (StartsWithNoCase(text, "< pass "))
        return "< PASS <hidden>";
    return text;
}

std::string HidePassCommand(const std::string &text) { return std::string(PassCommandShown(text)); }

bool MayHoldAddress(std::string_view text) { return text.find("://") != std::string_view::npos; }

std::string HideAddressPasswords(std::string_view text)
{
    std::string out;
    std::size_t copied = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
        // The login part ends the host part's first segment: it stops at the
        // path, the query, the fragment, a blank or a quote, and its last "@"
        // ends the login, so a password may hold an "@" of its own.
        const std::size_t start = mark + 3;
        std::size_t end = text.find_first_of("/?#\"' \t\r\n<>", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::size_t at = text.substr(0, end).rfind('@');
        if (at == std::string_view::npos || at < start)
            continue;
        const std::size_t colon = text.find(':', start);
        if (colon >= at || colon + 1 == at)
            continue;
        out.append(text, copied, colon + 1 - copied);
        out.append(std::min<std::size_t>(at - colon - 1, 67), '*');
        copied = at;
    }
    if (copied == 0)
        return std::string(text);
    out.append(text, copied, std::string_view::npos);
    return out;
}

} // namespace kestrun
