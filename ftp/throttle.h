#pragma once
// The transfer-rate limiter. The transfer reports its position at every
// progress event; every N events the throttle measures the rate and answers
// how long the transfer must hold before it reads or writes again. It never
// sleeps itself: the data connection holds through a TThrottleGate and
// resumes from its timer, so the event loop, and with it Cancel, keeps
// running however low the limit is.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace kestrun {

class TSMThrottle
{
public:
    // Milliseconds from any fixed start; tests inject their own clock.
    using Clock = std::function<std::int64_t()>;

    // No pause is ever longer than this; a first pause above it is cut to
    // kCutFirstPause, a later one held at it.
    static constexpr std::int64_t kMaxPause = 10000;
    static constexpr std::int64_t kCutFirstPause = 5000;

    explicit TSMThrottle(Clock clock = {});

    // Called when a download or an upload starts.
    void Reset();

    // `position`: bytes so far, a resume offset included; `limit`: bytes per
    // second. Returns the pause to take in milliseconds, or -1 when none was
    // computed (no measurement due, or a limit of 0 or less).
    std::int64_t Throttle(std::int64_t position, std::int64_t limit);

    // Progress events per measurement.
    int EventsPerMeasurement() const { return n_; }

private:
    std::int64_t FirstPause(std::int64_t limit);
    std::int64_t SteadyPause(std::int64_t limit);

    Clock clock_;
    int count_ = 0;
    int n_ = 1;
    std::int64_t baseTick_ = 0;
    std::int64_t basePosition_ = 0;
    bool hasBase_ = false; // a transfer's first event, at 0 bytes too, sets the base
    std::int64_t limitInForce_ = 0;
    std::int64_t lastPause_ = 0;
    std::int64_t previousPosition_ = 0;
    std::int64_t measuredBytes_ = 5;
    std::int64_t measuredMs_ = 1;
    double carried_ = 0.0;
};

// Holds a transfer for the pause the throttle asked for. While it holds, the
// transfer neither reads nor writes; `resumed` tells it to go on.
class TThrottleGate : public QObject
{
    Q_OBJECT
public:
    explicit TThrottleGate(QObject *parent = nullptr);

    // A pause of 0 or less holds nothing; a new pause replaces one running.
    void Hold(std::int64_t ms);
    bool Holding() const { return timer_.isActive(); }
    // Ends a hold at once without `resumed` (the transfer is being cancelled).
    void Release() { timer_.stop(); }

signals:
    void resumed();

private:
    QTimer timer_;
};

} // namespace kestrun
