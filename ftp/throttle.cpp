#include "ftp/throttle.h"

#include "common/tick_count.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrun {

namespace {

// Few events per measurement when one block already takes long at this
// limit, many when blocks are small against it, so the pauses stay coarse
// enough to be timed.
int EventsFor(std::int64_t expectedMs)
{
    if (expectedMs < 0)
        return 1;
    if (expectedMs <= 2)
        return 50;
    if (expectedMs <= 5)
        return 30;
    if (expectedMs <= 10)
        return 10;
    return 1;
}

} // namespace

TSMThrottle::TSMThrottle(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(SteadyMs))
{ }

void TSMThrottle::Reset()
{
    count_ = 0;
    n_ = 1;
    baseTick_ = 0;
    basePosition_ = 0;
    hasBase_ = false;
    limitInForce_ = 0;
    lastPause_ = 0;
    previousPosition_ = 0;
    measuredBytes_ = 5;
    measuredMs_ = 1;
    carried_ = 0.0;
}

std::int64_t TSMThrottle::Throttle(std::int64_t position, std::int64_t limit)
{
    const std::int64_t now = clock_();
    std::int64_t pause = -1;
    if (hasBase_ && ++count_ >= n_) {
        count_ = 0;
        measuredBytes_ = position - basePosition_;
        measuredMs_ = std::max<std::int64_t>(now - baseTick_, 1);
        basePosition_ = position;
        baseTick_ = now;
        if (limit > 0) {
            pause = limit == limitInForce_ ? SteadyPause(limit) : FirstPause(limit);
            if (pause >= 0)
                lastPause_ = pause;
        }
    }
    previousPosition_ = position;
    if (n_ == 1 || !hasBase_) {
        baseTick_ = now;
        basePosition_ = position;
        hasBase_ = true;
    }
    return pause < 0 ? -1 : pause;
}

// The first measurement under a limit: how long the measured bytes should
// have taken decides N and the first pause.
std::int64_t TSMThrottle::FirstPause(std::int64_t limit)
{
    limitInForce_ = limit;
    const double bytes = static_cast<double>(measuredBytes_);
    const auto expected = static_cast<std::int64_t>(bytes * 1000.0 / static_cast<double>(limit));
    n_ = EventsFor(expected);
    std::int64_t pause = expected;
    if (n_ > 1) {
        count_ = 0;
        // The bytes of N events at the limit's pace; in floating point, so a
        // limit below N bytes per second cannot divide by zero.
        pause = static_cast<std::int64_t>(bytes * 1000.0 * n_ / static_cast<double>(limit));
        basePosition_ = previousPosition_;
    }
    return pause > kMaxPause ? kCutFirstPause : pause;
}

// Later measurements scale the last pause by how far the measured rate lies
// above or below the limit; the fraction lost to whole milliseconds is
// carried into the next pause.
std::int64_t TSMThrottle::SteadyPause(std::int64_t limit)
{
    double rate = static_cast<double>(measuredBytes_) / static_cast<double>(measuredMs_);
    if (rate == 0.0)
        rate = 0.001;
    if (lastPause_ == 0)
        lastPause_ = 1;
    const double ratio = (static_cast<double>(limit) / 1000.0) / rate;
    const double x = static_cast<double>(lastPause_) / ratio + carried_;
    if (std::isnan(x) || x < 0.0) {
        carried_ = 0.0;
        return -1; // the position went back: nothing to measure
    }
    if (x >= static_cast<double>(kMaxPause)) {
        carried_ = 0.0;
        return kMaxPause;
    }
    const auto pause = static_cast<std::int64_t>(std::trunc(x));
    carried_ = x - static_cast<double>(pause);
    return pause;
}

TThrottleGate::TThrottleGate(QObject *parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TThrottleGate::resumed);
}

void TThrottleGate::Hold(std::int64_t ms)
{
    if (ms <= 0)
        return;
    timer_.start(static_cast<int>(std::min(ms, TSMThrottle::kMaxPause)));
}

} // namespace kestrun
