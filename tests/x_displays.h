#pragma once
// X displays for the tests that need a real one or a dead one: a display
// number no X server holds, and an Xvfb of the test's own, ended by its PID.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace kestrun::testing {

// A display number with no X server behind it (no lock file, no socket),
// from `from` on; -1 when none of a hundred is free.
inline int UnusedDisplayNumber(int from = 99)
{
    for (int n = from; n < from + 100; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    return -1;
}

// Xvfb on the first free display number, which it reports itself.
class TOwnXvfb
{
public:
    ~TOwnXvfb()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) {
                server_.kill();
                server_.waitForFinished(5000);
            }
        }
    }

    // ":N" once the server accepts clients; empty when it cannot run here.
    QString Start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return {};
        // -displayfd: the server picks a free number and writes it to its
        // standard output when it is ready for clients. -noreset: a server
        // resets when its last client leaves and drops a client that
        // connects meanwhile, as the next run does when the last one ends.
        server_.start(program, {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
        while (!server_.canReadLine() && server_.waitForReadyRead(20000)) { }
        const QString number = QString::fromUtf8(server_.readLine()).trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + number;
    }

private:
    QProcess server_;
};

} // namespace kestrun::testing
