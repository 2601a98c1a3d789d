// SIGTERM, SIGINT and SIGHUP while a run waits for a person in a dialog, on
// a real display (an Xvfb of the test's own) with nobody to answer: the
// dialog closes, the line after it does not run, the end banner is written
// and the program ends with 128 + the signal's number, within a second.

#include "platform/event_log.h"
#include "runner_fixture.h"
#include "x_displays.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace kestrun::runner_test;

TEST_F(RunnerTest, EndSignalsCloseTheDialogARunWaitsIn)
{
    kestrun::testing::TOwnXvfb xvfb;
    const QString display = xvfb.Start();
    if (display.isEmpty())
        GTEST_SKIP() << "Xvfb cannot run here";
    const struct
    {
        const char *name;
        const char *line;
        int settleMs; // from the line in the history to a dialog that waits
        int endMs;    // from the signal to the end of the program
        bool eventLogBox = false;
    } dialogs[] = {
        {"message", "MESSAGE hello", 400, 1000},
        {"messagedialog", "MESSAGEDIALOG answer c yn \"Go on?\"", 400, 1000},
        {"input", "INPUT answer \"Your name:\"", 400, 1000},
        {"edittext", "EDITTEXT answer \"some text\"", 400, 1000},
        {"filedialog", "LOCAL-FILEDIALOG", 400, 1000},
        // A write that no event log takes shows its error box.
        {"eventlog", "EVENTLOGERROR 1 lost", 400, 1000, true},
#ifndef KESTRUN_SANITIZED
        // The browser engine is not built with the sanitizers (see the form
        // module's test); it loads with the form, which takes a moment, and
        // on a loaded machine its start may still be under way at the signal
        // (the form then closes as it shows) and its renderer ends with the
        // program: the form's own wait ends as the others do, the engine's
        // start and end are its own.
        {"form", "OPENFORM \"<form method=post><input name=city><input type=submit></form>\"", 4000, 8000},
#endif
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "KESTRUN_DIALOG_ANSWERS"})
        env.remove(name);
    env.insert("DISPLAY", display);
    const int signalNumbers[] = {SIGTERM, SIGINT, SIGHUP};
    // The box needs an event log that can't be written: a machine with a
    // journal or a syslog socket takes the entry and shows nothing.
    const kestrun::TEventLogSinks sinks;
    const bool eventLogWritable = QFileInfo::exists(QString::fromStdString(sinks.JournalSocket)) ||
        QFileInfo::exists(QString::fromStdString(sinks.SyslogSocket));
    for (const auto &d : dialogs) {
        if (d.eventLogBox && eventLogWritable) {
            std::printf("the event log's error box is not tried: this machine's event log takes the entry\n");
            continue;
        }
        // One run for each signal, started together; each waits in its dialog.
        std::vector<std::unique_ptr<QProcess>> runs;
        const auto nameOf = [&](int signalNumber) { return QString(d.name) + QString::number(signalNumber); };
        for (const int signalNumber : signalNumbers)
            runs.push_back(StartIn(
                env,
                {WriteScript(nameOf(signalNumber) + ".ftp", std::string(d.line) + "\r\nLOG \"not reached\"\r\n")}));
        for (size_t i = 0; i < runs.size(); ++i) {
            const QString name = nameOf(signalNumbers[i]);
            SCOPED_TRACE(name.toStdString());
            QProcess &p = *runs[i];
            ASSERT_TRUE(p.waitForStarted(10000));
            const QString history = Path(name + ".History.txt");
            // The dialog's line in the history: its handler is about to show it.
            QElapsedTimer waited;
            waited.start();
            const std::string shown = std::string(" ") + d.line;
            while (ReadText(history).find(shown) == std::string::npos && p.state() != QProcess::NotRunning &&
                   waited.elapsed() < 20000)
                p.waitForReadyRead(20);
            ASSERT_NE(ReadText(history).find(shown), std::string::npos) << ReadText(history);
        }
        QThread::msleep(static_cast<unsigned long>(d.settleMs)); // the dialogs are up and wait
        for (size_t i = 0; i < runs.size(); ++i) {
            const int signalNumber = signalNumbers[i];
            const QString name = nameOf(signalNumber);
            SCOPED_TRACE(name.toStdString());
            QProcess &p = *runs[i];
            const QString history = Path(name + ".History.txt");
            ASSERT_EQ(p.state(), QProcess::Running) << ReadText(history);
            const std::string banner = ": End script " + name.toStdString() + ".ftp ****";
            QElapsedTimer ending;
            ending.start();
            ::kill(static_cast<pid_t>(p.processId()), signalNumber);
            ExpectEndedBySignal(p, history, banner, signalNumber, d.endMs, ending);
        }
    }
}

} // namespace
