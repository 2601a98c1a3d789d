#include "common/sound.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kestrun {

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
        arguments << QString::fromLocal8Bit(fileName.data(), static_cast<qsizetype>(fileName.size()));
        QProcess::startDetached(program, arguments);
        return;
    }
}

} // namespace kestrun
