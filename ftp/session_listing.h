#pragma once
// What the session makes of server replies and listings: the folder quoted in
// a reply, the kind of a symbolic link, the transfer type by extension, and
// the parsed listing as TProxyFtpFiles.
#include "ftp/session_files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// The text between the first two double quotes without its trailing "/"
// ("/" when nothing is left); empty when the text holds no double quote or
// only one.
std::string ExtractQuotedDir(std::string_view text);

// A symbolic link counts as a file when its name has one of the known file
// extensions (compared whole, without regard to case), else as a folder.
// Anything but a link keeps its folder flag. The result is "<DIR>" or empty.
std::string ResolveLinkKind(std::string_view folderFlag, std::string_view permissions, std::string_view name);

// True when the extension of `fileName` (with its dot) is one of the
// ";"-separated entries of `asciiFiles`, compared whole and without regard
// to case. A name without extension is binary.
bool IsAsciiExtension(std::string_view asciiFiles, std::string_view fileName);

// A name from a listing may become part of a local or remote path only when it
// is one name: not empty, not "." or "..", and without "/", "\", NUL, CR or LF.
bool IsSingleEntryName(std::string_view name);

struct TListingResult
{
    // Entries left out because their name is not a single name ("." and ".."
    // are left out silently and are not listed here).
    std::vector<std::string> rejectedNames;
};

// The unit, in seconds, of the time a listing line shows: 1 for a line with
// seconds, 60 for one with hours and minutes, 86400 for a date alone.
int ListingTimeUnit(std::string_view rawLine);
// A date-time as a count of `unit` seconds since its epoch, so that two times
// compare at the precision the listing has.
std::int64_t ListingTimeCount(TDateTime value, int unit);

// Parses the text of a LIST reply into `files` (cleared first); each entry's
// Folder is `folder`. The date-time is the listing's date plus its time.
TListingResult ParseListing(std::string_view listing, const std::string &folder, TProxyFtpFiles &files);
// The same over the listing's lines.
TListingResult ParseListing(const std::vector<std::string> &lines, const std::string &folder, TProxyFtpFiles &files);

} // namespace kestrun
