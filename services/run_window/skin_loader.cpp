#include "services/run_window/skin_loader.h"

#include "common/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace kestrun {

namespace {

const QString kQss = QStringLiteral(".qss");

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the link to our own file still tells.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool IsFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

const QStringList &StoredSkinNames()
{
    static const QStringList names = {QStringLiteral("corona"), QStringLiteral("mosphere"),
                                      QStringLiteral("winxpsteel"), QStringLiteral("symbios"), QStringLiteral("kromo")};
    return names;
}

QStringList DefaultSkinFolders()
{
    QStringList folders;
    const QString env = qEnvironmentVariable("KESTRUN_SKIN_DIR");
    if (!env.isEmpty())
        folders << env;
    const QString program = ProgramFolder();
    if (!program.isEmpty()) {
        folders << QDir::cleanPath(program + QStringLiteral("/../share/kestrun/skins"));
        folders << QDir::cleanPath(program + QStringLiteral("/skins"));
    }
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            folders << QDir::cleanPath(dir + QStringLiteral("/kestrun/skins"));
    return folders;
}

SkinLoader::SkinLoader(QStringList folders)
    : folders_(std::move(folders))
{ }

QString SkinLoader::FindInFolders(const QString &fileName) const
{
    for (const QString &folder : folders_) {
        const QString path = QDir(folder).filePath(fileName);
        if (IsFile(path))
            return path;
    }
    return {};
}

SkinLookup SkinLoader::Find(const QString &nameOrPath) const
{
    SkinLookup result;
    QString text = nameOrPath.trimmed();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.isEmpty()) {
        result.reason = QStringLiteral("No skin name given");
        return result;
    }

    const bool isBareName = !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('.'));
    if (isBareName) {
        QString key = text.toLower();
        if (key == QStringLiteral("corona!"))
            key = QStringLiteral("corona");
        result.path = FindInFolders(key + kQss);
        if (result.path.isEmpty()) {
            result.reason = QStringLiteral("Unknown skin \"%1\": no %2 in %3")
                                .arg(text, key + kQss, folders_.join(QStringLiteral(", ")));
            return result;
        }
        result.found = true;
        return result;
    }

    // A path or file name: the style sheet itself, else the ".qss" of the same
    // name beside it, else in the skin folders.
    const QFileInfo info(text);
    if (info.suffix().compare(QStringLiteral("qss"), Qt::CaseInsensitive) == 0 && IsFile(text)) {
        result.found = true;
        result.path = info.absoluteFilePath();
        return result;
    }
    const QString stem = info.completeBaseName();
    if (text.contains(QLatin1Char('/'))) {
        const QString beside = info.dir().filePath(stem + kQss);
        if (IsFile(beside)) {
            result.found = true;
            result.path = QFileInfo(beside).absoluteFilePath();
            return result;
        }
    }
    result.path = FindInFolders(stem + kQss);
    if (result.path.isEmpty() && stem != stem.toLower())
        result.path = FindInFolders(stem.toLower() + kQss);
    if (result.path.isEmpty()) {
        result.reason = QStringLiteral("Skin file \"%1\" not found: no %2 beside it or in %3")
                            .arg(nameOrPath, stem + kQss, folders_.join(QStringLiteral(", ")));
        return result;
    }
    result.found = true;
    return result;
}

bool SkinLoader::Load(const QString &nameOrPath, QString &styleSheet, QString &reason) const
{
    const SkinLookup lookup = Find(nameOrPath);
    if (!lookup.found) {
        reason = lookup.reason;
        return false;
    }
    // A pipe or a device in its place is refused: it might never end.
    std::string bytes, why;
    if (!ReadWholeFile(lookup.path.toStdString(), bytes, why)) {
        reason = QStringLiteral("Cannot read skin file \"%1\": %2").arg(lookup.path, QString::fromStdString(why));
        return false;
    }
    styleSheet = QString::fromStdString(bytes);
    return true;
}

bool SkinLoader::Apply(QWidget *widget, const QString &nameOrPath, QString *reason) const
{
    QString sheet;
    QString why;
    if (!widget) {
        why = QStringLiteral("No window to apply the skin to");
    } else if (Load(nameOrPath, sheet, why)) {
        widget->setStyleSheet(sheet);
        return true;
    }
    if (reason)
        *reason = why;
    return false;
}

} // namespace kestrun
