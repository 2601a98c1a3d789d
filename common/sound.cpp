/*
 * Plays a sound file through the first player found on the search path. The player is started
 * detached, so the caller neither waits for it nor learns whether it worked.
 */
#include "common/sound.h"

#include "common/paths.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kestrun {

std::vector<std::string> SoundPlayerCommand()
{
    // The sound servers' players first; plain ALSA as the last resort.
    for (const char *player : {"pw-play", "paplay", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (program.isEmpty())
            continue;
        // The first entry is the player's full path; aplay alone gets "-q" to keep it quiet.
        std::vector<std::string> command{program.toStdString()};
        if (std::string_view(player) == "aplay")
            command.emplace_back("-q");
        return command;
    }
    return {};
}

void PlaySoundFile(std::string_view fileName)
{
    // The system would cut a name at a NUL byte, so such a name is dropped silently, like an empty
    // one.
    if (fileName.empty() || HoldsNul(fileName))
        return;
    const std::vector<std::string> command = SoundPlayerCommand();
    if (command.empty())
        return;
    QStringList arguments;
    // Starts at 1 because entry 0 is the program itself.
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    arguments << QString::fromLocal8Bit(fileName.data(), static_cast<qsizetype>(fileName.size()));
    QProcess::startDetached(QString::fromStdString(command[0]), arguments);
}

} // namespace kestrun
