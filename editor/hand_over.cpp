#include "editor/hand_over.h"

#include "common/inifile.h"
#include "editor/message_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kestrun {

namespace {

class TFd
{
public:
    explicit TFd(int fd)
        : fd_(fd)
    { }
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, msLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

int RunningEditorPort()
{
    const TIniFile ini(AppletIniFileName());
    const int port = ini.ReadInteger("Applet", "Port", 0);
    return port > 0 && port <= 65535 ? port : 0;
}

THandOver HandOverToRunningEditor(const std::string &absolutePath, std::string &answer, int connectMs, int answerMs)
{
    answer.clear();
    const int port = RunningEditorPort();
    if (port == 0)
        return THandOver::NoEditor;
    const Clock::time_point connectDeadline = Clock::now() + std::chrono::milliseconds(connectMs);

    TFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return THandOver::NoEditor;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, connectDeadline))
            return THandOver::NoEditor;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return THandOver::NoEditor;
    }
    // A stale port may belong to another user's service by now: the path
    // is nobody else's business, and only an editor of ours would answer.
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
        return THandOver::NoEditor;
    const long long owner = SocketOwner("127.0.0.1", port, "127.0.0.1", ntohs(local.sin_port));
    if (owner < 0 || static_cast<uid_t>(owner) != ::geteuid())
        return THandOver::NoEditor;

    const std::string request = absolutePath + "\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && waitFor(socket.get(), POLLOUT, connectDeadline))
            continue;
        return THandOver::NoEditor;
    }
    const Clock::time_point answerDeadline = Clock::now() + std::chrono::milliseconds(answerMs);
    std::string received;
    while (received.find('\n') == std::string::npos && received.size() < 4096) {
        if (!waitFor(socket.get(), POLLIN, answerDeadline))
            return THandOver::NoAnswer;
        char buffer[512];
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break; // closed
    }
    const size_t end = received.find('\n');
    if (end == std::string::npos)
        return THandOver::NoEditor; // closed unanswered or a line too long: not our editor
    answer = received.substr(0, end);
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    if (answer == "+OK")
        return THandOver::Opened;
    if (answer.rfind("-ERR", 0) == 0)
        return THandOver::Refused;
    return THandOver::NoEditor; // something else listens on that port
}

} // namespace kestrun
