#pragma once
// The POP3 conversation (RFC 1939, STLS of RFC 2595, UIDL): one command, one
// answer, multi-line answers read to their "." line with the doubled dots of
// their lines undone. A "-ERR" raises EMailError with the server's text.
#include "services/mail/mail_connection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrun {

struct TPop3Login
{
    std::string Host;
    std::uint16_t Port = 110;
    TMailTls Tls = TMailTls::Auto;
    std::string User, Password;
    std::function<std::shared_ptr<TlsContext>()> MakeTls;
    std::function<void(const std::string &text)> Warning;
};

class TPop3Client
{
public:
    explicit TPop3Client(TMailConnection &connection)
        : connection_(connection)
    { }

    void Connect(const TPop3Login &login);
    bool Connected() const { return connection_.IsOpen(); }
    // STAT's message count.
    std::int64_t MessageCount();
    // The sizes of LIST added up; `count` is STAT's.
    std::int64_t MailboxSize(std::int64_t count);
    std::int64_t MessageSize(std::int64_t number);
    // The message as the server holds it: lines ended by CR LF. It may not
    // run far past the size LIST announced for it.
    std::string Retrieve(std::int64_t number, std::int64_t announced);
    std::string Header(std::int64_t number, std::int64_t announced);
    // The message's unique id; empty when the server refuses UIDL.
    std::string UniqueId(std::int64_t number);
    void Delete(std::int64_t number);
    void Reset();
    // QUIT: the server removes the messages marked for deletion.
    void Quit();

private:
    // Sends `line` and returns the text after "+OK"; `what` names the
    // command in an error (never its argument: it may be a password).
    std::string Command(const std::string &line, const std::string &what);
    // Sends `line` and returns its multi-line answer's text.
    std::string MultiLineCommand(const std::string &line, const TAnswerLimits &limits, std::size_t maxLine);
    std::string ReadStatus(TMailAnswer &answer, const std::string &what);
    std::string ReadMultiLine(TMailAnswer &answer, std::size_t maxLine);

    TMailConnection &connection_;
};

} // namespace kestrun
