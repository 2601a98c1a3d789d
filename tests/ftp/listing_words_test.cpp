/*
 * Checks the word-level helpers that read FTP directory listings: splitting and trimming words,
 * month names, clock text, VMS permission groups and the three date readers. DateText turns each
 * reader's optional result into year-month-day text, or "none", so each table row compares against
 * plain text. The date table shows one two-digit year window in all three readers: 68 becomes 2068
 * and 69 becomes 1969. Each test stands alone and needs no setup.
 */
#include "ftp/listing_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace kestrun;

namespace {

// %04d keeps a small year as four digits, so year 3 prints as 0003, which the "12-MAR-0003" row
// relies on; the 16-byte buffer holds the 10 characters and the terminator.
std::string DateText(const std::optional<TDateTime> &value)
{
    if (!value)
        return "none";
    int y = 0, m = 0, d = 0;
    DecodeDate(*value, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

} // namespace

// NextWord removes the first word and the blanks after it from the string in place; once the last
// word is taken the string is empty, and a further call returns an empty word.
TEST(ListingWords, NextWordSplitsAtRunsOfBlanks)
{
    std::string text = "one  two   three";
    EXPECT_EQ(NextWord(text), "one");
    EXPECT_EQ(text, "two   three");
    EXPECT_EQ(NextWord(text), "two");
    EXPECT_EQ(NextWord(text), "three");
    EXPECT_EQ(text, "");
    EXPECT_EQ(NextWord(text), "");
}

TEST(ListingWords, SmallHelpers)
{
    EXPECT_EQ(BlankTrim("  a\tb  "), "a\tb");
    // The literal is split so that \x1b and \x1c are not read together with the following letter
    // as one hex escape; the expected text shows the tab and \x1b turned into blanks while \x1c is
    // kept.
    EXPECT_EQ(ControlToBlank(std::string("a\tb\x1b"
                                         "c\x1c"
                                         "d",
                                         7)),
              "a b c\x1c"
              "d");
    EXPECT_EQ(TwoDigits(3), "03");
    EXPECT_EQ(TwoDigits(12), "12");
    // LeadingInteger skips leading blanks, takes one optional sign and stops at the first
    // non-digit; text with no leading digits gives 0, and a value beyond the int64 range is
    // clamped to its maximum. 8589934592 is 2^33, so a 32-bit result would fail that row.
    EXPECT_EQ(LeadingInteger("  -12abc"), -12);
    EXPECT_EQ(LeadingInteger("+7"), 7);
    EXPECT_EQ(LeadingInteger("x12"), 0);
    EXPECT_EQ(LeadingInteger("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(LeadingInteger("8589934592"), INT64_C(8589934592));
    // Fields count from 1 and are trimmed: field 3 of "RWED,RW, E ," is " E ", which comes back as
    // "E"; asking for a field past the last one gives empty text.
    EXPECT_EQ(GetListingField("RWED,RW, E ,", 3, ','), "E");
    EXPECT_EQ(GetListingField("a,b", 3, ','), "");
}

TEST(ListingWords, MonthIndexTakesWholeWordsOnly)
{
    // Only a full month name or its three-letter abbreviation matches, in any case; a shorter
    // prefix ("MA", "MARC") or a longer word that starts with a month ("MARCHX", "JUNEAU") gives
    // 0.
    const std::pair<const char *, int> cases[] = {
        {"JAN", 1}, {"mar", 3}, {"March", 3},  {"SEPTEMBER", 9}, {"Dec", 12},   {"NO", 0},
        {"MA", 0},  {"", 0},    {"MARCHX", 0}, {"MARC", 0},      {"JUNEAU", 0}, {"nov", 11},
    };
    for (const auto &[text, month] : cases)
        EXPECT_EQ(MonthIndex(text), month) << text;
}

TEST(ListingWords, NormaliseTime)
{
    // AM/PM times become 24-hour HH:MM: "12:30AM" is 00:30, "1:30PM" gains a leading zero as
    // 13:30, and seconds are dropped. A year such as "2003" is left alone, an hour above 12 with
    // PM is returned unchanged, and other text is upper-cased.
    const std::pair<const char *, const char *> cases[] = {
        {"10:12AM", "10:12"}, {"01:30PM", "13:30"},  {"12:30PM", "12:30"}, {"12:30AM", "00:30"},   {"1:30PM", "13:30"},
        {"10:12", "10:12"},   {"10:12:33", "10:12"}, {"2003", "2003"},     {"13:30PM", "13:30PM"}, {"abc", "ABC"},
    };
    for (const auto &[text, normal] : cases)
        EXPECT_EQ(NormaliseTime(text), normal) << text;
}

TEST(ListingWords, VmsPermissions)
{
    // The first three groups give the three rwx triples, R to r, W to w and E to x, with D adding
    // nothing; the first two rows show that the fourth group does not change the result. Empty
    // groups or empty text give all dashes.
    EXPECT_EQ(VmsPermissions("(RWED,RWED,RE,)"), "-rwxrwxr-x");
    EXPECT_EQ(VmsPermissions("(RWE,RWE,RE,E)"), "-rwxrwxr-x");
    EXPECT_EQ(VmsPermissions("(RWED,RWED,R,)"), "-rwxrwxr--");
    EXPECT_EQ(VmsPermissions("(,,,)"), "----------");
    EXPECT_EQ(VmsPermissions(""), "----------");
}

TEST(ListingDates, TwoDigitYearsFollowOneWindowInEveryReader)
{
    // Each row names the reader to apply, so one table covers all three date layouts.
    struct Case
    {
        const char *text;
        std::optional<TDateTime> (*reader)(std::string_view);
        const char *date;
    };
    // With a two-digit year, 68 gives 2068 and 69 gives 1969. In slash dates ParseDayMonthYear
    // tries month first: "03/12/03" is 12 March, while "13/12/03" cannot have month 13 and becomes
    // 13 December; "13/13/03" fits neither order. Four-digit years are taken as written, even
    // 0003. Impossible days (30 February, day 0) and unknown month words give none.
    const Case cases[] = {
        {"12-MAR-2003", ParseDayMonthYear, "2003-03-12"},
        {"12/mar/03", ParseDayMonthYear, "2003-03-12"},
        {"01-JAN-68", ParseDayMonthYear, "2068-01-01"},
        {"01-JAN-69", ParseDayMonthYear, "1969-01-01"},
        {"31-DEC-30", ParseDayMonthYear, "2030-12-31"},
        {"03/12/03", ParseDayMonthYear, "2003-03-12"}, // month first
        {"13/12/03", ParseDayMonthYear, "2003-12-13"}, // then day first
        {"12-MAR-0003", ParseDayMonthYear, "0003-03-12"},
        {"30-FEB-2003", ParseDayMonthYear, "none"},
        {"00-MAR-2003", ParseDayMonthYear, "none"},
        {"12-FOO-2003", ParseDayMonthYear, "none"},
        {"12-NO-2003", ParseDayMonthYear, "none"},
        {"BAD INPUT LINE!", ParseDayMonthYear, "none"},
        {"13/13/03", ParseDayMonthYear, "none"},
        {"2003/03/12", ParseYearMonthDay, "2003-03-12"},
        {"03/03/12", ParseYearMonthDay, "2003-03-12"},
        {"2003/25/12", ParseYearMonthDay, "2003-12-25"},
        {"**NONE**", ParseYearMonthDay, "none"},
        {"03-12-03", ParseDosDate, "2003-03-12"},
        {"03-12-2003", ParseDosDate, "2003-03-12"},
        {"03/12/69", ParseDosDate, "1969-03-12"},
        {"12-31-68", ParseDosDate, "2068-12-31"},
        {"25-12-03", ParseDosDate, "2003-12-25"},
        {"02-30-03", ParseDosDate, "none"},
        {"03-12-203", ParseDosDate, "none"},
    };
    // ParseYearMonthDay also reads "2003/25/12" as day 25 of month 12 once 25 cannot be a month.
    // ParseDosDate puts the month first but turns "25-12-03" round to day first, and rejects a
    // three-digit year.
    for (const Case &c : cases)
        EXPECT_EQ(DateText(c.reader(c.text)), c.date) << c.text;
}

TEST(ListingDates, ClockTimes)
{
    // ReadClockTime returns a fraction of a day: 06:00 is 6/24 = 0.25 and 18:00:00 is 0.75.
    // 12:00AM is midnight (0.0) and 12:00PM is noon (0.5).
    const std::pair<const char *, double> cases[] = {
        {"00:00", 0.0}, {"12:00AM", 0.0}, {"12:00PM", 0.5}, {"06:00", 0.25}, {"18:00:00", 0.75},
    };
    for (const auto &[text, value] : cases) {
        const std::optional<TDateTime> time = ReadClockTime(text);
        ASSERT_TRUE(time) << text;
        EXPECT_DOUBLE_EQ(*time, value) << text;
    }
    // Rejected: hour 24, minute 60, no minutes, an hour above 12 with PM, hour 00 with AM,
    // non-digits and empty text.
    for (const char *bad : {"24:00", "10:60", "10", "13:00PM", "00:10AM", "ab:cd", ""})
        EXPECT_FALSE(ReadClockTime(bad)) << bad;
}
