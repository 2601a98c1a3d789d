#pragma once
// The firewall login kinds a script selects with PROXYTYPE=, by the digit
// it writes. CONNECT and the editor's proxy templates read this one table.
#include "ftp/session_types.h"

#include <optional>
#include <string_view>

namespace kestrun {

struct TScriptProxyType
{
    std::string_view Value; // what PROXYTYPE= holds
    TProxyFtpProxyType Type;
};

inline constexpr TScriptProxyType kScriptProxyTypes[] = {
    {"1", ptProxyOpen},     {"2", ptProxySite},          {"3", ptProxyHost},    {"4", ptProxyHostUser},
    {"5", ptproxyUserSite}, {"6", ptProxyUserLoginUser}, {"7", ptProxyGateway},
};

// The login kind of a PROXYTYPE= value; nothing for a text the table lacks.
inline std::optional<TProxyFtpProxyType> ScriptProxyType(std::string_view value)
{
    for (const TScriptProxyType &row : kScriptProxyTypes)
        if (row.Value == value)
            return row.Type;
    return std::nullopt;
}

} // namespace kestrun
