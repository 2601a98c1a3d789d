#pragma once
// The one engine-wide format for numbers, dates and times that variables,
// log lines and every folder's date and number texts use. It starts from the
// system locale and can be pinned (tests do). Parsing and formatting never
// consult the C library's process locale.

#include <string>

class QLocale;

namespace kestrun {

struct EngineFormat
{
    char DecimalSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "M/d/yyyy"; // day/month/year letters as the formatter reads them
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
};

// The format in force. The first call reads the system locale.
const EngineFormat &CurrentFormat();
void SetCurrentFormat(const EngineFormat &format);
// Reads LC_TIME/LC_NUMERIC through the system locale.
EngineFormat SystemFormat();
// The format a locale writes, in the engine's letters; the C locale gives the
// defaults. The time zone is dropped and years always have four digits.
EngineFormat EngineFormatFrom(const QLocale &locale);

// Formats a date-time (days since 30 Dec 1899) with a format string of the
// engine's date letters (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh,
// n, nn, s, ss, z, zzz, am/pm, ampm, '/', ':', quoted literals, c, ddddd, tt).
std::string FormatDateTimeText(const std::string &format, double dateTime);
std::string DateToText(double dateTime);
std::string TimeToText(double dateTime);
std::string DateTimeToText(double dateTime);
// Reads a date, time or date-time text written in the engine's format.
bool TextToDateTime(const std::string &text, double &out);
bool TextToDate(const std::string &text, double &out);
bool TextToTime(const std::string &text, double &out);

} // namespace kestrun
