#pragma once
// The week number of the WeekNumber variable and the date functions.
//
// Weeks are ISO 8601 weeks (Monday first; week 1 holds the year's first
// Thursday), counted within the calendar year: the days ISO puts in the last
// week of the year before, in a week 53 or in week 1 of the next year all
// read 1.

namespace kestrun {

// The week number of `today` (1 to 52), counted in the year of `date` (a
// two-digit year is windowed); the rest of `date` does not matter.
int WeekOfYear(double date, double today);
// The same for the current date.
int WeekOfYear(double date);

} // namespace kestrun
