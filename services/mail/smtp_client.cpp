#include "services/mail/smtp_client.h"

#include "common/text.h"
#include "ftp/reply_lines.h"

#include <QByteArray>

#include <algorithm>

namespace kestrun {

namespace {

// SMTP's own TLS port: TLS from the first byte unless the script says else.
constexpr std::uint16_t kSmtpTlsPort = 465;
// DATA goes out in blocks this large; each block reports its progress.
constexpr std::size_t kDataBlock = 256 * 1024;

std::string base64(const std::string &text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64().toStdString();
}

std::string helloName()
{
    const std::string &host = MailHostName();
    const bool usable = !host.empty() && host.find_first_of(" \t\r\n") == std::string::npos;
    return usable ? host : "localhost";
}

// The words an EHLO reply offers for `keyword` ("AUTH LOGIN PLAIN", or the
// old form "AUTH=LOGIN"), upper-cased; empty when it is not offered.
std::vector<std::string> offered(const std::vector<std::string> &extensions, const std::string &keyword)
{
    std::vector<std::string> words;
    for (const std::string &line : extensions) {
        const std::string upper = UpperCase(line);
        if (upper.rfind(keyword, 0) != 0)
            continue;
        if (upper.size() > keyword.size() && upper[keyword.size()] != ' ' && upper[keyword.size()] != '=')
            continue;
        words.push_back(keyword);
        std::size_t pos = keyword.size();
        while (pos < upper.size()) {
            const std::size_t start = upper.find_first_not_of(" =", pos);
            if (start == std::string::npos)
                break;
            const std::size_t end = upper.find_first_of(" =", start);
            words.push_back(upper.substr(start, end - start));
            pos = end == std::string::npos ? upper.size() : end;
        }
    }
    return words;
}

bool contains(const std::vector<std::string> &words, const std::string &word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

std::string TSmtpReply::Text() const
{
    std::string text;
    for (const std::string &line : Lines)
        text += (text.empty() ? "" : " ") + line;
    return text;
}

TSmtpReply TSmtpClient::ReadReply()
{
    TSmtpReply reply;
    ReplyFramer framer;
    TMailAnswer answer(connection_, kStatusReplyLimits);
    for (;;) {
        std::string line = answer.NextLine();
        const ReplyFramer::Kind kind = framer.Classify(line);
        reply.Lines.push_back(line);
        if (kind == ReplyFramer::Kind::Final) {
            reply.Code = ReplyCode(line).value_or(0);
            return reply;
        }
        if (kind == ReplyFramer::Kind::Text)
            throw EMailError("The server's answer is no SMTP reply: " + line);
    }
}

TSmtpReply TSmtpClient::Command(const std::string &line)
{
    connection_.SendLine(line);
    return ReadReply();
}

void TSmtpClient::Expect(const TSmtpReply &reply, std::initializer_list<int> accepted, const std::string &what)
{
    if (std::find(accepted.begin(), accepted.end(), reply.Code) == accepted.end())
        throw EMailError(what + ": " + reply.Text());
}

// The extensions an EHLO reply lists (its lines after the first, without
// their codes); an old server that refuses EHLO gets HELO and offers none.
std::vector<std::string> TSmtpClient::Hello(const std::string &name)
{
    const TSmtpReply ehlo = Command("EHLO " + name);
    std::vector<std::string> extensions;
    if (ehlo.Code == 250) {
        for (std::size_t i = 1; i < ehlo.Lines.size(); ++i)
            extensions.push_back(ehlo.Lines[i].size() > 4 ? ehlo.Lines[i].substr(4) : std::string());
        return extensions;
    }
    Expect(Command("HELO " + name), {250}, "The server refused HELO");
    return extensions;
}

void TSmtpClient::Login(const TSmtpJob &job, const std::vector<std::string> &extensions)
{
    const std::vector<std::string> methods = offered(extensions, "AUTH");
    // The password is only ever sent base64-encoded inside AUTH lines, and
    // no AUTH line or its answer to a credential reaches a log or an error.
    if (contains(methods, "LOGIN")) {
        Expect(Command("AUTH LOGIN"), {334}, "The server refused AUTH LOGIN");
        Expect(Command(base64(job.User)), {334}, "The server refused the login name");
        Expect(Command(base64(job.Password)), {235}, "Login refused");
        return;
    }
    if (contains(methods, "PLAIN")) {
        Expect(Command("AUTH PLAIN " + base64(std::string(1, '\0') + job.User + std::string(1, '\0') + job.Password)),
               {235}, "Login refused");
        return;
    }
    throw EMailError(methods.empty() ? "The server offers no login (AUTH)"
                                     : "The server offers no login method this client knows (LOGIN, PLAIN)");
}

void TSmtpClient::Send(const TSmtpJob &job, const TSmtpEvents &events)
{
    const bool implicitTls =
        job.Tls == TMailTls::Implicit || (job.Tls == TMailTls::Auto && job.Port == kSmtpTlsPort);
    connection_.Open(job.Host, job.Port, implicitTls ? events.Tls() : nullptr);
    Expect(ReadReply(), {220}, "The server refused the connection");
    const std::string name = helloName();
    std::vector<std::string> extensions = Hello(name);
    if (!connection_.Encrypted() && job.Tls != TMailTls::Off) {
        const bool offersTls = !offered(extensions, "STARTTLS").empty();
        if (job.Tls == TMailTls::StartTls && !offersTls)
            throw EMailError("The server does not offer STARTTLS");
        if (offersTls) {
            Expect(Command("STARTTLS"), {220}, "The server refused STARTTLS");
            connection_.StartTls(events.Tls());
            extensions = Hello(name);
        }
    }
    if (!job.User.empty()) {
        if (!connection_.Encrypted() && events.Warning)
            events.Warning("! Warning: the mail password goes out unencrypted");
        Login(job, extensions);
    }

    Expect(Command("MAIL FROM:<" + job.Sender + ">"), {250}, "The server refused the sender " + job.Sender);
    std::size_t accepted = 0;
    for (const std::string &address : job.Recipients) {
        const TSmtpReply reply = Command("RCPT TO:<" + address + ">");
        if (reply.Code == 250 || reply.Code == 251) {
            ++accepted;
            continue;
        }
        if (events.Rejected)
            events.Rejected(address, reply.Text());
        if (!job.AllowReject)
            throw EMailError("The server refused the recipient " + address + ": " + reply.Text());
    }
    if (accepted == 0)
        throw EMailError("No recipient was accepted");

    if (events.Sending)
        events.Sending();
    Expect(Command("DATA"), {354}, "The server refused DATA");
    // The closing "." travels with the last block, so the server does not
    // wait for a small last write.
    const std::size_t total = job.Data.size();
    for (std::size_t offset = 0; offset < total || offset == 0;) {
        const std::size_t size = std::min(kDataBlock, total - offset);
        std::string block = job.Data.substr(offset, size);
        offset += size;
        if (offset >= total)
            block += ".\r\n";
        connection_.SendRaw(block);
        if (events.Progress)
            events.Progress(static_cast<std::int64_t>(offset), total ? static_cast<int>(offset * 100 / total) : 100);
        if (total == 0)
            break;
    }
    Expect(ReadReply(), {250}, "The server refused the message");
    if (events.Sent)
        events.Sent();
    // The message is accepted; a server that answers QUIT badly changes
    // nothing about that.
    try {
        connection_.SendLine("QUIT");
        ReadReply();
    } catch (const EMailError &) { }
    connection_.Drop();
    if (events.Disconnected)
        events.Disconnected();
}

} // namespace kestrun
