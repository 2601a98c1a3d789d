// The POP3 commands. None of them catches a failure: a refused login or
// message number raises and the executor's guard of the line reports it.
// Deletion marks reach the server's mailbox only through POP3DISCONNECT
// (QUIT); a run that ends without it, or a new POP3CONNECT, drops the
// connection and the server forgets the marks.

#include "services/mail/mail_commands.h"

#include "common/datetime.h"
#include "common/files.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/expansion.h"
#include "engine/script_engine.h"
#include "services/files/local_tree.h"
#include "services/mail/mail_state.h"

namespace kestrun {

namespace {

// The value of a setting line: the text after its first "=", trimmed, one
// leading and one trailing double quote removed.
std::string settingValue(const TExecContext &ctx)
{
    const std::size_t equals = ctx.Line.find('=');
    const std::string keyword = Trim(CommandKeywords[ctx.Code]);
    const std::string rest = equals == std::string::npos ? ctx.Line.substr(std::min(keyword.size(), ctx.Line.size()))
                                                         : ctx.Line.substr(equals + 1);
    return StripArgumentQuotes(Trim(rest));
}

void storeSetting(TScriptKestrun &e, TExecContext &ctx, const char *name)
{
    e.SetVariable(name, TValue(settingValue(ctx)), vtText, voOutside);
}

void pop3Server(TScriptKestrun &e, TExecContext &ctx) { storeSetting(e, ctx, "POP3Server"); }
void pop3UserName(TScriptKestrun &e, TExecContext &ctx) { storeSetting(e, ctx, "POP3Username"); }
void pop3Password(TScriptKestrun &e, TExecContext &ctx) { storeSetting(e, ctx, "POP3Password"); }
void pop3Port(TScriptKestrun &e, TExecContext &ctx) { storeSetting(e, ctx, "POP3Port"); }

std::int64_t messageNumber(const TExecContext &ctx)
{
    int32_t number = 0;
    return TextToInt(Trim(ctx.FirstArgument), number) ? number : 0;
}

std::string mailboxText(const TScriptMail &m) { return m.Pop3User + ", Host " + m.Pop3Host; }

TScriptMail &connected(TScriptKestrun &e)
{
    TScriptMail &m = TScriptMail::Of(e);
    if (!m.POP.Connected())
        throw EScriptError("Not connected to a POP3 MailBox");
    return m;
}

void setText(TScriptKestrun &e, const std::string &name, const std::string &value)
{
    e.SetOutsideVariable(name, TValue(value), vtText);
}

void setCount(TScriptKestrun &e, const std::string &name, std::size_t count)
{
    e.SetIntegerVariable(name, static_cast<int32_t>(count));
}

void setAddresses(TScriptKestrun &e, const std::string &prefix, const std::string &countName,
                  const std::vector<TMailAddress> &list)
{
    setCount(e, countName, list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        setText(e, prefix + ".Address." + n, list[i].Address);
        setText(e, prefix + ".Name." + n, list[i].Name);
    }
}

void setHeaderVariables(TScriptKestrun &e, TScriptMail &m, std::int64_t number, std::int64_t size)
{
    const TReceivedMail &mail = *m.Msg;
    setText(e, "POP3CurrMessage.Subject", mail.Subject());
    const TMailAddress from = mail.From();
    setText(e, "POP3CurrMessage.FromAddress", from.Address);
    setText(e, "POP3CurrMessage.FromName", from.Name);
    setAddresses(e, "POP3CurrMessage.To", "POP3CurrMessage.Recipients.Count", mail.To());
    setAddresses(e, "POP3CurrMessage.CC", "POP3CurrMessage.CC.Count", mail.Cc());
    std::int64_t seconds = 0;
    setText(e, "POP3CurrMessage.Date",
            mail.Date(seconds) ? FormatDateTime(FromTimeT(static_cast<std::time_t>(seconds))) : std::string());
    SetSizeVariable(e, "POP3CurrMessage.Size", size);
    setText(e, "POP3CurrMessage.UID", m.POP.UniqueId(number));
    setText(e, "POP3CurrMessage.MsgID", mail.MessageId());
}

void pop3Connect(TScriptKestrun &e, TExecContext &)
{
    TScriptMail &m = TScriptMail::Of(e);
    // A new connection never commits the old one's deletion marks.
    m.Pop3Connection.Drop();
    e.AddLogLine(lkCommand, ">> Preparing access to MailBox...");
    if (e.GetVariable("POP3Port").empty())
        e.SetVariable("POP3Port", TValue(std::string("110")), vtText);
    const std::string portText = Trim(e.GetVariable("POP3Port"));
    int32_t port = 0;
    if (!TextToInt(portText, port) || port < 1 || port > 65535)
        throw EScriptError("POP3Port \"" + portText + "\" is no port number");
    TPop3Login login;
    login.Host = e.GetVariable("POP3Server");
    login.Port = static_cast<std::uint16_t>(port);
    login.Tls = MailTlsMode(e.GetVariable("POP3TLS"), "POP3TLS");
    login.User = e.GetVariable("POP3Username");
    login.Password = e.GetVariable("POP3Password");
    login.MakeTls = [&e, host = login.Host] { return MailTlsContext(e, host); };
    login.Warning = [&e](const std::string &text) { e.AddLogLine(lkResult, text); };
    m.Pop3User = login.User;
    m.Pop3Host = login.Host;
    e.AddLogLine(lkCommand, ">> Connecting to MailBox " + mailboxText(m));
    m.Pop3Connection.SetTimeout(MailTimeoutSeconds(e));
    try {
        m.POP.Connect(login);
    } catch (...) {
        m.Pop3Connection.Drop();
        throw;
    }
    const std::int64_t count = m.POP.MessageCount();
    m.LastPop3MessageCount = count;
    SetSizeVariable(e, "POP3MessageCount", count);
    // In bytes, as the line says.
    const std::int64_t size = m.POP.MailboxSize(count);
    SetSizeVariable(e, "POP3MailBoxSize", size);
    e.AddLogLine(lkCommand,
                 ">> MailBox: " + std::to_string(count) + " Messages, total " + std::to_string(size) + " bytes");
}

void pop3Disconnect(TScriptKestrun &e, TExecContext &)
{
    TScriptMail &m = TScriptMail::Of(e);
    if (m.POP.Connected()) {
        try {
            m.POP.Quit();
        } catch (...) {
            m.Pop3Connection.Drop();
            throw;
        }
    }
    e.AddLogLine(lkCommand, ">> Disconnected from MailBox " + mailboxText(m));
}

void pop3RetrieveList(TScriptKestrun &e, TExecContext &)
{
    TScriptMail &m = connected(e);
    for (std::int64_t n = 1; n <= m.LastPop3MessageCount; ++n) {
        e.AddLogLine(lkCommand,
                     ">> Retrieving Size of message " + std::to_string(n) + " from MailBox " + mailboxText(m));
        SetSizeVariable(e, "POP3Message.size." + std::to_string(n), m.POP.MessageSize(n));
    }
}

void pop3Retrieve(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptMail &m = connected(e);
    const std::int64_t number = messageNumber(ctx);
    // One RETR serves both the source text and the parsed message; the
    // size LIST gives for it bounds what the server may send.
    const std::int64_t size = m.POP.MessageSize(number);
    const std::string source = m.POP.Retrieve(number, size);
    setText(e, "POP3CurrMessage.MessageSource", source);
    e.AddLogLine(lkCommand, ">> Retrieving Header from MailBox " + mailboxText(m));
    m.Msg = std::make_unique<TReceivedMail>(source);
    setHeaderVariables(e, m, number, size);
    const std::vector<TMailAttachmentInfo> &attachments = m.Msg->Attachments();
    for (std::size_t k = 0; k < attachments.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        setText(e, "POP3CurrMessage.Attachments.Filename." + n, attachments[k].FileName);
        setText(e, "POP3CurrMessage.Attachments.ContentType." + n, attachments[k].ContentType);
    }
    setCount(e, "POP3CurrMessage.Attachments.Count", attachments.size());
    setText(e, "POP3CurrMessage.TextBody", m.Msg->TextBody());
    setText(e, "POP3CurrMessage.HtmlBody", m.Msg->HtmlBody());
}

void pop3RetrieveHeader(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptMail &m = connected(e);
    const std::int64_t number = messageNumber(ctx);
    e.AddLogLine(lkCommand, ">> Retrieving Header from MailBox " + mailboxText(m));
    m.Msg.reset();
    const std::int64_t size = m.POP.MessageSize(number);
    m.Msg = std::make_unique<TReceivedMail>(m.POP.Header(number, size));
    setHeaderVariables(e, m, number, size);
    setCount(e, "POP3CurrMessage.Attachments.Count", 0);
    setText(e, "POP3CurrMessage.TextBody", "");
    setText(e, "POP3CurrMessage.HtmlBody", "");
}

void pop3SaveAttachment(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptMail &m = TScriptMail::Of(e);
    std::string bytes;
    if (!m.Msg || !m.Msg->AttachmentContent(static_cast<int>(messageNumber(ctx)), bytes))
        return;
    const std::string path = e.ExpandLocalPath(ctx.SecondArgument);
    std::string error;
    if (!WriteFileAtomically(path, bytes, error))
        throw EScriptError("Cannot save the attachment to " + path + ": " + error);
}

void pop3DeleteMessage(TScriptKestrun &e, TExecContext &ctx)
{
    TScriptMail &m = connected(e);
    const std::int64_t number = messageNumber(ctx);
    m.POP.Delete(number);
    e.AddLogLine(lkCommand, ">> MailBox: Message " + std::to_string(number) + " marked for deletion.");
}

void pop3Cancel(TScriptKestrun &e, TExecContext &) { connected(e).POP.Reset(); }

constexpr TCommandEntry kPop3Commands[] = {
    {cmdPop3Server, pop3Server},
    {cmdPop3UserName, pop3UserName},
    {cmdPop3Password, pop3Password},
    {cmdPop3Port, pop3Port},
    {cmdPop3Connect, pop3Connect},
    {cmdPop3Disconnect, pop3Disconnect},
    {cmdPop3RetrieveList, pop3RetrieveList},
    {cmdPop3RetrieveHeader, pop3RetrieveHeader},
    {cmdPop3Retrieve, pop3Retrieve},
    {cmdPop3CurrMessageAttachmentsSave, pop3SaveAttachment},
    {cmdPop3DeleteMessage, pop3DeleteMessage},
    {cmdPop3CancelAction, pop3Cancel},
};

} // namespace

void RegisterPop3Commands() { RegisterCommands(kPop3Commands); }

} // namespace kestrun
