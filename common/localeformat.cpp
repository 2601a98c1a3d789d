/*
 * Keeps one process-wide LocaleFormat in a function-local optional. The first read fills it from
 * the system locale unless SetEngineLocaleFormat stored one earlier. LocaleFormatFrom turns a
 * QLocale into the separator and the Qt date and time patterns.
 */
#include "common/localeformat.h"

#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace kestrun {

namespace {

std::optional<LocaleFormat> &Current()
{
    static std::optional<LocaleFormat> format;
    return format;
}

// Qt's long time patterns end in the zone name ("t"), which the log's time
// stamps never carried.
std::string WithoutZone(QString pattern)
{
    // Removes any run of "t" standing as a word, with the blanks before it: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    pattern.remove(zone);
    return pattern.trimmed().toStdString();
}

} // namespace

LocaleFormat LocaleFormatFrom(const QLocale &locale)
{
    LocaleFormat format;
    const QString point = locale.decimalPoint();
    // Only a single ASCII character fits the char field; any other decimal point keeps the '.'
    // default.
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        format.decimalSeparator = static_cast<char>(point.at(0).unicode());
    format.shortDateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
    format.longTimeFormat = WithoutZone(locale.timeFormat(QLocale::LongFormat));
    return format;
}

const LocaleFormat &EngineLocaleFormat()
{
    auto &current = Current();
    if (!current)
        current = LocaleFormatFrom(QLocale::system());
    return *current;
}

void SetEngineLocaleFormat(const LocaleFormat &format)
{
    Current() = format;
}

} // namespace kestrun
