#pragma once
// File times as MDTM and MFMT carry them (UTC, "yyyymmddhhnnss") and as the
// synchronisation lists write them (local time).
#include "common/datetime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

// A local time as the UTC text of an MDTM or MFMT command.
std::string MdtmTimeText(TDateTime local);

// The UTC seconds since 1970 of an MDTM reply, read as ParseMdtmReply reads
// it; nullopt when the reply holds no time text. A file time that only goes
// from one side to the other needs no local time, and each local conversion
// looks the zone up again.
std::optional<std::int64_t> ParseMdtmReplyUtc(std::string_view lastResponse);

// The UTC text of an MDTM or MFMT command for seconds since 1970.
std::string MdtmTimeTextUtc(std::int64_t secsSinceEpoch);

// The local time of UTC seconds since 1970.
TDateTime LocalTimeOfUtc(std::int64_t secsSinceEpoch);

// The local time of an MDTM reply ("213 20240131235959", also with the time
// in double quotes); 0 when the reply holds no time text. Fields that are not
// numbers read as 0; an impossible date throws DateTimeError.
TDateTime ParseMdtmReply(std::string_view lastResponse);

// A local time as the time field of a synchronisation line: minutes, then
// "00" for the seconds.
std::string SyncTimeText(TDateTime local);

} // namespace kestrun
