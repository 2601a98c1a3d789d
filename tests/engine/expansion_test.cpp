// Line expansion: references, built-in functions, date formats, escapes and
// the rounds of the line loop.

#include "engine_fixture.h"

#include "common/datetime.h"
#include "common/engine_format.h"
#include "engine/day_number.h"
#include "engine/expansion.h"
#include "engine/local_probes.h"
#include "engine/run_variables.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace kestrun {
namespace {

// One input line and the text expected after the routine under test has worked on it.
struct Case
{
    std::string in;
    std::string out;
};

// A fresh store and engine with the engine's default format pinned and
// references to missing variables auto-defined (the state of a run).
class ExpansionTest : public ::testing::Test
{
protected:
    // The store is global, so it is reset for each test; the default format makes dates come out
    // as m/d/yyyy; autodefine is on as it is in a run.
    void SetUp() override
    {
        ResetVariables();
        SetCurrentFormat(EngineFormat{});
        engine.SetAutoDefine(1);
    }
    // The format is global and some tests change it, so it is restored for whatever runs next.
    void TearDown() override { SetCurrentFormat(EngineFormat{}); }

    void SetText(const std::string &name, const std::string &value)
    {
        Variables().SetVariable(name, TValue(value), vtText);
    }
    // Matches a substring in any list line, so the margin in front of each entry does not matter.
    bool LogHas(const std::string &text) const
    {
        for (const auto &l : engine.LogList())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    TScriptKestrun engine;
};

// --- day numbers ---

TEST(DayNumber, FirstOfJanuary2000)
{
    // 730135 is the day number the engine gives for 1 January 2000; decoding it must give back
    // that day, month and year.
    EXPECT_EQ(DateToDayNumber(1, 1, 2000), 730135);
    int d = 0, m = 0, y = 0;
    DecodeDayNumber(730135, d, m, y);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(y, 2000);
}

// Every day in the range is checked: day numbers must rise by exactly one each day, decode back to
// the same date, and convert to the same date value in both directions.
TEST(DayNumber, RoundTripsEveryDayOfTheExactRange)
{
    // The calendar of day numbers knows no century rule, so it agrees with
    // the real one from 1 March 1901 to 28 February 2100.
    const QDate first(1901, 3, 1), last(2100, 2, 28);
    double previous = 0;
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        const double n = DateToDayNumber(d.day(), d.month(), d.year());
        if (d != first) {
            ASSERT_EQ(n, previous + 1) << d.toString().toStdString();
        }
        previous = n;
        int day = 0, month = 0, year = 0;
        DecodeDayNumber(n, day, month, year);
        ASSERT_EQ(QDate(year, month, day), d) << "day number " << n;
        ASSERT_EQ(DayNumberToDate(n), FromQDate(d));
        // Adding 0.75 of a day gives a time of day, and the conversion to a day number must drop
        // it rather than round it.
        ASSERT_EQ(DateTimeToDayNumber(FromQDate(d) + 0.75), static_cast<int32_t>(n));
    }
}

TEST(DayNumber, ImpossibleDateRaises)
{
    // A negative day number and the largest int32 value cannot be turned into a date and must
    // throw DateTimeError.
    EXPECT_THROW(DayNumberToDate(-5), DateTimeError);
    EXPECT_THROW(DayNumberToDate(2147483647.0), DateTimeError);
}

TEST(DayNumber, DayOfWeekAndIsoDate)
{
    // Days of the week count from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DayOfWeekOrError(EncodeDate(2026, 12, 13)), 1); // a Sunday
    EXPECT_EQ(DayOfWeekOrError(EncodeDate(2026, 12, 12)), 7); // a Saturday
    EXPECT_EQ(DayOfWeekOrError(EncodeDate(2026, 12, 14)), 2);
    // A date value far out of range or NaN gives -1 instead of throwing.
    EXPECT_EQ(DayOfWeekOrError(1e12), -1);
    EXPECT_EQ(DayOfWeekOrError(std::nan("")), -1);
    SetCurrentFormat(EngineFormat{});
    // A valid ISO date at the start of the text is rewritten in the current short date format and
    // any time part is dropped; month 13 or a non-date is returned unchanged.
    EXPECT_EQ(IsoDateText("2021-06-15 10:00"), "6/15/2021");
    EXPECT_EQ(IsoDateText("2021-13-15"), "2021-13-15");
    EXPECT_EQ(IsoDateText("abc"), "abc");
}

// --- helpers ---

TEST(ExpansionHelpers, PaddedNumberNeverCuts)
{
    // The width is a minimum only: 255 with width 2 stays "255".
    EXPECT_EQ(PaddedNumber(7, 1), "7");
    EXPECT_EQ(PaddedNumber(7, 3), "007");
    EXPECT_EQ(PaddedNumber(13, 1), "13");
    EXPECT_EQ(PaddedNumber(255, 2), "255");
}

TEST(ExpansionHelpers, StripArgumentQuotesDropsEachQuoteOnItsOwn)
{
    // A quote at either end is dropped on its own, and blanks around a quoted argument go with it,
    // while " abc " without quotes keeps its blanks.
    const Case cases[] = {
        {"\"abc\"", "abc"}, {"  \"abc\"  ", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {" abc ", " abc "}, {"\"", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripArgumentQuotes(c.in), c.out) << c.in;
}

TEST(ExpansionHelpers, BracketsHonourQuotes)
{
    size_t end = 0;
    // The ")" inside quotes does not close, so end is 9, the position of the closing bracket.
    EXPECT_EQ(ArgumentsInBrackets("(a,\"b)\",c) rest", end), "a,\"b)\",c");
    EXPECT_EQ(end, 9u);
    // Without a closing bracket the rest of the text is returned and end is the text length, 11.
    EXPECT_EQ(ArgumentsInBrackets("(no closing", end), "no closing");
    EXPECT_EQ(end, 11u);
    // The search starts at 2, just after "(", and skips the quoted ")" at 3 to find the one at 5.
    EXPECT_EQ(FindClosingBracket("x(\")\")", 2), 5u);
    EXPECT_EQ(FindClosingBracket("x(abc", 2), std::string::npos);
}

TEST(ExpansionHelpers, FindFunctionCallSkipsNamesThatAreNoCall)
{
    TFunctionCall call;
    // "ENTRYINDEX(" is skipped because "ENTRY" there is followed by "INDEX", not "(". The match at
    // 18 spans "ENTRY(x;y,2,;)", 14 characters, and its arguments split at the commas into "x;y",
    // "2" and ";".
    ASSERT_TRUE(FindFunctionCall("ENTRYINDEX(a,b,c) ENTRY(x;y,2,;)", "ENTRY", 3, call));
    EXPECT_EQ(call.FunctionStart, 18u);
    EXPECT_EQ(call.FunctionLength, 14u);
    ASSERT_EQ(call.Arguments.size(), 3u);
    EXPECT_EQ(call.Arguments[0], "x;y");
    EXPECT_EQ(call.Arguments[2], ";");
    EXPECT_FALSE(FindFunctionCall("LENGTH is no call", "LENGTH", 1, call));
    // The name is matched without regard to case; the blank before "(" is counted in the length of
    // 10.
    ASSERT_TRUE(FindFunctionCall("length (a)", "LENGTH", 1, call)); // a blank before "(" is allowed
    EXPECT_EQ(call.Arguments[0], "a");
    EXPECT_EQ(call.FunctionLength, 10u);
}

// --- escapes ---

TEST(DecodeEscapesTest, CodesOfOneTwoOrThreeDigits)
{
    // "//n//" with one to three decimal digits and a value up to 255 becomes that byte; 256, 1000
    // and -1 are left as text, and so are the slashes of a URL.
    const Case cases[] = {
        {"a//65//b", "aAb"},
        {"//13//", "\r"},
        {"//013//", "\r"},
        {"//7//|//07//|//007//", "\a|\a|\a"},
        {"//13////10//", "\r\n"},
        {"//0//x", std::string("\0x", 2)},
        {"//255//", "\xff"},
        {"//256//", "//256//"},
        {"//1000//", "//1000//"},
        {"//-1//", "//-1//"},
        {"http://host/path", "http://host/path"},
        {"ftp://host//66//", "ftp://hostB"},
        {"///65//", "/A"},
        {"//66//65//", "//66A"},
        {"//65// and //x//", "A and //x//"},
        {"no codes", "no codes"},
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        DecodeEscapes(line);
        EXPECT_EQ(line, c.out) << c.in;
    }
    // Another round is needed while the line still holds "%%" or "//"; single "%" and "/" do not
    // count.
    EXPECT_TRUE(NeedsAnotherRound("a%%b"));
    EXPECT_TRUE(NeedsAnotherRound("//300//"));
    EXPECT_FALSE(NeedsAnotherRound("a%b/c"));
}

// --- case functions ---

TEST(CaseFunctions, EveryCallConverted)
{
    // Every call is converted, nested calls too; an unclosed call takes the rest of the line; the
    // byte \xe4 is left as it is by upper.
    const Case cases[] = {
        {"LOWER(ABC) UPPER(def)", "abc DEF"},
        {"x lower(A) y LOWER(B)", "x a y b"},
        {"LOWER(LOWER(AB))", "ab"},
        {"LOWER(ABC", "abc"}, // without ")" the rest of the line, nothing dropped
        {"upper(\xe4x)", "\xe4X"},
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        ExpandCaseFunctions(line);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

// --- variables ---

TEST_F(ExpansionTest, ReferencesPlainAndBracketed)
{
    // Blanks inside "%%" and the case of the name are ignored; the square brackets around a
    // bracketed reference go away; "50%% off, 20%%" holds no valid name and stays as written.
    SetText("x", "hello");
    const Case cases[] = {
        {"a %%x%% b", "a hello b"},   {"[%%x%%]", "hello"},
        {"%% x %%", "hello"},         {"[%%  X  %%]", "hello"},
        {"%%x%%%%x%%", "hellohello"}, {"50%% off, 20%% more", "50%% off, 20%% more"}, // no valid name: stays
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        ExpandVariables(engine, line, false);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

TEST_F(ExpansionTest, NumericVariableUsesPointWhateverTheLocale)
{
    EngineFormat comma;
    comma.DecimalSeparator = ',';
    SetCurrentFormat(comma);
    // The value is stored as a number, and its text uses "." even though the pinned format uses
    // ",".
    engine.SetNumericVariable("half", 2.5);
    std::string line = "v=%%half%%";
    ExpandVariables(engine, line, false);
    EXPECT_EQ(line, "v=2.5");
}

TEST_F(ExpansionTest, AutoDefineCreatesMissingVariables)
{
    // With autodefine on, a missing name is created empty, so "10%%later%%" becomes "10".
    std::string line = "a%%fresh%%b save 10%%later%% only";
    ExpandVariables(engine, line, false);
    EXPECT_EQ(line, "ab save 10 only");
    EXPECT_NE(Variables().FindVariable("fresh"), nullptr);
    EXPECT_NE(Variables().FindVariable("later"), nullptr);
}

TEST_F(ExpansionTest, WithoutAutoDefineMissingReferencesStay)
{
    // With autodefine off, missing references stay as written and no variable is created.
    engine.SetAutoDefine(0);
    SetText("x", "hello");
    std::string line = "%%m1%%%%m2%%%%x%% [%%m3%%]";
    ExpandVariables(engine, line, false);
    EXPECT_EQ(line, "%%m1%%%%m2%%hello [%%m3%%]");
    EXPECT_EQ(Variables().FindVariable("m1"), nullptr);
}

TEST_F(ExpansionTest, ValueHoldingItsOwnReferenceIsNotSearchedAgain)
{
    SetText("x", "a%%x%%");
    SetText("br", "[%%br%%]");
    // One level per pass: the plain pass still sees the reference that the
    // bracketed pass inserted, but neither pass searches its own insertion.
    std::string line = "%%x%% [%%br%%]";
    // The bracketed pass puts "[%%br%%]" in place of "[%%br%%]", and the plain pass then replaces
    // "%%x%%" with "a%%x%%" and the inner "%%br%%" with "[%%br%%]", giving "a%%x%% [[%%br%%]]".
    ExpandVariables(engine, line, false);
    EXPECT_EQ(line, "a%%x%% [[%%br%%]]");
}

// --- text functions ---

TEST_F(ExpansionTest, TextFunctions)
{
    ::setenv("KESTRUN_EXPANSION_VAR", "env value", 1);
    ::setenv("KESTRUN_SELF", "ENVVAR(KESTRUN_SELF)", 1);
    // Quoted arguments keep their commas; the ENTRY and SUBSTR numbers are computed and cut down,
    // so 1+1 and 2.9 give 2; ENTRY out of range gives empty text; ENTRYINDEX ignores case and
    // blanks and gives the first match; SUBSTR counts from 1 and cuts the length at the end of the
    // text; POSITION is case-sensitive and gives 0 when nothing is found; LENGTH counts the raw
    // argument text.
    const Case cases[] = {
        {"NUMENTRIES(a;b;c,;)", "3"},
        {"NUMENTRIES(,;)", "0"},
        {"NUMENTRIES(\"a,b;c\",\";\")", "2"},
        {"NUMENTRIES(\"a,b,c\",\",\")", "3"},
        {"NUMENTRIES(abc,)", "1"}, // no delimiter: one field
        {"x NUMENTRIES(a;b,;) y NUMENTRIES(a,;) z", "x 2 y 1 z"},
        {"ENTRY(a;b;c,2,;)", "b"},
        {"[ENTRY(a;b;c,3,;)]", "[c]"},
        {"ENTRY(a;b;c,1+1,;)", "b"},
        {"ENTRY(a;b;c, 2.9 ,;)", "b"},
        {"[ENTRY(a;b;c,0,;)][ENTRY(a;b;c,4,;)]", "[][]"},
        {"ENTRY(\"a,x;b\",1,\";\")", "a,x"},
        {"ENTRYINDEX(a;B;c,b,;)", "2"},
        {"ENTRYINDEX(a; b ;c,B,;)", "2"},
        {"ENTRYINDEX(a;b;c,d,;)", "0"},
        {"ENTRYINDEX(a;b,b,;) ENTRY(x;y,2,;)", "2 y"},
        {"ENTRYINDEX(a;b;c ;,c,;)", "3"},
        {"ENTRYINDEX(a;c;c,c,;)", "2"},
        {"ENTRYINDEX(abc,abc,)", "1"},
        {"ENTRYINDEX(abc,b,)", "0"},
        {"SUBSTR(abcdef,2,3)", "bcd"},
        {"SUBSTR(abcdef,1+1,1*3)", "bcd"},
        {"SUBSTR(abcdef,0,2)", "ab"},
        {"[SUBSTR(abcdef,2,0)][SUBSTR(abcdef,7,1)]", "[][]"},
        {"SUBSTR(abcdef,5,10)", "ef"},
        {"SUBSTR(abcdef,2,3", "bcd"},
        {"POSITION(cd,abcdef)", "3"},
        {"POSITION(CD,abcdef)", "0"},
        {"POSITION(\",\",\"a,b\")", "2"},
        {"POSITION(,abc)", "0"},
        {"LENGTH(a,b)", "3"},
        {"LENGTH( \"a b\" )", "3"},
        {"LENGTH(abc", "3"},
        {"TRIMTEXT(  x y  )", "x y"},
        {"<TRIMTEXT( ab ", "<ab"},
        {"VALIDFILENAME(re:port*2026?.txt)", "report2026.txt"},
        {"VALIDFILENAME(a/b\\c<d>e+f)", "abcdef"},
        {"ENVVAR(KESTRUN_EXPANSION_VAR)", "env value"},
        {"ENVVAR(kestrun_expansion_var)", "env value"},
        {"[ENVVAR(KESTRUN_NOT_SET_ANYWHERE)]", "[]"},
        {"ENVVAR(KESTRUN_SELF)", "ENVVAR(KESTRUN_SELF)"}, // the result is not searched again
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        // One round only, so text that a function returns is not searched again within it.
        ExpandRoundInPlace(engine, line);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

// --- date functions ---

TEST_F(ExpansionTest, DateFunctions)
{
    // Dates use the default m/d/yyyy format, names are matched without regard to case, and a call
    // without ")" is left as it is.
    const Case cases[] = {
        {"DATETOJULIAN(1/1/2000)", "730135"},
        {"JULIANTODATE(730135)", "1/1/2000"},
        {"MONTH(12/25/2026)", "12"},
        {"DAY( \"12/25/2026\" )", "25"},
        {"YEAR(12/25/2026)", "2026"},
        {"DAYOFWEEK(12/13/2026) DAYOFWEEK(12/12/2026)", "1 7"},
        {"DAY(1/2/2026)-day(1/3/2026)", "2-3"},
        {"DAY(1/2/2026", "DAY(1/2/2026"},
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        ExpandDateFunctions(engine, line);
        EXPECT_EQ(line, c.out) << c.in;
    }
    // The line that was worked on is logged in brackets behind the margin.
    EXPECT_TRUE(LogHas("| (DAY(1/2/2026)-day(1/3/2026))"));
}

TEST_F(ExpansionTest, DateFunctionWithoutBracketEndsTheRoutineUnreported)
{
    std::string line = "MONTH(2/1/2026) YEAR 1/1/2027 DAY(1/2/2026";
    ExpandDateFunctions(engine, line);
    // The unclosed DAY ends the routine with no log entry; MONTH's result is kept, and YEAR
    // without "(" is no call.
    EXPECT_EQ(line, "2 YEAR 1/1/2027 DAY(1/2/2026");
    EXPECT_TRUE(engine.LogList().empty());
}

TEST_F(ExpansionTest, DateFunctionErrorsAreLoggedAndKeepEarlierResults)
{
    std::string line = "MONTH(2/1/2026) DAY(no date)";
    // The failing call stays as written, MONTH's earlier result stays, and the error is logged.
    ExpandDateFunctions(engine, line);
    EXPECT_EQ(line, "2 DAY(no date)");
    EXPECT_TRUE(LogHas("Translation Error: 'no date' is not a valid date"));
    line = "JULIANTODATE(x1)";
    ExpandDateFunctions(engine, line);
    EXPECT_EQ(line, "JULIANTODATE(x1)");
    EXPECT_TRUE(LogHas("Translation Error: 'x1' is not a valid integer value"));
    line = "JULIANTODATE(-7)";
    ExpandDateFunctions(engine, line);
    // A negative day number gives no date, so the call is left as it is.
    EXPECT_EQ(line, "JULIANTODATE(-7)");
}

// --- date and time formats ---

TEST(DateTimeFormats, ConstructsBecomeFileNameSafeText)
{
    SetCurrentFormat(EngineFormat{});
    const double now = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 3, 45);
    // Inside a [DATE:...] or [TIME:...] construct the blanks are trimmed and "/", "." and ":"
    // become "_", so the result can be used in a file name; "-" is kept; "mm" after "hh" means
    // minutes; an unclosed construct is left unchanged.
    const Case cases[] = {
        {"[DATE:yyyy-mm-dd]", "2026-03-07"},
        {"[DATE:dd.mm.yyyy]", "07_03_2026"},
        {"[DATE: yyyy/mm/dd ]", "2026_03_07"},
        {"[TIME:hh:mm]", "09_05"},
        {"[time:hh:mm:ss]", "09_05_03"},
        {"[TIME:h:mm am/pm]", "9_05 am"},
        {"log_[DATE:yyyymmdd]_[TIME:hhmm].txt", "log_20260307_0905.txt"},
        {"[DATE:yyyy][date:mm]", "202603"},
        {"[DATE:dd no bracket", "[DATE:dd no bracket"},
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        ExpandDateTimeFormats(line, now);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

TEST(DateTimeFormats, FormatterLetters)
{
    EngineFormat f;
    SetCurrentFormat(f);
    const double t = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 3, 45);
    const double evening = EncodeDate(2026, 3, 7) + EncodeTime(21, 30, 0, 0);
    const double pastMidnight = EncodeDate(2026, 3, 7) + EncodeTime(0, 15, 0, 0);
    struct FormatCase
    {
        std::string format;
        double value;
        std::string out;
    };
    // "mm" right after an hour means minutes, even after "."; am/pm marks give a 12-hour clock,
    // and 0:15 becomes "12:15 AM"; quoted text is copied as it is; "c" and an empty format give
    // the short date and the long time, without the time when it is zero; a value out of range
    // gives "".
    const FormatCase cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", t, "2026-03-07 09:05:03.045"},
        {"d/m/yy", t, "7/3/26"},
        {"ddd dddd mmm mmmm", t, "Sat Saturday Mar March"},
        {"hh:mm", t, "09:05"},
        {"hh.mm", t, "09.05"},
        {"hh dd mm", t, "09 07 03"},
        {"h:nn:s z", t, "9:05:3 45"},
        {"h:nn am/pm", evening, "9:30 pm"},
        {"h:nn AM/PM", evening, "9:30 PM"},
        {"h:nn a/p", evening, "9:30 p"},
        {"hh:nn ampm", pastMidnight, "12:15 AM"},
        {"yyyy\"year\" 'at' hh", t, "2026year at 09"},
        {"c", t, "3/7/2026 09:05:03"},
        {"c", EncodeDate(2026, 3, 7), "3/7/2026"},
        {"", t, "3/7/2026 09:05:03"},
        {"ddddd", t, "3/7/2026"},
        {"dddddd", t, "Saturday, March 7, 2026"},
        {"yyyy", 1e9, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTimeText(c.format, c.value), c.out) << c.format;
    // "/" and ":" in a format are replaced by the format's date and time separators, giving
    // "07.03.2026 09-05".
    f.DateSeparator = '.';
    f.TimeSeparator = '-';
    SetCurrentFormat(f);
    EXPECT_EQ(FormatDateTimeText("dd/mm/yyyy hh:nn", t), "07.03.2026 09-05");
    SetCurrentFormat(EngineFormat{});
}

// --- file functions ---

class FileFunctionTest : public ExpansionTest
{
protected:
    // Relative names are resolved against the CurrentLocalDir variable, which points at the
    // temporary folder holding the five-byte data.txt and the folder sub.
    void SetUp() override
    {
        ExpansionTest::SetUp();
        root = dir.path().toStdString();
        SetText("CurrentLocalDir", root);
        std::ofstream(root + "/data.txt", std::ios::binary) << "12345";
        ::mkdir((root + "/sub").c_str(), 0700);
    }
    std::string Expand(const std::string &in)
    {
        std::string line = in;
        ExpandFileFunctions(engine, line);
        return line;
    }

    QTemporaryDir dir;
    std::string root;
};

TEST_F(FileFunctionTest, LocalProbes)
{
    // Sizes come back quoted, with "-1" for a missing file or a folder; wildcards ignore case, and
    // ";" separates several patterns.
    const Case cases[] = {
        {"local-filesize(data.txt)", "\"5\""},
        {"LOCAL-FILESIZE( \"data.txt\" )", "\"5\""},
        {"local-filesize(missing.txt)", "\"-1\""},
        {"local-filesize(sub)", "\"-1\""},
        {"local-exists(data.txt) local-exists(none.txt)", "True False"},
        {"local-exists(*.TXT)", "True"},
        {"local-exists(*.doc;*.txt)", "True"},
        {"local-direxists(sub) local-direxists(data.txt)", "True False"},
        {"local-direxists(nothing)", "False"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << c.in;
    // A full path using a backslash as separator still finds the file.
    EXPECT_EQ(Expand("local-filesize(" + root + "\\data.txt)"), "\"5\"");
    EXPECT_TRUE(LogHas("   ---> Local file \"data.txt\" exists!"));
    EXPECT_TRUE(LogHas("   ---> No Local file \"none.txt\"!"));
    EXPECT_TRUE(LogHas("   ---> Local directory \"sub\" exists!"));
    EXPECT_TRUE(LogHas("   ---> No Local directory \"data.txt\"!"));
}

TEST_F(FileFunctionTest, SizesBeyondFourGigabytes)
{
    const std::string big = root + "/big.bin";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The sparse file's length does not fit in 32 bits, so the size must come back in full.
    ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0); // sparse
    ::close(fd);
    EXPECT_EQ(Expand("local-filesize(big.bin)"), "\"5368709120\"");
}

TEST_F(FileFunctionTest, PathParts)
{
    const Case cases[] = {
        {"getfilename(/a/b/c.txt)", "\"c.txt\""},
        {"getfilename(x\\y.doc)", "\"y.doc\""},
        {"getfileext(/a/b.tar.gz)", "\".gz\""},
        {"getfileext(/a.b/c)", "\"\""},
        {"getfiledir(/a/b/c.txt)", "\"/a/b\""},
        {"getfiledir(/c.txt)", "\"/\""},
        {"changefileext(/a/b.txt,.bak)", "\"/a/b.bak\""},
        {"changefileext(\"/a/x,y.txt\", \".bak\")", "\"/a/x,y.bak\""},
        {"getfilename(/a/b.txt", "\"b.txt\""}, // unclosed: nothing dropped
        {"getfilename(/a/x.txt) getfilename(/b/y.txt)", "\"x.txt\" \"y.txt\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << c.in;
    // A name without a folder gets CurrentLocalDir as its folder.
    EXPECT_EQ(Expand("getfiledir(c.txt)"), "\"" + root + "\"");
    EXPECT_EQ(Expand("changefileext(c.txt,.log)"), "\"" + root + "/c.log\"");
}

TEST_F(FileFunctionTest, ConditionLinesKeepTheirFunctions)
{
    // A line that starts with "if" keeps its functions for the condition, while a LET line has
    // them replaced.
    EXPECT_EQ(Expand("if local-exists(data.txt) goto x"), "if local-exists(data.txt) goto x");
    EXPECT_EQ(Expand("LET ok=local-exists(data.txt)"), "LET ok=True");
}

TEST_F(FileFunctionTest, RemoteProbesUseTheHooks)
{
    // Without hooks, remote probes report False and "-1".
    EXPECT_EQ(Expand("remote-exists(x) remote-direxists(y) remote-filesize(z)"), "False False \"-1\"");
    engine.ConditionProbes.RemoteFileExists = [](TScriptKestrun &, const std::string &p) { return p == "/pub/a"; };
    engine.ConditionProbes.RemoteFileSize = [](TScriptKestrun &, const std::string &) { return int64_t{7000000000}; };
    engine.ConditionProbes.RemoteFileStamp = [](TScriptKestrun &, const std::string &) {
        return std::string("1/2/2026");
    };
    EXPECT_EQ(Expand("remote-exists(\"/pub/a\") remote-filesize(/pub/a) remote-stamp(/pub/a)"),
              "True \"7000000000\" \"1/2/2026\"");
}

TEST_F(FileFunctionTest, LocalStampSetsTheStampVariables)
{
    const std::string file = root + "/data.txt";
    const std::time_t stamp = ToTimeT(EncodeDate(2021, 6, 15) + EncodeTime(10, 20, 30, 0));
    struct timeval times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    // Besides the quoted stamp, the probe stores LOCALFILEDATE as a date and LOCALFILETIME as a
    // time.
    EXPECT_EQ(Expand("local-stamp(data.txt)"), "\"6/15/2021 10:20:30\"");
    TVariable *date = Variables().FindVariable("LOCALFILEDATE");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->VarType, vtDate);
    EXPECT_EQ(date->GetAsText(), "6/15/2021");
    EXPECT_EQ(Variables().FindVariable("LOCALFILETIME")->GetAsText(), "10:20:30");
}

// --- the rounds of the line loop ---

TEST(ExpansionRounds, EscapesNewLineAndThreeRounds)
{
    testing::EngineHarness h;
    Variables().SetVariable("NL", TValue(std::string("//13////10//")), vtText);
    Variables().SetVariable("x", TValue(std::string("a%%x%%")), vtText);
    Variables().SetVariable("v", TValue(std::string("hi")), vtText);
    // The escapes in NL's value are decoded after the reference is replaced, giving CR LF; a bare
    // "\n" ends a script line.
    const auto run = h.Run("LOG one[%%NL%%]two\nLOG //65//\nLOG %%x%%\nLOG %%v%% ENTRY(a;b,1/0,;)\n");
    EXPECT_NE(run.history.find("one\r\ntwo"), std::string::npos);
    EXPECT_NE(run.history.find("|A\r\n"), std::string::npos);
    // Three rounds at most: the self-reference is resolved twice more.
    EXPECT_NE(run.history.find("|aaa%%x%%\r\n"), std::string::npos);
    // A failing routine keeps what earlier routines of the round replaced,
    // and outside the third round its error is not logged.
    EXPECT_NE(run.history.find("| LOG hi ENTRY(a;b,1/0,;)\r\n"), std::string::npos) << run.history;
    EXPECT_EQ(run.history.find("(Division by zero)"), std::string::npos);
}

TEST(ExpansionRounds, ErrorOfTheThirdRoundIsLogged)
{
    testing::EngineHarness h;
    // Each round resolves one link, so the failing ENTRY call appears only in the third round,
    // where its error is logged.
    Variables().SetVariable("x", TValue(std::string("%%y%%")), vtText);
    Variables().SetVariable("y", TValue(std::string("%%z%%")), vtText);
    Variables().SetVariable("z", TValue(std::string("ENTRY(a;b,1/0,;)")), vtText);
    const auto run = h.Run("LOG %%x%%\n");
    EXPECT_NE(run.history.find("(Division by zero)"), std::string::npos) << run.history;
}

// --- what a round may skip ---

TEST_F(ExpansionTest, SinglePercentNamesRefreshDynamicVariables)
{
    // "%today%" holds no "%%", yet it names a dynamic variable: the round
    // still refreshes it, as the variable routine always did.
    Variables().SetVariable("Today", TValue::DateTime(EncodeDate(2000, 1, 1)), vtDate);
    std::string line = "LOG %today% is refreshed";
    ExpandRoundInPlace(engine, line);
    // The line is not changed, yet the Today variable is refreshed to the current date.
    EXPECT_EQ(line, "LOG %today% is refreshed");
    TVariable *today = Variables().FindVariable("today");
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->GetAsText(), DateToText(Date()));
}

TEST_F(ExpansionTest, FunctionsNeedTheirBracketWhereverItComesFrom)
{
    SetText("call", "LENGTH(abcd)");
    SetText("open", "(");
    // A reference or a constant may supply the call or its "(" within the same round; a name with
    // no "(" after it is never treated as a call.
    const Case cases[] = {
        // A call that a reference inserts is expanded in the same round.
        {"n=%%call%%", "n=4"},
        {"n=[%%call%%]", "n=4"},
        {"n=LENGTH%%open%%ab)", "n=2"},
        {"n=UPPER%%open%%ab)", "n=AB"},
        // Without "(" behind the name nothing is a call.
        {"LENGTH abc LOWER ABC NUMENTRIES a;b", "LENGTH abc LOWER ABC NUMENTRIES a;b"},
        {"DAY 1/2/2026 getfilename /a/b", "DAY 1/2/2026 getfilename /a/b"},
        // A [DATE: construct may bring a bracket of its own text.
        {"[DATE:\"LENGTH(\"yy\")\"]", "2"},
    };
    for (const auto &c : cases) {
        std::string line = c.in;
        ExpandRoundInPlace(engine, line);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

TEST(ExpansionRounds, ReferencesThroughARun)
{
    testing::EngineHarness h;
    // InitialVariables defines the predefined variables, NewLine among them, that a run would
    // normally have.
    InitialVariables(h.engine, {}); // the predefined variables, NewLine among them
    const auto run = h.Run("LET n = 3\n"
                           "LET LOCALFILES_3 = third\n"
                           // The bracketed index is resolved first, then the name it completes.
                           "LOG %%LOCALFILES_[%%n%%]%%\n"
                           // The first "%%]" closes: the outer brackets stay.
                           "LOG [%%LOCALFILES_[%%n%%]%%]\n"
                           // Blanks keep the loop's own "%%NewLine%%" rule away: the
                           // variable's value is decoded.
                           "LOG a%% NewLine %%b\n"
                           "LOG 10%%fresh%%!\n"
                           "AUTODEFINEOFF\n"
                           "LOG %%m1%%%%m2%%%%n%%\n"
                           "LOG x%%later%%y\n");
    const std::string &h1 = run.history;
    // %%n%% inside the brackets is resolved first, giving LOCALFILES_3, and that name's value is
    // then used.
    EXPECT_NE(h1.find("|third\r\n"), std::string::npos) << h1;
    EXPECT_NE(h1.find("|[third]\r\n"), std::string::npos) << h1;
    // With blanks inside the "%%", the loop's own NewLine trimming does not apply, so the value's
    // CR LF is kept between a and b.
    EXPECT_NE(h1.find("|a\r\nb\r\n"), std::string::npos) << h1;
    EXPECT_NE(h1.find("|10!\r\n"), std::string::npos) << h1;
    EXPECT_NE(Variables().FindVariable("fresh"), nullptr);
    EXPECT_NE(h1.find("|%%m1%%%%m2%%3\r\n"), std::string::npos) << h1;
    EXPECT_NE(h1.find("|x%%later%%y\r\n"), std::string::npos) << h1;
    // After AUTODEFINEOFF, missing names stay as written and are not created, while n still
    // expands to 3.
    EXPECT_EQ(Variables().FindVariable("later"), nullptr);
}

TEST(DateTimeFormats, MillisecondsUnpaddedBelowThreeLetters)
{
    SetCurrentFormat(EngineFormat{});
    const double t = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 3, 7);
    // One or two z letters give the milliseconds without padding, so 7 ms prints as "7"; three
    // letters pad it to "007".
    EXPECT_EQ(FormatDateTimeText("s.z", t), "3.7");
    EXPECT_EQ(FormatDateTimeText("s.zz", t), "3.7");
    EXPECT_EQ(FormatDateTimeText("s.zzz", t), "3.007");
}

} // namespace
} // namespace kestrun
