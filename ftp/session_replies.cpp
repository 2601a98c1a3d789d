#include "ftp/session_replies.h"

#include <charconv>

namespace kestrun {

int LiteralReplyCode(std::string_view lastResponse)
{
    const std::size_t blank = lastResponse.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    int code = 0;
    const auto [end, ec] = std::from_chars(lastResponse.data(), lastResponse.data() + blank, code);
    if (ec != std::errc() || end != lastResponse.data() + blank)
        return 0;
    return code / 100 > 3 ? -1 : code;
}

bool MeansNotSupported(int replyCode) { return replyCode == 500 || replyCode == 502; }

} // namespace kestrun
