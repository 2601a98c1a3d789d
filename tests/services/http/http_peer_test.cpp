// HTTPGET, HTTPGETHEADER and HTTPGETDATE against nginx and the HTTP fixture
// (tests/peers/start.sh), and the parsers on saved pages.

#include "common/datetime.h"
#include "common/files.h"
#include "services/http/http_client.h"
#include "services/http/http_commands.h"
#include "services/local_fixture.h"
#include "services/net_peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

class HttpPeerTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterHttpCommands(); }

    static std::string Nginx(const std::string &path)
    {
        return "http://127.0.0.1:" + NetPeer("HTTP_NGINX_PORT") + path;
    }
    static std::string NginxTls(const std::string &path)
    {
        return "https://127.0.0.1:" + NetPeer("HTTP_NGINX_TLS_PORT") + path;
    }
    static std::string Fixture(const std::string &path)
    {
        return "http://127.0.0.1:" + NetPeer("HTTP_FIXTURE_PORT") + path;
    }
    static std::string Served(const std::string &name)
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(NetPeer("HTTP_NGINX_ROOT") + "/" + name, bytes)) << name;
        return bytes;
    }
    std::string Downloads() const { return home.Data() + "/kestrun/HttpFiles"; }
    std::string Var(const std::string &name) { return f.engine.GetVariable(name); }

    TrashHome home; // XDG_DATA_HOME in a temporary folder
    LocalFixture f;
};

std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const QString &n : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        names.push_back(n.toStdString());
    return names;
}

} // namespace

// What arrives is saved byte for byte, in the download folder (made when
// missing) or where the script says, with the header's variables.
TEST_F(HttpPeerTest, GetSavesTheBodyAndSetsTheVariables)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    REQUIRE_NET_PEER("HTTP_FIXTURE_PORT");
    struct Case
    {
        std::vector<std::string> settings; // lines before the HTTPGET
        std::string url, file;             // file: the argument given
        std::string savedAs;               // relative to the download folder
        std::string bytes;
        std::string size, type;
    };
    const std::string index = Served("index.html");
    const std::string size = std::to_string(index.size());
    const std::string proxy = "LET HTTPPROXY=127.0.0.1";
    const Case cases[] = {
        {{}, Nginx("/index.html"), "", "index.html", index, size, "text/html"},
        {{}, Nginx("/big.bin"), "copy.bin", "copy.bin", Served("big.bin"), "3000000", "application/octet-stream"},
        {{}, Nginx("/moved"), "moved.html", "moved.html", index, size, "text/html"},
        {{}, Fixture("/moved-to-nginx"), "to-nginx.html", "to-nginx.html", index, size, "text/html"},
        {{}, Fixture("/chunked"), "", "chunked", "first part,second part", "-1", "text/plain"},
        {{}, Fixture("/nolength"), "", "nolength", "until the connection closes", "-1", ""},
        {{"LET HTTPUSERNAME=" + NetPeer("HTTP_USER"), "LET HTTPPASSWORD=" + NetPeer("HTTP_PASS")},
         Nginx("/private/page.txt"),
         "",
         "page.txt",
         "the private page\n",
         "17",
         "text/plain"},
        // Redirected to another host (port), the login stays behind.
        {{"LET HTTPUSERNAME=" + NetPeer("HTTP_USER"), "LET HTTPPASSWORD=" + NetPeer("HTTP_PASS")},
         Nginx("/private/elsewhere"),
         "elsewhere.txt",
         "elsewhere.txt",
         "none",
         "4",
         ""},
        {{"LET SSLCAFILE=" + NetPeer("HTTP_TLS_CA_FILE")},
         NginxTls("/index.html"),
         "tls.html",
         "tls.html",
         index,
         size,
         "text/html"},
        {{"LET SSLVERIFY=0"}, NginxTls("/index.html"), "unchecked.html", "unchecked.html", index, size, "text/html"},
        {{proxy, "LET HTTPPROXYPORT=" + NetPeer("HTTP_PROXY_PORT"), "LET HTTPPROXYUSER=" + NetPeer("HTTP_PROXY_USER"),
          "LET HTTPPROXYPASSWORD=" + NetPeer("HTTP_PROXY_PASS")},
         Nginx("/index.html"),
         "proxied.html",
         "proxied.html",
         index,
         size,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        std::string script;
        for (const std::string &line : c.settings)
            script += line + "\r\n";
        script += "HTTPGET " + c.url + (c.file.empty() ? "" : " " + c.file) + "\r\n";
        const ScriptRun run = f.Run(script);
        const std::string saved = Downloads() + "/" + c.savedAs;
        EXPECT_TRUE(f.engine.Success()) << run.history;
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(saved, bytes));
        EXPECT_TRUE(bytes == c.bytes) << bytes.size() << " bytes";
        EXPECT_EQ(Var("LASTHTTPFILENAME"), saved);
        EXPECT_EQ(Var("HTTPFILESIZE"), c.size);
        EXPECT_EQ(Var("HTTPCONTENTTYPE").substr(0, c.type.size()), c.type);
        EXPECT_TRUE(HasLine(run, "   ---> HTTP File retrieved and saved in: " + saved)) << run.history;
        EXPECT_EQ(run.history.find("secret"), std::string::npos) << run.history;
        // Only whole files in the folder: no temporary file stays.
        for (const std::string &name : Entries(Downloads()))
            EXPECT_NE(name[0], '.') << name;
        f.engine.SetVariable("SSLCAFILE", TValue(std::string()), vtText);
        f.engine.SetVariable("SSLVERIFY", TValue(std::string()), vtText);
        f.engine.SetVariable("HTTPPROXY", TValue(std::string()), vtText);
        f.engine.SetVariable("HTTPUSERNAME", TValue(std::string()), vtText);
        f.engine.SetVariable("HTTPPASSWORD", TValue(std::string()), vtText);
    }
}

// A failed, refused or stalled request changes nothing: the old file stays
// as it was, no temporary file is left, LASTHTTPFILENAME keeps its value.
TEST_F(HttpPeerTest, AFailureLeavesTheOldFile)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    REQUIRE_NET_PEER("HTTP_FIXTURE_PORT");
    struct Case
    {
        std::vector<std::string> settings;
        std::string url;
        std::string error; // the error line begins so
    };
    const std::string wrongLogin = "LET HTTPPASSWORD=wrong-secret";
    const Case cases[] = {
        {{}, Nginx("/nothing-here"), "   ---> Error: HTTP 404 Not Found"},
        {{}, Nginx("/private/page.txt"), "   ---> Error: HTTP 401 Unauthorized"},
        {{"LET HTTPUSERNAME=" + NetPeer("HTTP_USER"), wrongLogin},
         Nginx("/private/page.txt"),
         "   ---> Error: HTTP 401 Unauthorized"},
        {{}, NginxTls("/index.html"), "   ---> Error: SSL certificate problem"},
        {{"LET TIMEOUT=1"}, Fixture("/stall"), "   ---> Error: No data received for 1 seconds"},
        {{}, Nginx("/loop"), "   ---> Error: Maximum (10) redirects followed"},
        {{}, Nginx("/to-ftp"), "   ---> Error: "},
        {{"LET HTTPPROXY=127.0.0.1", "LET HTTPPROXYPORT=" + NetPeer("HTTP_PROXY_PORT"), "LET HTTPPROXYUSER=someone",
          "LET HTTPPROXYPASSWORD=wrong-proxy-secret"},
         Nginx("/index.html"),
         "   ---> Error: HTTP 407 Proxy Authentication Required"},
    };
    const std::string target = Downloads() + "/kept.html";
    QDir().mkpath(QString::fromStdString(Downloads()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(WriteFileAtomically(target, "the old file"));
        std::string script = "LET LASTHTTPFILENAME=before\r\n";
        for (const std::string &line : c.settings)
            script += line + "\r\n";
        script += "HTTPGET " + c.url + " kept.html\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(f.engine.Success());
        EXPECT_EQ(CountContaining(run, c.error), 1u) << run.history;
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(target, bytes));
        EXPECT_EQ(bytes, "the old file");
        EXPECT_EQ(Entries(Downloads()), std::vector<std::string>{"kept.html"});
        EXPECT_EQ(Var("LASTHTTPFILENAME"), "before");
        EXPECT_EQ(run.history.find("secret"), std::string::npos) << run.history;
        for (const char *name : {"TIMEOUT", "HTTPPROXY", "HTTPUSERNAME", "HTTPPASSWORD"})
            f.engine.SetVariable(name, TValue(std::string()), vtText);
    }
}

// A folder that cannot be made (a file stands in its path) is no failed
// request: it ends the line through its exception guard before anything is
// asked, for a download as for a header or a date.
TEST_F(HttpPeerTest, AFolderThatCannotBeMadeEndsTheLine)
{
    const std::string blocker = f.Work("blocker");
    WriteFile(blocker, "a file");
    const std::string folder = blocker + "/sub";
    const std::string url = "http://127.0.0.1:1/page.txt";
    const std::string lines[] = {
        "HTTPGET " + url + " " + folder + "/out.txt",
        "HTTPGETHEADER " + url + " " + folder,
        "HTTPGETDATE " + url + " " + folder,
    };
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        ScriptRun run = f.Run("NODIALOGS\r\n" + line + "\r\nLOG \"out:after\"\r\n");
        EXPECT_TRUE(HasLine(run, "   ---> Error: (1) Could not create the folder " + folder)) << run.history;
        EXPECT_TRUE(HasLine(run, "out:after")) << run.history;
        EXPECT_EQ(CountContaining(run, "---> Retriev"), 0u) << run.history;
        EXPECT_EQ(CountContaining(run, "---> Getting"), 0u) << run.history;
        // With error dialogs on, the error ends the run.
        run = f.Run("SHOWDIALOGS\r\n" + line + "\r\nLOG \"out:after\"\r\n");
        EXPECT_FALSE(HasLine(run, "out:after")) << run.history;
        EXPECT_TRUE(run.ended_by_error);
        EXPECT_EQ(run.error, "Could not create the folder " + folder);
    }
}

// The system reads a name only up to a NUL byte: a local name holding one is
// refused with an error line before anything is asked or read, the file the
// part before it names is left alone, and the run goes on.
TEST_F(HttpPeerTest, LocalNamesHoldingANulAreRefused)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    const std::string nul(1, '\0');
    const std::string page = "<img src=\"a.gif\">";
    QDir().mkpath(QString::fromStdString(Downloads()));
    QDir().mkpath(QString::fromStdString(f.Work("sub")));
    const std::string get = "HTTPGET " + Nginx("/index.html") + " %%v%%";
    struct Case
    {
        const char *name;
        std::string value; // %%v%%
        std::string line;
        std::string kept; // the file the part before the NUL names
    } cases[] = {
        {"HTTPGET into the download folder", "keep.html" + nul + ".bak", get, Downloads() + "/keep.html"},
        {"HTTPGET into a folder named", f.Work("sub/keep.html") + nul + ".bak", get, f.Work("sub/keep.html")},
        {"HTTPPARSEFILES", "keep.html" + nul + ".bak", "HTTPPARSEFILES %%v%%", f.Work("keep.html")},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(WriteFileAtomically(c.kept, page));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run =
            f.Run(Crlf({f.LoadValue("v", c.value), "LET HTTPNUMFILES=none", c.line}) + f.OutcomeLines());
        EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << run.history;
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(c.kept, bytes));
        EXPECT_EQ(bytes, page);
        EXPECT_EQ(Var("HTTPNUMFILES"), "none");
        EXPECT_EQ(Entries(Downloads()), std::vector<std::string>{"keep.html"});
        EXPECT_EQ(Entries(f.Work("sub")), std::vector<std::string>{"keep.html"});
    }
}

// The header file holds the last response's header lines with CR LF ends,
// and the request ends once the header is in: a body that never comes is
// not waited for.
TEST_F(HttpPeerTest, GetHeaderSavesTheLastResponsesHeader)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    REQUIRE_NET_PEER("HTTP_FIXTURE_PORT");
    const std::string folder = f.Work("headers/new");
    ScriptRun run = f.Run("HTTPGETHEADER " + Nginx("/moved") + " " + folder + "\r\n");
    EXPECT_TRUE(f.engine.Success()) << run.history;
    const std::string file = folder + "/moved.hdr";
    EXPECT_EQ(Var("LASTHTTPHEADERFILENAME"), file);
    EXPECT_TRUE(HasLine(run, "   ---> Header retrieved and saved in: " + file)) << run.history;
    std::string header;
    ASSERT_TRUE(ReadWholeFile(file, header));
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("\r\nLast-Modified: Tue, 05 Mar 2024 06:07:08 GMT\r\n"), std::string::npos) << header;
    EXPECT_EQ(header.find("301"), std::string::npos) << header;
    EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
    EXPECT_EQ(header.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(Var("HTTPFILESIZE"), std::to_string(Served("index.html").size()));

    // TIMEOUT 3 would fail a wait for the stalled body.
    run = f.Run("LET TIMEOUT=3\r\nHTTPGETHEADER " + Fixture("/stall") + "\r\n");
    EXPECT_TRUE(f.engine.Success()) << run.history;
    EXPECT_EQ(Var("HTTPFILESIZE"), "1000");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Downloads() + "/stall.hdr")));
}

// Last-Modified, else Date, read in their zone and given in local time.
TEST_F(HttpPeerTest, GetDateGivesLocalTime)
{
    REQUIRE_NET_PEER("HTTP_FIXTURE_PORT");
    const char *oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "EST5", 1); // five hours behind UTC, all year
    tzset();
    struct Case
    {
        const char *path;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {"/date/rfc1123", 1994, 11, 6, 3, 49, 37}, {"/date/rfc850", 1994, 11, 6, 3, 49, 37},
        {"/date/asctime", 1994, 11, 6, 3, 49, 37}, {"/date/zone", 1994, 11, 6, 3, 49, 37},
        {"/date/year69", 1968, 12, 31, 19, 0, 0},  {"/date/year68", 2067, 12, 31, 19, 0, 0},
        {"/date-only", 1994, 11, 15, 3, 12, 31},   {"/date/garbage", 1899, 12, 30, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const ScriptRun run = f.Run("HTTPGETDATE " + Fixture(c.path) + "\r\n");
        EXPECT_TRUE(f.engine.Success()) << run.history;
        const TDateTime expected = EncodeDate(c.year, c.month, c.day) + EncodeTime(c.hour, c.minute, c.second, 0);
        EXPECT_EQ(Var("HTTPDATETIME"), FormatDateTime(expected));
        EXPECT_EQ(Var("HTTPDATE"), FormatDate(expected));
        EXPECT_TRUE(HasLine(
            run, "   ---> Date Result now in HTTPDATE variable: " + Var("HTTPDATE") + ", Time: " + Var("HTTPTIME")))
            << run.history;
    }
    // Neither header: now.
    const TDateTime before = Now();
    f.Run("HTTPGETDATE " + Fixture("/no-dates") + "\r\n");
    EXPECT_EQ(f.engine.VariableType("HTTPDATETIME"), vtDateTime);
    EXPECT_EQ(Var("HTTPDATE"), FormatDate(before));
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The parsers on a saved page, and on a file that is not there.
TEST_F(HttpPeerTest, ParsersFillNumberedVariables)
{
    WriteFile(f.Work("page.html"), R"(<img SRC="a.gif"><img src="b.gif"><a href="one.html">1</a><A HREF="Two.html">)");
    ScriptRun run = f.Run("HTTPPARSEFILES page.html\r\nHTTPPARSEURLS page.html\r\n");
    EXPECT_TRUE(f.engine.Success()) << run.history;
    EXPECT_EQ(Var("HTTPFILE_1"), "a.gif");
    EXPECT_EQ(Var("HTTPFILE_2"), "b.gif");
    EXPECT_EQ(Var("HTTPNUMFILES"), "2");
    EXPECT_EQ(Var("HTTPLINK_1"), "one.html");
    EXPECT_EQ(Var("HTTPLINK_2"), "Two.html");
    EXPECT_EQ(Var("HTTPNUMLINKS"), "2");
    EXPECT_EQ(f.engine.EvaluateExpression("HTTPNUMFILES+HTTPNUMLINKS"), 4);
    EXPECT_TRUE(HasLine(run, "   ---> Parse files in HTML: HTTPPARSEFILES page.html")) << run.history;
    EXPECT_TRUE(HasLine(run, "   ---> Parse found file: b.gif"));
    EXPECT_TRUE(HasLine(run, "   ---> Parse found Link: Two.html"));
    EXPECT_TRUE(HasLine(run, "   ---> Parse found 2 links."));

    run = f.Run("HTTPPARSEFILES missing.html\r\n");
    EXPECT_FALSE(f.engine.Success());
    EXPECT_EQ(Var("HTTPNUMFILES"), "0");
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2], "   ---> Parse found 0 files.");
    EXPECT_EQ(run.lines.back().rfind("   ---> Error during parse: ", 0), 0u) << run.history;

    run = f.Run("HTTPPARSEURLS\r\n");
    EXPECT_TRUE(HasLine(run, "   ---> Error during parse: A file is needed to do parsing.")) << run.history;
}

TEST_F(HttpPeerTest, BuildHtmlTagsAndMissingAddresses)
{
    f.engine.SetVariable("body", TValue(std::string("one\r\ntwo\rthree\nfour")), vtText);
    ScriptRun run = f.Run("BUILDHTMLTAGS body\r\nHTTPGET\r\nHTTPGETDATE\r\n");
    EXPECT_EQ(Var("body"), "one<br>two<br>three\nfour");
    EXPECT_TRUE(HasLine(run, "   ---> Error: URL is needed with HttpGet.")) << run.history;
    EXPECT_TRUE(HasLine(run, "   ---> Error: URL is needed with HttpGetDate.")) << run.history;
    EXPECT_FALSE(f.engine.Success());
}

// Cancel ends a request that is waiting for data, and the old file stays.
TEST_F(HttpPeerTest, CancelEndsAWaitingRequest)
{
    REQUIRE_NET_PEER("HTTP_FIXTURE_PORT");
    const std::string target = Downloads() + "/kept.bin";
    QDir().mkpath(QString::fromStdString(Downloads()));
    ASSERT_TRUE(WriteFileAtomically(target, "the old file"));
    // The Cancel button, pressed while the request waits.
    QTimer::singleShot(200, [this] { f.engine.SetCancelled(true); });
    QElapsedTimer clock;
    clock.start();
    const ScriptRun run = f.Run("LET TIMEOUT=30\r\nHTTPGET " + Fixture("/stall") + " kept.bin\r\n");
    f.engine.SetCancelled(false);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(HasLine(run, "   ---> Error: Cancelled")) << run.history;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(target, bytes));
    EXPECT_EQ(bytes, "the old file");
    EXPECT_EQ(Entries(Downloads()), std::vector<std::string>{"kept.bin"});
}

// The password of an address shows in no line and in no LASTERRORTEXT,
// whatever command takes the address, whether it succeeds or fails.
TEST_F(HttpPeerTest, AddressPasswordsShowNowhere)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    const std::string server = "127.0.0.1:" + NetPeer("HTTP_NGINX_PORT");
    const std::string secret = NetPeer("HTTP_PASS");
    const std::string stars(secret.size(), '*');
    const std::string login = "http://" + NetPeer("HTTP_USER") + ":" + secret + "@";
    const struct
    {
        std::vector<std::string> lines;
        bool success;
    } cases[] = {
        {{"HTTPGET " + login + server + "/private/page.txt out.txt"}, true},
        {{"HTTPGET " + login + server + "/"}, true},
        {{"HTTPGETHEADER " + login + server + "/index.html"}, true},
        {{"HTTPGETDATE " + login + server + "/index.html"}, true},
        {{"HTTPGET " + login + "127.0.0.1:1/page.txt out.txt"}, false},
        {{"LET HTTPPROXY=" + login + "127.0.0.1", "LET HTTPPROXYPORT=1", "HTTPGET http://" + server + "/index.html"},
         false},
        {{"HOST=ftp://someone:" + secret + "@127.0.0.1", "PORT=1", "CONNECT"}, false},
        {{"LOG \"out:" + login + server + "/\""}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.back());
        f.engine.SetVariable("LASTERRORTEXT", TValue(std::string()), vtText);
        f.engine.SetSuccess(true);
        std::string script;
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_EQ(f.engine.Success(), c.success) << run.history;
        EXPECT_EQ(run.history.find(secret), std::string::npos) << run.history;
        EXPECT_NE(run.history.find(":" + stars + "@"), std::string::npos) << run.history;
        EXPECT_EQ(Var("LASTERRORTEXT").find(secret), std::string::npos) << Var("LASTERRORTEXT");
        EXPECT_EQ(Var("LASTHTTPFILENAME").find(secret), std::string::npos) << Var("LASTHTTPFILENAME");
        for (const char *name : {"HTTPPROXY", "HTTPPROXYPORT", "HOST", "PORT"})
            f.engine.SetVariable(name, TValue(std::string()), vtText);
    }
}

// The client's own error texts hold no password, masked or not.
TEST_F(HttpPeerTest, ErrorTextsHoldNoPassword)
{
    REQUIRE_NET_PEER("HTTP_NGINX_PORT");
    REQUIRE_NET_PEER("HTTP_PROXY_PORT");
    THttpSettings login;
    login.UserName = "user";
    login.Password = "pass-word-1";
    THttpSettings proxy;
    proxy.Proxy = "127.0.0.1";
    proxy.ProxyPort = std::stol(NetPeer("HTTP_PROXY_PORT"));
    proxy.ProxyUser = "user";
    proxy.ProxyPassword = "pass-word-2";
    THttpSettings unreachable = proxy;
    unreachable.Proxy = "user:pass-word-3@127.0.0.1";
    unreachable.ProxyPort = 1;
    const std::pair<const THttpSettings *, std::string> cases[] = {
        {&login, Nginx("/private/page.txt")},
        {&proxy, Nginx("/index.html")},
        {&unreachable, Nginx("/index.html")},
    };
    for (const auto &[settings, url] : cases) {
        THttpResponse response;
        std::string error;
        EXPECT_FALSE(THttpClient::Of(f.engine).Get(url, *settings, false, -1, response, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("pass-word"), std::string::npos) << error;
    }
}
