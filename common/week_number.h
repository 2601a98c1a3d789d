#pragma once
// The week number of the WeekNumber variable and the date functions.

namespace kestrun {

// The week number of today (1 to 52) as the date functions count it; the
// date passed only selects the year.
int WeekOfYear(double date);

} // namespace kestrun
