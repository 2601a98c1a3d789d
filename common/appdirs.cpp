#include "common/appdirs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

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

std::string HelpPageFileName()
{
    const QString own = QString::fromStdString(ProgramFolder()) + QStringLiteral("/../share/kestrun/help/index.html");
    if (QFileInfo::exists(own))
        return QFileInfo(own).canonicalFilePath().toStdString();
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("kestrun/help/index.html"))
        .toStdString();
}

} // namespace kestrun
