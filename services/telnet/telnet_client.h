#pragma once
// A telnet client for simple conversations: text in and out, the option
// talk kept to what a plain terminal needs (RFC 854, 855, 857, 858, 1091).
// The socket lives on the user-interface thread, so what the host sends is
// handled only while events run: between script lines and inside waits.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QTcpSocket;

namespace kestrun {

// The byte stream of a connection split into text and option talk, without
// a socket. Answers to the host's option requests are collected in Replies.
// A subnegotiation longer than kMaxSubnegotiation is dropped whole, so a
// host that never ends one cannot fill the memory.
class TTelnetDecoder
{
public:
    static constexpr std::size_t kMaxSubnegotiation = 64 * 1024;

    // The data bytes in `received` (commands and option talk removed, IAC IAC
    // as one byte 255, the NUL a host sends after a CR dropped); the answers
    // the host's requests need are appended to `replies`.
    std::string Feed(std::string_view received, std::string &replies);

    // `text` as it goes on the wire: byte 255 doubled, and a CR followed by a
    // LF unless we send in binary mode.
    std::string Encode(std::string_view text) const;

    bool SendsBinary() const { return localBinary_; }

private:
    enum class TState : uint8_t { Data, Iac, Will, Wont, Do, Dont, Sub, SubIac };
    void OnWill(uint8_t option, std::string &replies);
    void OnWont(uint8_t option, std::string &replies);
    void OnDo(uint8_t option, std::string &replies);
    void OnDont(uint8_t option, std::string &replies);
    void OnSubnegotiation(std::string &replies);
    void AddToSubnegotiation(char ch);

    TState state_ = TState::Data;
    bool afterCr_ = false;
    std::string sub_;
    // The subnegotiation outgrew any real one: the rest of it up to IAC SE
    // is skipped and nothing of it is answered.
    bool subDropped_ = false;
    // Options in force: those the host does (remote) and those we do (local).
    bool remoteOn_[256] = {};
    bool localOn_[256] = {};
    bool localBinary_ = false;
};

// Appends received text to what was collected, each line ended by one CR: a
// LF after a CR is dropped, also when the CR ended the text before. What was
// collected is kept to its newest kMaxCollected bytes, whole lines where it
// can be, so a host that never stops sending cannot fill the memory.
class TTelnetLines
{
public:
    static constexpr std::size_t kMaxCollected = 1024 * 1024;

    // True when older text had to go to keep the bound.
    bool Append(std::string &collected, std::string_view received);
    void Reset() { afterCr_ = false; }

private:
    bool afterCr_ = false;
};

class TTelnetClient : public QObject
{
public:
    explicit TTelnetClient(QObject *parent = nullptr);
    ~TTelnetClient() override;

    // Runs the event loop until done() or timeoutMs has passed; false when
    // it ended without done() (the time-out, or the run was cancelled).
    using TWait = std::function<bool(const std::function<bool()> &done, int64_t timeoutMs)>;
    // Connects and waits through `wait` until connected, refused or
    // `timeoutMs` passed. False with the reason otherwise.
    bool Connect(const std::string &host, uint16_t port, int64_t timeoutMs, const TWait &wait, std::string &error);
    void Disconnect();
    bool Connected() const;
    // Sends `text`; with `lineEnd` a CR follows. Nothing when not connected.
    void Write(std::string_view text, bool lineEnd);

    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void(const std::string &text)> OnData;

private:
    void ReadReceived();

    QTcpSocket *socket_ = nullptr;
    TTelnetDecoder decoder_;
    bool sessionOpen_ = false;
};

} // namespace kestrun
