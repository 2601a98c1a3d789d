#include "ftp/transfer_view.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrun {
namespace {

TEST(TransferTexts, TimesSwitchToMinutesAfterSixtySeconds)
{
    const std::pair<long long, const char *> cases[] = {
        {0, "0 sec"}, {60, "60 sec"}, {61, "1 min 1 sec"}, {125, "2 min 5 sec"}, {7200, "120 min 0 sec"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(TransferTimeText(seconds), text) << seconds;
}

TEST(TransferTexts, RatesPickTheirUnitAboveEachThousand)
{
    const std::pair<long long, const char *> cases[] = {
        {0, "0 bytes/sec"},          {1000, "1000 bytes/sec"}, {1001, "1.00 KB/sec"},
        {1000000, "1000.00 KB/sec"}, {1500001, "1.50 MB/sec"}, {123456789012, "123456.79 MB/sec"},
    };
    for (const auto &[rate, text] : cases)
        EXPECT_EQ(TransferRateText(rate), text) << rate;
}

} // namespace
} // namespace kestrun
