#pragma once
// Date-times as days since 30 Dec 1899 (TDateTime): the integer part counts
// days, the fraction is the time of day. Before the epoch the integer part is
// negative while the fraction still counts forward from midnight, so -1.25 is
// 29 Dec 1899 06:00. All values are local time unless a name says otherwise.
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

class QDate;
class QDateTime;

namespace kestrun {

using TDateTime = double;

class DateTimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

constexpr double kMSecsPerDay = 86400000.0;

bool TryEncodeDate(int year, int month, int day, TDateTime &result);
TDateTime EncodeDate(int year, int month, int day); // throws DateTimeError
void DecodeDate(TDateTime value, int &year, int &month, int &day);

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result);
TDateTime EncodeTime(int hour, int minute, int second, int msec); // throws DateTimeError
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);

// Date part plus time of day, with the sign rule for dates before the epoch.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Whole days (toward zero) and the time of day, never negative.
TDateTime DatePart(TDateTime value);
TDateTime TimePart(TDateTime value);
// `value` moved by a number of hours, which may be fractional (+5.5).
TDateTime AddHours(double hours, TDateTime value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate &date);
// Local wall-clock time; a QDateTime in another zone is converted to local first.
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime &value);
// Seconds since the Unix epoch, read and written as local time.
std::time_t ToTimeT(TDateTime value);
TDateTime FromTimeT(std::time_t value);
// FromTimeT for many stamps in a row (a listing): the zone is read once, when
// this is made.
class TLocalStamps
{
public:
    TLocalStamps();
    TDateTime operator()(std::time_t value) const;
};
// The zone a TZ value names for the system zone that the link or file at
// localtimePath holds: the zone's name when it links into a zoneinfo
// folder, ":" and the path for a plain file, "UTC0" when there is none.
std::string ResolvedZoneName(const std::string &localtimePath);
// With TZ unset, the C library reads /etc/localtime again for every local
// conversion (each QDateTime, mktime and GLib date); TZ set to the zone it
// resolves to makes it read once. A TZ the caller set is left as it is, and
// a TZ changed later counts at once as before. Call at program start.
void PinLocalTimeZone();
std::int64_t ToMSecsSinceEpoch(TDateTime value);
TDateTime FromMSecsSinceEpoch(std::int64_t msecs);

// Two-digit years only (0 to 68 -> 2000 to 2068, 69 to 99 -> 1969 to 1999);
// every other year is returned unchanged.
int WindowYear(int year);
void DecodeDateWindowed(TDateTime value, int &year, int &month, int &day);
// The windowed value itself (date part rebuilt through the window, time kept).
TDateTime WindowDateTime(TDateTime value);

// Texts in the engine-wide format (CurrentFormat in common/engine_format.h):
// the short date, and the short date followed by the long time unless the
// value is exactly midnight.
std::string FormatDate(TDateTime value);
std::string FormatDateTime(TDateTime value);
std::string DateToStrWindowed(TDateTime value);
std::string DateTimeToStrWindowed(TDateTime value);

} // namespace kestrun
