#include "engine/script_file.h"

#include "common/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kestrun {

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Reads until the end of the file; false with errno set when a read fails.
// A folder opens fine on Linux and only its first read fails (EISDIR), so
// the error is seen here rather than taken for an empty script.
bool readAll(std::FILE *f, std::string &bytes)
{
    char block[65536];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, f);
        bytes.append(block, n);
        if (n < sizeof block)
            return !std::ferror(f);
    }
}

} // namespace

void SkipByteOrderMark(std::string &text)
{
    // Editors put one before the first line; it would make that line an unknown command.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
}

bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error)
{
    const std::string quoted = "\"" + path + "\"";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "Cannot open script file " + quoted + ": " + std::strerror(errno);
        return false;
    }
    try {
        std::string bytes;
        errno = 0;
        if (!readAll(file.get(), bytes)) {
            error = "Cannot read script file " + quoted + ": " + std::strerror(errno ? errno : EIO);
            return false;
        }
        SkipByteOrderMark(bytes);
        lines = SplitTextLines(bytes);
    } catch (const std::bad_alloc &) {
        error = "Cannot read script file " + quoted + ": not enough memory";
        return false;
    }
    return true;
}

} // namespace kestrun
