#pragma once
// Lets queued events and timers run for a while in widget tests.

#include <QApplication>
#include <QElapsedTimer>

namespace kestrun {

inline void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace kestrun
