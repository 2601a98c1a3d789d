#include "ftp/reply_captures.h"

#include "common/text.h"

namespace kestrun {

std::string_view ReplyArgument(std::string_view line) { return line.size() > 4 ? line.substr(4) : std::string_view{}; }

std::string QuotedReplyText(std::string_view line)
{
    std::string_view rest = ReplyArgument(line);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"')
        return {};
    std::string result;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] != '"') {
            result += rest[i];
            continue;
        }
        if (i + 1 < rest.size() && rest[i + 1] == '"') {
            result += '"';
            ++i;
            continue;
        }
        break;
    }
    return result;
}

namespace {

std::string_view nextReplyWord(std::string_view &rest)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const std::size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

} // namespace

void ParseMd5Reply(std::string_view line, std::string &name, std::string &digest)
{
    name.clear();
    digest.clear();
    std::string_view rest = ReplyArgument(line);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
        name = QuotedReplyText(line);
        // Behind the closing quote: the quoted text with its doubled quotes.
        std::size_t i = 1;
        while (i < rest.size()) {
            if (rest[i] == '"' && i + 1 < rest.size() && rest[i + 1] == '"')
                i += 2;
            else if (rest[i] == '"')
                break;
            else
                ++i;
        }
        rest.remove_prefix(std::min(rest.size(), i + 1));
    } else {
        name = std::string(nextReplyWord(rest));
    }
    digest = std::string(nextReplyWord(rest));
}

TFtpCapabilities FeatLineCapability(std::string_view line, std::string &mlstFacts)
{
    const std::string trimmed = Trim(line);
    if (trimmed == "SIZE")
        return ftpFeatSize;
    if (trimmed == "REST STREAM")
        return ftpFeatRest;
    if (trimmed == "MDTM")
        return ftpFeatMdtm;
    if (trimmed.starts_with("MDTM YYYYMMDDHHMMSS[+-TZ]"))
        return ftpFeatMdtmYy;
    if (trimmed.starts_with("MLST")) {
        if (trimmed.size() > 6)
            mlstFacts = Trim(std::string_view(trimmed).substr(5, 99));
        return ftpFeatMlst;
    }
    if (trimmed == "MFMT")
        return ftpFeatMfmt;
    if (trimmed == "MD5")
        return ftpFeatMd5;
    return 0;
}

TDateTime ParseMdtmDate(std::string_view text)
{
    if (text.size() < 14)
        return 0;
    auto field = [&](std::size_t from, std::size_t count) {
        return static_cast<int>(LeadingInteger(text.substr(from, count)));
    };
    const int month = field(4, 2);
    const int day = field(6, 2);
    if (month <= 0 || month > 12 || day <= 0 || day > 31)
        return 0;
    const int msec = text.size() >= 18 ? field(15, 3) : 0;
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(field(0, 4), month, day, date))
        return -1;
    if (!TryEncodeTime(field(8, 2), field(10, 2), field(12, 2), msec, time))
        return -1;
    return ComposeDateTime(date, time);
}

} // namespace kestrun
