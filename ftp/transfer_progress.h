#pragma once
// What a transfer's progress shows in the "File transfer..." window: the
// window opens at the first progress of a transfer with a file name, the
// byte count follows every step, and time, rate and time left are redrawn
// at most every two seconds.
#include "ftp/transfer_view.h"

#include <cstdint>
#include <string>

namespace kestrun {

class TTransferProgress
{
public:
    // `count` is this transfer's bytes so far, `transferSize` the expected
    // size (0 when unknown), `resumeOffset` the bytes that were there before
    // a resumed transfer began, `nowMs` a monotonic tick.
    void Update(TTransferView &view, const std::string &fileName, std::int64_t count, std::int64_t transferSize,
                std::int64_t resumeOffset, std::int64_t nowMs);

    std::int64_t TransferredBytes() const { return transferred_; }

private:
    std::int64_t startTick_ = 0;
    std::int64_t transferred_ = 0;
    std::int64_t lastShownSecond_ = -2;
};

} // namespace kestrun
