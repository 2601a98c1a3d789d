#include "ftp/session_listing.h"

#include "common/paths.h"
#include "common/text.h"
#include "ftp/listing_parser.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kestrun {

namespace {

constexpr std::string_view kFolderFlag = "<DIR>";

// Extensions of symbolic links that are taken for files.
constexpr std::array<std::string_view, 21> kLinkFileExtensions = {
    ".txt", ".exe", ".zip",  ".rar", ".pas",  ".dfm", ".cpp", ".c",   ".html", ".jpg", ".jpeg",
    ".gif", ".bmp", ".java", ".j",   ".aspx", ".inc", ".tmp", ".doc", ".xsl",  ".log",
};

std::int64_t sizeOrZero(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

} // namespace

std::string ExtractQuotedDir(std::string_view text)
{
    const std::size_t open = text.find('"');
    if (open == std::string_view::npos)
        return {};
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return {};
    std::string_view dir = text.substr(open + 1, close - open - 1);
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    return dir.empty() ? std::string("/") : std::string(dir);
}

std::string ResolveLinkKind(std::string_view folderFlag, std::string_view permissions, std::string_view name)
{
    if (permissions.empty() || AsciiLower(permissions.front()) != 'l')
        return std::string(folderFlag);
    const std::string ext = LowerCase(ExtractFileExt(name));
    for (std::string_view known : kLinkFileExtensions)
        if (ext == known)
            return {};
    return std::string(kFolderFlag);
}

bool IsAsciiExtension(std::string_view asciiFiles, std::string_view fileName)
{
    const std::string ext = ExtractFileExt(fileName);
    if (ext.empty())
        return false;
    for (std::size_t from = 0; from <= asciiFiles.size();) {
        const std::size_t semi = std::min(asciiFiles.find(';', from), asciiFiles.size());
        if (SameText(Trim(asciiFiles.substr(from, semi - from)), ext))
            return true;
        from = semi + 1;
    }
    return false;
}

bool IsSingleEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

int ListingTimeUnit(std::string_view rawLine)
{
    static const QRegularExpression kSeconds(R"(\b\d{1,2}:\d\d:\d\d\b)");
    static const QRegularExpression kMinutes(R"(\b\d{1,2}:\d\d)");
    const QString line = QString::fromUtf8(rawLine.data(), static_cast<qsizetype>(rawLine.size()));
    if (kSeconds.match(line).hasMatch())
        return 1;
    if (kMinutes.match(line).hasMatch())
        return 60;
    return 86400;
}

std::int64_t ListingTimeCount(TDateTime value, int unit)
{
    const auto seconds = static_cast<std::int64_t>(std::floor(value * 86400.0 + 0.5));
    return seconds / unit;
}

TListingResult ParseListing(std::string_view listing, const std::string &folder, TProxyFtpFiles &files)
{
    return ParseListing(SplitListingLines(listing), folder, files);
}

TListingResult ParseListing(const std::vector<std::string> &lines, const std::string &folder, TProxyFtpFiles &files)
{
    TListingResult result;
    files.Clear();
    const TDirectoryListing parsed = ParseDirectoryListing(lines, lhDetect);
    for (std::size_t i = 0; i < parsed.Count(); ++i) {
        const std::string &name = parsed.names[i];
        if (!IsSingleEntryName(name)) {
            if (name != "." && name != "..")
                result.rejectedNames.push_back(name);
            continue;
        }
        const std::string flag = ResolveLinkKind(parsed.folderFlags[i], parsed.permissions[i], name);
        const TDateTime date = parsed.dates[i].value_or(0);
        const TDateTime time = parsed.times[i].value_or(0);
        files.Add(name, sizeOrZero(parsed.sizes[i]), ComposeDateTime(date, time),
                  flag == kFolderFlag ? fkFolder : fkFile, parsed.rawLines[i], folder, parsed.permissions[i]);
    }
    return result;
}

} // namespace kestrun
