#include "common/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace kestrun {

namespace {

std::atomic<bool> terminated{false};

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
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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
