#include "common/sound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrun;

namespace {

// Stand-in players on a PATH of their own: each writes its name and its
// arguments, one a line, to "played" in the folder.
class FakePlayers
{
public:
    explicit FakePlayers(const std::vector<std::string> &installed)
        : oldPath_(qgetenv("PATH"))
    {
        for (const std::string &name : installed) {
            const QString path = dir_.filePath(QString::fromStdString(name));
            QFile script(path);
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\n{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                         dir_.filePath(QStringLiteral("played.tmp")).toUtf8() + "\"\n/bin/mv \"" +
                         dir_.filePath(QStringLiteral("played.tmp")).toUtf8() + "\" \"" + Played().toUtf8() + "\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toUtf8());
    }
    ~FakePlayers() { qputenv("PATH", oldPath_); }

    QString Played() const { return dir_.filePath(QStringLiteral("played")); }

    // The lines the player wrote, waiting up to `ms` for it; empty when no
    // player ran.
    QStringList WaitForPlay(int ms) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QFile file(Played());
            if (file.open(QIODevice::ReadOnly))
                return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QThread::msleep(10);
        }
        return {};
    }

    QString Player(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

} // namespace

TEST(Sound, TheFirstInstalledPlayerPlaysTheFile)
{
    const struct
    {
        std::vector<std::string> installed;
        const char *player;
        bool quiet;
    } cases[] = {
        {{"pw-play", "paplay", "aplay"}, "pw-play", false},
        {{"paplay", "aplay"}, "paplay", false},
        {{"aplay"}, "aplay", true},
    };
    const QString file = QStringLiteral("/music/my tune.wav");
    for (const auto &c : cases) {
        FakePlayers players(c.installed);
        PlaySoundFile("/music/my tune.wav");
        QStringList expected{players.Player(c.player)};
        if (c.quiet)
            expected << QStringLiteral("-q");
        expected << file;
        EXPECT_EQ(players.WaitForPlay(5000), expected) << c.player;
    }
}

TEST(Sound, NoPlayerOrNoFileNamePlaysNothing)
{
    {
        FakePlayers none({});
        PlaySoundFile("/music/tune.wav");
        EXPECT_TRUE(none.WaitForPlay(300).isEmpty());
    }
    FakePlayers all({"pw-play", "paplay", "aplay"});
    PlaySoundFile("");
    EXPECT_TRUE(all.WaitForPlay(300).isEmpty());
}
