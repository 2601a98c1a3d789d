#include "services/distract_bar.h"
#include "services/run_window_view.h"
#include "services/skin_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrun {
namespace {

QString SourceSkins() { return QDir::cleanPath(QStringLiteral(KESTRUN_TEST_DATA "/../../../skins")); }

void WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

class EnvGuard
{
public:
    explicit EnvGuard(const char *name)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
    {
        if (had_)
            old_ = qgetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

TEST(SkinFolders, SearchOrder)
{
    EnvGuard guard("KESTRUN_SKIN_DIR");
    qputenv("KESTRUN_SKIN_DIR", "/opt/skins");
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList folders = DefaultSkinFolders(QStringLiteral("/src/kestrun/skins"));
    ASSERT_EQ(folders.size(), 4);
    EXPECT_EQ(folders[0], QStringLiteral("/opt/skins"));
    EXPECT_EQ(folders[1], QDir::cleanPath(program + QStringLiteral("/../share/kestrun/skins")));
    EXPECT_EQ(folders[2], program + QStringLiteral("/skins"));
    EXPECT_EQ(folders[3], QStringLiteral("/src/kestrun/skins"));

    qunsetenv("KESTRUN_SKIN_DIR");
    EXPECT_EQ(DefaultSkinFolders().size(), 2);
}

TEST(SkinLoader, FindsTheFiveStoredSkinsByName)
{
    const SkinLoader loader({SourceSkins()});
    ASSERT_EQ(StoredSkinNames().size(), 5);
    EXPECT_EQ(StoredSkinNames().at(0), QStringLiteral("corona"));
    const struct
    {
        const char *given;
        const char *file;
    } cases[] = {{"corona", "corona.qss"},         {"CORONA!", "corona.qss"},  {"Mosphere", "mosphere.qss"},
                 {"winxpsteel", "winxpsteel.qss"}, {"symbios", "symbios.qss"}, {" kromo ", "kromo.qss"}};
    for (const auto &c : cases) {
        const SkinLookup found = loader.Find(QString::fromUtf8(c.given));
        EXPECT_TRUE(found.found) << c.given << ": " << found.reason.toStdString();
        EXPECT_EQ(QFileInfo(found.path).fileName(), QString::fromUtf8(c.file)) << c.given;
    }
}

TEST(SkinLoader, EarlierFoldersWin)
{
    QTemporaryDir first;
    QTemporaryDir second;
    WriteFile(first.filePath(QStringLiteral("kromo.qss")), "/* first */");
    WriteFile(second.filePath(QStringLiteral("kromo.qss")), "/* second */");
    const SkinLoader loader({QStringLiteral("/nonexistent"), first.path(), second.path()});
    QString sheet, reason;
    ASSERT_TRUE(loader.Load(QStringLiteral("kromo"), sheet, reason));
    EXPECT_EQ(sheet, QStringLiteral("/* first */"));
}

TEST(SkinLoader, HistoricalSkinPathsMapToTheStyleSheetOfTheSameName)
{
    QTemporaryDir folder;
    WriteFile(folder.filePath(QStringLiteral("mxskin57.qss")), "/* mx */");
    const SkinLoader loader({folder.path()});
    // The path kestrun.ini carries, written for the old system.
    for (const char *given : {"C:\\Program Files\\Kestrun\\Skins\\mxskin57.skn",
                              "/usr/share/kestrun/Skins/mxskin57.skn", "mxskin57.skn", "MXSKIN57.SKN"}) {
        const SkinLookup found = loader.Find(QString::fromUtf8(given));
        EXPECT_TRUE(found.found) << given << ": " << found.reason.toStdString();
        EXPECT_EQ(found.path, folder.filePath(QStringLiteral("mxskin57.qss"))) << given;
    }
}

TEST(SkinLoader, AStyleSheetBesideTheNamedPathIsPreferred)
{
    QTemporaryDir beside;
    QTemporaryDir folder;
    WriteFile(beside.filePath(QStringLiteral("blue.qss")), "/* beside */");
    WriteFile(folder.filePath(QStringLiteral("blue.qss")), "/* folder */");
    const SkinLoader loader({folder.path()});
    QString sheet, reason;
    ASSERT_TRUE(loader.Load(beside.filePath(QStringLiteral("blue.skn")), sheet, reason));
    EXPECT_EQ(sheet, QStringLiteral("/* beside */"));
    ASSERT_TRUE(loader.Load(beside.filePath(QStringLiteral("blue.qss")), sheet, reason));
    EXPECT_EQ(sheet, QStringLiteral("/* beside */"));
}

TEST(SkinLoader, UnknownSkinFailsWithAReason)
{
    const SkinLoader loader({SourceSkins()});
    for (const char *given : {"purple", "/no/such/folder/purple.skn", "", "   "}) {
        const SkinLookup found = loader.Find(QString::fromUtf8(given));
        EXPECT_FALSE(found.found) << given;
        EXPECT_FALSE(found.reason.isEmpty()) << given;
    }
    EXPECT_TRUE(loader.Find(QStringLiteral("purple")).reason.contains(QStringLiteral("purple")));

    QWidget widget;
    widget.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    QString reason;
    EXPECT_FALSE(loader.Apply(&widget, QStringLiteral("purple"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(widget.styleSheet(), QStringLiteral("QWidget { color: red; }"));
    EXPECT_FALSE(loader.Apply(nullptr, QStringLiteral("corona"), &reason));
}

// Each shipped skin parses and recolours the run window's busy bar.
TEST(SkinLoader, EveryShippedSkinStylesTheRunWindow)
{
    static QStringList warnings;
    warnings.clear();
    auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            warnings << msg;
    });
    const SkinLoader loader({SourceSkins()});
    const QColor unskinnedOn = RunWindowView().BusyBar()->BarColorOn();
    for (const QString &name : StoredSkinNames()) {
        RunWindowView view;
        QString reason;
        ASSERT_TRUE(loader.Apply(&view, name, &reason)) << reason.toStdString();
        EXPECT_FALSE(view.styleSheet().isEmpty());
        view.BusyBar()->ensurePolished();
        EXPECT_NE(view.BusyBar()->BarColorOn(), unskinnedOn) << name.toStdString();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace kestrun
