/*
 * Updates the transfer window's labels from each progress step of a transfer. The byte count is
 * refreshed on every call, while elapsed time, rate and time left change only when at least two
 * whole seconds have passed since they were last drawn. The view's state and this object's tick
 * fields together decide when the window is reset for a new transfer.
 */
#include "ftp/transfer_progress.h"

namespace kestrun {

void TTransferProgress::Update(TTransferView &view, const std::string &fileName, std::int64_t count,
                               std::int64_t transferSize, std::int64_t resumeOffset, std::int64_t nowMs)
{
    // A hidden window with a file name means a new transfer: the labels are reset and the clock
    // restarts, and a lastShownSecond_ of -2 lets the first call (elapsed 0) draw at once.
    if (!view.TransferVisible() && !fileName.empty()) {
        view.SetLabel(TTransferLabel::File, fileName);
        view.SetLabel(TTransferLabel::Transferred, "0");
        view.SetLabel(TTransferLabel::Rate, "<unknown>");
        view.SetLabel(TTransferLabel::Left, "<unknown>");
        view.SetLabel(TTransferLabel::Elapsed, "<N/A>");
        view.ShowTransfer();
        transferred_ = 0;
        startTick_ = nowMs;
        lastShownSecond_ = -2;
    }
    transferred_ = count;
    view.SetLabel(TTransferLabel::Transferred, std::to_string(resumeOffset + count));

    const std::int64_t elapsed = (nowMs - startTick_) / 1000;
    if (elapsed < lastShownSecond_ + 2)
        return;
    lastShownSecond_ = elapsed;
    view.SetLabel(TTransferLabel::Elapsed, TransferTimeText(elapsed));
    if (transferSize == 0 || elapsed <= 0)
        return;
    // Integer division over the transfer's own bytes: 3000000 bytes after 4 seconds gives 750000,
    // shown as "750.00 KB/sec", and with transferSize 10000000 the time left is 7000000 / 750000 =
    // 9 seconds.
    const std::int64_t rate = count / elapsed;
    view.SetLabel(TTransferLabel::Rate, TransferRateText(rate));
    if (rate <= 0)
        return;
    view.SetLabel(TTransferLabel::Left, TransferTimeText((transferSize - count) / rate));
    view.RepaintLabels();
}

} // namespace kestrun
