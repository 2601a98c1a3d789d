#include "common/bus_thread.h"

#include "common/dir_handle.h"
#include "common/files.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

namespace kestrun {

namespace {

bool busThreadRuns()
{
    DirHandle tasks(::opendir("/proc/self/task"));
    if (!tasks)
        return false;
    const std::string self = std::to_string(::gettid());
    while (const dirent *entry = ::readdir(tasks.get())) {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        // The thread takes its class's name, cut to the kernel's 15 bytes.
        std::string name;
        if (ReadWholeFile(std::string("/proc/self/task/") + entry->d_name + "/comm", name) &&
            name.rfind("QDBusConnection", 0) == 0)
            return true;
    }
    return false;
}

void awaitBusThreadEnd()
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (busThreadRuns() && std::chrono::steady_clock::now() < giveUp) {
        const timespec step{0, 1000000};
        ::nanosleep(&step, nullptr);
    }
}

} // namespace

void AwaitBusThreadAtExit()
{
    // Handlers run in the reverse order of their registration: this one,
    // registered before the bus thread's owner exists, runs after the
    // destructor that ends it.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(awaitBusThreadEnd); });
}

} // namespace kestrun
