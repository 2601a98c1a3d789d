#include "common/shell_open.h"

#include "common/paths.h"
#include "common/waits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTimer>

#include <string>

namespace kestrun {

namespace {

constexpr int kOpenerWaitMs = 5000;

// The opener's exit status is the outcome. One that is still busy after a
// few seconds has started something and is left to finish on its own.
bool RunOpener(const QString &opener, const QString &target)
{
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(kOpenerWaitMs)) {
        process->deleteLater();
        return false;
    }
    QEventLoop loop;
    QTimer::singleShot(kOpenerWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning)
        loop.exec();
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    process->deleteLater();
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace

bool ShellOpenFile(std::string_view path)
{
    ProcessMessages();
    // The quotes a script may have written around the path are not part of it.
    const std::string target = StripQuotes(QuoteIfSpaced(path));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    bool opened = false;
    if (!opener.isEmpty() && !target.empty() && !HoldsNul(target))
        opened = RunOpener(opener, QString::fromLocal8Bit(target.data(), static_cast<qsizetype>(target.size())));
    ProcessMessages();
    return opened;
}

} // namespace kestrun
