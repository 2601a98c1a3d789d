#pragma once
// Choices a transfer of the session makes before it starts.
#include "ftp/session_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

// Whether a transfer goes binary (TYPE I) or as text (TYPE A): fixed by the
// transfer type, or for ttAuto by the extension of the local file against
// `asciiFiles`. ttNone sends no TYPE and gives nothing.
std::optional<bool> TransferBinary(TTransferType type, std::string_view asciiFiles, std::string_view localFileName);

struct TSyncTransfer
{
    bool folder = false;
    std::string local;  // localDir + "/" + the relative path
    std::string remote; // remoteBase + "/" + the relative path
};

// The two ends of one line of a synchronisation list.
TSyncTransfer SyncTransferPaths(std::string_view localDir, std::string_view remoteBase, std::string_view line);

} // namespace kestrun
