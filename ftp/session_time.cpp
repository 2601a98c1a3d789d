#include "ftp/session_time.h"

#include "common/text.h"
#include "ftp/session_listing.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>

namespace kestrun {

namespace {

int fieldOrZero(std::string_view text, std::size_t from, std::size_t length)
{
    if (from >= text.size())
        return 0;
    const std::string_view field = text.substr(from, length);
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return 0;
    return value;
}

} // namespace

std::string MdtmTimeText(TDateTime local)
{
    return ToQDateTime(local).toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

std::optional<std::int64_t> ParseMdtmReplyUtc(std::string_view lastResponse)
{
    std::string text = ExtractQuotedDir(lastResponse);
    if (text.empty()) {
        const std::size_t blank = lastResponse.find(' ');
        if (blank != std::string_view::npos)
            text = Trim(lastResponse.substr(blank + 1));
    }
    if (text.empty())
        return std::nullopt;
    const int hour = fieldOrZero(text, 8, 2), minute = fieldOrZero(text, 10, 2), second = fieldOrZero(text, 12, 2);
    const TDateTime date = EncodeDate(fieldOrZero(text, 0, 4), fieldOrZero(text, 4, 2), fieldOrZero(text, 6, 2));
    EncodeTime(hour, minute, second, 0); // throws for an impossible time
    return QDateTime(ToQDate(date), QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch();
}

std::string MdtmTimeTextUtc(std::int64_t secsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMddHHmmss"))
        .toStdString();
}

TDateTime LocalTimeOfUtc(std::int64_t secsSinceEpoch)
{
    return FromQDateTime(QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc()));
}

TDateTime ParseMdtmReply(std::string_view lastResponse)
{
    const std::optional<std::int64_t> secs = ParseMdtmReplyUtc(lastResponse);
    return secs ? LocalTimeOfUtc(*secs) : 0;
}

std::string SyncTimeText(TDateTime local)
{
    return ToQDateTime(local).toString(QStringLiteral("yyyyMMddHHmm")).toStdString() + "00";
}

} // namespace kestrun
