#include "ftp/download_part.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun {

std::string DownloadPartName(const std::string &target)
{
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, start) + "." + target.substr(start) + ".part";
}

std::int64_t ResumableSize(const std::string &target)
{
    struct stat info
    { };
    if (::lstat(DownloadPartName(target).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_size;
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_size;
    return -1;
}

int OpenDownloadPart(const std::string &target, bool keep, std::string &path, std::string &failure)
{
    path = DownloadPartName(target);
    // The run that finishes a download renames its part file away while
    // still holding the lock; a lock taken on that file is on a name that
    // no longer leads to it, so the open is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            failure = errno == ELOOP ? std::string("its temporary file is a link") : std::strerror(errno);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            ::close(fd);
            failure = reason == EWOULDBLOCK ? std::string("another download is writing it") : std::strerror(reason);
            return -1;
        }
        struct stat opened
        {
        }, named{};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            failure = "its temporary file is no plain file";
            return -1;
        }
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        // Only a part file that holds bytes is emptied: truncating a new one
        // changes nothing but makes the file system write it back at close.
        if (!keep && opened.st_size > 0 && ::ftruncate(fd, 0) != 0) {
            failure = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    failure = "its temporary file keeps changing";
    return -1;
}

} // namespace kestrun
