#include "ftp/session_types.h"

namespace kestrun {

const std::array<const char *, kProxyTypeCount> ProxyTypeNames = {
    "Proxy None",
    "Proxy Host",
    "Proxy Host User",
    "Proxy Open",
    "Proxy Site",
    "proxy User Site",
    "Proxy User Login User",
    "Proxy Gateway",
    "Socks 4",
    "Socks 4A",
    "Socks 5",
};

std::string SessionErrorText(std::string_view msg, std::string_view errorMessage)
{
    std::string text(msg);
    text += '\r';
    text += "Error: ";
    text += errorMessage;
    return text;
}

std::string LiteralCommandError(std::string_view cmd, std::size_t secretFrom)
{
    std::string text(kErrLiteralCommand);
    text += '"';
    if (secretFrom < cmd.size()) {
        text += cmd.substr(0, secretFrom);
        text += "***";
    } else {
        text += cmd;
    }
    text += '"';
    return text;
}

} // namespace kestrun
