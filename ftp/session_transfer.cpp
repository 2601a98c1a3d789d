#include "ftp/session_transfer.h"

#include "ftp/session_listing.h"
#include "ftp/session_sync.h"

namespace kestrun {

namespace {

std::string underFolder(std::string_view folder, std::string_view relative)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += relative;
    return path;
}

} // namespace

std::optional<bool> TransferBinary(TTransferType type, std::string_view asciiFiles, std::string_view localFileName)
{
    switch (type) {
    case ttNone: return std::nullopt;
    case ttBinary: return true;
    case ttASCII: return false;
    case ttAuto: break;
    }
    return !IsAsciiExtension(asciiFiles, localFileName);
}

TSyncTransfer SyncTransferPaths(std::string_view localDir, std::string_view remoteBase, std::string_view line)
{
    const TSyncLine fields = SplitSyncLine(line);
    return {fields.kind == 'd', underFolder(localDir, fields.path), underFolder(remoteBase, fields.path)};
}

} // namespace kestrun
