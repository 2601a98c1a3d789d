#include "common/week_number.h"

#include "common/datetime.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace kestrun;

namespace {

TDateTime Day(int year, int month, int day) { return EncodeDate(year, month, day); }

} // namespace

TEST(WeekNumber, KnownDatesAroundTheYearBoundaries)
{
    const struct
    {
        int year, month, day;
        int week;
    } cases[] = {
        {2026, 1, 1, 1},                        // Thursday: ISO week 1
        {2026, 6, 15, 25},                      // Monday
        {2026, 12, 13, 50},                     // Sunday ends ISO week 50
        {2026, 12, 31, 1},                      // ISO week 53 of 2026
        {2027, 1, 3, 1},                        // Sunday, still ISO week 53 of 2026
        {2027, 1, 4, 1},                        // Monday of ISO week 1
        {2027, 1, 11, 2},   {2021, 1, 1, 1},    // Friday, ISO week 53 of 2020
        {2020, 12, 27, 52},                     // Sunday ending ISO week 52
        {2020, 12, 31, 1},                      // ISO week 53
        {2023, 1, 1, 1},                        // Sunday, ISO week 52 of 2022
        {2023, 1, 2, 1},                        // Monday of ISO week 1
        {2023, 1, 9, 2},    {2024, 12, 29, 52}, // Sunday ending ISO week 52
        {2024, 12, 30, 1},                      // Monday of ISO week 1 of 2025
        {2025, 12, 29, 1},                      // Monday of ISO week 1 of 2026
    };
    for (const auto &c : cases) {
        const TDateTime d = Day(c.year, c.month, c.day);
        EXPECT_EQ(WeekOfYear(d, d), c.week) << c.year << "-" << c.month << "-" << c.day;
    }
}

// Every day of three decades against Qt's ISO week numbers.
TEST(WeekNumber, IsoWeeksWithinTheYearElseOne)
{
    for (QDate d(2000, 1, 1); d.year() < 2030; d = d.addDays(1)) {
        int isoYear = 0;
        const int isoWeek = d.weekNumber(&isoYear);
        const int expected = (isoYear == d.year() && isoWeek <= 52) ? isoWeek : 1;
        const TDateTime day = Day(d.year(), d.month(), d.day());
        ASSERT_EQ(WeekOfYear(day, day), expected) << d.toString(Qt::ISODate).toStdString();
    }
}

TEST(WeekNumber, TheDateOnlySelectsTheYear)
{
    const TDateTime today = Day(2026, 6, 15);
    EXPECT_EQ(WeekOfYear(Day(2026, 12, 31), today), 25);
    EXPECT_EQ(WeekOfYear(Day(26, 1, 1), today), 25);   // year 26 reads 2026
    EXPECT_EQ(WeekOfYear(Day(2025, 6, 15), today), 1); // a year away: out of range
    EXPECT_EQ(WeekOfYear(Date()), WeekOfYear(Date(), Date()));
}
