#include "common/file_ops.h"

#include "common/dir_handle.h"
#include "common/files.h"
#include "common/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kestrun {

namespace {

struct FdCloser
{
    int fd = -1;
    explicit FdCloser(int f)
        : fd(f)
    { }
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
};

// The names in a folder, without "." and "..", read whole before anything
// in it changes.
std::vector<std::string> EntryNames(DIR *dir)
{
    std::vector<std::string> names;
    while (const dirent *item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

bool Fail(std::string &error, const std::string &what, const std::string &path, int code = errno)
{
    error = what + " \"" + path + "\": " + std::strerror(code);
    return false;
}

// A name holding a NUL byte, which the system would read only up to the
// NUL, is refused before anything is touched.
bool RefusedName(std::string &error, const std::string &what, const std::string &path)
{
    errno = EINVAL;
    return Fail(error, what, path, EINVAL);
}

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

enum class TCopied { Whole, Failed, Stopped };

// 64 KiB blocks: the stop test between them costs nothing measurable.
TCopied CopyBytes(int in, int out, const std::function<bool()> &stop)
{
    char buffer[1 << 16];
    for (;;) {
        if (stop && stop())
            return TCopied::Stopped;
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            return TCopied::Whole;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TCopied::Failed;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return TCopied::Failed;
            }
            done += w;
        }
    }
}

bool Stopped(std::string &error, const std::string &target)
{
    error = "Stopped: \"" + target + "\" is left as it was";
    return false;
}

// Renames onto the target without replacing it, for file systems that lack
// renameat2's flag: a hard link is refused atomically by an existing name.
bool LinkInstead(const std::string &from, const std::string &to, std::string &error)
{
    if (link(from.c_str(), to.c_str()) != 0)
        return Fail(error, "Could not rename to", to);
    unlink(from.c_str());
    return true;
}

bool RemoveEntries(int dirFd, const std::string &shownPath, std::string &error);

bool RemoveEntry(int dirFd, const char *name, const std::string &shownPath, std::string &error)
{
    struct stat info
    { };
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(error, "Could not read", shownPath);
    if (S_ISDIR(info.st_mode)) {
        const int child = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            return Fail(error, "Could not open", shownPath);
        if (!RemoveEntries(child, shownPath, error))
            return false;
        if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
            return Fail(error, "Could not remove directory", shownPath);
        return true;
    }
    if (unlinkat(dirFd, name, 0) != 0)
        return Fail(error, "Could not delete", shownPath);
    return true;
}

// Takes ownership of dirFd. Every entry is tried; the first failure is kept.
bool RemoveEntries(int dirFd, const std::string &shownPath, std::string &error)
{
    DirHandle dir(fdopendir(dirFd));
    if (!dir) {
        close(dirFd);
        return Fail(error, "Could not open", shownPath);
    }
    const std::vector<std::string> names = EntryNames(dir.get());
    bool ok = true;
    std::string firstError;
    for (const std::string &name : names) {
        std::string entryError;
        if (!RemoveEntry(dirfd(dir.get()), name.c_str(), shownPath + "/" + name, entryError) && ok) {
            ok = false;
            firstError = entryError;
        }
    }
    if (!ok)
        error = firstError;
    return ok;
}

bool CopyLink(const std::string &from, const std::string &to, bool replace, std::string &error)
{
    std::vector<char> target(PATH_MAX + 1, '\0');
    const ssize_t n = readlink(from.c_str(), target.data(), PATH_MAX);
    if (n < 0)
        return Fail(error, "Could not read link", from);
    if (replace)
        unlink(to.c_str());
    if (symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0)
        return Fail(error, "Could not create link", to);
    return true;
}

// The first failure is kept; a stop ends the walk before the next entry.
bool CopyTreeEntries(const std::string &from, const std::string &to, bool replace, std::string &error,
                     const std::function<bool()> &stop)
{
    struct stat info
    { };
    if (stat(from.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Fail(error, "Not a directory:", from, ENOTDIR);
    if (mkdir(to.c_str(), info.st_mode & 07777) != 0 && errno != EEXIST)
        return Fail(error, "Could not create directory", to);
    DirHandle dir(opendir(from.c_str()));
    if (!dir)
        return Fail(error, "Could not open", from);
    const std::vector<std::string> names = EntryNames(dir.get());
    bool ok = true;
    for (const std::string &name : names) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        if (stop && stop())
            return ok ? Stopped(error, target) : false;
        struct stat entry
        { };
        std::string entryError;
        bool copied = false;
        if (lstat(source.c_str(), &entry) != 0)
            copied = Fail(entryError, "Could not read", source);
        else if (S_ISLNK(entry.st_mode))
            copied = CopyLink(source, target, replace, entryError);
        else if (S_ISDIR(entry.st_mode))
            copied = CopyTreeEntries(source, target, replace, entryError, stop);
        else
            copied = CopyFileWhole(source, target, replace, entryError, stop);
        if (!copied && ok) {
            ok = false;
            error = entryError;
        }
    }
    return ok;
}

} // namespace

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat x
    { };
    struct stat y
    { };
    if (HoldsNul(a) || HoldsNul(b))
        return false;
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool RenameNoReplace(const std::string &from, const std::string &to, std::string &error)
{
    if (HoldsNul(from) || HoldsNul(to))
        return RefusedName(error, "Could not rename to", to);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return Fail(error, "Could not rename to", to);
    struct stat info
    { };
    if (lstat(from.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return LinkInstead(from, to, error);
    return Fail(error, "Could not rename to", to, EINVAL);
}

bool CopyFileWhole(const std::string &from, const std::string &to, bool replace, std::string &error,
                   const std::function<bool()> &stop)
{
    if (HoldsNul(to))
        return RefusedName(error, "Could not copy to", to);
    std::string reason;
    struct stat source
    { };
    FdCloser in(OpenRegularFile(from, O_RDONLY, reason, &source));
    if (in.fd < 0) {
        error = "Could not open \"" + from + "\": " + reason;
        return false;
    }
    struct stat target
    { };
    if (stat(to.c_str(), &target) == 0) {
        if (target.st_dev == source.st_dev && target.st_ino == source.st_ino)
            return Fail(error, "Cannot copy a file onto itself:", to, EEXIST);
        if (!replace)
            return Fail(error, "Could not copy to", to, EEXIST);
    }
    std::string temp = FolderOf(to) + "/.cvXXXXXX";
    FdCloser out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0)
        return Fail(error, "Could not create a file in", FolderOf(to));
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    const TCopied copied = CopyBytes(in.fd, out.fd, stop);
    bool written =
        copied == TCopied::Whole && fchmod(out.fd, source.st_mode & 07777) == 0 && futimens(out.fd, times) == 0;
    int code = errno;
    if (close(std::exchange(out.fd, -1)) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        return copied == TCopied::Stopped ? Stopped(error, to) : Fail(error, "Could not write", to, code);
    }
    if (replace ? std::rename(temp.c_str(), to.c_str()) == 0 : RenameNoReplace(temp, to, error))
        return true;
    const int renameCode = errno;
    unlink(temp.c_str());
    return Fail(error, "Could not copy to", to, renameCode);
}

bool FolderHolds(const std::string &folder, const std::string &path)
{
    struct stat outer
    { };
    if (HoldsNul(folder) || HoldsNul(path) || stat(folder.c_str(), &outer) != 0 || !S_ISDIR(outer.st_mode))
        return false;
    // The part of `path` that exists, made real; what is still to be made
    // lies below it.
    std::string existing = path.empty() ? std::string(".") : path;
    std::unique_ptr<char, decltype(&std::free)> real(nullptr, &std::free);
    for (;;) {
        real.reset(realpath(existing.c_str(), nullptr));
        if (real)
            break;
        if (existing == "/" || existing == ".")
            return false;
        existing = FolderOf(existing);
    }
    for (std::string at = real.get();; at = FolderOf(at)) {
        struct stat info
        { };
        if (stat(at.c_str(), &info) == 0 && info.st_dev == outer.st_dev && info.st_ino == outer.st_ino)
            return true;
        if (at == "/")
            return false;
    }
}

bool CopyTree(const std::string &from, const std::string &to, bool replace, std::string &error,
              const std::function<bool()> &stop)
{
    if (HoldsNul(from))
        return RefusedName(error, "Could not copy", from);
    if (HoldsNul(to))
        return RefusedName(error, "Could not copy to", to);
    if (FolderHolds(from, to)) {
        error = "Cannot copy a folder into itself: \"" + from + "\" to \"" + to + "\"";
        return false;
    }
    return CopyTreeEntries(from, to, replace, error, stop);
}

bool RemoveTree(const std::string &path, std::string &error)
{
    if (HoldsNul(path))
        return RefusedName(error, "Could not remove directory", path);
    struct stat info
    { };
    if (lstat(path.c_str(), &info) != 0)
        return Fail(error, "Could not remove directory", path);
    if (!S_ISDIR(info.st_mode)) {
        if (unlink(path.c_str()) != 0)
            return Fail(error, "Could not delete", path);
        return true;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "Could not open", path);
    if (!RemoveEntries(fd, path, error))
        return false;
    if (rmdir(path.c_str()) != 0)
        return Fail(error, "Could not remove directory", path);
    return true;
}

std::string FreeName(const std::string &path)
{
    struct stat info
    { };
    if (HoldsNul(path) || lstat(path.c_str(), &info) != 0)
        return path;
    const std::string folder = path.substr(0, path.size() - ExtractFileName(path).size());
    const std::string name = ExtractFileName(path);
    const std::size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    for (int n = 2;; ++n) {
        const std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + ext;
        if (lstat(candidate.c_str(), &info) != 0)
            return candidate;
    }
}

std::string CreateNumberedFile(const std::string &base, long long &number, std::string &error)
{
    if (HoldsNul(base)) {
        RefusedName(error, "Could not create", base);
        return {};
    }
    const std::string folder = FolderOf(base);
    const std::string prefix = ExtractFileName(base) + ".";
    std::vector<std::string> names;
    if (DirHandle dir{opendir(folder.c_str())}) {
        for (std::string &name : EntryNames(dir.get()))
            if (name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(std::move(name));
    } else {
        Fail(error, "Could not read directory", folder);
        return {};
    }
    const std::unordered_set<long long> taken = TakenNameNumbers(names);
    for (long long n = 1; n <= kLastNameNumber; ++n) {
        if (taken.count(n))
            continue;
        const std::string candidate = base + "." + std::to_string(n);
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            number = n;
            return candidate;
        }
        if (errno != EEXIST) {
            Fail(error, "Could not create", candidate);
            return {};
        }
    }
    error = "No free number left for \"" + base + "\"";
    return {};
}

} // namespace kestrun
