#include "common/datetime.h"
#include "common/engine_format.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace kestrun;

namespace {

class PinnedFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = CurrentFormat();
        EngineFormat format;
        format.DecimalSeparator = '.';
        format.DateSeparator = '.';
        format.ShortDateFormat = "dd/mm/yyyy";
        format.LongTimeFormat = "hh:nn:ss";
        SetCurrentFormat(format);
    }
    void TearDown() override { SetCurrentFormat(saved_); }

private:
    EngineFormat saved_;
};

} // namespace

TEST(DateTime, EpochAndKnownDays)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_THROW(EncodeDate(2023, 2, 29), DateTimeError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), DateTimeError);
}

TEST(DateTime, RoundTrips)
{
    for (const int year : {1, 5, 99, 1899, 1900, 1970, 2000, 2024, 2099, 9999}) {
        const TDateTime date = EncodeDate(year, 2, 28);
        const TDateTime value = ComposeDateTime(date, EncodeTime(13, 45, 30, 250));
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, ms);
        EXPECT_EQ(y, year);
        EXPECT_EQ(m, 2);
        EXPECT_EQ(d, 28);
        EXPECT_EQ(h, 13);
        EXPECT_EQ(n, 45);
        EXPECT_EQ(s, 30);
        EXPECT_EQ(ms, 250);
    }
}

TEST(DateTime, BeforeTheEpochTheTimeStillCountsForward)
{
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    EXPECT_DOUBLE_EQ(ComposeDateTime(-1.0, 0.25), -1.25);
}

TEST(DateTime, AlmostMidnightRoundsIntoTheNextDay)
{
    const TDateTime value = EncodeDate(2024, 3, 1) - 1e-10;
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, ms);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
}

TEST(DateTime, QtAndTimeT)
{
    const QDateTime local(QDate(2024, 6, 11), QTime(8, 30, 15, 500));
    const TDateTime value = FromQDateTime(local);
    EXPECT_EQ(ToQDateTime(value), local);
    EXPECT_EQ(ToTimeT(value), local.toSecsSinceEpoch());
    EXPECT_NEAR(FromTimeT(local.toSecsSinceEpoch()), value - 0.5 / 86400.0, 1e-9);
    EXPECT_EQ(FromQDateTime(local.toUTC()), value);
    EXPECT_NEAR(Now(), FromQDateTime(QDateTime::currentDateTime()), 1.0 / 86400.0);
    EXPECT_DOUBLE_EQ(Date(), DatePart(Now()));
}

// A stamp's local time is the one QDateTime gives, around changes of the
// clock and in zones whose offset is no whole hour; TZ changed while running
// counts at once.
TEST(DateTime, StampsConvertAsQtDoesInEveryZone)
{
    const char *saved = std::getenv("TZ");
    const std::string old = saved ? saved : "";
    const std::vector<std::int64_t> stamps = {
        0,          -1,         86399,      951782400,  // 29 Feb 2000
        1711846799, 1711846800, 1711850400, // 31 Mar 2024 around 01:00 UTC
        1730595600, 1730599200, 1730602800, // 3 Nov 2024 around the US change
        1712415600, 1712417400, 1712419200, // Lord Howe, half an hour back
        -2208988800, 4102444800,            // 1900 and 2100
    };
    for (const char *zone : {"UTC0", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        setenv("TZ", zone, 1);
        for (const std::int64_t stamp : stamps) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(stamp));
            EXPECT_DOUBLE_EQ(FromTimeT(static_cast<std::time_t>(stamp)),
                             FromQDateTime(QDateTime::fromSecsSinceEpoch(stamp)));
        }
    }
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The system zone is named once, at start, the way TZ names zones.
TEST(DateTime, ResolvedZoneNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    struct Case
    {
        const char *name;
        std::string linkTarget; // empty: a plain file; "-": nothing there
        std::string expected;
    };
    const Case cases[] = {
        {"link into the zone folder", "/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"relative link", "../../../../../../../../usr/share/zoneinfo/Asia/Kathmandu", "Asia/Kathmandu"},
        {"plain file", "", ":" + base + "/plain file"},
        {"link to a zone elsewhere", base + "/plain file", ":" + base + "/link to a zone elsewhere"},
        {"nothing", "-", "UTC0"},
        {"dangling link", "/usr/share/zoneinfo/No/Such_Zone", "UTC0"},
    };
    std::ofstream(base + "/plain file") << "TZif";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = base + "/" + c.name;
        if (!c.linkTarget.empty() && c.linkTarget != "-") {
            ASSERT_EQ(::symlink(c.linkTarget.c_str(), path.c_str()), 0);
        }
        EXPECT_EQ(ResolvedZoneName(path), c.expected);
    }
}

// With TZ unset, pinning names the system zone (so the C library reads it
// once, not per conversion); local times stay what they were, a TZ the
// caller set stays, and a TZ changed afterwards still counts at once.
TEST(DateTime, PinnedZoneKeepsLocalTimesAndFollowsLaterChanges)
{
    const char *saved = std::getenv("TZ");
    const std::string old = saved ? saved : "";
    const std::time_t stamp = 1711846800; // 31 Mar 2024 01:00 UTC

    unsetenv("TZ");
    tzset();
    const TDateTime unpinned = FromTimeT(stamp);
    PinLocalTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TZ")), ResolvedZoneName("/etc/localtime"));
    EXPECT_DOUBLE_EQ(FromTimeT(stamp), unpinned);
    EXPECT_DOUBLE_EQ(FromTimeT(stamp), FromQDateTime(QDateTime::fromSecsSinceEpoch(stamp)));

    setenv("TZ", "Asia/Kathmandu", 1);
    PinLocalTimeZone();
    EXPECT_EQ(std::string(std::getenv("TZ")), "Asia/Kathmandu");
    EXPECT_DOUBLE_EQ(FromTimeT(stamp), EncodeDate(2024, 3, 31) + EncodeTime(6, 45, 0, 0));
    EXPECT_DOUBLE_EQ(FromQDateTime(QDateTime::fromSecsSinceEpoch(stamp)),
                     EncodeDate(2024, 3, 31) + EncodeTime(6, 45, 0, 0));

    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DateTime, TwoDigitYearWindow)
{
    struct Case
    {
        int year;
        int windowed;
    };
    // Two-digit years by the POSIX rule; four-digit years pass unchanged,
    // so today's dates and dates after 2020 stay what they are.
    const Case cases[] = {{5, 2005},    {20, 2020},   {21, 2021},   {68, 2068},   {69, 1969},
                          {99, 1999},   {1, 2001},    {100, 100},   {1899, 1899}, {1900, 1900},
                          {1999, 1999}, {2020, 2020}, {2021, 2021}, {2099, 2099}, {9999, 9999}};
    for (const Case &c : cases) {
        int y = 0, m = 0, d = 0;
        DecodeDateWindowed(EncodeDate(c.year, 7, 4), y, m, d);
        EXPECT_EQ(y, c.windowed) << c.year;
        EXPECT_EQ(m, 7);
        EXPECT_EQ(d, 4);
    }
    int y = 0, m = 0, d = 0;
    DecodeDateWindowed(Now(), y, m, d);
    EXPECT_EQ(y, QDate::currentDate().year());
}

TEST_F(PinnedFormat, WindowedTexts)
{
    const TDateTime value = ComposeDateTime(EncodeDate(24, 6, 11), EncodeTime(8, 5, 3, 0));
    EXPECT_EQ(DateTimeToStrWindowed(value), "11.06.2024 08:05:03");
    EXPECT_EQ(DateToStrWindowed(value), "11.06.2024");
    EXPECT_EQ(DateTimeToStrWindowed(EncodeDate(2031, 1, 2)), "02.01.2031"); // midnight: no time
    EXPECT_EQ(FormatDateTime(ComposeDateTime(EncodeDate(1998, 12, 31), EncodeTime(23, 59, 59, 0))),
              "31.12.1998 23:59:59");
    EXPECT_DOUBLE_EQ(WindowDateTime(value), ComposeDateTime(EncodeDate(2024, 6, 11), EncodeTime(8, 5, 3, 0)));
}

TEST(EngineFormat, TakenFromQLocaleWithoutZoneName)
{
    const EngineFormat german = EngineFormatFrom(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.DecimalSeparator, ',');
    EXPECT_EQ(german.DateSeparator, '.');
    EXPECT_EQ(german.LongTimeFormat.find_first_of("tT"), std::string::npos) << german.LongTimeFormat;
    EXPECT_FALSE(german.ShortDateFormat.empty());
    EXPECT_EQ(EngineFormatFrom(QLocale(QLocale::English, QLocale::UnitedStates)).DecimalSeparator, '.');
}

// The date texts get the value with its date rebuilt through the window.
TEST_F(PinnedFormat, FormatGetsTheWindowedValue)
{
    EngineFormat format = CurrentFormat();
    format.ShortDateFormat = "yyyy";
    format.LongTimeFormat = "hh";
    SetCurrentFormat(format);
    EXPECT_EQ(DateTimeToStrWindowed(ComposeDateTime(EncodeDate(75, 1, 1), 0.5)), "1975 12");
    EXPECT_EQ(DateToStrWindowed(EncodeDate(2075, 1, 1)), "2075");
    EXPECT_EQ(DateToStrWindowed(EncodeDate(75, 1, 1)), "1975");
    EXPECT_EQ(FormatDate(EncodeDate(75, 1, 1)), "0075");
}

TEST(DateTime, HoursMayBeFractionalOrNegative)
{
    const TDateTime noon = EncodeDate(2026, 3, 1) + EncodeTime(12, 0, 0, 0);
    const std::pair<double, TDateTime> cases[] = {
        {0, noon},
        {5.5, EncodeDate(2026, 3, 1) + EncodeTime(17, 30, 0, 0)},
        {-13, EncodeDate(2026, 2, 28) + EncodeTime(23, 0, 0, 0)},
    };
    for (const auto &[hours, expected] : cases)
        EXPECT_NEAR(AddHours(hours, noon), expected, 1e-9) << hours;
}
