#include "common/system.h"

#include "common/paths.h"
#include "common/waits.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <mutex>

namespace kestrun {

namespace {

std::mutex dialUpMutex;
std::shared_ptr<TDialUp> sharedDialUp;

QString FromBytes(std::string_view text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void PlaySoundFile(std::string_view fileName)
{
    if (fileName.empty())
        return;
    // The sound servers' players first; plain ALSA as the last resort.
    for (const char *player : {"pw-play", "paplay", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (program.isEmpty())
            continue;
        QStringList arguments;
        if (QString::fromLatin1(player) == QLatin1String("aplay"))
            arguments << QStringLiteral("-q");
        arguments << FromBytes(fileName);
        QProcess::startDetached(program, arguments);
        return;
    }
}

void ShellOpenFile(std::string_view path)
{
    ProcessMessages();
    // The quotes a script may have written around the path are not part of it.
    const std::string target = StripQuotes(QuoteIfSpaced(path));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && !target.empty())
        QProcess::startDetached(opener, {FromBytes(target)});
    ProcessMessages();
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
