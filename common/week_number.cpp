#include "common/week_number.h"

#include "common/datetime.h"

#include <cmath>
#include <cstdint>

namespace kestrun {

int WeekOfYear(double date, double today)
{
    int year = 0, month = 0, day = 0;
    DecodeDateWindowed(date, year, month, day);
    TDateTime january1 = 0;
    if (!TryEncodeDate(year, 1, 1, january1))
        return 1;
    // Offsets by the weekday of 1 January, Sunday first.
    static const int offsets[7] = {6, 7, 8, 9, 10, 4, 5};
    const int weekday = (static_cast<int64_t>(std::floor(january1)) - 1) % 7; // 0 Sunday: day 1 was a Sunday
    const int64_t todayNumber = static_cast<int64_t>(std::trunc(today));
    const int64_t week = (todayNumber - static_cast<int64_t>(std::trunc(january1)) + offsets[(weekday + 7) % 7]) / 7;
    return (week >= 1 && week <= 52) ? static_cast<int>(week) : 1;
}

int WeekOfYear(double date) { return WeekOfYear(date, Date()); }

} // namespace kestrun
