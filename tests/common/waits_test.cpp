/*
 * Tests DelayMilliseconds and DelaySeconds: the wait keeps Qt's event loop turning so timers fire
 * during it, a zero wait still runs pending events, and the terminated flag cuts a long wait
 * short.
 */
#include "common/waits.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestrun;

TEST(Waits, TimersRunDuringTheWait)
{
    int fired = 0;
    QTimer::singleShot(20, [&fired] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    DelayMilliseconds(120);
    EXPECT_GE(clock.elapsed(), 120);
    EXPECT_EQ(fired, 1);
}

TEST(Waits, ZeroStillProcessesPendingEvents)
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    DelayMilliseconds(0);
    EXPECT_TRUE(ran);
}

TEST(Waits, TerminationEndsTheWaitEarly)
{
    QTimer::singleShot(30, [] { SetApplicationTerminated(true); });
    QElapsedTimer clock;
    clock.start();
    DelaySeconds(5);
    // Cleared again so that later waits in the same process are not cut short.
    SetApplicationTerminated(false);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(Waits, WholeSecondsAreCounted)
{
    QElapsedTimer clock;
    clock.start();
    DelaySeconds(1);
    EXPECT_GE(clock.elapsed(), 1000);
    // The upper bound shows that one second is not rounded up to two.
    EXPECT_LT(clock.elapsed(), 1900);
}
