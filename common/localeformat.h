#pragma once
// The one engine-wide number and date format. It starts from the user's
// locale, but parsing and formatting never consult the C library's process
// locale, and tests (or a setting) can pin it.
#include <string>

class QLocale;

namespace kestrun {

struct LocaleFormat {
    char decimalSeparator = '.';
    // Qt date/time patterns (QDate::toString): the locale's short date and
    // its long time without the time-zone name.
    std::string shortDateFormat = "dd.MM.yyyy";
    std::string longTimeFormat = "HH:mm:ss";
};

LocaleFormat LocaleFormatFrom(const QLocale &locale);
// Taken from the system locale on first use unless set before.
const LocaleFormat &EngineLocaleFormat();
void SetEngineLocaleFormat(const LocaleFormat &format);

} // namespace kestrun
