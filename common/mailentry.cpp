/*
 * Splits a recipient entry into a display name and an address. With "<", the text before it is the
 * name and the text up to ">" is the address. Without "<", the first blank splits the entry, and
 * the piece holding "@" decides which side is the address. Names lose their quote or bracket
 * wrapping and are split at their last blank. A missing name falls back to the part of the address
 * before "@".
 */
#include "common/mailentry.h"

#include "common/fields.h"
#include "common/text.h"

namespace kestrun {

namespace {

// Caps every piece taken by After, so a long entry can't give an unbounded name or address.
constexpr std::size_t kMaxPart = 255;

// Drops one opening and up to two closing quote or bracket characters from a
// display name.
std::string Unwrap(std::string_view name)
{
    std::string result = Trim(name);
    if (result.empty())
        return result;
    if (result.front() == '"' || result.front() == '[' || result.front() == '(')
        result.erase(0, 1);
    for (int pass = 0; pass < 2; ++pass) {
        if (!result.empty() && (result.back() == '"' || result.back() == ']' || result.back() == ')'))
            result.pop_back();
    }
    return result;
}

std::string CutAtClosingAngle(std::string text)
{
    const std::size_t close = text.find('>');
    if (close != std::string::npos)
        text.erase(close);
    return text;
}

std::string After(std::string_view text, std::size_t pos)
{
    // A position at or past the end gives an empty piece, e.g. an entry ending in "<".
    return pos < text.size() ? std::string(text.substr(pos, kMaxPart)) : std::string();
}

// Splits "first ... last" at the last blank: the name keeps the front.
void SplitLastWord(std::string &name, std::string &lastWord)
{
    name = Unwrap(name);
    const std::size_t blank = name.rfind(' ');
    if (blank == std::string::npos)
        return;
    // "John Smith" becomes name "John" and lastWord "Smith"; ExtractMailName joins them again with
    // one blank.
    lastWord = name.substr(blank + 1);
    name = Trim(std::string_view(name).substr(0, blank));
}

} // namespace

std::string ExtractMailName(std::string_view entry)
{
    std::string name;
    std::string lastWord;
    std::string address;
    std::string prepared(entry);

    const std::size_t angle = entry.find('<');
    if (angle != std::string_view::npos) {
        name = Trim(entry.substr(0, angle));
        address = CutAtClosingAngle(After(entry, angle + 1));
        if (!name.empty())
            SplitLastWord(name, lastWord);
    } else {
        // "|" becomes a blank, so alternatives split at the first blank like words.
        prepared = ReplaceTextNoCase(Trim(entry), "|", " ");
        const std::size_t blank = prepared.find(' ');
        if (!prepared.empty()) {
            const std::size_t cut = blank == std::string::npos ? prepared.size() : blank;
            address = Trim(std::string_view(prepared).substr(0, cut));
            name = After(prepared, cut + 1);
            // When the first word holds no "@", it is taken as the name and the remaining text as
            // the address.
            if (address.find('@') == std::string::npos) {
                lastWord = name;
                std::swap(name, address);
            }
            address = CutAtClosingAngle(address);
            if (!name.empty())
                SplitLastWord(name, lastWord);
        }
    }

    // When no address could be cut out, the whole entry text is used as the address.
    if (address.empty())
        address = prepared;
    if (name.empty()) {
        const std::size_t at = address.find('@');
        if (at != std::string::npos)
            name = Trim(std::string_view(address).substr(0, at));
    }
    if (Trim(name + lastWord).empty())
        return {};
    return Trim(name + " " + lastWord);
}

std::string ExtractMailAddress(std::string_view entry)
{
    // With "<", the address lies between it and ">"; otherwise it is the first word, or the text
    // after the first blank when that word holds no "@".
    const std::string text = Trim(entry);
    std::string address;
    const std::size_t angle = text.find('<');
    if (angle != std::string::npos) {
        address = CutAtClosingAngle(After(text, angle + 1));
    } else {
        const std::size_t blank = text.find(' ');
        address = Trim(std::string_view(text).substr(0, blank == std::string::npos ? text.size() : blank));
        if (address.find('@') == std::string::npos)
            address = blank == std::string::npos ? std::string() : After(text, blank + 1);
        address = CutAtClosingAngle(address);
    }
    if (address.empty())
        address = text;
    // Only the first "|" alternative is returned, so "a@x|b@y" gives "a@x".
    return Trim(GetField(1, address, '|'));
}

} // namespace kestrun
