#pragma once
// The session's login kinds, transfer-type choice and every failure text it
// reports. The texts are the system's own and are matched by scripts and
// users, so their spelling (also where it is odd) is kept as it is.
#include <array>
#include <string>
#include <string_view>

namespace kestrun {

enum TProxyFtpProxyType : int {
    ptProxyNone,
    ptProxyHost,
    ptProxyHostUser,
    ptProxyOpen,
    ptProxySite,
    ptproxyUserSite,
    ptProxyUserLoginUser,
    ptProxyGateway,
    ptSocks4,
    ptSocks4A,
    ptSocks5,
};

inline constexpr int kProxyTypeCount = ptSocks5 + 1;

// Display names, in the order of TProxyFtpProxyType (the editor's proxy
// templates read them).
extern const std::array<const char *, kProxyTypeCount> ProxyTypeNames;

enum TTransferType : int {
    ttAuto,
    ttBinary,
    ttASCII,
    ttNone,
};

// Login failures.
inline constexpr std::string_view kErrConnectServer = "Unable to connect to server.";
inline constexpr std::string_view kErrConnectProxy = "Unable to connect to Proxy.";
inline constexpr std::string_view kErrActivateSsl = "Unable to activate SSL.";
inline constexpr std::string_view kErrSendUsername = "Unable to send username.";
inline constexpr std::string_view kErrPasswordRefused = "Authenticaton failed.";
inline constexpr std::string_view kErrConnectHost = "Unable to connect to HOST.";
inline constexpr std::string_view kErrSendUserId = "Unable to send User ID";
inline constexpr std::string_view kErrAuthentication = "Authentication failed";
inline constexpr std::string_view kErrLogIn = "Unable to log in.";
inline constexpr std::string_view kErrConnectServerCap = "Unable to connect to Server.";
inline constexpr std::string_view kErrSslParameters = "Unable to set SSL Parameters";
// Session operations.
inline constexpr std::string_view kErrLiteralCommand = "Unable to send literal command ";
inline constexpr std::string_view kErrDirectoryListing = "Unable to retrieve directory listing.";

// The text a failed step reports: the step's message, a CR, then "Error: "
// and the client's error message.
std::string SessionErrorText(std::string_view msg, std::string_view errorMessage);

// The message for a raw command that failed: the command between double
// quotes. A login command carries a secret; with `secretFrom` set, the text
// from that position on is shown as "***" so no password reaches a log.
std::string LiteralCommandError(std::string_view cmd, std::size_t secretFrom = std::string_view::npos);

} // namespace kestrun
