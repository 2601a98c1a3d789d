#pragma once
// File times as MDTM and MFMT carry them (UTC, "yyyymmddhhnnss") and as the
// synchronisation lists write them (local time).
#include "common/datetime.h"

#include <string>
#include <string_view>

namespace kestrun {

// A local time as the UTC text of an MDTM or MFMT command.
std::string MdtmTimeText(TDateTime local);

// The local time of an MDTM reply ("213 20240131235959", also with the time
// in double quotes); 0 when the reply holds no time text. Fields that are not
// numbers read as 0; an impossible date throws DateTimeError.
TDateTime ParseMdtmReply(std::string_view lastResponse);

// A local time as the time field of a synchronisation line: minutes, then
// "00" for the seconds.
std::string SyncTimeText(TDateTime local);

} // namespace kestrun
