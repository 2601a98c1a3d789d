/*
 * Machine services for the rest of the program. Sound and the desktop's open run external programs
 * through QProcess, and the system folders are fixed answers. The dial-up object is one shared
 * pointer behind a mutex: SetSharedDialUp installs it, and DialConnected and DialUpInstalled ask
 * it, treating dial-up as absent until one is set.
 */
#include "common/system.h"

#include "common/paths.h"
#include "common/waits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <mutex>

namespace kestrun {

namespace {

// Guards only the copy and swap of the pointer. Callers keep their own shared_ptr, so the object
// outlives a later SetSharedDialUp.
std::mutex dialUpMutex;
std::shared_ptr<TDialUp> sharedDialUp;

constexpr int kOpenerWaitMs = 5000;

QString FromBytes(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The opener's exit status is the outcome. One that is still busy after a
// few seconds has started something and is left to finish on its own.
bool RunOpener(const QString &opener, const QString &target)
{
    // Parented to the application so that an opener still running can outlive this call; it
    // deletes itself once it finishes.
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
    // The state is checked after connecting, which covers an opener that ended before the
    // connection existed. Otherwise the loop ends on finishing or after kOpenerWaitMs.
    if (process->state() != QProcess::NotRunning)
        loop.exec();
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    // deleteLater acts only once the event loop runs again, so the exit status read next is still
    // valid.
    process->deleteLater();
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

} // namespace

std::vector<std::string> SoundPlayerCommand()
{
    // The sound servers' players first; plain ALSA as the last resort.
    for (const char *player : {"pw-play", "paplay", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (program.isEmpty())
            continue;
        std::vector<std::string> command{program.toStdString()};
        if (std::string_view(player) == "aplay")
            command.emplace_back("-q");
        return command;
    }
    return {};
}

void PlaySoundFile(std::string_view fileName)
{
    if (fileName.empty())
        return;
    const std::vector<std::string> command = SoundPlayerCommand();
    if (command.empty())
        return;
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    arguments << FromBytes(fileName);
    QProcess::startDetached(QString::fromStdString(command[0]), arguments);
}

bool ShellOpenFile(std::string_view path)
{
    ProcessMessages();
    // The quotes a script may have written around the path are not part of it.
    const std::string target = StripQuotes(QuoteIfSpaced(path));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    bool opened = false;
    if (!opener.isEmpty() && !target.empty())
        opened = RunOpener(opener, FromBytes(target));
    ProcessMessages();
    return opened;
}

std::shared_ptr<TDialUp> SharedDialUp()
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    return sharedDialUp;
}

void SetSharedDialUp(std::shared_ptr<TDialUp> dialUp)
{
    std::lock_guard<std::mutex> lock(dialUpMutex);
    sharedDialUp = std::move(dialUp);
}

bool DialConnected()
{
    const std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    // With no object, or none installed, the machine counts as connected.
    if (!dialUp || !dialUp->Installed())
        return true;
    return dialUp->HasActiveConnection();
}

bool DialUpInstalled()
{
    const std::shared_ptr<TDialUp> dialUp = SharedDialUp();
    return dialUp && dialUp->Installed();
}

std::string GetWindowsDir() { return {}; }

std::string GetSystemDir() { return "/usr/bin"; }

} // namespace kestrun
