/*
 * Byte-level readers that the listing parser combines: words are cut at blanks, numbers and years
 * are read from digit runs, months from English names, clock times from h:mm forms, and dates from
 * three parts. The day-month-year and year-month-day readers split at "-" or "/", while the DOS
 * reader reads fixed columns. Each date reader reads its parts and leaves the final judgement to
 * TryEncodeDate, and with numeric month and day it tries the swapped order when the first is
 * impossible. No reader keeps state, so calls may come in any order.
 */
#include "ftp/listing_words.h"

#include "common/fields.h"
#include "common/text.h"

#include <array>
#include <limits>

namespace kestrun {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text)
{
    // An empty text is no number, so a missing field never reads as 0.
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

// Only two-digit years are windowed; "0003" is the year 3 as written.
std::optional<int> ReadYear(std::string_view text)
{
    // More than four digits is no year; three digits are also taken as written, so "103" stays
    // 103, and only one or two are windowed.
    if (!AllDigits(text) || text.size() > 4)
        return std::nullopt;
    const int year = static_cast<int>(LeadingInteger(text));
    return text.size() <= 2 ? WindowYear(year) : year;
}

std::optional<int> ReadSmallNumber(std::string_view text)
{
    // At most two digits and no range check: "00" or "99" pass here, and MakeDate rejects an
    // impossible month or day later.
    if (!AllDigits(text) || text.size() > 2)
        return std::nullopt;
    return static_cast<int>(LeadingInteger(text));
}

std::optional<TDateTime> MakeDate(int year, int month, int day)
{
    TDateTime value = 0;
    // TryEncodeDate refuses days such as 31 April, which is what lets the date readers retry with
    // month and day swapped.
    if (!TryEncodeDate(year, month, day, value))
        return std::nullopt;
    return value;
}

struct DateParts
{
    std::string_view first, second, third;
};

// Cut at the first "-", or at the first "/" when there is no "-"; the same
// again in the rest.
std::string_view CutPart(std::string_view &text)
{
    // "-" is searched in the whole rest before "/", so "12/MAR-03" is cut into "12/MAR" and "03".
    std::size_t at = text.find('-');
    if (at == std::string_view::npos)
        at = text.find('/');
    // With no separator the whole text is the part and the rest becomes empty, so the later parts
    // come out empty and fail their readers.
    if (at == std::string_view::npos) {
        const std::string_view part = text;
        text = {};
        return part;
    }
    const std::string_view part = text.substr(0, at);
    text.remove_prefix(at + 1);
    return part;
}

DateParts SplitDate(std::string_view text)
{
    DateParts parts;
    parts.first = CutPart(text);
    parts.second = CutPart(text);
    // The third part is all that remains, separators included: "1-2-3-4" leaves "3-4", which no
    // number reader accepts.
    parts.third = text;
    return parts;
}

// Only the space character is stripped; tabs and other control bytes stay.
std::string_view TrimView(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string BlankTrim(std::string_view text) { return std::string(TrimView(text)); }

std::string ControlToBlank(std::string_view text)
{
    std::string result(text);
    for (char &c : result) {
        // The cast keeps bytes of 128 and above from counting as below 28; bytes 28 to 31 stay as
        // they are.
        if (static_cast<unsigned char>(c) < 28)
            c = ' ';
    }
    return result;
}

std::string NextWord(std::string &text)
{
    // Only the space separates: a text starting with a blank gives an empty word, and a tab stays
    // inside a word.
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        std::string word;
        word.swap(text);
        return word;
    }
    std::string word = text.substr(0, blank);
    // Trimming the rest is what turns a run of blanks into one separator for the next call.
    text = BlankTrim(std::string_view(text).substr(blank + 1));
    return word;
}

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() == 1 ? "0" + text : text;
}

std::int64_t LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // One more digit would pass the maximum exactly when value exceeds (max - digit) / 10; the
        // value then sticks at the maximum while later digits are still consumed, and a negative
        // text gives -max.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> WholeInteger(std::string_view text)
{
    text = TrimView(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Eighteen digits stay below the 64-bit maximum, so LeadingInteger never saturates here; a
    // lone sign leaves no digits and fails.
    if (!AllDigits(digits) || digits.size() > 18)
        return std::nullopt;
    return LeadingInteger(text);
}

int MonthIndex(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> names = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                               "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                               "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
    // Every listing line asks this of several fields; most are numbers.
    constexpr std::size_t longest = 9;
    // A word shorter than three letters, longer than SEPTEMBER or starting with a digit cannot
    // match; this length check also keeps the folded copy within its nine bytes.
    if (text.size() < 3 || text.size() > longest || IsDigit(text.front()))
        return 0;
    std::array<char, longest> folded{};
    for (std::size_t i = 0; i < text.size(); ++i)
        folded[i] = AsciiUpper(text[i]);
    const std::string_view word(folded.data(), text.size());
    for (std::size_t m = 0; m < names.size(); ++m) {
        // Three letters may be a prefix; any other length must be the whole name, so "SEPT" gives
        // 0.
        if (word == names[m] || (word.size() == 3 && names[m].starts_with(word)))
            return static_cast<int>(m) + 1;
    }
    return 0;
}

std::optional<TDateTime> ReadClockTime(std::string_view text)
{
    text = TrimView(text);
    std::size_t i = 0;
    auto number = [&](std::size_t maxDigits) -> std::optional<int> {
        const std::size_t start = i;
        // At most maxDigits digits are read; a third one stays, so "123:45" fails at the colon
        // check.
        while (i < text.size() && IsDigit(text[i]) && i - start < maxDigits)
            ++i;
        if (i == start)
            return std::nullopt;
        return static_cast<int>(LeadingInteger(text.substr(start, i - start)));
    };
    const std::optional<int> hour = number(2);
    if (!hour || i >= text.size() || text[i++] != ':')
        return std::nullopt;
    const std::optional<int> minute = number(2);
    // Only minutes are range-checked here; hour and second ranges are left to TryEncodeTime.
    if (!minute || *minute > 59)
        return std::nullopt;
    int second = 0;
    if (i < text.size() && text[i] == ':') {
        ++i;
        const std::optional<int> s = number(2);
        if (!s)
            return std::nullopt;
        second = *s;
    }
    // Any text after the minutes or seconds must be AM or PM, otherwise the time fails.
    const std::string_view suffix = TrimView(text.substr(i));
    int h = *hour;
    if (!suffix.empty()) {
        const bool pm = SameText(suffix, "PM");
        if ((!pm && !SameText(suffix, "AM")) || h < 1 || h > 12)
            return std::nullopt;
        // 12 AM gives 0 and 12 PM stays 12; 1 PM gives 13.
        h = h % 12 + (pm ? 12 : 0);
    }
    TDateTime value = 0;
    if (!TryEncodeTime(h, *minute, second, 0, value))
        return std::nullopt;
    return value;
}

std::string NormaliseTime(std::string_view text)
{
    const std::optional<TDateTime> time = ReadClockTime(text);
    // A text that is no clock time, such as a year, is returned only upper-cased.
    if (!time)
        return UpperCase(text);
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(*time, hour, minute, second, msec);
    // Seconds are dropped: "9:05:30 PM" becomes "21:05".
    return TwoDigits(hour) + ":" + TwoDigits(minute);
}

std::string GetListingField(std::string_view text, int n, char delimiter) { return GetToken(text, n, delimiter); }

std::string VmsPermissions(std::string_view protection)
{
    // Only the opening parenthesis is removed; a closing one falls into the fourth group, which is
    // never read.
    if (!protection.empty() && protection.front() == '(')
        protection.remove_prefix(1);
    std::string result = "----------";
    for (int group = 0; group < 3; ++group) {
        const std::string field = GetListingField(protection, group + 1, ',');
        // Group g fills characters 1+3g to 3+3g and character 0 stays '-'; letters other than R, W
        // and E are ignored, so "(RE,RWED,,)" gives "-r-xrwx---".
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(group);
        if (field.find('R') != std::string::npos)
            result[at] = 'r';
        if (field.find('W') != std::string::npos)
            result[at + 1] = 'w';
        if (field.find('E') != std::string::npos)
            result[at + 2] = 'x';
    }
    return result;
}

std::optional<TDateTime> ParseDayMonthYear(std::string_view text)
{
    const DateParts parts = SplitDate(TrimView(text));
    const std::optional<int> year = ReadYear(TrimView(parts.third));
    const std::optional<int> first = ReadSmallNumber(TrimView(parts.first));
    const std::string_view second = TrimView(parts.second);
    if (!year || !first || second.empty())
        return std::nullopt;
    // A digit in the middle part means numeric month and day: "12/03/2003" reads as 3 December,
    // and "13/03/2003", impossible that way, as 13 March.
    if (IsDigit(second.front())) {
        const std::optional<int> number = ReadSmallNumber(second);
        if (!number)
            return std::nullopt;
        if (std::optional<TDateTime> date = MakeDate(*year, *first, *number))
            return date;
        return MakeDate(*year, *number, *first);
    }
    // A middle word that is no month name fails the date; no other order is tried.
    const int month = MonthIndex(second);
    if (month == 0)
        return std::nullopt;
    return MakeDate(*year, month, *first);
}

std::optional<TDateTime> ParseYearMonthDay(std::string_view text)
{
    const DateParts parts = SplitDate(TrimView(text));
    const std::optional<int> year = ReadYear(TrimView(parts.first));
    const std::optional<int> month = ReadSmallNumber(TrimView(parts.second));
    const std::optional<int> day = ReadSmallNumber(TrimView(parts.third));
    if (!year || !month || !day)
        return std::nullopt;
    if (std::optional<TDateTime> date = MakeDate(*year, *month, *day))
        return date;
    // "2003/13/05" has no month 13, so it is read as 13 May.
    return MakeDate(*year, *day, *month);
}

std::optional<TDateTime> ParseDosDate(std::string_view text)
{
    text = TrimView(text);
    // The separators must sit at columns 2 and 5 and be the same character, so "3-12-03" and
    // "03-12/03" fail.
    if (text.size() < 6 || !(text[2] == text[5] && (text[2] == '-' || text[2] == '/')))
        return std::nullopt;
    const std::optional<int> month = ReadSmallNumber(text.substr(0, 2));
    const std::optional<int> day = ReadSmallNumber(text.substr(3, 2));
    const std::string_view yearText = text.substr(6);
    // The year must be exactly two or four characters to the end, so trailing text such as a time
    // fails the date.
    if (yearText.size() != 2 && yearText.size() != 4)
        return std::nullopt;
    const std::optional<int> year = ReadYear(yearText);
    if (!month || !day || !year)
        return std::nullopt;
    if (std::optional<TDateTime> date = MakeDate(*year, *month, *day))
        return date;
    // A first field over 12 is taken as the day: "25-12-2003" becomes 25 December.
    return MakeDate(*year, *day, *month);
}

} // namespace kestrun
