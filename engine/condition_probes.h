#pragma once
// What an IF condition asks of the FTP session and the network. The FTP and
// network families fill these in; until they do, every remote probe answers
// "no" (missing, size -1, no stamp, no name for an address).

#include <cstdint>
#include <functional>
#include <string>

namespace kestrun {

class TScriptKestrun;

struct TConditionProbes
{
    std::function<bool(TScriptKestrun &, const std::string &remotePath)> RemoteFileExists;
    std::function<bool(TScriptKestrun &, const std::string &remotePath)> RemoteDirExists;
    // -1 when the file is missing.
    std::function<int64_t(TScriptKestrun &, const std::string &remotePath)> RemoteFileSize;
    // The time stamp text of a remote file.
    std::function<std::string(TScriptKestrun &, const std::string &remotePath)> RemoteFileStamp;
    // The host name registered for an address; empty when none.
    std::function<std::string(const std::string &address)> HostNameOfIP;
    // The address of a host as dotted text; false when it does not resolve.
    std::function<bool(const std::string &host, std::string &address)> ResolveHostAddr;
};

} // namespace kestrun
