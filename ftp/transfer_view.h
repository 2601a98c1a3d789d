#pragma once
// What the engine's FTP handlers see of the "File transfer..." window: five
// value texts, shown, hidden and repainted. The window lives for the whole
// run; the handlers reach it through TransferView() and never create it, so
// without a window (tests, a future unattended mode) they simply skip it.
#include <string>

namespace kestrun {

enum class TTransferLabel { File, Transferred, Elapsed, Left, Rate };

class TTransferView
{
public:
    virtual ~TTransferView() = default;
    virtual void SetLabel(TTransferLabel label, const std::string &text) = 0;
    virtual std::string Label(TTransferLabel label) const = 0;
    virtual void ShowTransfer() = 0;
    virtual void HideTransfer() = 0;
    virtual bool TransferVisible() const = 0;
    // Paints the labels now; the handlers call it from inside a transfer.
    virtual void RepaintLabels() = 0;
};

// The window's texts for an elapsed or remaining time ("5 sec", "2 min 5
// sec") and for a rate in bytes per second ("1.50 MB/sec", "2.00 KB/sec",
// "999 bytes/sec").
std::string TransferTimeText(long long seconds);
std::string TransferRateText(long long bytesPerSecond);

// The one transfer window of the program; null when there is none.
TTransferView *TransferView();
// The window registers itself while it exists.
void SetTransferView(TTransferView *view);

} // namespace kestrun
