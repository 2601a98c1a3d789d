/*
 * Wraps POSIX file calls in the program's file helpers: size and time-stamp probes, folder tests,
 * opens that never wait, whole-file reads, complete writes and temporary files. The probes share
 * FindFirstEntry, which uses stat() on a plain path and scans the folder when the name part holds
 * wildcards. Opens go through OpenWithoutWaiting, which OpenRegularFile narrows to regular files
 * and ReadWholeFile builds on. WriteFileAtomically chains CreateTempFile, WriteAll, fsync and
 * rename, so the target is replaced only by a complete file. Failures come back as -1 or false
 * with errno set and, where a text parameter exists, a readable reason.
 */
#include "common/files.h"

#include "common/dir_handle.h"
#include "common/masks.h"
#include "common/paths.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrun {

namespace {

// stat() of the path, or of the first entry its wildcard name part matches.
std::optional<struct stat> FindFirstEntry(std::string_view fileName)
{
    const std::string path(fileName);
    // A name holding NUL would be cut short by the C calls, so it is treated as found nowhere.
    if (path.empty() || HoldsNul(path))
        return std::nullopt;
    const std::size_t slash = path.rfind('/');
    const std::string namePart = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat info
    { };
    if (!HasWildcards(namePart)) {
        if (stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return info;
    }
    // Without a slash the current folder "." is scanned.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    DirHandle dir(opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    // Both the mask and each entry name are lowercased before matching, so "*.TXT" matches
    // "a.txt".
    const std::string mask = LowerCase(namePart);
    std::vector<std::string> matches;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && MatchMask(LowerCase(name), mask))
            matches.push_back(name);
    }
    // Sorting by the names as found, not lowercased, makes the chosen entry independent of the
    // order readdir returns.
    std::sort(matches.begin(), matches.end());
    for (const std::string &name : matches) {
        // Without a slash the bare name is resolved against the current folder; with one, the
        // folder prefix already ends in "/".
        const std::string full = (slash == std::string::npos ? std::string() : folder) + name;
        // An entry that vanished or cannot be stat'ed is skipped and the next match is tried.
        if (stat(full.c_str(), &info) == 0)
            return info;
    }
    return std::nullopt;
}

} // namespace

std::int64_t LocalFileSize(std::string_view fileName)
{
    const auto info = FindFirstEntry(fileName);
    // stat() follows links, so a link to a folder also gives 0.
    if (!info || S_ISDIR(info->st_mode))
        return 0;
    return static_cast<std::int64_t>(info->st_size);
}

TDateTime GetFileDateTime(std::string_view fileName)
{
    const auto info = FindFirstEntry(fileName);
    if (!info)
        return 0.0;
    // Seconds and nanoseconds are folded into whole milliseconds; the sub-millisecond part is
    // dropped.
    const std::int64_t msecs = static_cast<std::int64_t>(info->st_mtim.tv_sec) * 1000 + info->st_mtim.tv_nsec / 1000000;
    return FromMSecsSinceEpoch(msecs);
}

bool SetFileDateTime(std::string_view fileName, TDateTime value, std::string &errorText)
{
    const std::string path(fileName);
    struct stat info
    { };
    if (path.empty() || HoldsNul(path) || stat(path.c_str(), &info) != 0)
        return true;
    const std::int64_t msecs = ToMSecsSinceEpoch(value);
    struct timespec times[2];
    // UTIME_OMIT in the first slot leaves the access time alone; only the modification time is
    // set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(msecs / 1000);
    times[1].tv_nsec = static_cast<long>(msecs % 1000) * 1000000;
    // Before 1970 the remainder is negative: -1500 ms gives sec -1 and nsec -500000000, corrected
    // to sec -2 and nsec 500000000, which is -1.5 s.
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) == 0)
        return true;
    errorText = "Could not stamp local time of file: \"" + path + "\"";
    return false;
}

bool SetFileModifiedSecs(const std::string &fileName, std::int64_t secsSinceEpoch)
{
    // There is no stat first, so a missing file fails with the errno of utimensat.
    if (HoldsNul(fileName)) {
        errno = EINVAL;
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secsSinceEpoch);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, fileName.c_str(), times, 0) == 0;
}

bool SetFileDateTime(std::string_view fileName, TDateTime value)
{
    std::string ignored;
    return SetFileDateTime(fileName, value, ignored);
}

bool LocalDirExists(std::string_view path, bool noWildcards)
{
    if (path.empty())
        return false;
    if (noWildcards && HasWildcards(path))
        return false;
    const auto info = FindFirstEntry(path);
    return info && S_ISDIR(info->st_mode);
}

int OpenWithoutWaiting(std::string_view fileName, int flags, std::string &errorText)
{
    const std::string path(fileName);
    if (path.empty()) {
        errorText = "No file name";
        errno = ENOENT;
        return -1;
    }
    if (HoldsNul(path)) {
        errorText = std::strerror(EINVAL);
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps open() of a pipe from waiting for its other end; it is
    // taken off again at once unless the caller asked for it.
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        const int code = errno;
        struct stat info
        { };
        // ENXIO from a non-blocking open comes from a FIFO opened for writing without a reader;
        // stat confirms it is a FIFO before the pipe message is used, and every other failure gets
        // the strerror text.
        errorText = code == ENXIO && stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)
                        ? "Nothing is at the other end of the pipe"
                        : std::strerror(code);
        // errno is restored because stat() may have changed it.
        errno = code;
        return -1;
    }
    // F_SETFL takes only the status flags (O_APPEND, O_NONBLOCK, ...) of
    // what it is given: the caller's flags are those the file has.
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, flags);
    return fd;
}

int OpenRegularFile(std::string_view fileName, int flags, std::string &errorText, struct stat *status)
{
    const int fd = OpenWithoutWaiting(fileName, flags, errorText);
    if (fd < 0) {
        // ENXIO, whether from a pipe without a reader or a device that is not there, is reported
        // as not a regular file.
        if (errno == ENXIO)
            errorText = "Not a regular file";
        return -1;
    }
    struct stat info
    { };
    // fstat checks the file actually opened, not the name again. If fstat fails, info stays
    // zeroed, S_ISDIR is false and the code becomes ENXIO.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        errorText = code == EISDIR ? std::strerror(EISDIR) : "Not a regular file";
        // close runs before errno is set, so it cannot overwrite the code.
        close(fd);
        errno = code;
        return -1;
    }
    if (status)
        *status = info;
    return fd;
}

bool ReadWholeFile(std::string_view fileName, std::string &bytes, std::string &errorText)
{
    const int fd = OpenRegularFile(fileName, O_RDONLY, errorText);
    if (fd < 0)
        return false;
    // Reading into a local string leaves the caller's bytes untouched when a read fails midway.
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            errorText = std::strerror(errno);
            close(fd);
            return false;
        }
        // Zero bytes means end of file, which a regular file always reaches.
        if (got == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    bytes = std::move(data);
    return true;
}

bool ReadWholeFile(std::string_view fileName, std::string &bytes)
{
    std::string ignored;
    return ReadWholeFile(fileName, bytes, ignored);
}

bool WriteAll(int fd, std::string_view bytes, const std::function<bool()> &stopped)
{
    // Short enough that Cancel and the window stay alive while a pipe is
    // full; an end signal interrupts the wait.
    constexpr int kSliceMs = 10;
    // write may take only part of the bytes; the view is advanced by what was taken until nothing
    // is left.
    while (!bytes.empty()) {
        const ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        // Only a descriptor without waiting says this: the write waits here,
        // where it can be stopped, and not in the kernel.
        if (done < 0 && errno == EAGAIN) {
            // stopped is asked only while the descriptor is full, so a write that goes through
            // never calls it.
            if (stopped && stopped()) {
                errno = ECANCELED;
                return false;
            }
            pollfd ready{fd, POLLOUT, 0};
            // A poll timeout or interruption loops back to retry the write; any other poll failure
            // ends with poll's errno.
            if (poll(&ready, 1, kSliceMs) < 0 && errno != EINTR)
                return false;
            continue;
        }
        if (done <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

int CreateTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix, std::string &path)
{
    if (HoldsNul(folder) || HoldsNul(prefix) || HoldsNul(suffix)) {
        errno = EINVAL;
        return -1;
    }
    std::string name(folder);
    // A "/" is added only when missing; an empty folder stays empty, which makes the name relative
    // to the current folder.
    if (!name.empty() && name.back() != '/')
        name.push_back('/');
    // Folder "/tmp", prefix "cv" and suffix ".tmp" give "/tmp/cvXXXXXX.tmp". mkostemps replaces
    // the six X's in place and is given the suffix length so that ".tmp" stays.
    name.append(prefix).append("XXXXXX").append(suffix);
    const int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd >= 0)
        path = std::move(name);
    return fd;
}

bool WriteFileAtomically(std::string_view fileName, std::string_view bytes, std::string &errorText)
{
    std::string target(fileName);
    if (target.empty()) {
        errorText = "No file name";
        return false;
    }
    if (HoldsNul(target)) {
        errorText = std::strerror(EINVAL);
        return false;
    }
    // Replace the file a link points to, not the link.
    char resolved[PATH_MAX];
    struct stat linkInfo
    { };
    // realpath follows the whole chain of links. When it fails, as for a dangling link, the link's
    // own path is kept.
    if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) && realpath(target.c_str(), resolved))
        target = resolved;

    // The rename would replace a file its owner made read-only, which a
    // write in place could not: a file this user may not write is not
    // written. (With the capability to override modes, root may.)
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        errorText = std::strerror(errno);
        return false;
    }

    std::string temp;
    // The temporary file goes in the target's folder so that rename stays on one file system and
    // swaps the file in one step.
    const int fd = CreateTempFile(ExtractFileDir(target), ".kestrun-", "", temp);
    if (fd < 0) {
        errorText = std::strerror(errno);
        return false;
    }
    struct stat existing
    { };
    // mkostemps makes the file with mode 0600, so the mode is set explicitly: the existing file's
    // permission bits, or 0666 less the umask for a new file.
    mode_t mode = 0666;
    if (stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    // fsync before rename puts the data on disk before the name is switched to it.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // errno is saved at once because close and rename may overwrite it, so the first failure's
    // reason is the one reported.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed and the target stays as it was.
        unlink(temp.c_str());
        errorText = std::strerror(saved);
    }
    return ok;
}

bool WriteFileAtomically(std::string_view fileName, std::string_view bytes)
{
    std::string ignored;
    return WriteFileAtomically(fileName, bytes, ignored);
}

std::string TempFolder()
{
    const char *env = std::getenv("TMPDIR");
    std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
    // Trailing slashes are stripped, but a lone "/" is kept: "/tmp//" becomes "/tmp".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string MakeTempFileName()
{
    std::string path;
    const int fd = CreateTempFile(TempFolder(), "cv", ".tmp", path);
    if (fd < 0)
        return {};
    // Only the descriptor is closed; the empty file stays and holds the name for the caller.
    close(fd);
    return path;
}

} // namespace kestrun
