/*
 * Path text helpers: trailing-separator handling, joining, splitting into folder, name and
 * extension, quoting, numbered-name search and NUL checks on local names. The remote helpers split
 * at "/", "\\" and ":". ExtractFileName and ExtractFileExt split at "/" and "\\". ExtractFileDir
 * and ChangeFileExt look only at "/". Absolute forms come from QFileInfo, which resolves relative
 * paths against the process's working folder.
 */
#include "common/paths.h"

#include "common/log_text.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>

namespace kestrun {

namespace {

std::string AdjustTrailing(std::string_view text, char separator, bool add)
{
    // Removes at most one trailing separator, whereas SetTrailing removes all: with `add` false,
    // "a//" gives "a/" here and "a" there.
    std::string result(text);
    if (!result.empty() && result.back() == separator)
        result.pop_back();
    if (add)
        result.push_back(separator);
    return result;
}

std::string SetTrailing(std::string_view text, char separator, bool add)
{
    std::string result(text);
    while (!result.empty() && result.back() == separator)
        result.pop_back();
    if (add)
        result.push_back(separator);
    return result;
}

void StripLeading(std::string &text, char c)
{
    const std::size_t first = text.find_first_not_of(c);
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void StripTrailing(std::string &text, char c)
{
    while (!text.empty() && text.back() == c)
        text.pop_back();
}

std::string Replaced(std::string_view text, char from, char to)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

} // namespace

std::string AdjustTrailingBackslash(std::string_view text, bool add) { return AdjustTrailing(text, '\\', add); }

std::string SetTrailingBackslash(std::string_view text, bool add) { return SetTrailing(text, '\\', add); }

std::string AdjustTrailingSlash(std::string_view text, bool add)
{
    std::string result = AdjustTrailing(text, '/', add);
    // An empty result becomes the root: "/" or "" with `add` false gives "/".
    return result.empty() ? "/" : result;
}

std::string SetTrailingSlash(std::string_view text, bool add)
{
    std::string result = SetTrailing(text, '/', add);
    return result.empty() ? "/" : result;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    // An empty folder leaves the bare name, and the folder "/" gives "/name" without a doubled
    // slash.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string TrimSlashes(std::string_view text)
{
    // Each character is stripped in one round only, so "\\/a/\\" becomes "/a/".
    std::string result(text);
    StripTrailing(result, '/');
    StripLeading(result, '/');
    StripTrailing(result, '\\');
    StripLeading(result, '\\');
    return result;
}

std::string SlashToBackslash(std::string_view text) { return Replaced(text, '/', '\\'); }

std::string BackslashToSlash(std::string_view text) { return Replaced(text, '\\', '/'); }

std::string RemoteParentDir(std::string_view remotePath)
{
    // The folder part keeps its closing separator, which is then stripped;
    // a folder part of just "/" (or none at all) stays the root.
    const std::size_t cut = remotePath.find_last_of("/\\:");
    const std::string folder =
        cut == std::string_view::npos ? std::string() : std::string(remotePath.substr(0, cut + 1));
    // "dir/sub/file" gives "dir/sub", while "file" and "/file" give "/".
    return AdjustTrailingSlash(BackslashToSlash(folder), false);
}

std::string RemoteFileName(std::string_view remotePath)
{
    // Servers write folders with "/", "\\" or ":" (VMS and friends).
    const std::size_t cut = remotePath.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? remotePath : remotePath.substr(cut + 1));
}

std::string ExtractRemoteDir(std::string_view remotePath)
{
    const std::size_t last = remotePath.find_last_of("/\\:");
    if (last == std::string_view::npos)
        return {};
    // The separator itself goes, unless it is the first character or follows
    // another separator or a drive colon: "/a.txt" keeps "/", "c:/a" "c:/".
    std::size_t end = last + 1;
    if (last > 0 && remotePath[last] != ':' &&
        std::string_view("/\\:").find(remotePath[last - 1]) == std::string_view::npos)
        end = last;
    return BackslashToSlash(remotePath.substr(0, end));
}

std::unordered_set<long long> TakenNameNumbers(const std::vector<std::string> &names)
{
    std::unordered_set<long long> taken;
    for (const std::string &name : names) {
        const std::string part = RemoteFileName(name);
        const std::size_t dot = part.rfind('.');
        // Names "x.1", "x.3" and "x.01" take {1, 3}, so FirstFreeNameNumber returns 2.
        if (dot == std::string::npos || dot + 1 == part.size() || part[dot + 1] == '0')
            continue; // only the plain decimal form counts: ".01" is not ".1"
        const char *first = part.data() + dot + 1;
        const char *last = part.data() + part.size();
        long long n = 0;
        const auto [end, ec] = std::from_chars(first, last, n);
        // Negative numbers, trailing bytes and values above kLastNameNumber do not count as taken.
        if (ec == std::errc() && end == last && n >= 1 && n <= kLastNameNumber)
            taken.insert(n);
    }
    return taken;
}

long long FirstFreeNameNumber(const std::vector<std::string> &names)
{
    const std::unordered_set<long long> taken = TakenNameNumbers(names);
    for (long long n = 1; n <= kLastNameNumber; ++n)
        if (!taken.count(n))
            return n;
    // 0 means every number from 1 to kLastNameNumber is taken.
    return 0;
}

std::string ExtractFileDir(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // Only "/" separates here: "/a" gives "/" and "a" gives an empty folder.
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string AbsoluteFileDir(std::string_view path)
{
    const QFileInfo info(QString::fromStdString(std::string(path)));
    return info.absolutePath().toStdString();
}

std::string AbsolutePath(std::string_view path)
{
    return QFileInfo(QString::fromStdString(std::string(path))).absoluteFilePath().toStdString();
}

// Local names: ":" is an ordinary character here (there are no drive
// letters); "\\" is still a separator since scripts may write it for "/".
std::string ExtractFileName(std::string_view path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ExtractFileExt(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t cut = path.find_last_of("/\\");
    // A dot inside a folder name does not count: "dir.v2/file" has no extension, while "a.txt"
    // gives ".txt" with its dot.
    if (dot == std::string_view::npos || (cut != std::string_view::npos && dot < cut))
        return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // ("a.txt", ".bak") gives "a.bak", and ("a", ".bak") gives "a.bak" too.
    std::string result(
        dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? path : path.substr(0, dot));
    result += ext;
    return result;
}

std::string StripQuotes(std::string_view text)
{
    // Only a text quoted at both ends is unwrapped; a lone '"' gives an empty text.
    if (!text.empty() && text.front() == '"' && text.back() == '"')
        return text.size() == 1 ? std::string() : std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::string QuoteIfSpaced(std::string_view text)
{
    std::string result(text);
    // One quote is removed at each end even when unpaired, so "\"a b" becomes "\"a b\"" and "\"ab"
    // becomes "ab".
    if (!result.empty() && result.front() == '"')
        result.erase(0, 1);
    if (!result.empty() && result.back() == '"')
        result.pop_back();
    if (result.find(' ') != std::string::npos)
        return '"' + result + '"';
    return result;
}

EBadLocalName::EBadLocalName(std::string_view name)
    : std::runtime_error("Invalid local name (it holds a NUL byte): \"" + EscapeControlBytes(name) + "\"")
{ }

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Returns the same reference, so a checked name can be passed straight on to the call that needs
// it.
const std::string &CheckedLocalName(const std::string &name)
{
    if (HoldsNul(name))
        throw EBadLocalName(name);
    return name;
}

} // namespace kestrun
