// Preloaded into a runner by a test: the first write() into the file named
// by KESTRUN_CUT_WRITE_FILE once that file holds KESTRUN_CUT_WRITE_AFTER
// bytes puts only half of its bytes there, then the process kills itself.
// The kernel does the same when a SIGKILL lands while it copies a write that
// crosses a page of the file: it stops between the pages, and the process
// dies with part of the write done.

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void *, size_t);

bool IsTheFileToCut(int fd)
{
    const char *name = std::getenv("KESTRUN_CUT_WRITE_FILE");
    const char *after = std::getenv("KESTRUN_CUT_WRITE_AFTER");
    if (!name || !after)
        return false;
    struct stat written
    { };
    struct stat target
    { };
    return ::fstat(fd, &written) == 0 && S_ISREG(written.st_mode) && ::stat(name, &target) == 0 &&
           written.st_dev == target.st_dev && written.st_ino == target.st_ino &&
           written.st_size >= std::atoll(after);
}

} // namespace

extern "C" ssize_t write(int fd, const void *bytes, size_t count)
{
    static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    if (count > 1 && IsTheFileToCut(fd)) {
        real(fd, bytes, count / 2);
        ::kill(::getpid(), SIGKILL);
    }
    return real(fd, bytes, count);
}
