#include "ftp/throttle.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrun;

namespace {

// Blocks arrive `gapMs` apart, and each pause the throttle asks for delays
// the next block by as much, as a held transfer would.
struct SimulatedTransfer
{
    std::int64_t clock = 0;
    std::int64_t position = 0;
    std::int64_t limit = 0;
    std::int64_t block = 4096;
    std::int64_t gapMs = 0;
    TSMThrottle throttle{[this] { return clock; }};

    explicit SimulatedTransfer(std::int64_t limitBytes, std::int64_t gap, std::int64_t start = 0)
        : position(start)
        , limit(limitBytes)
        , gapMs(gap)
    {
        throttle.Reset();
    }

    std::int64_t Next()
    {
        clock += gapMs;
        position += block;
        const std::int64_t pause = throttle.Throttle(position, limit);
        if (pause > 0)
            clock += pause;
        return pause;
    }
};

} // namespace

TEST(Throttle, FirstCallSetsTheBaseAndTheSecondMeasures)
{
    SimulatedTransfer t(10000, 100);
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.Next(), 409);
    EXPECT_EQ(t.throttle.EventsPerMeasurement(), 1);
}

// A transfer's first progress event may come before its first byte: the
// measurement still starts there, so a fast transfer is held from its
// second event on and not only from its third.
TEST(Throttle, AFirstEventAtZeroBytesSetsTheBase)
{
    std::int64_t clock = 0;
    TSMThrottle throttle([&clock] { return clock; });
    throttle.Reset();
    EXPECT_EQ(throttle.Throttle(0, 50'000'000), -1);
    clock += 100;
    EXPECT_EQ(throttle.Throttle(200'000'000, 50'000'000), 4000);
}

TEST(Throttle, SlowLimitPausesEveryBlockAndConvergesOnTheLimit)
{
    SimulatedTransfer t(10000, 100);
    t.Next();
    std::int64_t previous = t.Next();
    const std::int64_t startClock = t.clock;
    const std::int64_t startPosition = t.position;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t pause = t.Next();
        ASSERT_GE(pause, 0);
        // The first pause overshoots; later ones come down to the pace (the
        // carried fraction may add one millisecond).
        EXPECT_LE(pause, previous + 1);
        previous = pause;
    }
    const double rate = double(t.position - startPosition) * 1000.0 / double(t.clock - startClock);
    EXPECT_NEAR(rate, 10000.0, 500.0);
}

TEST(Throttle, FastLimitMeasuresEveryThirtyBlocks)
{
    SimulatedTransfer t(1000000, 1);
    EXPECT_EQ(t.Next(), -1);
    EXPECT_EQ(t.Next(), 122);
    EXPECT_EQ(t.throttle.EventsPerMeasurement(), 30);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(t.Next(), -1) << i;
    EXPECT_GE(t.Next(), 0);
}

TEST(Throttle, EveryPauseIsBounded)
{
    SimulatedTransfer t(100, 100);
    t.Next();
    EXPECT_EQ(t.Next(), TSMThrottle::kCutFirstPause); // 40960 ms would be due
    // The steady pause grows far beyond the bound as the rate stays above
    // the limit; it is held there.
    for (int i = 0; i < 5; ++i)
        EXPECT_LE(t.Next(), TSMThrottle::kMaxPause);
    EXPECT_EQ(t.Next(), TSMThrottle::kMaxPause);
}

TEST(Throttle, OddLimitsAndPositionsComputeNoBrokenPause)
{
    struct Case
    {
        const char *what;
        std::int64_t limit;
        std::int64_t block;
    };
    const Case cases[] = {
        {"limit below N with a standing position", 10, 0},
        {"limit of one byte", 1, 0},
        {"position going back", 1000, -4096},
    };
    for (const Case &c : cases) {
        SimulatedTransfer t(c.limit, 1, 1000);
        t.block = c.block;
        for (int i = 0; i < 200; ++i) {
            const std::int64_t pause = t.Next();
            EXPECT_TRUE(pause == -1 || (pause >= 0 && pause <= TSMThrottle::kMaxPause)) << c.what << ": " << pause;
        }
    }
    SimulatedTransfer none(0, 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(none.Next(), -1);
}

TEST(Throttle, PositionsBeyondFourGigabytes)
{
    // A resumed transfer of a large file: the same pauses as from zero.
    SimulatedTransfer far(10000, 100, std::int64_t(5) << 30);
    far.Next();
    EXPECT_EQ(far.Next(), 409);
    EXPECT_GT(far.Next(), 0);
}

TEST(ThrottleGate, HoldsWithoutBlockingTheEventLoop)
{
    TThrottleGate gate;
    int resumed = 0;
    QObject::connect(&gate, &TThrottleGate::resumed, [&] { ++resumed; });

    gate.Hold(5000);
    EXPECT_TRUE(gate.Holding());
    bool otherTimerRan = false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, [&] {
        otherTimerRan = true; // e.g. the Cancel button
        gate.Release();
        loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    loop.exec();
    EXPECT_TRUE(otherTimerRan);
    EXPECT_FALSE(gate.Holding());
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(resumed, 0);

    gate.Hold(20);
    QObject::connect(&gate, &TThrottleGate::resumed, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(resumed, 1);
    gate.Hold(0);
    EXPECT_FALSE(gate.Holding());
}

namespace {

// A sender on 127.0.0.1 writes `total` bytes as fast as the connection
// takes them; the receiver reads blocks of at most 16 KB, reports each to the
// throttle and holds when it says so. The receiving rate in bytes/s (-1 when
// the transfer did not complete) and the holds the throttle asked for.
struct TLoopbackRun
{
    double rate = -1;
    std::int64_t heldMs = 0;
};

TLoopbackRun LoopbackRate(std::int64_t limit, std::int64_t total)
{
    TLoopbackRun run;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return run;
    std::unique_ptr<QTcpSocket> sender;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        sender.reset(server.nextPendingConnection());
        const QByteArray chunk(static_cast<int>(total), 'x');
        sender->write(chunk);
    });

    QTcpSocket receiver;
    receiver.setReadBufferSize(64 * 1024); // so the sender feels the hold
    TSMThrottle throttle;
    throttle.Reset();
    TThrottleGate gate;
    QEventLoop loop;
    std::int64_t position = 0;
    QElapsedTimer elapsed;
    auto readBlocks = [&] {
        while (!gate.Holding() && receiver.bytesAvailable() > 0) {
            position += receiver.read(16 * 1024).size();
            const std::int64_t hold = throttle.Throttle(position, limit);
            if (hold > 0)
                run.heldMs += std::min(hold, TSMThrottle::kMaxPause);
            gate.Hold(hold);
        }
        if (position >= total)
            loop.quit();
    };
    QObject::connect(&receiver, &QTcpSocket::readyRead, readBlocks);
    QObject::connect(&gate, &TThrottleGate::resumed, readBlocks);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    elapsed.start();
    receiver.connectToHost(QHostAddress::LocalHost, server.serverPort());
    loop.exec();
    if (position >= total)
        run.rate = double(position) * 1000.0 / double(std::max<qint64>(elapsed.elapsed(), 1));
    return run;
}

} // namespace

TEST(Throttle, LimitsRealLoopbackTransfers)
{
    // The throttle must never let more through than the limit, and it must
    // not hold a transfer longer than the transfer takes at the limit: the
    // holds are the throttle's own doing, whatever the machine's speed (a
    // loaded machine under the sanitizers may not read 10 MB/s in 16 KB
    // blocks at all, and is then held hardly at all).
    struct Case
    {
        std::int64_t limit;
        std::int64_t total;
    };
    for (const Case &c : {Case{100 * 1024, 300 * 1024}, Case{10 * 1024 * 1024, 25 * 1024 * 1024}}) {
        const TLoopbackRun run = LoopbackRate(c.limit, c.total);
        ASSERT_GT(run.rate, 0) << "transfer at " << c.limit << " did not complete";
        EXPECT_LT(run.rate, 1.3 * double(c.limit)) << c.limit;
        const double atTheLimitMs = double(c.total) * 1000.0 / double(c.limit);
        EXPECT_LE(double(run.heldMs), 1.1 * atTheLimitMs) << c.limit;
        EXPECT_GT(double(run.heldMs), 0.0) << c.limit;
    }
}
