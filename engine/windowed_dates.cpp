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

double FileDateToDateTimeWindowed(int64_t unixSeconds)
{
    return WindowDateTime(FromTimeT(static_cast<std::time_t>(unixSeconds)));
}

} // namespace kestrun
