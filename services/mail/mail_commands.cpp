// ADDRECIPIENT and its kin gather a message's recipients and attachments;
// SENDEMAIL builds the message, sends it through its own SMTP conversation
// and consumes what was gathered, whether it succeeds or fails.

#include "services/mail/mail_commands.h"

#include "common/fields.h"
#include "common/mailentry.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/family_module.h"
#include "engine/script_engine.h"
#include "services/mail/mail_state.h"
#include "services/mail/smtp_client.h"

namespace kestrun {

TScriptMail &TScriptMail::Of(TScriptKestrun &engine)
{
    return engine.FamilyState<TScriptMail>("mail", [&engine] {
        return std::unique_ptr<TScriptMail>(new TScriptMail(engine)); // owned by the engine
    });
}

TScriptMail::TScriptMail(TScriptKestrun &engine)
    : QObject(&engine)
    , Pop3Connection(&engine, this)
    , POP(Pop3Connection)
{ }

int MailTimeoutSeconds(TScriptKestrun &engine)
{
    int32_t seconds = 0;
    return TextToInt(Trim(engine.GetVariable("TIMEOUT")), seconds) && seconds > 0 ? seconds : 60;
}

namespace {

// One list of the gathered text: its entries with an address, in order.
std::vector<TMailAddress> AddMailRecipients(const std::string &text)
{
    std::vector<TMailAddress> list;
    const int count = FieldCount(text, '|');
    for (int i = 1; i <= count; ++i) {
        const std::string entry = Trim(GetField(i, text, '|'));
        const std::string address = Trim(ExtractMailAddress(entry));
        // An entry whose brackets hold nothing comes back whole ("Name <>"):
        // that is no address either.
        if (!address.empty() && address.find_first_of(" <>") == std::string::npos)
            list.push_back({Trim(ExtractMailName(entry)), address});
    }
    return list;
}

void addEntry(TScriptKestrun &e, TExecContext &ctx, std::string TScriptMail::*field, const char *role)
{
    std::string &text = TScriptMail::Of(e).*field;
    const std::string entry = ctx.SecondArgument + " <" + ctx.FirstArgument + ">";
    text = text.empty() ? entry : text + "|" + entry;
    e.SetSuccess(true);
    e.AddLogLine(lkExecution, "   ---> Added \"" + ctx.FirstArgument + "\" as " + role + " of an email message... !");
}

void addRecipient(TScriptKestrun &e, TExecContext &ctx)
{
    addEntry(e, ctx, &TScriptMail::FMailRecipients, "Recipient");
}
void addCcRecipient(TScriptKestrun &e, TExecContext &ctx) { addEntry(e, ctx, &TScriptMail::FMailCC, "a CC Recipient"); }
void addBccRecipient(TScriptKestrun &e, TExecContext &ctx)
{
    addEntry(e, ctx, &TScriptMail::FMailBCC, "a Blind CC Recipient");
}

void addAttachment(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string name = e.ExpandLocalPath(ctx.FirstArgument);
    TScriptMail::Of(e).Attachments.push_back(name);
    e.SetSuccess(true);
    e.AddLogLine(lkExecution, "   ---> Added \"" + name + "\" as attachment to an email message... !");
}

void report(TScriptKestrun &e, const std::string &text)
{
    e.AddLogLine(lkResult, "<--- " + text);
    if (e.View())
        e.View()->SetStatus(text);
}

void status(TScriptKestrun &e, const std::string &text)
{
    if (e.View())
        e.View()->SetStatus(text);
}

std::uint16_t mailPort(const std::string &text)
{
    int32_t port = 0;
    if (Trim(text).empty() || !TextToInt(Trim(text), port))
        return 25;
    if (port < 1 || port > 65535)
        throw EMailError("EmailPort " + Trim(text) + " is no port");
    return static_cast<std::uint16_t>(port);
}

// A header or envelope field must stay one line: a CR or LF in it would let
// a variable's text add headers or SMTP commands of its own.
void checkOneLine(const TOutgoingMail &mail)
{
    const auto refuse = [](const std::string &text, const char *what) {
        if (BreaksLine(text))
            throw EMailError(std::string("CR, LF or NUL in ") + what + "; nothing was sent");
    };
    refuse(mail.From.Name, "the sender's name");
    refuse(mail.From.Address, "the sender's address");
    refuse(mail.Subject, "the subject");
    for (const std::vector<TMailAddress> *list : {&mail.To, &mail.Cc})
        for (const TMailAddress &a : *list) {
            refuse(a.Name, "a recipient's name");
            refuse(a.Address, "a recipient's address");
        }
}

// A text as it may stand in one log line.
std::string oneLine(std::string text)
{
    for (char &c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return text;
}

void sendMail(TScriptKestrun &e, TScriptMail &state)
{
    report(e, "SMTP Preparing Email...");
    TOutgoingMail mail;
    mail.From = {e.GetVariable("EmailSenderName"), e.GetVariable("EmailSender")};
    mail.To = AddMailRecipients(state.FMailRecipients);
    mail.Cc = AddMailRecipients(state.FMailCC);
    const std::vector<TMailAddress> bcc = AddMailRecipients(state.FMailBCC);
    mail.Subject = e.GetVariable("EmailSubject");
    mail.Text = e.GetVariable("EmailText");
    mail.Attachments = state.Attachments;
    checkOneLine(mail);
    for (const TMailAddress &a : bcc)
        if (BreaksLine(a.Address))
            throw EMailError("CR, LF or NUL in a recipient's address; nothing was sent");

    TSmtpJob job;
    job.Host = e.GetVariable("EmailServer");
    job.Port = mailPort(e.GetVariable("EmailPort"));
    job.Tls = MailTlsMode(e.GetVariable("EmailTLS"), "EmailTLS");
    job.User = e.GetVariable("EmailUser");
    job.Password = e.GetVariable("EmailPass");
    job.Sender = mail.From.Address;
    for (const std::vector<TMailAddress> *list :
         std::initializer_list<const std::vector<TMailAddress> *>{&mail.To, &mail.Cc, &bcc})
        for (const TMailAddress &a : *list)
            job.Recipients.push_back(a.Address);
    job.AllowReject = UpperCase(e.GetVariable("ALLOWREJECT")) == "-1";
    job.Data = BuildMailData(mail);

    TSmtpEvents events;
    events.Sending = [&e] { report(e, "SMTP Sending message..."); };
    events.Sent = [&e] { report(e, "SMTP Sent - Closing..."); };
    events.Disconnected = [&e] { report(e, "SMTP Closed..."); };
    events.Progress = [&e](std::int64_t bytes, int percent) {
        status(e, "Sent " + std::to_string(bytes) + " bytes (" + std::to_string(percent) + "%)...");
    };
    events.Rejected = [&e](const std::string &address, const std::string &reply) {
        report(e, "SMTP Rejected Address: " + address + " - Message: " + reply + "...");
    };
    events.Warning = [&e](const std::string &text) { e.AddLogLine(lkResult, text); };
    events.Tls = [&e, host = job.Host] { return MailTlsContext(e, host); };

    TMailConnection connection(&e);
    connection.SetTimeout(MailTimeoutSeconds(e));
    TSmtpClient(connection).Send(job, events);
}

void sendEmail(TScriptKestrun &e, TExecContext &)
{
    TScriptMail &state = TScriptMail::Of(e);
    // What was gathered belongs to this send alone, whatever its outcome.
    struct TConsume
    {
        TScriptKestrun &e;
        TScriptMail &state;
        ~TConsume()
        {
            status(e, "");
            state.FMailRecipients.clear();
            state.FMailCC.clear();
            state.FMailBCC.clear();
            state.Attachments.clear();
        }
    } consume{e, state};
    try {
        sendMail(e, state);
        e.AddLogLine(lkExecution,
                     "   ---> Email with subject \"" + oneLine(e.GetVariable("EmailSubject")) + " sent... !");
        e.SetSuccess(true);
    } catch (const std::exception &error) {
        e.AddLogLine(lkError,
                     "   ---> ** Error preparing email to \"" + oneLine(e.GetVariable("EmailAddress")) +
                         "\", Subject \"" + oneLine(e.GetVariable("EmailSubject")) + "... !");
        e.AddLogLine(lkError, "           Error message: " + oneLine(error.what()));
        e.SetSuccess(false);
        if (e.Cancelled())
            throw;
    }
}

constexpr TCommandEntry kSmtpCommands[] = {
    {cmdAddRecipient, addRecipient},   {cmdAddCcRecipient, addCcRecipient}, {cmdAddBccRecipient, addBccRecipient},
    {cmdAddAttachment, addAttachment}, {cmdSendEmail, sendEmail},
};

} // namespace

void RegisterSmtpCommands() { RegisterCommands(kSmtpCommands); }

void RegisterMailCommands()
{
    RegisterSmtpCommands();
    RegisterPop3Commands();
}

} // namespace kestrun

KESTRUN_FAMILY_MODULE(kestrun::RegisterMailCommands)
