#include "services/processes/display_probe.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrun {

namespace {

constexpr int kX11TimeoutMs = 1000;

// A socket descriptor closed with its owner.
class TSocket
{
public:
    TSocket(int domain, int type, int protocol)
        : fd_(::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol))
    { }
    ~TSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A non-blocking connect that is given timeoutMs to complete. A listener
// whose queue is full still answers: it is there.
bool connects(const sockaddr *address, socklen_t length, int domain, int timeoutMs)
{
    TSocket socket(domain, SOCK_STREAM, 0);
    if (socket.Fd() < 0)
        return false;
    if (::connect(socket.Fd(), address, length) == 0)
        return true;
    if (errno == EAGAIN)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{socket.Fd(), POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&waiting, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// abstract: the name lives in the abstract namespace (a leading NUL).
bool unixSocketAnswers(const std::string &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return connects(reinterpret_cast<const sockaddr *>(&address), length, AF_UNIX, kX11TimeoutMs);
}

bool tcpAnswers(const std::string &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    for (addrinfo *a = found; a && !answered; a = a->ai_next) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        answered = connects(a->ai_addr, a->ai_addrlen, a->ai_family, static_cast<int>(left));
    }
    ::freeaddrinfo(found);
    return answered;
}

bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool X11DisplayReachable(const std::string &display, int timeoutMs)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos || display.empty() || display[0] == '/')
        return true; // a form this probe does not know (a launchd socket path)
    std::string_view number(display);
    number = number.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (!allDigits(number) || number.size() > 6)
        return true;
    std::string host = display.substr(0, colon);
    if (host.size() > 0 && host.back() == ':')
        return true; // "host::n": DECnet, long gone
    bool local = host.empty() || host == "unix";
    if (const size_t slash = host.find('/'); slash != std::string::npos) {
        const std::string protocol = host.substr(slash + 1);
        host.erase(slash);
        if (protocol == "unix")
            local = true;
        else if (protocol != "tcp" && protocol != "inet" && protocol != "inet6")
            return true;
    }
    const int n = std::atoi(std::string(number).c_str());
    if (local) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        return unixSocketAnswers(path, true) || unixSocketAnswers(path, false);
    }
    return tcpAnswers(host, 6000 + n, timeoutMs);
}

bool WaylandDisplayReachable(const std::string &display, const std::string &runtimeDir)
{
    if (display.empty())
        return false;
    if (display[0] == '/')
        return unixSocketAnswers(display, false);
    if (runtimeDir.empty())
        return false;
    return unixSocketAnswers(runtimeDir + "/" + display, false);
}

std::string UnreachableDisplayOfEnvironment()
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
        return {};
    const std::string x11 = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty())
        return {};
    if (!x11.empty() && X11DisplayReachable(x11, kX11TimeoutMs))
        return {};
    if (!wayland.empty() && WaylandDisplayReachable(wayland, environment("XDG_RUNTIME_DIR")))
        return {};
    return !x11.empty() ? "DISPLAY=" + x11 : "WAYLAND_DISPLAY=" + wayland;
}

} // namespace kestrun
