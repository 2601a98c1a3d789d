#include "engine/day_number.h"

#include "common/datetime.h"

#include <QDate>

#include <cctype>
#include <cmath>

namespace kestrun {

namespace {

// Date-times that name a day between 1 Jan 1 and 31 Dec 9999.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958466.0;

bool IsDateValue(double value) { return std::isfinite(value) && value >= kFirstDay && value < kLastDay; }

bool ReadDigits(const std::string &text, size_t offset, size_t count, int &value)
{
    value = 0;
    for (size_t i = offset; i < offset + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

double DateToDayNumber(int day, int month, int year)
{
    double n = std::trunc(month * 30.57) + std::trunc(year * 365.25 - 395.25) + day;
    if (month > 2)
        n -= (year % 4 == 0) ? 1 : 2;
    return n;
}

int32_t DateTimeToDayNumber(double dateTime)
{
    int year = 0, month = 0, day = 0;
    DecodeDateWindowed(dateTime, year, month, day);
    return static_cast<int32_t>(std::trunc(DateToDayNumber(day, month, year)));
}

void DecodeDayNumber(double dayNumber, int &day, int &month, int &year)
{
    double y = std::trunc(dayNumber / 365.26) + 1;
    double r = std::trunc(395.25 - 365.25 * y) + dayNumber;
    const double leap = (std::trunc(y / 4) * 4 == y) ? 1 : 2;
    if (r > 91 - leap)
        r += leap;
    double m = std::trunc(r / 30.57);
    r -= std::trunc(30.57 * m);
    if (m > 12) {
        m = 1;
        y += 1;
    }
    // The inputs are 32-bit day numbers, so every part fits an int.
    day = static_cast<int>(r);
    month = static_cast<int>(m);
    year = static_cast<int>(y);
}

double DayNumberToDate(double dayNumber)
{
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 4e9)
        throw DateTimeError("Invalid argument to date encode");
    int day = 0, month = 0, year = 0;
    DecodeDayNumber(std::trunc(dayNumber), day, month, year);
    return EncodeDate(year, month, day);
}

int DayOfWeekOrError(double date)
{
    if (!IsDateValue(date))
        return -1;
    const int isoDay = ToQDate(date).dayOfWeek(); // Monday 1 .. Sunday 7
    return isoDay % 7 + 1;
}

std::string IsoDateText(const std::string &text)
{
    int year = 0, month = 0, day = 0;
    if (text.size() < 10 || !ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) ||
        !ReadDigits(text, 8, 2, day))
        return text;
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        return text;
    return DateToStrWindowed(date);
}

} // namespace kestrun
