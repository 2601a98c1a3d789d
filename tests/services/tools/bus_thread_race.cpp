// Preloaded into a runner by a test: widens the race between the exit and
// the end of Qt's bus thread. The bus thread lingers 300 ms after its run,
// before its thread-data is freed; when the exit deletes Qt Core's
// thread-data key meanwhile (Qt Core's own destructor does, late in the
// exit), that key's destructor never runs in the bus thread, and the exit
// then waits 600 ms more, so the thread is gone before the leak check.
// Such a deletion is said on standard error.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr unsigned kKeys = 1024;
void (*g_destructors[kKeys])(void *);
std::atomic<bool> g_lingering{false};

bool InBusThread()
{
    char name[32] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    return std::strncmp(name, "QDBusConnection", 15) == 0;
}

// A thread's C++ thread-local destructors run before its key destructors.
struct Linger
{
    ~Linger()
    {
        if (!InBusThread())
            return;
        g_lingering = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_lingering = false;
    }
};

bool OfQtCore(void (*destructor)(void *))
{
    Dl_info info{};
    return destructor && ::dladdr(reinterpret_cast<void *>(destructor), &info) && info.dli_fname &&
           std::strstr(info.dli_fname, "libQt6Core");
}

template<typename Function>
Function Next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int pthread_key_create(pthread_key_t *key, void (*destructor)(void *))
{
    static const auto real = Next<int (*)(pthread_key_t *, void (*)(void *))>("pthread_key_create");
    const int result = real(key, destructor);
    if (result == 0 && *key < kKeys)
        g_destructors[*key] = destructor;
    return result;
}

// Qt sets its thread-data in every thread it starts, the bus thread too.
extern "C" int pthread_setspecific(pthread_key_t key, const void *value)
{
    static const auto real = Next<int (*)(pthread_key_t, const void *)>("pthread_setspecific");
    if (key < kKeys && OfQtCore(g_destructors[key])) {
        static thread_local Linger linger;
        (void)linger;
    }
    return real(key, value);
}

extern "C" int pthread_key_delete(pthread_key_t key)
{
    static const auto real = Next<int (*)(pthread_key_t)>("pthread_key_delete");
    const int result = real(key);
    if (key < kKeys && g_lingering && OfQtCore(g_destructors[key])) {
        static const char said[] = "bus thread race: Qt Core's thread-data key deleted before the bus thread ended\n";
        (void)!::write(2, said, sizeof said - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    return result;
}
