#include "common/engine_format.h"

#include "common/datetime.h"
#include "common/text.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace kestrun {

namespace {

std::optional<EngineFormat> &formatSlot()
{
    static std::optional<EngineFormat> slot;
    return slot;
}

// Qt's date/time letters to the engine's; years always with four digits so
// that dates never depend on a two-digit window.
std::string fromQtPattern(const QString &qt, bool time)
{
    std::string out;
    const std::string s = qt.toStdString();
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        size_t run = 1;
        while (i + run < s.size() && s[i + run] == c)
            ++run;
        switch (c) {
        case 'd': out += run >= 2 ? "dd" : "d"; break;
        case 'M': out += run >= 2 ? "mm" : "m"; break;
        case 'y': out += "yyyy"; break;
        case 'H':
        case 'h': out += run >= 2 ? "hh" : "h"; break;
        case 'm': out += run >= 2 ? "nn" : "n"; break;
        case 's': out += run >= 2 ? "ss" : "s"; break;
        case 'A':
        case 'a':
        case 'P':
        case 'p': out += "ampm"; break;
        case 't': break; // time zone: not part of the engine's texts
        case '\'': {
            size_t end = s.find('\'', i + 1);
            if (end == std::string::npos)
                end = s.size();
            out += '"' + s.substr(i + 1, end - i - 1) + '"';
            run = end - i + 1;
            break;
        }
        default: out.append(run, c);
        }
        i += run;
    }
    while (time && !out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool startsWithCi(const std::string &s, size_t pos, const char *word)
{
    return pos <= s.size() && StartsWithNoCase(std::string_view(s).substr(pos), word);
}

} // namespace

EngineFormat EngineFormatFrom(const QLocale &loc)
{
    EngineFormat f;
    if (loc.language() == QLocale::C)
        return f;
    QString dp = loc.decimalPoint();
    if (dp.size() == 1 && dp[0].unicode() < 128)
        f.DecimalSeparator = static_cast<char>(dp[0].unicode());
    f.ShortDateFormat = fromQtPattern(loc.dateFormat(QLocale::ShortFormat), false);
    f.LongTimeFormat = fromQtPattern(loc.timeFormat(QLocale::LongFormat), true);
    for (char c : f.ShortDateFormat)
        if (c == '/' || c == '.' || c == '-') {
            f.DateSeparator = c;
            break;
        }
    f.ShortDateFormat.erase(); // rebuilt with '/' standing for the separator
    for (char c : fromQtPattern(loc.dateFormat(QLocale::ShortFormat), false))
        f.ShortDateFormat += (c == f.DateSeparator) ? '/' : c;
    return f;
}

EngineFormat SystemFormat() { return EngineFormatFrom(QLocale::system()); }

const EngineFormat &CurrentFormat()
{
    auto &slot = formatSlot();
    if (!slot)
        slot = SystemFormat();
    return *slot;
}

void SetCurrentFormat(const EngineFormat &format) { formatSlot() = format; }

namespace {

// Date-times from 1 Jan 0001 up to the end of 31 Dec 9999.
constexpr double kFirstDateTime = -693593.0;
constexpr double kEndDateTime = 2958466.0;

std::string paddedNumber(int value, size_t digits)
{
    std::string s = std::to_string(value);
    if (s.size() < digits)
        s.insert(0, digits - s.size(), '0');
    return s;
}

// Whether the format asks for a twelve-hour clock (any am/pm mark outside
// quoted text).
bool usesTwelveHourClock(const std::string &format)
{
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == 'a' || c == 'A') &&
                   (startsWithCi(format, i, "am/pm") || startsWithCi(format, i, "a/p") ||
                    startsWithCi(format, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

} // namespace

// The letters read as the classic date formatter reads them: a run of the
// same character is one token, and "m" right after an hour token (only
// letters count, so "hh:mm" and "hh.mm" both mean minutes) is minutes.
std::string FormatDateTimeText(const std::string &format, double dateTime)
{
    if (format.empty())
        return FormatDateTimeText("c", dateTime);
    if (!std::isfinite(dateTime) || dateTime < kFirstDateTime || dateTime >= kEndDateTime)
        return {};
    const EngineFormat &f = CurrentFormat();
    const QDate date = ToQDate(dateTime);
    int hour = 0, minute = 0, second = 0, milli = 0;
    DecodeTime(dateTime, hour, minute, second, milli);
    const int ms = ((hour * 60 + minute) * 60 + second) * 1000 + milli;
    const bool twelveHour = usesTwelveHourClock(format);
    const int shownHour = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

    std::string out;
    char lastToken = ' ';
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        char token = AsciiUpper(c);
        if (token >= 'A' && token <= 'Z') {
            if (token == 'M' && lastToken == 'H')
                token = 'N';
            lastToken = token;
        }
        switch (token) {
        case '"':
        case '\'': {
            size_t end = format.find(c, i + 1);
            if (end == std::string::npos)
                end = format.size();
            out.append(format, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        case 'Y': out += run <= 2 ? paddedNumber(date.year() % 100, 2) : paddedNumber(date.year(), 4); break;
        case 'M':
            if (run <= 2)
                out += paddedNumber(date.month(), run);
            else if (run == 3)
                out += QLocale::c().monthName(date.month(), QLocale::ShortFormat).toStdString();
            else
                out += QLocale::c().monthName(date.month(), QLocale::LongFormat).toStdString();
            break;
        case 'D':
            if (run <= 2)
                out += paddedNumber(date.day(), run);
            else if (run == 3)
                out += QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat).toStdString();
            else if (run == 4)
                out += QLocale::c().dayName(date.dayOfWeek(), QLocale::LongFormat).toStdString();
            else if (run == 5)
                out += FormatDateTimeText(f.ShortDateFormat, dateTime);
            else
                out += FormatDateTimeText("dddd, mmmm d, yyyy", dateTime);
            break;
        case 'H': out += paddedNumber(shownHour, std::min<size_t>(run, 2)); break;
        case 'N': out += paddedNumber(minute, std::min<size_t>(run, 2)); break;
        case 'S': out += paddedNumber(second, std::min<size_t>(run, 2)); break;
        // "z" and "zz" write the milliseconds as they are, "zzz" with three digits.
        case 'Z': out += paddedNumber(milli, run <= 2 ? 1 : 3); break;
        case 'T': out += FormatDateTimeText(run == 1 ? "h:nn" : f.LongTimeFormat, dateTime); break;
        case 'C':
            out += FormatDateTimeText(f.ShortDateFormat, dateTime);
            if (ms != 0)
                out += " " + FormatDateTimeText(f.LongTimeFormat, dateTime);
            break;
        case 'A':
            if (startsWithCi(format, i, "am/pm")) {
                out.append(format, hour < 12 ? i : i + 3, 2); // the marks keep the format's letter case
                i += 5;
            } else if (startsWithCi(format, i, "a/p")) {
                out += format[hour < 12 ? i : i + 2];
                i += 3;
            } else if (startsWithCi(format, i, "ampm")) {
                out += hour < 12 ? f.TimeAMString : f.TimePMString;
                i += 4;
            } else {
                out += c;
                i += 1;
            }
            continue;
        case '/': out.append(run, f.DateSeparator); break;
        case ':': out.append(run, f.TimeSeparator); break;
        default: out.append(run, c);
        }
        i += run;
    }
    return out;
}

std::string DateToText(double dt) { return FormatDateTimeText(CurrentFormat().ShortDateFormat, dt); }
std::string TimeToText(double dt) { return FormatDateTimeText(CurrentFormat().LongTimeFormat, dt); }
std::string DateTimeToText(double dt) { return FormatDateTimeText("c", dt); }

namespace {

// Reads up to three numbers separated by any of the separators; returns count.
int readNumbers(const std::string &s, size_t &pos, int out[3], const char *seps)
{
    int n = 0;
    while (n < 3) {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
        if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])))
            break;
        long v = 0;
        int digits = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && digits < 9) {
            v = v * 10 + (s[pos] - '0');
            ++pos;
            ++digits;
        }
        out[n++] = static_cast<int>(v);
        if (pos < s.size() && std::strchr(seps, s[pos]) && s[pos] != '\0')
            ++pos;
        else
            break;
    }
    return n;
}

bool parseDatePart(const std::string &s, size_t &pos, double &out)
{
    const EngineFormat &f = CurrentFormat();
    char seps[5] = {f.DateSeparator, '/', '.', '-', '\0'};
    int v[3] = {0, 0, 0};
    size_t p = pos;
    int n = readNumbers(s, p, v, seps);
    if (n < 2)
        return false;
    // The order of day, month and year as the short date format has them.
    std::string order;
    for (char c : f.ShortDateFormat) {
        const char lc = AsciiLower(c);
        if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
            order += lc;
    }
    if (order.size() != 3)
        order = "mdy";
    int day = 0, month = 0, year = QDate::currentDate().year();
    if (n == 2) {
        std::string dm;
        for (char c : order)
            if (c != 'y')
                dm += c;
        day = dm[0] == 'd' ? v[0] : v[1];
        month = dm[0] == 'm' ? v[0] : v[1];
    } else {
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'd')
                day = v[k];
            else if (order[k] == 'm')
                month = v[k];
            else
                year = v[k];
        }
        year = WindowYear(year);
    }
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    out = FromQDate(d);
    pos = p;
    return true;
}

bool parseTimePart(const std::string &s, size_t &pos, double &out)
{
    const EngineFormat &f = CurrentFormat();
    char seps[3] = {f.TimeSeparator, ':', '\0'};
    int v[3] = {0, 0, 0};
    size_t p = pos;
    int n = readNumbers(s, p, v, seps);
    if (n < 2 && !(n == 1 && p < s.size()))
        return false;
    int ms = 0;
    if (n == 3 && p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        int scale = 100;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            ms += (s[p] - '0') * scale;
            scale /= 10;
            ++p;
        }
    }
    while (p < s.size() && s[p] == ' ')
        ++p;
    int hour = v[0];
    if (startsWithCi(s, p, "am") || startsWithCi(s, p, "pm") ||
        (!f.TimeAMString.empty() && s.compare(p, f.TimeAMString.size(), f.TimeAMString) == 0) ||
        (!f.TimePMString.empty() && s.compare(p, f.TimePMString.size(), f.TimePMString) == 0)) {
        bool pm = startsWithCi(s, p, "pm") ||
            (!f.TimePMString.empty() && s.compare(p, f.TimePMString.size(), f.TimePMString) == 0);
        if (hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        if (pm)
            hour += 12;
        p = s.size();
    } else if (n == 1) {
        return false;
    }
    if (hour > 23 || v[1] > 59 || v[2] > 59)
        return false;
    out = (hour * 3600000.0 + v[1] * 60000.0 + v[2] * 1000.0 + ms) / 86400000.0;
    pos = p;
    return true;
}

} // namespace

bool TextToDate(const std::string &text, double &out)
{
    std::string s = TrimBlanks(text);
    size_t pos = 0;
    double d = 0;
    if (!parseDatePart(s, pos, d) || TrimBlanks(s.substr(pos)).size() != 0)
        return false;
    out = d;
    return true;
}

bool TextToTime(const std::string &text, double &out)
{
    std::string s = TrimBlanks(text);
    size_t pos = 0;
    double t = 0;
    if (!parseTimePart(s, pos, t) || TrimBlanks(s.substr(pos)).size() != 0)
        return false;
    out = t;
    return true;
}

bool TextToDateTime(const std::string &text, double &out)
{
    std::string s = TrimBlanks(text);
    size_t pos = 0;
    double d = 0, t = 0;
    if (parseDatePart(s, pos, d)) {
        std::string rest = TrimBlanks(s.substr(pos));
        if (rest.empty()) {
            out = d;
            return true;
        }
        size_t p2 = 0;
        if (!parseTimePart(rest, p2, t) || !TrimBlanks(rest.substr(p2)).empty())
            return false;
        out = ComposeDateTime(d, t);
        return true;
    }
    return TextToTime(s, out);
}

} // namespace kestrun
