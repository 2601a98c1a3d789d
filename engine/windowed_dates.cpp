// Dates through the two-digit year window.

#include "engine/windowed_dates.h"

#include "common/datetime.h"
#include "common/engine_format.h"
#include "engine/value.h"

#include <ctime>

namespace kestrun {

double StrToDateWindowed(const std::string &text)
{
    double d = 0;
    if (!TextToDate(text, d))
        throw EVariantError("'" + text + "' is not a valid date");
    return WindowDateTime(d);
}

double StrToDateTimeWindowed(const std::string &text)
{
    double d = 0;
    if (!TextToDateTime(text, d))
        throw EVariantError("'" + text + "' is not a valid date and time");
    return WindowDateTime(d);
}

double FileDateToDateTimeWindowed(int64_t unixSeconds) { return TFileStamps()(unixSeconds); }

double TFileStamps::operator()(int64_t unixSeconds) const
{
    const double value = local_(static_cast<std::time_t>(unixSeconds));
    // From 30 Dec 1899 on no year has two digits: the window changes nothing.
    return value >= 0 ? value : WindowDateTime(value);
}

} // namespace kestrun
