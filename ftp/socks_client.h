#pragma once
// SOCKS 4, 4A and 5 client negotiation on a socket already connected to the
// proxy. SocksHandshake is the protocol alone (bytes in, bytes out), so each
// byte can be checked; SocksNegotiator runs it over a QTcpSocket.
#include <QObject>

#include <cstdint>
#include <string>

class QTcpSocket;

namespace kestrun {

enum class SocksLevel { None, Socks4, Socks4A, Socks5 };

struct SocksSettings
{
    SocksLevel level = SocksLevel::None;
    std::string server;
    std::string port; // a number or a service name; empty: 1080
    std::string userCode;
    std::string password; // SOCKS5 only; never shown
};

// The proxy's port; 0 when the text names none.
std::uint16_t SocksProxyPort(const SocksSettings &settings);

class SocksHandshake
{
public:
    enum class Status { Sending, Done, Failed };

    // `host` is what the proxy connects to: a dotted IPv4 address, or a
    // name that SOCKS 4A and 5 pass on for the proxy to resolve.
    SocksHandshake(SocksSettings settings, std::string host, std::uint16_t port);

    // The first bytes to send; empty when the request cannot be made (the
    // status is then Failed and Error() says why).
    std::string Start();
    // Takes what the proxy sent and returns how many of those bytes belong
    // to the handshake; what follows them is the relayed stream. Bytes to
    // send next wait in `reply`.
    std::size_t Feed(const std::string &received, std::string &reply);

    Status Result() const { return status_; }
    const std::string &Error() const { return error_; }

private:
    enum class Stage { Idle, Socks4Reply, MethodChoice, PasswordStatus, ConnectReply, Finished };

    std::string Socks4Request();
    std::string Socks5Connect();
    std::size_t TakeSocks4Reply(const std::string &in);
    std::size_t TakeMethodChoice(const std::string &in, std::string &reply);
    std::size_t TakePasswordStatus(const std::string &in, std::string &reply);
    std::size_t TakeConnectReply(const std::string &in);
    std::size_t Fail(const std::string &text);

    SocksSettings settings_;
    std::string host_;
    std::uint16_t port_ = 0;
    Stage stage_ = Stage::Idle;
    Status status_ = Status::Sending;
    std::string error_;
};

// Runs a handshake over `socket` (connected to the proxy) and reports once:
// Done with the relayed stream's first bytes still unread in the socket,
// or Failed with a text that never holds the password.
class SocksNegotiator : public QObject
{
    Q_OBJECT
public:
    SocksNegotiator(QTcpSocket *socket, const SocksSettings &settings, const std::string &host, std::uint16_t port,
                    QObject *parent = nullptr);
    void Start();

signals:
    void Done();
    void Failed(const std::string &text);

private:
    void ReadReply();
    void Finish();

    QTcpSocket *socket_;
    SocksHandshake handshake_;
    bool finished_ = false;
};

} // namespace kestrun
