#include "services/http/http_client.h"

#include "common/text.h"
#include "common/tick_count.h"
#include "common/waits.h"
#include "engine/script_engine.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrun {

namespace {

// Large receive blocks: each one is one write to the file and nothing else.
constexpr long kReceiveBlock = 512 * 1024;
constexpr long kMaxRedirects = 10;

bool isStatusLine(std::string_view line) { return line.size() > 5 && std::memcmp(line.data(), "HTTP/", 5) == 0; }

// "HTTP/1.1 404 Not Found" gives 404 and "Not Found".
void readStatusLine(std::string_view line, long &status, std::string &reason)
{
    status = 0;
    reason.clear();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return;
    std::size_t at = space + 1;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
        status = status * 10 + (line[at++] - '0');
    reason = Trim(line.substr(at));
}

bool isMonthName(std::string_view word)
{
    static constexpr const char *months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3)
        return false;
    for (const char *m : months)
        if (SameText(word.substr(0, 3), m))
            return true;
    return false;
}

bool allDigits(std::string_view word)
{
    if (word.empty())
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool ParseHttpDate(std::string_view text, int64_t &seconds)
{
    // The library reads a two-digit year with its own window; the day,
    // month, year order of RFC 850 ("Sunday, 06-Nov-94") is the one place it
    // occurs, so the year is widened here first (POSIX: 69 to 99 are 19xx).
    std::string date(Trim(text));
    std::size_t at = 0;
    std::vector<std::pair<std::size_t, std::size_t>> words; // start, length
    while (at < date.size()) {
        while (at < date.size() && (date[at] == ' ' || date[at] == '-' || date[at] == ','))
            ++at;
        const std::size_t start = at;
        while (at < date.size() && date[at] != ' ' && date[at] != '-' && date[at] != ',')
            ++at;
        if (at > start)
            words.emplace_back(start, at - start);
    }
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        const std::string_view month(date.data() + words[i].first, words[i].second);
        const std::string_view day(date.data() + words[i - 1].first, words[i - 1].second);
        const std::string_view year(date.data() + words[i + 1].first, words[i + 1].second);
        if (isMonthName(month) && allDigits(day) && year.size() == 2 && allDigits(year)) {
            const int yy = (year[0] - '0') * 10 + (year[1] - '0');
            date.replace(words[i + 1].first, 2, std::to_string(yy < 69 ? 2000 + yy : 1900 + yy));
            break;
        }
    }
    // -1 is also the last second of 1969, which no server sends.
    const time_t parsed = curl_getdate(date.c_str(), nullptr);
    seconds = parsed;
    return parsed != static_cast<time_t>(-1);
}

// The value of the first header field of that name, when there is one.
static std::optional<std::string_view> findField(const std::string &header, std::string_view name)
{
    std::size_t start = header.find("\r\n"); // past the status line
    while (start != std::string::npos && start + 2 < header.size()) {
        start += 2;
        const std::size_t end = header.find("\r\n", start);
        const std::string_view line(header.data() + start, (end == std::string::npos ? header.size() : end) - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameText(Trim(line.substr(0, colon)), name))
            return line.substr(colon + 1);
        start = end;
    }
    return std::nullopt;
}

std::string THttpResponse::Field(std::string_view name) const
{
    const auto value = findField(Header, name);
    return value ? Trim(*value) : std::string();
}

bool THttpResponse::HasField(std::string_view name) const { return findField(Header, name).has_value(); }

struct THttpClient::TRequestState
{
    THttpClient *client = nullptr;
    THttpResponse *response = nullptr;
    bool headerOnly = false;
    bool haveLogin = false;
    bool haveProxyLogin = false;
    int bodyFd = -1;
    bool headerComplete = false; // the final response's header is in
    bool statusFailed = false;   // a status of 400 or more ended the request
    bool cancelled = false;
    bool stalled = false;
    std::string writeError;
    int authRetries = 0;
    int redirects = 0;
    int64_t lastActivityMs = 0;
    long stallMs = 60000;
    std::string pending; // the response header being received
};

THttpClient &THttpClient::Of(TScriptKestrun &engine)
{
    return engine.FamilyState<THttpClient>("http", [&engine] {
        return std::unique_ptr<THttpClient>(new THttpClient(&engine)); // owned by the engine
    });
}

THttpClient::THttpClient(QObject *parent)
    : QObject(parent)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_ = curl_easy_init();
}

THttpClient::~THttpClient()
{
    if (handle_)
        curl_easy_cleanup(handle_);
}

// Each header line of each response; a status line begins a new response
// (a redirect, a login round or a proxy's tunnel answer come before the
// last one). The blank line ends a response's header: when no further
// response will follow, a header-only request ends right there.
size_t THttpClient::OnHeader(char *data, size_t size, size_t count, void *state)
{
    auto &s = *static_cast<TRequestState *>(state);
    const size_t bytes = size * count;
    s.lastActivityMs = TickCountMs();
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (isStatusLine(line)) {
        s.pending.assign(line);
        s.pending += "\r\n";
        return bytes;
    }
    if (!line.empty()) {
        s.pending.append(line);
        s.pending += "\r\n";
        return bytes;
    }
    THttpResponse &r = *s.response;
    r.Header = std::move(s.pending);
    s.pending.clear();
    readStatusLine(std::string_view(r.Header).substr(0, r.Header.find("\r\n")), r.Status, r.Reason);
    if (r.Status < 200)
        return bytes; // an interim answer; the real one follows
    const bool redirect = r.Status >= 300 && r.Status < 400 && r.HasField("Location") && s.redirects < kMaxRedirects;
    // With a login the first answer may ask for one: the library answers it
    // in a second round.
    const bool loginRound =
        ((r.Status == 401 && s.haveLogin) || (r.Status == 407 && s.haveProxyLogin)) && s.authRetries == 0;
    if (redirect)
        ++s.redirects;
    if (loginRound)
        ++s.authRetries;
    if (redirect || loginRound)
        return bytes; // the library goes on with the next request
    s.headerComplete = true;
    if (r.Status >= 400) {
        s.statusFailed = true;
        return 0; // ends the request: the error page is not wanted
    }
    return s.headerOnly ? 0 : bytes;
}

size_t THttpClient::OnBody(char *data, size_t size, size_t count, void *state)
{
    auto &s = *static_cast<TRequestState *>(state);
    const size_t bytes = size * count;
    s.lastActivityMs = TickCountMs();
    // The library skips the bodies of the answers it follows up itself, so
    // what arrives here belongs to the last response.
    s.headerComplete = true;
    if (s.response->Status >= 400) {
        s.statusFailed = true;
        return 0;
    }
    if (s.headerOnly)
        return 0;
    if (s.bodyFd < 0)
        return bytes;
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(s.bodyFd, data + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s.writeError = std::strerror(n < 0 ? errno : ENOSPC);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return bytes;
}

// Called at least once a second while the request waits: keeps the window
// and the Cancel button alive, and ends a request that moved no byte for
// the time-out.
int THttpClient::OnProgress(void *state, int64_t, int64_t, int64_t, int64_t)
{
    auto &s = *static_cast<TRequestState *>(state);
    ProcessMessagesIfDue();
    if (s.client->KeepGoing && !s.client->KeepGoing()) {
        s.cancelled = true;
        return 1;
    }
    if (TickCountMs() - s.lastActivityMs > s.stallMs) {
        s.stalled = true;
        return 1;
    }
    return 0;
}

bool THttpClient::Get(const std::string &url, const THttpSettings &settings, bool headerOnly, int bodyFd,
                      THttpResponse &response, std::string &error)
{
    response = THttpResponse{};
    if (!handle_) {
        error = "The HTTP library could not be initialised";
        return false;
    }
    CURL *h = handle_;
    // A reset keeps the open connections, so requests to one server reuse them.
    curl_easy_reset(h);
    TRequestState s;
    s.client = this;
    s.response = &response;
    s.headerOnly = headerOnly;
    s.bodyFd = bodyFd;
    s.haveLogin = !settings.UserName.empty() || !settings.Password.empty();
    const long timeout = settings.TimeoutSeconds > 0 ? settings.TimeoutSeconds : 60;
    s.stallMs = timeout * 1000;
    s.lastActivityMs = TickCountMs();
    char curlError[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // A proxy's answer to CONNECT is no response of the server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBlock);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &THttpClient::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &THttpClient::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &THttpClient::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);
    if (s.haveLogin) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.UserName.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings.Password.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!settings.Proxy.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, settings.Proxy.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, settings.ProxyPort);
        s.haveProxyLogin = !settings.ProxyUser.empty() || !settings.ProxyPassword.empty();
        if (s.haveProxyLogin) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, settings.ProxyUser.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, settings.ProxyPassword.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
    }
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!settings.CAFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, settings.CAFile.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, settings.VerifyPeer ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, settings.VerifyPeer ? 2L : 0L);

    const CURLcode code = curl_easy_perform(h);
    if (s.statusFailed) {
        error = "HTTP " + std::to_string(response.Status);
        if (!response.Reason.empty())
            error += " " + response.Reason;
        return false;
    }
    if (s.cancelled) {
        error = "Cancelled";
        return false;
    }
    if (s.stalled) {
        error = "No data received for " + std::to_string(timeout) + " seconds";
        return false;
    }
    if (!s.writeError.empty()) {
        error = "Error writing local file: " + s.writeError;
        return false;
    }
    if (code == CURLE_WRITE_ERROR && headerOnly && s.headerComplete)
        return true; // ended on purpose once the header was in
    if (code != CURLE_OK) {
        error = curlError[0] != '\0' ? std::string(curlError) : std::string(curl_easy_strerror(code));
        return false;
    }
    if (response.Status >= 400) { // a body-less error the header callback could not end
        error = "HTTP " + std::to_string(response.Status) + (response.Reason.empty() ? "" : " " + response.Reason);
        return false;
    }
    return true;
}

} // namespace kestrun
