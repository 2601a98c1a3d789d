// The part file of a download: emptied when it holds bytes a new download
// must not keep, and left alone when it is new or already empty, since
// truncating a file makes the file system write it back when it closes.

#include "ftp/download_part.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace kestrun;

namespace {

struct PartCase
{
    const char *name;
    const char *before; // the part file's bytes before the open; nullptr: no file
    bool keep;
    off_t sizeAfter;
    bool modified; // whether the open changed the file's contents or size
};

bool sawModify(int watch)
{
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        if (event->mask & IN_MODIFY)
            return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return false;
}

TEST(DownloadPart, EmptiedOnlyWhenItHoldsBytes)
{
    const PartCase cases[] = {
        {"new", nullptr, false, 0, false},
        {"empty", "", false, 0, false},
        {"holding bytes", "partial", false, 0, true},
        {"holding bytes, resumed", "partial", true, 7, false},
        {"new, resumed", nullptr, true, 0, false},
    };
    for (const PartCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string target = dir.path().toStdString() + "/file.bin";
        if (c.before)
            std::ofstream(DownloadPartName(target), std::ios::binary) << c.before;

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.path().toUtf8().constData(), IN_MODIFY), 0);

        std::string path, failure;
        const int fd = OpenDownloadPart(target, c.keep, path, failure);
        ASSERT_GE(fd, 0) << failure;
        EXPECT_EQ(path, DownloadPartName(target));
        struct stat info
        { };
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_EQ(info.st_size, c.sizeAfter);
        if (!c.before)
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        ::close(fd);
        EXPECT_EQ(sawModify(watch), c.modified);
        ::close(watch);
    }
}

} // namespace
