#include "common/appdirs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kestrun {

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDir()
{
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = entry->pw_dir;
    }
    return home;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string ConfigDir()
{
    if (std::string dir = Env("KESTRUN_CONFIG_DIR"); !dir.empty())
        return WithoutTrailingSlash(dir);
    if (std::string base = Env("XDG_CONFIG_HOME"); !base.empty())
        return WithoutTrailingSlash(base) + "/kestrun";
    return HomeDir() + "/.config/kestrun";
}

std::string DataDir()
{
    if (std::string base = Env("XDG_DATA_HOME"); !base.empty())
        return WithoutTrailingSlash(base) + "/kestrun";
    return HomeDir() + "/.local/share/kestrun";
}

std::string InstalledAsset(const std::string &relative)
{
    const QString tail = QStringLiteral("/kestrun/") + QString::fromStdString(relative);
    // The program's own folder also before the application object exists
    // (vorrix --help answers without one).
    QStringList candidates{QString::fromStdString(ProgramFolder()) + QStringLiteral("/../share") + tail};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/')))
            candidates.append(dir + tail);
    for (const QString &candidate : candidates)
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath().toStdString();
    return {};
}

std::string HelpPagePath() { return InstalledAsset("help/index.html"); }

std::string AppIniFileName() { return AppSettingsFileName(".ini"); }

std::string AppSettingsFileName(const std::string &extension)
{
    std::string program = "kestrun";
    if (QCoreApplication::instance() != nullptr) {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!base.isEmpty())
            program = base.toStdString();
    }
    return ConfigDir() + "/" + program + extension;
}

std::string ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    // No application object yet: the link to our own file still tells.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2).toStdString();
}

} // namespace kestrun
