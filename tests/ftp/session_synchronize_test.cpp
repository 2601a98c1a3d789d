// Synchronisation against a real server: a generated tree (nested folders,
// 1,000 files, two names that differ only in case) goes up and comes back
// down, and a second run each way transfers nothing.
#include "session_support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kestrun;
using namespace kestrun::test;

namespace {

void WriteLocalFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Relative path -> contents of every file below `root`.
std::map<QString, QByteArray> Tree(const QString &root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files[QDir(root).relativeFilePath(path)] = f.readAll();
    }
    return files;
}

struct SyncRun
{
    int transferred = 0;
    bool asked = false; // OnDirectorySync raised
    int skipped = 0;    // OnFileFinished for identical files, per side
};

SyncRun Sync(Session &s, const QString &local, int direction)
{
    SyncRun run;
    s.ftp.OnDirectorySync = [&](TProxyFtpClient &, TSyncList &, TSyncList &, bool &) { run.asked = true; };
    s.ftp.OnFileFinished = [&](TProxyFtpClient &, const std::string &, const std::string &, bool skipped, bool up) {
        run.skipped += skipped && up ? 1 : 0;
    };
    run.transferred = s.ftp.Synchronize(local.toStdString(), true, direction);
    return run;
}

} // namespace

TEST(SessionSynchronize, GeneratedTreeBothWaysThenNothing)
{
    REQUIRE_PEER("FTP_PY_PORT");
    QTemporaryDir up, down;
    ASSERT_TRUE(up.isValid() && down.isValid());
    for (int i = 0; i < 1000; ++i) {
        const QString folder = i % 3 == 0 ? "" : i % 3 == 1 ? "a/" : "a/b c/";
        WriteLocalFile(up.filePath(folder + QString("f%1.txt").arg(i)), QByteArray::number(i));
    }
    WriteLocalFile(up.filePath("Case.txt"), "upper");
    WriteLocalFile(up.filePath("case.txt"), "lower");
    QDir(up.path()).mkpath("empty/inner");

    const std::string dir = UniquePeerName("sync");
    const QString server = ServerPath("FTP_PY_ROOT", dir);
    ASSERT_TRUE(QDir().mkpath(server));
    Session s(PeerValue("FTP_PY_PORT"), PeerValue("FTP_PY_USER"), PeerValue("FTP_PY_PASS"));
    s.ftp.SetTimeout(30);
    ASSERT_TRUE(s.ftp.Connect(false));
    s.ftp.ChangeDir("/" + dir);
    ASSERT_EQ(s.ftp.CurrentDir(), "/" + dir);

    const SyncRun first = Sync(s, up.path(), sdUpload);
    EXPECT_EQ(first.transferred, 1002);
    EXPECT_TRUE(first.asked);
    EXPECT_EQ(Tree(server), Tree(up.path()));
    EXPECT_TRUE(QFileInfo(server + "/empty/inner").isDir());
    EXPECT_EQ(s.ftp.CurrentDir(), "/" + dir);

    // A file only the server has is not fetched by an upload-only run, and
    // a name that cannot be a path is never listed.
    WriteServerFile(server + "/a/remote-only.txt", "remote");
    WriteServerFile(server + "/bad\\name", "hostile");
    const SyncRun again = Sync(s, up.path(), sdUpload);
    EXPECT_EQ(again.transferred, 0);
    EXPECT_FALSE(again.asked);
    EXPECT_EQ(again.skipped, 1002 + 4); // every file and folder
    EXPECT_FALSE(QFile::exists(up.filePath("a/remote-only.txt")));
    EXPECT_NE(std::find(s.display.begin(), s.display.end(),
                        "Skipped 1 listed name(s) that are not a single file or folder name"),
              s.display.end());

    const SyncRun back = Sync(s, down.path(), sdDownload);
    EXPECT_EQ(back.transferred, 1003);
    QFile::remove(server + "/bad\\name");
    EXPECT_EQ(Tree(down.path()), Tree(server));
    EXPECT_TRUE(QFileInfo(down.filePath("empty/inner")).isDir());

    const SyncRun still = Sync(s, down.path(), sdBoth);
    EXPECT_EQ(still.transferred, 0);
    EXPECT_FALSE(still.asked);
    EXPECT_TRUE(s.notes.empty()) << s.notes.front().second;
    s.ftp.Disconnect();
    QDir(server).removeRecursively();
}
