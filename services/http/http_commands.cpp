// The HTTP commands: HTTPGET, HTTPGETHEADER, HTTPGETDATE, the two HTML
// parsers and BUILDHTMLTAGS. This family is a module of its own, so a run
// that fetches nothing never loads the HTTP library.

#include "services/http/http_commands.h"
#include "common/appdirs.h"
#include "common/datetime.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/tick_count.h"
#include "engine/arguments.h"
#include "engine/command_table.h"
#include "engine/family_module.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "ftp/script_tls_settings.h"
#include "services/files/local_tree.h"
#include "services/http/html_links.h"
#include "services/http/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestrun {

namespace {

// What the run's last request left: its address and response header.
class THttpState : public QObject
{
public:
    std::string FHttpUrl;
    THttpResponse FHttpHeader;
};

THttpState &httpState(TScriptKestrun &e)
{
    return e.FamilyState<THttpState>("http.last", [] { return std::make_unique<THttpState>(); });
}

long numberOr(const std::string &text, long fallback)
{
    int32_t value = 0;
    return TextToInt(Trim(text), value) && value > 0 ? value : fallback;
}

THttpSettings SetupHttpClient(TScriptKestrun &e)
{
    THttpSettings s;
    s.UserName = e.GetVariable("HTTPUSERNAME");
    s.Password = e.GetVariable("HTTPPASSWORD");
    s.TimeoutSeconds = numberOr(e.GetVariable("TIMEOUT"), 60);
    s.Proxy = Trim(e.GetVariable("HTTPPROXY"));
    s.ProxyPort = numberOr(e.GetVariable("HTTPPROXYPORT"), 8080);
    s.ProxyUser = e.GetVariable("HTTPPROXYUSER");
    s.ProxyPassword = e.GetVariable("HTTPPROXYPASSWORD");
    const TScriptTlsSettings tls = ReadScriptTlsSettings(e);
    s.CAFile = tls.CAFile;
    s.VerifyPeer = tls.VerifyPeer;
    if (!s.VerifyPeer && StartsWithNoCase(Trim(httpState(e).FHttpUrl), "https:"))
        e.AddLogLine(lkError,
                     "   ---> Warning: SSL certificate verification is switched off, the server is not "
                     "authenticated");
    return s;
}

std::string defaultFolder() { return DataDir() + "/HttpFiles"; }

// Makes the folder with its parents; a folder that cannot be made ends the
// line through its exception guard.
void makeFolder(const std::string &folder)
{
    if (!QDir().mkpath(QString::fromStdString(folder)))
        throw EScriptError("Could not create the folder " + folder);
}

// Receives the body into a new temporary file beside the target and renames
// it over the target once the whole body is in, so a failed, cancelled or
// stalled transfer leaves the old file as it was and nothing beside it.
class TDownloadFile
{
public:
    explicit TDownloadFile(const std::string &target)
        : target_(target)
    {
        const QFileInfo info(QString::fromStdString(target));
        std::string prefix(1, '.');
        prefix += info.fileName().toStdString();
        prefix += '.';
        fd_ = CreateTempFile(info.absolutePath().toStdString(), prefix, ".part", temp_);
        if (fd_ < 0)
            throw EScriptError("Cannot create a file in " + info.absolutePath().toStdString() + ": " +
                               std::strerror(errno));
    }
    ~TDownloadFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    int Fd() const { return fd_; }

    // The target's permissions, or the usual ones of a new file.
    void Commit()
    {
        QFile file(QString::fromStdString(temp_));
        const QFileInfo info(QString::fromStdString(target_));
        file.setPermissions(info.exists() ? info.permissions()
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw EScriptError("Error writing local file " + target_ + ": " + std::strerror(errno));
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw EScriptError("Cannot save " + target_ + ": " + std::strerror(errno));
        temp_.clear();
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// The moment of the last response: Last-Modified, else Date, else now; a
// text that is no date gives 0.
TDateTime responseDateTime(const THttpResponse &response)
{
    std::string text;
    if (response.HasField("Last-Modified"))
        text = response.Field("Last-Modified");
    else if (response.HasField("Date"))
        text = response.Field("Date");
    else
        return Now();
    int64_t seconds = 0;
    return ParseHttpDate(text, seconds) ? FromTimeT(static_cast<std::time_t>(seconds)) : 0;
}

std::string SetHttpHeaderVariables(TScriptKestrun &e)
{
    const THttpResponse &response = httpState(e).FHttpHeader;
    const TDateTime moment = responseDateTime(response);
    e.SetOutsideVariable("HTTPDATETIME", TValue::DateTime(moment), vtDateTime);
    e.SetOutsideVariable("HTTPDATE", TValue::DateTime(DatePart(moment)), vtDate);
    e.SetOutsideVariable("HTTPTIME", TValue::DateTime(TimePart(moment)), vtTime);
    e.SetOutsideVariable("HTTPCONTENTTYPE", TValue(response.Field("Content-Type")), vtText);
    int64_t size = -1;
    const std::string length = response.Field("Content-Length");
    if (!length.empty() && length.size() < 19 && length.find_first_not_of("0123456789") == std::string::npos)
        size = std::stoll(length);
    SetSizeVariable(e, "HTTPFILESIZE", size);
    return FormatDateTime(moment);
}

// One GET. With `headerOnly` the header's lines go to `localFile` (when one
// is given); otherwise the body does. Raises with the reason on failure.
void HttpGet(TScriptKestrun &e, const std::string &url, const std::string &localFile, bool headerOnly)
{
    THttpState &state = httpState(e);
    state.FHttpUrl = url;
    const THttpSettings settings = SetupHttpClient(e);
    THttpClient &client = THttpClient::Of(e);
    client.KeepGoing = [&e] { return !e.Cancelled(); };
    std::optional<TDownloadFile> body;
    if (!headerOnly && !localFile.empty())
        body.emplace(localFile);
    THttpResponse response;
    std::string error;
    if (!client.Get(url, settings, headerOnly, body ? body->Fd() : -1, response, error))
        throw EScriptError(error);
    state.FHttpHeader = std::move(response);
    SetHttpHeaderVariables(e);
    if (body)
        body->Commit();
    if (headerOnly && !localFile.empty()) {
        std::string why;
        if (!WriteFileAtomically(localFile, state.FHttpHeader.Header, why))
            throw EScriptError("Cannot save " + localFile + ": " + why);
    }
}

// Named after the address without its password: the name is logged, kept
// in LASTHTTPFILENAME and seen in every listing of the folder.
std::string GetHttpLocalFileName(TScriptKestrun &e)
{
    return HttpLocalFileName(HideAddressPasswords(httpState(e).FHttpUrl), static_cast<long long>(TickCountMs()));
}

void failed(TScriptKestrun &e, const std::exception &error)
{
    e.AddLogLine(lkError, std::string("   ---> Error: ") + error.what());
    e.SetSuccess(false);
}

// The folder of HTTPGETHEADER and HTTPGETDATE: the argument or the default
// download folder, made when missing.
std::string headerFolder(TScriptKestrun &e, const std::string &argument)
{
    const std::string given = Trim(argument);
    std::string folder = given.empty() ? defaultFolder() : e.ExpandLocalPath(given);
    folder = SetTrailingSlash(folder, false);
    if (folder.empty())
        folder.assign(1, '/');
    makeFolder(folder);
    return folder;
}

void httpGetCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string url = Trim(ctx.FirstArgument);
    std::string file = Trim(ctx.SecondArgument);
    if (!file.empty()) {
        file = BackslashToSlash(file);
        file = file.find('/') == std::string::npos ? defaultFolder() + "/" + CheckedLocalName(file)
                                                   : e.ExpandLocalPath(file);
    }
    // Before the guarded part, as for the header and the date: a folder that
    // cannot be made is no failed request.
    makeFolder(file.empty() ? defaultFolder() : ExtractFileDir(file));
    e.SetSuccess(true);
    try {
        if (url.empty())
            throw EScriptError("URL is needed with HttpGet.");
        e.AddLogLine(lkExecution, "   ---> Retrieving content of: " + url + "...");
        httpState(e).FHttpUrl = url;
        if (file.empty())
            file = defaultFolder() + "/" + GetHttpLocalFileName(e);
        HttpGet(e, url, file, false);
        e.SetOutsideVariable("LASTHTTPFILENAME", TValue(file), vtText);
        e.AddLogLine(lkExecution, "   ---> HTTP File retrieved and saved in: " + file);
    } catch (const std::exception &error) {
        failed(e, error);
    }
}

void httpGetHeaderCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string folder = headerFolder(e, ctx.SecondArgument);
    const std::string url = Trim(ctx.FirstArgument);
    e.SetSuccess(true);
    try {
        if (url.empty())
            throw EScriptError("URL is needed with HttpGet.");
        e.AddLogLine(lkExecution, "   ---> Retrieving Header of: " + url + "...");
        httpState(e).FHttpUrl = url;
        const std::string file = SetTrailingSlash(folder, true) + GetHttpLocalFileName(e) + ".hdr";
        HttpGet(e, url, file, true);
        e.SetOutsideVariable("LASTHTTPHEADERFILENAME", TValue(file), vtText);
        e.AddLogLine(lkExecution, "   ---> Header retrieved and saved in: " + file);
    } catch (const std::exception &error) {
        failed(e, error);
    }
}

void httpGetDateCommand(TScriptKestrun &e, TExecContext &ctx)
{
    headerFolder(e, ctx.SecondArgument);
    const std::string url = Trim(ctx.FirstArgument);
    e.SetSuccess(true);
    try {
        if (url.empty())
            throw EScriptError("URL is needed with HttpGetDate.");
        e.AddLogLine(lkExecution, "   ---> Getting Date for: " + url);
        HttpGet(e, url, {}, true);
        SetHttpHeaderVariables(e);
        e.AddLogLine(lkExecution,
                     "   ---> Date Result now in HTTPDATE variable: " + e.GetVariable("HTTPDATE") +
                         ", Time: " + e.GetVariable("HTTPTIME"));
    } catch (const std::exception &error) {
        failed(e, error);
    }
}

// ParseHttpFiles and ParseHttpLinks: the targets of one marker into
// numbered variables and their count.
struct TParseKind
{
    const char *marker;
    const char *variable; // numbered: HTTPFILE_1, ...
    const char *count;
    const char *heading;
    const char *foundLine;
    const char *countWord;
};

constexpr TParseKind kFiles = {
    "src=\"", "HTTPFILE_", "HTTPNUMFILES", "   ---> Parse files in HTML: ", "   ---> Parse found file: ", " files."};
constexpr TParseKind kLinks = {
    "href=\"", "HTTPLINK_", "HTTPNUMLINKS", "   ---> Parse links in file: ", "   ---> Parse found Link: ", " links."};

void parseHtml(TScriptKestrun &e, TExecContext &ctx, const TParseKind &kind)
{
    const std::string name = Trim(ctx.FirstArgument);
    if (name.empty()) {
        e.AddLogLine(lkError, "   ---> Error during parse: A file is needed to do parsing.");
        e.SetSuccess(false);
        return;
    }
    e.AddLogLine(lkExecution, kind.heading + ctx.Line);
    const std::string path = e.ExpandLocalPath(StripQuotes(name));
    std::string html, reason;
    const bool loaded = ReadWholeFile(path, html, reason);
    int32_t count = 0;
    if (loaded) {
        for (const std::string &value : FindQuotedTargets(html, kind.marker)) {
            ++count;
            e.SetOutsideVariable(kind.variable + std::to_string(count), TValue(value), vtText);
            e.AddLogLine(lkExecution, kind.foundLine + value);
        }
    }
    e.SetIntegerVariable(kind.count, count);
    e.AddLogLine(lkExecution, "   ---> Parse found " + std::to_string(count) + kind.countWord);
    if (!loaded) {
        e.AddLogLine(lkError, "   ---> Error during parse: Cannot read the file " + path + ": " + reason);
        e.SetSuccess(false);
        return;
    }
    e.SetSuccess(true);
}

void ParseHttpFiles(TScriptKestrun &e, TExecContext &ctx) { parseHtml(e, ctx, kFiles); }

void ParseHttpLinks(TScriptKestrun &e, TExecContext &ctx) { parseHtml(e, ctx, kLinks); }

void buildHtmlTagsCommand(TScriptKestrun &e, TExecContext &ctx)
{
    const std::string name = Trim(ctx.FirstArgument);
    e.SetVariable(name, TValue(BuildHtmlLineBreaks(e.GetVariable(name))), vtText);
}

constexpr TCommandEntry kHttpCommands[] = {
    {cmdHttpGet, &httpGetCommand},         {cmdHttpGetHeader, &httpGetHeaderCommand},
    {cmdHttpGetDate, &httpGetDateCommand}, {cmdHttpParseFiles, &ParseHttpFiles},
    {cmdHttpParseUrls, &ParseHttpLinks},   {cmdBuildHtmlTags, &buildHtmlTagsCommand},
};

} // namespace

void RegisterHttpCommands() { RegisterCommands(kHttpCommands); }

} // namespace kestrun

KESTRUN_FAMILY_MODULE(kestrun::RegisterHttpCommands)
