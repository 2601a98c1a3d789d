// Dates through the two-digit year window, and the clock values of the
// dynamic variables.

#include "common/datetime.h"
#include "common/engine_format.h"
#include "engine/value.h"
#include "engine/variable_ops.h"

#include <cmath>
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

int64_t TickCountMs()
{
    timespec ts{};
    // Boot time counts the time the machine slept, as the system's tick count does.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int WeekOfYear(double date)
{
    int year = 0, month = 0, day = 0;
    DecodeDateWindowed(date, year, month, day);
    TDateTime january1 = 0;
    if (!TryEncodeDate(year, 1, 1, january1))
        return 1;
    // Offsets by the weekday of 1 January, Sunday first.
    static const int offsets[7] = {6, 7, 8, 9, 10, 4, 5};
    const int weekday = (static_cast<int64_t>(std::floor(january1)) - 1) % 7; // 0 Sunday: day 1 was a Sunday
    const int64_t today = static_cast<int64_t>(std::trunc(Date()));
    const int64_t week = (today - static_cast<int64_t>(std::trunc(january1)) + offsets[(weekday + 7) % 7]) / 7;
    return (week >= 1 && week <= 52) ? static_cast<int>(week) : 1;
}

} // namespace kestrun
