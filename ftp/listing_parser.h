#pragma once
// The directory-listing parser: the lines of a LIST reply become parallel
// lists of entry fields. Index i of every output list describes entry i, and
// a line that gives no entry adds to none of them, so they stay aligned.
//
// Styles are recognised by their look (Unix long listings, DOS/Windows, VMS
// by its header line, AS/400) or chosen by the caller's hint (MVS data sets,
// a name-first style). The parser knows nothing of the connection; names are
// kept byte for byte and judged by the caller before any use as a path.
#include "common/datetime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

enum TListingStyle : int {
    lsNone = 0,
    lsUnix = 1,
    lsDos = 2,
    lsVms = 3,
    lsAs400 = 4,
    lsMvs = 5,
    lsNameFirst = 6,
};

enum TListingHint : int {
    lhDetect = 0,
    lhMvs = 1,
    lhNameFirst = 2,
};

struct TDirectoryListing
{
    // The style of the last line read (VMS, MVS and the name-first style hold
    // for the whole listing); lsNone when no line was recognised.
    int style = lsNone;

    std::vector<std::string> names;
    std::vector<std::string> sizes;              // decimal bytes, may be empty
    std::vector<std::string> folderFlags;        // "<DIR>" for a folder; DOS keeps its "<...>" text
    std::vector<std::optional<TDateTime>> dates; // the day (local time of the server)
    std::vector<std::optional<TDateTime>> times; // time of day as a fraction of a day
    std::vector<std::string> linkTargets;
    std::vector<std::string> permissions; // "drwxr-xr-x" form (VMS converted); empty elsewhere
    std::vector<std::string> rawLines; // the line as received (a VMS entry wrapped over two: both, one blank between)

    // Lines of a recognised style that could not be read (an impossible date,
    // no date at all); each is left out and the rest of the listing goes on.
    std::vector<std::string> skippedLines;

    std::size_t Count() const { return names.size(); }
};

// Lines end at LF; one CR before it is part of the line end. A CR elsewhere
// stays in the line, as a name may hold one.
std::vector<std::string> SplitListingLines(std::string_view text);

// `today` decides the year of a Unix entry that shows a time instead of one:
// the latest year that does not put the entry more than a day past `today`.
TDirectoryListing ParseDirectoryListing(const std::vector<std::string> &lines, int hint = lhDetect,
                                        TDateTime today = Date());

} // namespace kestrun
