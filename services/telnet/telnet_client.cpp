#include "services/telnet/telnet_client.h"

#include "common/tick_count.h"

#include <QTcpSocket>

#include <algorithm>

namespace kestrun {

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
constexpr char kTerminalName[] = "dumb";
constexpr qint64 kReadBlock = 64 * 1024;

void answer(std::string &replies, uint8_t verb, uint8_t option)
{
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(option);
}

} // namespace

std::string TTelnetDecoder::Feed(std::string_view received, std::string &replies)
{
    std::string data;
    data.reserve(received.size());
    // Where the next IAC and the next NUL stand (npos: none): text between
    // them goes over in one piece, so a long answer costs no work a byte.
    std::size_t nextIac = received.find(static_cast<char>(kIac));
    std::size_t nextNul = received.find('\0');
    for (std::size_t at = 0; at < received.size(); ++at) {
        if (state_ == TState::Data) {
            if (nextIac != std::string_view::npos && nextIac < at)
                nextIac = received.find(static_cast<char>(kIac), at);
            if (nextNul != std::string_view::npos && nextNul < at)
                nextNul = received.find('\0', at);
            const std::size_t stop = std::min({nextIac, nextNul, received.size()});
            if (stop > at) {
                data.append(received.substr(at, stop - at));
                afterCr_ = received[stop - 1] == '\r';
                at = stop;
                if (at == received.size())
                    break;
            }
        }
        const char ch = received[at];
        const auto byte = static_cast<uint8_t>(ch);
        switch (state_) {
        case TState::Data:
            if (byte == kIac) {
                state_ = TState::Iac;
                break;
            }
            // A CR the host sends alone comes as CR NUL; the NUL is no text.
            if (byte == 0 && afterCr_) {
                afterCr_ = false;
                break;
            }
            afterCr_ = byte == '\r';
            data += ch;
            break;
        case TState::Iac:
            state_ = TState::Data;
            if (byte == kIac) {
                afterCr_ = false;
                data += ch;
            } else if (byte == kWill) {
                state_ = TState::Will;
            } else if (byte == kWont) {
                state_ = TState::Wont;
            } else if (byte == kDo) {
                state_ = TState::Do;
            } else if (byte == kDont) {
                state_ = TState::Dont;
            } else if (byte == kSb) {
                sub_.clear();
                subDropped_ = false;
                state_ = TState::Sub;
            }
            // Other commands (NOP, GA, AYT, ...) carry nothing for the text.
            break;
        case TState::Will:
            OnWill(byte, replies);
            state_ = TState::Data;
            break;
        case TState::Wont:
            OnWont(byte, replies);
            state_ = TState::Data;
            break;
        case TState::Do:
            OnDo(byte, replies);
            state_ = TState::Data;
            break;
        case TState::Dont:
            OnDont(byte, replies);
            state_ = TState::Data;
            break;
        case TState::Sub:
            if (byte == kIac)
                state_ = TState::SubIac;
            else
                AddToSubnegotiation(ch);
            break;
        case TState::SubIac:
            if (byte == kSe) {
                if (!subDropped_)
                    OnSubnegotiation(replies);
                std::string().swap(sub_);
                subDropped_ = false;
                state_ = TState::Data;
            } else {
                if (byte == kIac)
                    AddToSubnegotiation(ch);
                state_ = TState::Sub;
            }
            break;
        }
    }
    return data;
}

void TTelnetDecoder::AddToSubnegotiation(char ch)
{
    if (subDropped_)
        return;
    if (sub_.size() >= kMaxSubnegotiation) {
        subDropped_ = true;
        std::string().swap(sub_);
        return;
    }
    sub_ += ch;
}

// The host offers to do an option: its echo, its suppressed go-ahead and
// its binary sending are taken, every other option is refused. An option
// already in the state asked for gets no answer, so no loop can start.
void TTelnetDecoder::OnWill(uint8_t option, std::string &replies)
{
    const bool accept = option == kEcho || option == kSuppressGoAhead || option == kBinary;
    if (accept == remoteOn_[option] && accept)
        return;
    remoteOn_[option] = accept;
    answer(replies, accept ? kDo : kDont, option);
}

void TTelnetDecoder::OnWont(uint8_t option, std::string &replies)
{
    if (!remoteOn_[option])
        return;
    remoteOn_[option] = false;
    answer(replies, kDont, option);
}

// The host asks us to do an option: the terminal type and binary sending
// are done, nothing else.
void TTelnetDecoder::OnDo(uint8_t option, std::string &replies)
{
    const bool accept = option == kTerminalType || option == kBinary;
    if (accept && localOn_[option])
        return;
    localOn_[option] = accept;
    if (option == kBinary)
        localBinary_ = accept;
    answer(replies, accept ? kWill : kWont, option);
}

void TTelnetDecoder::OnDont(uint8_t option, std::string &replies)
{
    if (!localOn_[option])
        return;
    localOn_[option] = false;
    if (option == kBinary)
        localBinary_ = false;
    answer(replies, kWont, option);
}

void TTelnetDecoder::OnSubnegotiation(std::string &replies)
{
    if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kTerminalType ||
        static_cast<uint8_t>(sub_[1]) != kTtypeSend || !localOn_[kTerminalType])
        return;
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(kSb);
    replies += static_cast<char>(kTerminalType);
    replies += static_cast<char>(kTtypeIs);
    replies += kTerminalName;
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(kSe);
}

std::string TTelnetDecoder::Encode(std::string_view text) const
{
    std::string wire;
    wire.reserve(text.size() + 2);
    for (const char ch : text) {
        wire += ch;
        if (static_cast<uint8_t>(ch) == kIac)
            wire += ch;
        else if (ch == '\r' && !localBinary_)
            wire += '\n';
    }
    return wire;
}

bool TTelnetLines::Append(std::string &collected, std::string_view received)
{
    std::size_t at = 0;
    if (afterCr_ && !received.empty()) {
        if (received[0] == '\n')
            at = 1;
        afterCr_ = false;
    }
    while (at < received.size()) {
        const std::size_t cr = received.find('\r', at);
        if (cr == std::string_view::npos) {
            collected.append(received.substr(at));
            collected += '\r';
            break;
        }
        collected.append(received.substr(at, cr + 1 - at));
        at = cr + 1;
        if (at < received.size() && received[at] == '\n')
            ++at;
        else if (at == received.size())
            afterCr_ = true;
    }
    if (collected.size() <= kMaxCollected)
        return false;
    // The oldest lines go; a newest line longer than the bound keeps its end.
    const std::size_t over = collected.size() - kMaxCollected;
    const std::size_t lineEnd = collected.find('\r', over - 1);
    collected.erase(0, lineEnd + 1 < collected.size() ? lineEnd + 1 : over);
    return true;
}

TTelnetClient::TTelnetClient(QObject *parent)
    : QObject(parent)
    , socket_(new QTcpSocket(this))
{
    // What the host sends waits in the kernel until it is read, block by
    // block: a host that never stops sending cannot fill this program's
    // memory, and each block keeps the events (and Cancel) moving.
    socket_->setReadBufferSize(kReadBlock);
    QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { ReadReceived(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (!sessionOpen_)
            return;
        sessionOpen_ = false;
        if (OnDisconnected)
            OnDisconnected();
    });
}

TTelnetClient::~TTelnetClient()
{
    // Nothing reports to an owner that is going away.
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnData = nullptr;
    socket_->abort();
}

// Qt's waitForConnected gives the attempt up when its time is over, so a
// handshake slower than one short wait would fail: the whole wait runs in
// the caller's event loop instead.
bool TTelnetClient::Connect(const std::string &host, uint16_t port, int64_t timeoutMs, const TWait &wait,
                            std::string &error)
{
    Disconnect();
    decoder_ = TTelnetDecoder{};
    socket_->connectToHost(QString::fromStdString(host), port);
    const int64_t start = TickCountMs();
    const auto settled = [this] {
        const QAbstractSocket::SocketState state = socket_->state();
        return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
    };
    wait(settled, timeoutMs);
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        error = socket_->errorString().toStdString();
        return false;
    }
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        socket_->abort();
        error = TickCountMs() - start >= timeoutMs ? "Connection timed out" : "Cancelled";
        return false;
    }
    sessionOpen_ = true;
    if (OnConnected)
        OnConnected();
    return true;
}

void TTelnetClient::Disconnect()
{
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        return;
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
}

bool TTelnetClient::Connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }

void TTelnetClient::Write(std::string_view text, bool lineEnd)
{
    if (!Connected())
        return;
    std::string wire = decoder_.Encode(text);
    if (lineEnd)
        wire += decoder_.Encode("\r");
    socket_->write(wire.data(), static_cast<qint64>(wire.size()));
    socket_->flush();
}

void TTelnetClient::ReadReceived()
{
    const QByteArray bytes = socket_->readAll();
    std::string replies;
    const std::string text =
        decoder_.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), replies);
    if (!replies.empty())
        socket_->write(replies.data(), static_cast<qint64>(replies.size()));
    if (!text.empty() && OnData)
        OnData(text);
}

} // namespace kestrun
