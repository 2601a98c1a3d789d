#include "ftp/transfer_progress.h"
#include "label_board.h"

#include <gtest/gtest.h>

namespace kestrun {
namespace {

using test::LabelBoard;

TEST(TransferProgress, OpensOnceThenRedrawsTimesEveryTwoSeconds)
{
    LabelBoard board;
    TTransferProgress progress;
    struct Step
    {
        std::int64_t nowMs, count;
        const char *transferred, *elapsed, *rate, *left;
        int repaints;
    };
    // A 10,000,000-byte file; the window opens at t=1000 ms.
    const Step steps[] = {
        {1000, 0, "0", "0 sec", "<unknown>", "<unknown>", 0}, // elapsed 0: no rate yet
        {1900, 500000, "500000", "0 sec", "<unknown>", "<unknown>", 0},
        {3000, 1000000, "1000000", "2 sec", "500.00 KB/sec", "18 sec", 1},
        {4500, 2000000, "2000000", "2 sec", "500.00 KB/sec", "18 sec", 1}, // 3 s: not yet
        {5000, 8000000, "8000000", "4 sec", "2.00 MB/sec", "1 sec", 2},
    };
    for (const Step &s : steps) {
        progress.Update(board, "big.bin", s.count, 10000000, 0, s.nowMs);
        SCOPED_TRACE(s.nowMs);
        EXPECT_EQ(board.Label(TTransferLabel::File), "big.bin");
        EXPECT_EQ(board.Label(TTransferLabel::Transferred), s.transferred);
        EXPECT_EQ(board.Label(TTransferLabel::Elapsed), s.elapsed);
        EXPECT_EQ(board.Label(TTransferLabel::Rate), s.rate);
        EXPECT_EQ(board.Label(TTransferLabel::Left), s.left);
        EXPECT_EQ(board.repaints, s.repaints);
    }
    EXPECT_EQ(board.shows, 1);
    EXPECT_EQ(progress.TransferredBytes(), 8000000);
}

TEST(TransferProgress, ResumedBytesCountInTheShownTotalOnly)
{
    LabelBoard board;
    TTransferProgress progress;
    progress.Update(board, "part.bin", 0, 3000, 7000, 0);
    progress.Update(board, "part.bin", 2000, 3000, 7000, 2000);
    EXPECT_EQ(board.Label(TTransferLabel::Transferred), "9000");
    EXPECT_EQ(board.Label(TTransferLabel::Rate), "1000 bytes/sec");
    EXPECT_EQ(board.Label(TTransferLabel::Left), "1 sec");
}

TEST(TransferProgress, UnknownSizeOrNoNameKeepsTheWindowQuiet)
{
    LabelBoard board;
    TTransferProgress progress;
    progress.Update(board, "", 100, 0, 0, 0);
    EXPECT_EQ(board.shows, 0);
    progress.Update(board, "x", 100, 0, 0, 0);
    progress.Update(board, "x", 5000, 0, 0, 4000);
    EXPECT_EQ(board.Label(TTransferLabel::Elapsed), "4 sec");
    EXPECT_EQ(board.Label(TTransferLabel::Rate), "<unknown>"); // no size: no rate, no time left
    EXPECT_EQ(board.repaints, 0);

    // A slow start: one byte in two seconds gives rate 0, and no time left.
    TTransferProgress slow;
    LabelBoard other;
    slow.Update(other, "y", 0, 100, 0, 0);
    slow.Update(other, "y", 1, 100, 0, 2000);
    EXPECT_EQ(other.Label(TTransferLabel::Rate), "0 bytes/sec");
    EXPECT_EQ(other.Label(TTransferLabel::Left), "<unknown>");
}

} // namespace
} // namespace kestrun
