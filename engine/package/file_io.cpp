#include "engine/package/file_io.h"

#include "common/files.h"
#include "common/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::close()
{
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

std::string SystemErrorText(const std::string &what, const std::string &path)
{
    const int err = errno;
    return what + " '" + path + "': " + std::strerror(err);
}

bool FileSizeOf(int fd, std::uint64_t &size)
{
    struct stat st
    { };
    if (::fstat(fd, &st) != 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool ReadExactAt(int fd, std::uint64_t offset, void *buffer, std::size_t size)
{
    auto *out = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, std::uint64_t offset, std::string_view bytes)
{
    const char *data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

UniqueFd CreateTempFileBeside(const std::string &target, std::string &tempPath, std::string &error)
{
    const std::string folder = ExtractFileDir(target);
    std::string prefix(1, '.');
    prefix.append(ExtractFileName(target)).push_back('.');
    UniqueFd fd(CreateTempFile(folder, prefix, "", tempPath));
    if (!fd.valid())
        error = SystemErrorText("Cannot create a temporary file in", folder.empty() ? "." : folder);
    return fd;
}

bool WriteFileWithModeAtomically(const std::string &path, std::string_view bytes, unsigned mode, std::string &error)
{
    std::string tempPath;
    UniqueFd fd = CreateTempFileBeside(path, tempPath, error);
    if (!fd.valid())
        return false;
    auto fail = [&](const std::string &what) {
        error = SystemErrorText(what, tempPath);
        fd.close();
        ::unlink(tempPath.c_str());
        return false;
    };
    if (!WriteAllAt(fd.get(), 0, bytes))
        return fail("Cannot write");
    if (::fchmod(fd.get(), mode) != 0)
        return fail("Cannot set the mode of");
    if (::fsync(fd.get()) != 0)
        return fail("Cannot flush");
    if (!fd.close()) {
        error = SystemErrorText("Cannot close", tempPath);
        ::unlink(tempPath.c_str());
        return false;
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        error = SystemErrorText("Cannot replace", path);
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
}

} // namespace kestrun
