#pragma once
// Small POSIX file helpers shared by the package reader and writer. Every
// call reports failure with a text that names the file and the system error.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun {

// Owns one open file descriptor.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    { }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept
        : fd_(other.release())
    { }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes now and reports whether the close succeeded (it can report a
    // delayed write error that the caller must not ignore).
    bool close();

private:
    int fd_ = -1;
};

// A text for errno: "<what> '<path>': <strerror>".
std::string SystemErrorText(const std::string &what, const std::string &path);

bool FileSizeOf(int fd, std::uint64_t &size);
// Reads exactly size bytes at offset; false on an error or a short read.
bool ReadExactAt(int fd, std::uint64_t offset, void *buffer, std::size_t size);
// Writes all bytes at offset; false on any error.
bool WriteAllAt(int fd, std::uint64_t offset, std::string_view bytes);

// Creates a new private file (common CreateTempFile) in the folder of target,
// named "." + target's name + "." + six random characters, so a rename over
// target stays within one file system. On success tempPath holds its name.
UniqueFd CreateTempFileBeside(const std::string &target, std::string &tempPath, std::string &error);

// Writes bytes to path whole or not at all, as a new file with the given mode
// (a link at path is replaced, not followed): a temporary file in the same
// folder is written, flushed to disk and renamed over path. The common
// WriteFileAtomically keeps an existing file's mode and writes through links.
bool WriteFileWithModeAtomically(const std::string &path, std::string_view bytes, unsigned mode, std::string &error);

} // namespace kestrun
