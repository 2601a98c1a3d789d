// Shared main of the test programs: a QApplication so that widget tests and
// event-driven engine code both have an event loop to pump.
#include "common/bus_thread.h"
#include "test_paths.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests that reach a bus in this process end as the programs do.
    kestrun::AwaitBusThreadAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KESTRUN_SANITIZED
    // The runners and editors the tests start check their leaks at exit
    // against the shared list, unless the caller named a list of its own.
    if (!qEnvironmentVariable("LSAN_OPTIONS").contains("suppressions=")) {
        QByteArray options = qgetenv("LSAN_OPTIONS");
        options += QByteArray(options.isEmpty() ? "" : ":") + "suppressions=" + kestrun::test_paths::LeakSuppressions();
        qputenv("LSAN_OPTIONS", options);
    }
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
