#include "ftp/socks_client.h"

#include "ftp/tcp_control_transport.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kestrun {

namespace {

constexpr char kSocks4Version = 4;
constexpr char kSocks5Version = 5;
constexpr unsigned char kNoAuthentication = 0x00;
constexpr unsigned char kUserPassword = 0x02;
constexpr unsigned char kNoAcceptableMethod = 0xFF;

std::string PortBytes(std::uint16_t port) { return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)}; }

bool ParseIpv4(const std::string &host, quint32 &address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(QString::fromStdString(host)) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    address = parsed.toIPv4Address();
    return true;
}

std::string Ipv4Bytes(quint32 a)
{
    return {static_cast<char>(a >> 24), static_cast<char>((a >> 16) & 0xFF), static_cast<char>((a >> 8) & 0xFF),
            static_cast<char>(a & 0xFF)};
}

unsigned char Byte(const std::string &in, std::size_t i) { return static_cast<unsigned char>(in[i]); }

std::string LevelName(SocksLevel level)
{
    switch (level) {
    case SocksLevel::Socks4: return "SOCKS4";
    case SocksLevel::Socks4A: return "SOCKS4A";
    case SocksLevel::Socks5: return "SOCKS5";
    case SocksLevel::None: break;
    }
    return "SOCKS";
}

std::string Socks4ReplyText(unsigned char code)
{
    switch (code) {
    case 91: return "request rejected or failed (code 91)";
    case 92: return "request rejected: the proxy cannot reach the identd service of this host (code 92)";
    case 93: return "request rejected: identd reports a different user id (code 93)";
    default: return "unknown reply code " + std::to_string(code);
    }
}

std::string Socks5ReplyText(unsigned char code)
{
    switch (code) {
    case 1: return "general SOCKS server failure (code 1)";
    case 2: return "connection not allowed by the proxy's rules (code 2)";
    case 3: return "network unreachable (code 3)";
    case 4: return "host unreachable (code 4)";
    case 5: return "connection refused by the destination host (code 5)";
    case 6: return "TTL expired (code 6)";
    case 7: return "command not supported (code 7)";
    case 8: return "address type not supported (code 8)";
    default: return "unknown reply code " + std::to_string(code);
    }
}

} // namespace

std::uint16_t SocksProxyPort(const SocksSettings &settings)
{
    return settings.port.empty() ? 1080 : ResolvePort(settings.port);
}

SocksHandshake::SocksHandshake(SocksSettings settings, std::string host, std::uint16_t port)
    : settings_(std::move(settings))
    , host_(std::move(host))
    , port_(port)
{ }

std::size_t SocksHandshake::Fail(const std::string &text)
{
    stage_ = Stage::Finished;
    status_ = Status::Failed;
    error_ = LevelName(settings_.level) + " proxy: " + text;
    return 0;
}

std::string SocksHandshake::Start()
{
    switch (settings_.level) {
    case SocksLevel::Socks4:
    case SocksLevel::Socks4A: return Socks4Request();
    case SocksLevel::Socks5: {
        stage_ = Stage::MethodChoice;
        std::string hello{kSocks5Version};
        if (settings_.userCode.empty()) {
            hello += '\x01';
            hello += static_cast<char>(kNoAuthentication);
        } else {
            hello += '\x02';
            hello += static_cast<char>(kNoAuthentication);
            hello += static_cast<char>(kUserPassword);
        }
        return hello;
    }
    case SocksLevel::None: break;
    }
    Fail("no SOCKS version chosen");
    return {};
}

// SOCKS4 carries an IPv4 address; 4A may carry a name instead, marked by
// the address 0.0.0.1 and appended after the user id.
std::string SocksHandshake::Socks4Request()
{
    if (settings_.userCode.find('\0') != std::string::npos || host_.find('\0') != std::string::npos) {
        Fail("a NUL byte in the user id or host name");
        return {};
    }
    std::string request{kSocks4Version, '\x01'};
    request += PortBytes(port_);
    quint32 address = 0;
    const bool literal = ParseIpv4(host_, address);
    if (!literal && settings_.level == SocksLevel::Socks4) {
        Fail("needs an IPv4 address, not " + host_);
        return {};
    }
    request += literal ? Ipv4Bytes(address) : Ipv4Bytes(1);
    request += settings_.userCode;
    request += '\0';
    if (!literal) {
        request += host_;
        request += '\0';
    }
    stage_ = Stage::Socks4Reply;
    return request;
}

std::string SocksHandshake::Socks5Connect()
{
    std::string request{kSocks5Version, '\x01', '\x00'};
    quint32 v4 = 0;
    QHostAddress parsed;
    if (ParseIpv4(host_, v4)) {
        request += '\x01';
        request += Ipv4Bytes(v4);
    } else if (parsed.setAddress(QString::fromStdString(host_)) && parsed.protocol() == QAbstractSocket::IPv6Protocol) {
        request += '\x04';
        const Q_IPV6ADDR v6 = parsed.toIPv6Address();
        request.append(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        if (host_.empty() || host_.size() > 255) {
            Fail("a host name must have 1 to 255 characters");
            return {};
        }
        request += '\x03';
        request += static_cast<char>(host_.size());
        request += host_;
    }
    request += PortBytes(port_);
    stage_ = Stage::ConnectReply;
    return request;
}

std::size_t SocksHandshake::Feed(const std::string &received, std::string &reply)
{
    reply.clear();
    switch (stage_) {
    case Stage::Socks4Reply: return TakeSocks4Reply(received);
    case Stage::MethodChoice: return TakeMethodChoice(received, reply);
    case Stage::PasswordStatus: return TakePasswordStatus(received, reply);
    case Stage::ConnectReply: return TakeConnectReply(received);
    case Stage::Idle:
    case Stage::Finished: break;
    }
    return 0;
}

std::size_t SocksHandshake::TakeSocks4Reply(const std::string &in)
{
    if (in.size() < 8)
        return 0;
    // The reply's version byte is 0; some proxies echo 4.
    if (Byte(in, 0) != 0 && Byte(in, 0) != kSocks4Version)
        return Fail("the reply is not a SOCKS4 reply (version byte " + std::to_string(Byte(in, 0)) + ")");
    if (Byte(in, 1) != 90)
        return Fail(Socks4ReplyText(Byte(in, 1)));
    stage_ = Stage::Finished;
    status_ = Status::Done;
    return 8;
}

std::size_t SocksHandshake::TakeMethodChoice(const std::string &in, std::string &reply)
{
    if (in.size() < 2)
        return 0;
    if (Byte(in, 0) != kSocks5Version)
        return Fail("the reply is not a SOCKS5 reply (version byte " + std::to_string(Byte(in, 0)) + ")");
    const unsigned char method = Byte(in, 1);
    if (method == kNoAuthentication) {
        reply = Socks5Connect();
        return status_ == Status::Failed ? 0 : 2;
    }
    if (method == kUserPassword && !settings_.userCode.empty()) {
        // RFC 1929: each of name and password is one length byte long.
        if (settings_.userCode.size() > 255 || settings_.password.size() > 255)
            return Fail("user name and password must have at most 255 characters each");
        reply = std::string{'\x01', static_cast<char>(settings_.userCode.size())} + settings_.userCode +
            static_cast<char>(settings_.password.size()) + settings_.password;
        stage_ = Stage::PasswordStatus;
        return 2;
    }
    if (method == kNoAcceptableMethod)
        return Fail(settings_.userCode.empty() ? "no acceptable authentication method (the proxy wants a user name)"
                                               : "no acceptable authentication method");
    return Fail("the proxy chose an authentication method that was not offered (" + std::to_string(method) + ")");
}

std::size_t SocksHandshake::TakePasswordStatus(const std::string &in, std::string &reply)
{
    if (in.size() < 2)
        return 0;
    if (Byte(in, 1) != 0)
        return Fail("user name or password refused");
    reply = Socks5Connect();
    return status_ == Status::Failed ? 0 : 2;
}

std::size_t SocksHandshake::TakeConnectReply(const std::string &in)
{
    if (in.size() < 2)
        return 0;
    if (Byte(in, 0) != kSocks5Version)
        return Fail("the reply is not a SOCKS5 reply (version byte " + std::to_string(Byte(in, 0)) + ")");
    if (Byte(in, 1) != 0)
        return Fail(Socks5ReplyText(Byte(in, 1)));
    if (in.size() < 5)
        return 0;
    std::size_t length = 0;
    switch (Byte(in, 3)) {
    case 1: length = 4 + 4 + 2; break;
    case 3: length = 4 + 1 + Byte(in, 4) + 2; break;
    case 4: length = 4 + 16 + 2; break;
    default: return Fail("the reply has an unknown address type " + std::to_string(Byte(in, 3)));
    }
    if (in.size() < length)
        return 0;
    stage_ = Stage::Finished;
    status_ = Status::Done;
    return length;
}

SocksNegotiator::SocksNegotiator(QTcpSocket *socket, const SocksSettings &settings, const std::string &host,
                                 std::uint16_t port, QObject *parent)
    : QObject(parent)
    , socket_(socket)
    , handshake_(settings, host, port)
{ }

void SocksNegotiator::Start()
{
    const std::string hello = handshake_.Start();
    if (handshake_.Result() == SocksHandshake::Status::Failed) {
        Finish();
        return;
    }
    connect(socket_, &QTcpSocket::readyRead, this, &SocksNegotiator::ReadReply);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (finished_)
            return;
        finished_ = true;
        emit Failed("SOCKS proxy closed the connection during the handshake");
    });
    socket_->write(hello.data(), static_cast<qint64>(hello.size()));
}

// Only the handshake's own bytes are read: what the proxy relays after
// them stays in the socket for the connection's new owner.
void SocksNegotiator::ReadReply()
{
    if (finished_)
        return;
    std::size_t used = 0;
    do {
        const QByteArray pending = socket_->peek(socket_->bytesAvailable());
        std::string reply;
        used = handshake_.Feed(std::string(pending.constData(), pending.size()), reply);
        socket_->skip(static_cast<qint64>(used));
        if (!reply.empty())
            socket_->write(reply.data(), static_cast<qint64>(reply.size()));
    } while (used > 0 && handshake_.Result() == SocksHandshake::Status::Sending && socket_->bytesAvailable() > 0);
    if (handshake_.Result() != SocksHandshake::Status::Sending)
        Finish();
}

void SocksNegotiator::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    disconnect(socket_, nullptr, this, nullptr);
    if (handshake_.Result() == SocksHandshake::Status::Done)
        emit Done();
    else
        emit Failed(handshake_.Error());
}

} // namespace kestrun
