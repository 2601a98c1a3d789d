#pragma once
// Day numbers of the date functions DATETOJULIAN( and JULIANTODATE(: a count
// of days in a calendar with a leap year every fourth year without exception,
// day 1 being 1 January of year 1. Scripts store these numbers, so the
// arithmetic (floating point, truncated toward zero) is kept exactly; it
// agrees with the real calendar from 1 March 1901 to 28 February 2100.

#include <cstdint>
#include <string>

namespace kestrun {

double DateToDayNumber(int day, int month, int year);
// The whole day number of a date-time's windowed date.
int32_t DateTimeToDayNumber(double dateTime);
void DecodeDayNumber(double dayNumber, int &day, int &month, int &year);
// The date of a whole day number; throws DateTimeError when the decoded
// day, month and year form no date.
double DayNumberToDate(double dayNumber);

// 1 for Sunday to 7 for Saturday; -1 when the value is no date.
int DayOfWeekOrError(double date);

// "yyyy-mm-dd..." as the engine's windowed short date; any other text
// unchanged.
std::string IsoDateText(const std::string &text);

} // namespace kestrun
