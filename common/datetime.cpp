#include "common/datetime.h"

#include "common/engine_format.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun {

namespace {

// Julian day of 30 Dec 1899, day 0 of TDateTime.
const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();

struct Split
{
    std::int64_t days;    // toward zero
    std::int64_t msOfDay; // 0 .. 86399999
};

Split SplitValue(TDateTime value)
{
    double whole = std::trunc(value);
    std::int64_t ms = std::llround(std::fabs(value - whole) * kMSecsPerDay);
    if (ms >= static_cast<std::int64_t>(kMSecsPerDay)) {
        // Rounding reached the next midnight; the time of day counts forward
        // on both sides of the epoch, so the next day is always one up.
        ms = 0;
        whole += 1.0;
    }
    return {static_cast<std::int64_t>(whole), ms};
}

// The date (with the time, in the engine's general form) of the value whose
// date part is rebuilt from the given, possibly windowed, parts.
std::string FormatParts(int year, int month, int day, TDateTime value, bool withTime)
{
    TDateTime date = 0;
    if (TryEncodeDate(year, month, day, date))
        value = ComposeDateTime(date, TimePart(value));
    return withTime ? DateTimeToText(value) : DateToText(value);
}

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    result = static_cast<double>(QDate(year, month, day).toJulianDay() - kEpochJulianDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw DateTimeError("Invalid argument to date encode");
    return result;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + SplitValue(value).days);
    year = date.year();
    month = date.month();
    day = date.day();
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw DateTimeError("Invalid argument to time encode");
    return result;
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec)
{
    std::int64_t ms = SplitValue(value).msOfDay;
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

TDateTime DatePart(TDateTime value) { return static_cast<double>(SplitValue(value).days); }

TDateTime TimePart(TDateTime value) { return static_cast<double>(SplitValue(value).msOfDay) / kMSecsPerDay; }

TDateTime Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime Date() { return DatePart(Now()); }

TDateTime Time() { return TimePart(Now()); }

QDate ToQDate(TDateTime value) { return QDate::fromJulianDay(kEpochJulianDay + SplitValue(value).days); }

TDateTime FromQDate(const QDate &date)
{
    return date.isValid() ? static_cast<double>(date.toJulianDay() - kEpochJulianDay) : 0.0;
}

TDateTime AddHours(double hours, TDateTime value) { return value + hours / 24.0; }

QDateTime ToQDateTime(TDateTime value)
{
    const Split split = SplitValue(value);
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + split.days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(split.msOfDay)));
}

TDateTime FromQDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    const QDateTime local = value.toLocalTime();
    const TDateTime date = FromQDate(local.date());
    return ComposeDateTime(date, local.time().msecsSinceStartOfDay() / kMSecsPerDay);
}

std::time_t ToTimeT(TDateTime value) { return static_cast<std::time_t>(ToQDateTime(value).toSecsSinceEpoch()); }

TDateTime FromTimeT(std::time_t value) { return TLocalStamps()(value); }

// The zone is read again for each converter, so a changed TZ counts at once.
TLocalStamps::TLocalStamps() { tzset(); }

TDateTime TLocalStamps::operator()(std::time_t value) const
{
    // The C library's local time, as QDateTime's own is, without building
    // one: listings convert a stamp per file.
    std::tm local{};
    TDateTime date = 0;
    if (localtime_r(&value, &local) == nullptr
        || !TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
        return FromQDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value)));
    const int seconds = std::min(local.tm_sec, 59); // a leap second stays in its minute
    const int msOfDay = ((local.tm_hour * 60 + local.tm_min) * 60 + seconds) * 1000;
    return ComposeDateTime(date, msOfDay / kMSecsPerDay);
}

std::string ResolvedZoneName(const std::string &localtimePath)
{
    struct stat info
    { };
    if (::stat(localtimePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return "UTC0"; // what the C library takes without a zone file
    char target[PATH_MAX];
    const ssize_t length = ::readlink(localtimePath.c_str(), target, sizeof target - 1);
    if (length > 0) {
        const std::string link(target, static_cast<std::size_t>(length));
        const std::size_t folder = link.rfind("zoneinfo/");
        const char *zoneFolder = std::getenv("TZDIR");
        const std::string name = folder == std::string::npos ? std::string() : link.substr(folder + 9);
        // The name counts where the C library looks zones up, not elsewhere.
        const std::string known =
            std::string(zoneFolder && *zoneFolder ? zoneFolder : "/usr/share/zoneinfo") + "/" + name;
        if (!name.empty() && ::stat(known.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return name;
    }
    return ":" + localtimePath;
}

void PinLocalTimeZone()
{
    if (std::getenv("TZ"))
        return;
    ::setenv("TZ", ResolvedZoneName("/etc/localtime").c_str(), 0);
    tzset();
}

std::int64_t ToMSecsSinceEpoch(TDateTime value) { return ToQDateTime(value).toMSecsSinceEpoch(); }

TDateTime FromMSecsSinceEpoch(std::int64_t msecs) { return FromQDateTime(QDateTime::fromMSecsSinceEpoch(msecs)); }

int WindowYear(int year)
{
    if (year < 0 || year > 99)
        return year;
    return year <= 68 ? year + 2000 : year + 1900;
}

void DecodeDateWindowed(TDateTime value, int &year, int &month, int &day)
{
    DecodeDate(value, year, month, day);
    year = WindowYear(year);
}

TDateTime WindowDateTime(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DecodeDateWindowed(value, year, month, day);
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return value; // 29 Feb of a year that the window makes common
    return ComposeDateTime(date, TimePart(value));
}

namespace {
std::string formatDecoded(TDateTime value, bool windowed, bool withTime)
{
    int year = 0, month = 0, day = 0;
    if (windowed)
        DecodeDateWindowed(value, year, month, day);
    else
        DecodeDate(value, year, month, day);
    return FormatParts(year, month, day, value, withTime);
}
} // namespace

std::string FormatDate(TDateTime value) { return formatDecoded(value, false, false); }
std::string FormatDateTime(TDateTime value) { return formatDecoded(value, false, true); }
std::string DateToStrWindowed(TDateTime value) { return formatDecoded(value, true, false); }
std::string DateTimeToStrWindowed(TDateTime value) { return formatDecoded(value, true, true); }

} // namespace kestrun
