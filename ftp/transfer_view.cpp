/*
 * Formats the window's time and rate texts and holds the one registered window in a file-local
 * pointer.
 */
#include "ftp/transfer_view.h"

#include <cstdio>

namespace kestrun {

namespace {
TTransferView *g_transferView = nullptr;
}

TTransferView *TransferView() { return g_transferView; }

void SetTransferView(TTransferView *view) { g_transferView = view; }

std::string TransferTimeText(long long seconds)
{
    // Below 61 seconds the count stays in seconds, so 60 gives "60 sec"; 125 gives "2 min 5 sec".
    if (seconds < 61)
        return std::to_string(seconds) + " sec";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " sec";
}

std::string TransferRateText(long long rate)
{
    char text[64];
    // The bounds are strict: exactly 1000000 gives "1000.00 KB/sec" and exactly 1000 gives "1000
    // bytes/sec".
    if (rate > 1000000)
        std::snprintf(text, sizeof text, "%.2f MB/sec", static_cast<double>(rate) / 1000000.0);
    else if (rate > 1000)
        std::snprintf(text, sizeof text, "%.2f KB/sec", static_cast<double>(rate) / 1000.0);
    else
        std::snprintf(text, sizeof text, "%lld bytes/sec", rate);
    return text;
}

} // namespace kestrun
