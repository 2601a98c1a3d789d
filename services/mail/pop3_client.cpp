#include "services/mail/pop3_client.h"

#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace kestrun {

namespace {

// POP3's own TLS port.
constexpr std::uint16_t kPop3TlsPort = 995;
// A mail line may be far longer than a command reply; past this it never ends.
constexpr std::size_t kMaxMailLine = 1024 * 1024;

// What a server announces is its own word: a number too large to add to is
// taken as this much.
constexpr std::int64_t kLargestAnnounced = std::int64_t{1} << 48;

// A message comes a little larger than LIST says (its doubled dots, a
// server's own line ends), never by more than 1 MiB and a tenth.
TAnswerLimits messageLimits(std::int64_t announced)
{
    const std::int64_t size = std::clamp<std::int64_t>(announced, 0, kLargestAnnounced);
    return {SIZE_MAX, size + (std::int64_t{1} << 20) + size / 10, "Message larger than announced"};
}

// LIST has one line for each message STAT counted, each a few bytes.
TAnswerLimits listLimits(std::int64_t count)
{
    const std::int64_t messages = std::clamp<std::int64_t>(count, 0, kLargestAnnounced);
    return {kStatusReplyLimits.MaxLines + static_cast<std::size_t>(messages),
            kStatusReplyLimits.MaxBytes + messages * 48, kStatusReplyLimits.TooLong};
}

// Word `index` (from 0) of an answer's text; empty when it has fewer.
std::string wordAt(const std::string &text, std::size_t index)
{
    std::size_t at = 0;
    std::string word;
    for (std::size_t i = 0; i <= index; ++i) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            return {};
        const std::size_t end = text.find(' ', start);
        word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        at = end == std::string::npos ? text.size() : end;
    }
    return word;
}

std::int64_t numberAt(const std::string &text, std::size_t index, const std::string &what)
{
    const std::string word = wordAt(text, index);
    try {
        std::size_t used = 0;
        const long long value = std::stoll(word, &used);
        if (!word.empty() && used == word.size() && value >= 0)
            return value;
    } catch (const std::exception &) { }
    throw EMailError("The POP3 server's answer to " + what + " holds no number: " + text);
}

} // namespace

std::string TPop3Client::ReadStatus(TMailAnswer &answer, const std::string &what)
{
    const std::string line = answer.NextLine();
    if (line.rfind("+OK", 0) == 0)
        return Trim(line.substr(3));
    if (line.rfind("-ERR", 0) == 0)
        throw EMailError("The POP3 server refused " + what + ": " + line);
    throw EMailError("The server's answer to " + what + " is no POP3 answer: " + line);
}

std::string TPop3Client::Command(const std::string &line, const std::string &what)
{
    connection_.SendLine(line);
    TMailAnswer answer(connection_, kStatusReplyLimits);
    return ReadStatus(answer, what);
}

std::string TPop3Client::MultiLineCommand(const std::string &line, const TAnswerLimits &limits, std::size_t maxLine)
{
    connection_.SendLine(line);
    TMailAnswer answer(connection_, limits);
    ReadStatus(answer, line);
    return ReadMultiLine(answer, maxLine);
}

std::string TPop3Client::ReadMultiLine(TMailAnswer &answer, std::size_t maxLine)
{
    std::string text;
    for (;;) {
        std::string line = answer.NextLine(maxLine);
        if (!line.empty() && line[0] == '.') {
            if (line.size() == 1)
                return text;
            line.erase(0, 1); // a line that began with "." came doubled
        }
        text += line;
        text += "\r\n";
    }
}

void TPop3Client::Connect(const TPop3Login &login)
{
    const bool implicitTls =
        login.Tls == TMailTls::Implicit || (login.Tls == TMailTls::Auto && login.Port == kPop3TlsPort);
    connection_.Open(login.Host, login.Port, implicitTls ? login.MakeTls() : nullptr);
    {
        TMailAnswer greeting(connection_, kStatusReplyLimits);
        ReadStatus(greeting, "the connection");
    }
    if (!connection_.Encrypted() && login.Tls != TMailTls::Off) {
        // CAPA is optional; a server without it offers no STLS.
        bool offersTls = false;
        connection_.SendLine("CAPA");
        TMailAnswer capa(connection_, kStatusReplyLimits);
        if (capa.NextLine().rfind("+OK", 0) == 0) {
            const std::string capabilities = ReadMultiLine(capa, kMaxReplyLine);
            for (const std::string &capability : SplitTextLines(capabilities))
                offersTls = offersTls || UpperCase(Trim(capability)) == "STLS";
        }
        if (login.Tls == TMailTls::StartTls && !offersTls)
            throw EMailError("The POP3 server does not offer STLS");
        if (offersTls) {
            Command("STLS", "STLS");
            connection_.StartTls(login.MakeTls());
        }
    }
    if (!connection_.Encrypted() && !login.Password.empty() && login.Warning)
        login.Warning("! Warning: the POP3 password goes out unencrypted");
    Command("USER " + login.User, "the user name");
    Command("PASS " + login.Password, "the login");
}

std::int64_t TPop3Client::MessageCount() { return numberAt(Command("STAT", "STAT"), 0, "STAT"); }

std::int64_t TPop3Client::MailboxSize(std::int64_t count)
{
    std::int64_t total = 0;
    for (const std::string &line : SplitTextLines(MultiLineCommand("LIST", listLimits(count), kMaxReplyLine)))
        if (!Trim(line).empty())
            total += numberAt(line, 1, "LIST");
    return total;
}

std::int64_t TPop3Client::MessageSize(std::int64_t number)
{
    const std::string what = "LIST " + std::to_string(number);
    return numberAt(Command(what, what), 1, what);
}

std::string TPop3Client::Retrieve(std::int64_t number, std::int64_t announced)
{
    return MultiLineCommand("RETR " + std::to_string(number), messageLimits(announced), kMaxMailLine);
}

std::string TPop3Client::Header(std::int64_t number, std::int64_t announced)
{
    return MultiLineCommand("TOP " + std::to_string(number) + " 0", messageLimits(announced), kMaxMailLine);
}

std::string TPop3Client::UniqueId(std::int64_t number)
{
    connection_.SendLine("UIDL " + std::to_string(number));
    const std::string line = TMailAnswer(connection_, kStatusReplyLimits).NextLine();
    if (line.rfind("+OK", 0) != 0)
        return {};
    return wordAt(line.substr(3), 1);
}

void TPop3Client::Delete(std::int64_t number)
{
    const std::string what = "DELE " + std::to_string(number);
    Command(what, what);
}

void TPop3Client::Reset() { Command("RSET", "RSET"); }

void TPop3Client::Quit()
{
    Command("QUIT", "QUIT");
    connection_.Drop();
}

} // namespace kestrun
