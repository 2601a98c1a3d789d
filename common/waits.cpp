#include "common/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <ctime>

namespace kestrun {

namespace {

std::atomic<bool> terminated{false};

// The coarse clock is read from the vDSO without a system call; its few
// milliseconds of resolution are plenty for pacing the event loop.
std::int64_t coarseNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t lastEventsMs = 0;

bool Terminating() { return terminated.load() || QCoreApplication::closingDown(); }

template <typename Elapsed>
void WaitUntil(Elapsed reached)
{
    QElapsedTimer timer;
    timer.start();
    // At least one step, so a zero wait still lets pending events run.
    do {
        QThread::msleep(1);
        ProcessMessages();
    } while (!reached(timer.elapsed()) && !Terminating());
}

} // namespace

void ProcessMessages()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastEventsMs = coarseNowMs();
}

bool ProcessMessagesIfDue(int intervalMs)
{
    if (coarseNowMs() - lastEventsMs < intervalMs)
        return false;
    ProcessMessages();
    return true;
}

bool ApplicationTerminated() { return terminated.load(); }

namespace {
std::atomic<bool> endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
} // namespace

void NoteEndRequested() { endRequested.store(true, std::memory_order_release); }

bool EndRequested() { return endRequested.load(std::memory_order_acquire); }

bool BlockWorkStopped(const std::function<bool()> &cancelled)
{
    // The signal's note is read first: serving the events then is what
    // turns it into the run's Cancel.
    if (EndRequested() || Terminating())
        return true;
    ProcessMessagesIfDue();
    return EndRequested() || Terminating() || (cancelled && cancelled());
}

void SetApplicationTerminated(bool value) { terminated.store(value); }

void DelaySeconds(int seconds)
{
    WaitUntil([seconds](qint64 elapsedMs) { return elapsedMs / 1000 >= seconds; });
}

void DelayMilliseconds(std::int64_t milliseconds)
{
    WaitUntil([milliseconds](qint64 elapsedMs) { return elapsedMs >= milliseconds; });
}

} // namespace kestrun
