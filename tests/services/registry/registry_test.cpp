// The registry commands against a store in a temporary configuration folder,
// the INI commands on byte-exact files, and the event log through a datagram
// socket of the test's own.

#include "services/local_fixture.h"

#include "engine/variable_store.h"
#include "platform/event_log.h"
#include "platform/registry.h"
#include "test_paths.h"

#include <QProcess>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kestrun::testing {
namespace {

// KESTRUN_CONFIG_DIR in a temporary folder while it lives.
class ConfigDir
{
public:
    ConfigDir()
    {
        const char *old = std::getenv("KESTRUN_CONFIG_DIR");
        if (old)
            old_ = old;
        hadOld_ = old != nullptr;
        setenv("KESTRUN_CONFIG_DIR", Path().c_str(), 1);
    }
    ~ConfigDir()
    {
        if (hadOld_)
            setenv("KESTRUN_CONFIG_DIR", old_.c_str(), 1);
        else
            unsetenv("KESTRUN_CONFIG_DIR");
    }
    ConfigDir(const ConfigDir &) = delete;
    ConfigDir &operator=(const ConfigDir &) = delete;
    std::string Path() const { return dir.path().toStdString() + "/config"; }
    std::string Store() const { return Path() + "/registry.db"; }

    QTemporaryDir dir;

private:
    std::string old_;
    bool hadOld_ = false;
};

std::string text(const char *name)
{
    const TVariable *v = var(name);
    return v ? v->GetAsText() : "<missing>";
}

TEST(Registry, EdgeCases)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> setup; // lines run first
        std::vector<std::string> lines;
        std::map<std::string, std::string> expected; // variable -> value
        bool success;
    } cases[] = {
        {"a read of a missing key creates it and gives ''",
         {},
         {"REGCURRENTUSERREAD \"Software\\Acme\" Missing", "REGCURRENTUSERLIST Software"},
         {{"RegResult", ""}, {"REGNUMKEYNAMES", "1"}, {"REGKEYNAMES_1", "Acme"}},
         true},
        {"a read-only read of a missing key gives '', not the earlier result",
         {"REGCURRENTUSERWRITE \"Software\\Acme\" Name \"old value\""},
         {"REGCURRENTUSERREAD \"Software\\Acme\" Name", "LET RegReadOnly=-1",
          "REGCURRENTUSERREAD \"Software\\Gone\" Name", "LET RegReadOnly=0", "REGCURRENTUSERLIST Software"},
         {{"RegResult", ""}, {"REGNUMKEYNAMES", "1"}},
         true},
        {"a list of a missing key gives 0 and creates nothing",
         {"REGCURRENTUSERWRITE A\\B x 1"},
         {"REGCURRENTUSERLIST A\\Nothing", "REGCURRENTUSERLIST A"},
         {{"REGNUMKEYNAMES", "1"}, {"REGKEYNAMES_1", "B"}},
         true},
        {"names compare without case and keep their first case",
         {"REGLOCALMACHINEWRITE \"Soft\\MixedCase\" ValueOne first"},
         {"REGLOCALMACHINEWRITE \"SOFT\\mixedcase\" VALUEONE second", "REGLOCALMACHINEREAD soft\\MIXEDCASE valueone",
          "REGLOCALMACHINELIST Soft"},
         {{"RegResult", "second"}, {"REGKEYNAMES_1", "MixedCase"}},
         true},
        {"sub-keys sorted without case, values in the order written",
         {"REGUSERSWRITE K\\beta v 1", "REGUSERSWRITE K\\Alpha v 1", "REGUSERSWRITE K\\gamma v 1",
          "REGUSERSWRITE K zed 1", "REGUSERSWRITE K Able 1", "REGUSERSWRITE K zed 2"},
         {"REGUSERSLIST K"},
         {{"REGNUMKEYNAMES", "3"},
          {"REGKEYNAMES_1", "Alpha"},
          {"REGKEYNAMES_2", "beta"},
          {"REGKEYNAMES_3", "gamma"},
          {"REGNUMVALUENAMES", "2"},
          {"REGVALUENAMES_1", "zed"},
          {"REGVALUENAMES_2", "Able"}},
         true},
        {"hives are apart", {"REGCLASSESROOTWRITE Same v root"}, {"REGDYNDATAREAD Same v"}, {{"RegResult", ""}}, true},
        {"a delete takes the sub-keys along",
         {"REGCURRENTCONFIGWRITE Top\\Sub\\Deep v 1"},
         {"REGCURRENTCONFIGDEL Top", "REGCURRENTCONFIGLIST Top\\Sub"},
         {{"REGNUMKEYNAMES", "0"}},
         true},
        {"a delete of a missing key fails", {}, {"REGCURRENTUSERDEL Nowhere"}, {}, false},
        {"a delete of the hive itself fails", {"REGCURRENTUSERWRITE Kept v 1"}, {"REGCURRENTUSERDEL \\"}, {}, false},
        {"a delete of an empty path fails", {"REGCURRENTUSERWRITE Kept v 1"}, {"REGCURRENTUSERDEL"}, {}, false},
        {"a read-only delete fails and keeps the key",
         {"REGCURRENTUSERWRITE Kept v 1"},
         {"LET RegReadOnly=-1", "REGCURRENTUSERDEL Kept", "REGCURRENTUSERREAD Kept v"},
         {{"RegResult", "1"}},
         false},
        {"values keep their bytes",
         {"REGCURRENTUSERWRITE K v \"a  b\xe9 c\""},
         {"REGCURRENTUSERREAD K v"},
         {{"RegResult", "a  b\xe9 c"}},
         true},
    };
    for (const Case &c : cases) {
        ConfigDir config;
        LocalFixture f;
        std::vector<std::string> all = c.setup;
        all.insert(all.end(), c.lines.begin(), c.lines.end());
        std::string script;
        for (const std::string &line : all)
            script += line + "\r\n";
        f.engine.SetSuccess(true);
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        for (const auto &[name, value] : c.expected)
            EXPECT_EQ(text(name.c_str()), value) << c.name << ": " << name;
        EXPECT_EQ(f.engine.Success(), c.success) << c.name;
    }
}

TEST(Registry, ReadOnlyCreatesNothingAndAWriteEndsTheRun)
{
    ConfigDir config;
    LocalFixture f;
    const ScriptRun run =
        f.Run(Crlf({"LET RegReadOnly=-1", "REGCURRENTUSERREAD A\\B v", "REGCURRENTUSERLIST A", "REGCURRENTUSERDEL A",
                    "LOG out:before", "REGCURRENTUSERWRITE A\\B v 1", "LOG out:after"}));
    EXPECT_TRUE(run.ended_by_error);
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"before"});
    EXPECT_FALSE(std::filesystem::exists(config.Path())) << "the read-only store created its folder";

    // With a store there, read-only still adds no key.
    TRegistry(false, config.Store()).WriteString(THive::CurrentUser, "A", "v", "1");
    const ScriptRun again = f.Run(Crlf({"LET RegReadOnly=-1", "REGCURRENTUSERREAD A\\New v"}));
    EXPECT_FALSE(again.ended_by_error) << again.error;
    std::vector<std::string> keys, values;
    ASSERT_TRUE(TRegistry(false, config.Store()).List(THive::CurrentUser, "A", keys, values));
    EXPECT_TRUE(keys.empty());
}

TEST(Registry, AWriteWithTooFewArgumentsEndsTheRun)
{
    ConfigDir config;
    LocalFixture f;
    const ScriptRun run = f.Run(Crlf({"REGCURRENTUSERWRITE A v", "LOG out:after"}));
    EXPECT_TRUE(run.ended_by_error);
    EXPECT_TRUE(Outputs(run).empty());
}

TEST(Registry, AValueOfAnotherKindEndsTheRun)
{
    ConfigDir config;
    TRegistry(false, config.Store()).WriteString(THive::CurrentUser, "A", "v", "1");
    const QString python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    ASSERT_EQ(QProcess::execute(python, {"-c",
                                         "import sqlite3, sys\n"
                                         "db = sqlite3.connect(sys.argv[1])\n"
                                         "db.execute('UPDATE vals SET kind = 4')\n"
                                         "db.commit()\n",
                                         QString::fromStdString(config.Store())}),
              0);
    LocalFixture f;
    const ScriptRun run = f.Run(Crlf({"REGCURRENTUSERREAD A v", "LOG out:after"}));
    EXPECT_TRUE(run.ended_by_error);
    EXPECT_NE(run.error.find("Invalid data type"), std::string::npos) << run.error;
}

// Two runners write 150 values each into one key at the same time: every
// write waits for the other's transaction, none is lost.
TEST(Registry, TwoRunnersWritingAtOnceLoseNothing)
{
    ConfigDir config;
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRUN_CONFIG_DIR", QString::fromStdString(config.Path()));
    std::vector<std::unique_ptr<QProcess>> runners;
    for (const char *who : {"one", "two"}) {
        std::string script;
        for (int i = 1; i <= 150; ++i)
            script +=
                "REGCURRENTUSERWRITE Shared " + std::string(who) + std::to_string(i) + " " + std::to_string(i) + "\r\n";
        const std::string path = dir.path().toStdString() + "/" + who + ".ftp";
        WriteFile(path, script);
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(path)});
        runners.push_back(std::move(p));
    }
    for (auto &p : runners) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    std::vector<std::string> keys, values;
    ASSERT_TRUE(TRegistry(true, config.Store()).List(THive::CurrentUser, "Shared", keys, values));
    EXPECT_EQ(values.size(), 300u);
    std::string value;
    TRegistry(true, config.Store()).ReadString(THive::CurrentUser, "Shared", "TWO150", value);
    EXPECT_EQ(value, "150");
}

// --- INI files ---------------------------------------------------------------

TEST(IniCommands, FilesKeepTheirBytes)
{
    struct Case
    {
        const char *name;
        std::string before; // "" with exists false: no file
        bool exists;
        std::vector<std::string> lines;
        std::string after;
    } cases[] = {
        {"LF file, a changed value",
         "; comment\n\n[Main]\n  Key = old \nOther=x\xe9\n",
         true,
         {"WRITEINIFILE new Main key"},
         "; comment\n\n[Main]\nKey=new\nOther=x\xe9\n"},
        {"CR LF file, a new key behind the section's last line",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n",
         true,
         {"WRITEINIFILE \"two words\" A added"},
         "[A]\r\nx=1\r\nadded=two words\r\n\r\n[B]\r\ny=2\r\n"},
        {"a last line without line end stays without", "[A]\nx=1", true, {"WRITEINIFILE 2 A x"}, "[A]\nx=2"},
        {"a new file has CR LF", "", false, {"WRITEINIFILE v S k"}, "[S]\r\nk=v\r\n"},
        {"key delete", "[A]\nx=1\ny=2\n", true, {"DELETEKEYINIFILE A x"}, "[A]\ny=2\n"},
        {"section delete keeps the rest",
         ";top\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n",
         true,
         {"DELETESECTIONINIFILE a"},
         ";top\r\n[B]\r\ny=2\r\n"},
        {"CR only file", "[A]\rx=1\r", true, {"WRITEINIFILE 3 A y"}, "[A]\rx=1\ry=3\r"},
    };
    for (const Case &c : cases) {
        LocalFixture f;
        if (c.exists)
            WriteFile(f.Work("t.ini"), c.before);
        std::string script = "OPENINIFILE t.ini\r\n";
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        EXPECT_EQ(ReadFile(f.Work("t.ini")), c.after) << c.name;
    }
}

TEST(IniCommands, EdgeCases)
{
    LocalFixture f;
    WriteFile(f.Work("t.ini"), "[S]\nword = hello there \nnum = 2 * 3\n");
    struct Case
    {
        const char *name;
        std::vector<std::string> lines;
        std::string logged; // a line the run must log ("" none expected)
        const char *variable;
        const char *value;
    } cases[] = {
        {"text read", {"OPENINIFILE t.ini", "READINIFILE v S word"}, "", "v", "hello there"},
        {"numeric read is evaluated", {"OPENINIFILE t.ini", "NUMVARIABLE n", "READINIFILE n S num"}, "", "n", "6"},
        {"numeric read of a missing key is 0",
         {"OPENINIFILE t.ini", "NUMVARIABLE m", "LET m=5", "READINIFILE m S none"},
         "",
         "m",
         "0"},
        {"two arguments leave the variable alone",
         {"OPENINIFILE t.ini", "LET k=kept", "READINIFILE k S"},
         "   ---> Error: Wrong number of parameters for INIfile read !",
         "k",
         "kept"},
        {"write with two",
         {"OPENINIFILE t.ini", "WRITEINIFILE a S"},
         "   ---> Error: Wrong number of parameters for INIfile write !",
         nullptr,
         nullptr},
        {"key delete with one",
         {"OPENINIFILE t.ini", "DELETEKEYINIFILE S"},
         "   ---> Error: Wrong number of parameters for INIfile Key Delete !",
         nullptr,
         nullptr},
        {"after CLOSEINIFILE",
         {"OPENINIFILE t.ini", "CLOSEINIFILE", "READINIFILE v S word"},
         "   ---> Error: No Inifile defined !",
         nullptr,
         nullptr},
        {"the file is resolved when the command runs",
         {"OPENINIFILE t.ini", "LET CurrentLocalDir=/nonexistent-folder", "READINIFILE w S word"},
         "",
         "w",
         ""},
    };
    for (const Case &c : cases) {
        f.engine.SetOutsideVariable("CurrentLocalDir", TValue(f.Work()), vtText);
        std::string script;
        for (const std::string &line : c.lines)
            script += line + "\r\n";
        const ScriptRun run = f.Run(script);
        EXPECT_FALSE(run.ended_by_error) << c.name << ": " << run.error;
        if (!c.logged.empty()) {
            EXPECT_TRUE(HasLine(run, c.logged)) << c.name << "\n" << run.history;
        }
        if (c.variable) {
            EXPECT_EQ(text(c.variable), c.value) << c.name;
        }
    }
    EXPECT_EQ(ReadFile(f.Work("t.ini")), "[S]\nword = hello there \nnum = 2 * 3\n");
}

// The system reads a name only up to a NUL byte: an INI file name holding one
// is refused with an error line, the file the part before it names is left
// alone, and the run goes on.
TEST(IniCommands, NamesHoldingANulAreRefused)
{
    const std::string kept = "[S]\nk=kept\n";
    for (const char *line : {"WRITEINIFILE new S k", "DELETESECTIONINIFILE S", "READINIFILE r S k"}) {
        LocalFixture f;
        WriteFile(f.Work("keep.ini"), kept);
        const ScriptRun run =
            f.Run(Crlf({f.LoadValue("v", std::string("keep.ini\0.bak", 13)), "OPENINIFILE %%v%%", "LET r=none", line}) +
                  f.OutcomeLines());
        EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << line << "\n" << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << line;
        EXPECT_EQ(ReadFile(f.Work("keep.ini")), kept) << line;
        EXPECT_EQ(text("r"), "none") << line;
    }
}

// --- event log ---------------------------------------------------------------

class DatagramSink
{
public:
    DatagramSink()
    {
        path_ = dir.path().toStdString() + "/log";
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        struct timeval wait = {5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        EventLogSinks() = {dir.path().toStdString() + "/no-journal", path_};
    }
    ~DatagramSink()
    {
        close(fd_);
        EventLogSinks() = {};
    }
    std::string Receive()
    {
        char buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        return got < 0 ? std::string() : std::string(buffer, static_cast<size_t>(got));
    }

    QTemporaryDir dir;
    bool bound_ = false;

private:
    std::string path_;
    int fd_ = -1;
};

TEST(EventLog, SyslogDatagramsHaveThePriorityStampAndTag)
{
    DatagramSink sink;
    ASSERT_TRUE(sink.bound_);
    struct Case
    {
        TEventKind kind;
        const char *priority;
    } cases[] = {{TEventKind::Error, "<11>"}, {TEventKind::Warning, "<12>"}, {TEventKind::Information, "<14>"}};
    for (const Case &c : cases) {
        std::string error;
        ASSERT_TRUE(WriteEventLogEntry(c.kind, "nightly.ftp", 7, "disk full", error)) << error;
        const std::regex shape(std::string(c.priority) +
                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                               "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] nightly\\.ftp\\[" +
                               std::to_string(getpid()) + "\\]: disk full");
        const std::string datagram = sink.Receive();
        EXPECT_TRUE(std::regex_match(datagram, shape)) << datagram;
    }
}

TEST(EventLog, CommandsReportWhetherAnEntryWasWritten)
{
    LocalFixture f;
    {
        DatagramSink sink;
        const ScriptRun run = f.Run(Crlf({"EVENTLOGWARNING abc \"the text\""}));
        EXPECT_TRUE(f.engine.Success());
        EXPECT_NE(sink.Receive().find(": the text"), std::string::npos);
        EXPECT_EQ(CountContaining(run, "Error"), 0u) << run.history;
    }
    // No sink: the failure is logged (no window can show a box).
    QTemporaryDir none;
    EventLogSinks() = {none.path().toStdString() + "/j", none.path().toStdString() + "/log"};
    const ScriptRun run = f.Run(Crlf({"EVENTLOGERROR 1 lost"}));
    EventLogSinks() = {};
    EXPECT_FALSE(f.engine.Success());
    EXPECT_TRUE(HasLine(run,
                        "   ---> Error: This user can't write to NT's Eventlogs: " + none.path().toStdString() +
                            "/log: No such file or directory"))
        << run.history;
}

// The real sinks, root only: the runner in a mount namespace with a journald
// of the test's own, with a datagram socket over /dev/log, and with neither.
class EventLogSinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for unshare -m and the mounts";
        if (!std::filesystem::exists("/lib/systemd/systemd-journald"))
            GTEST_SKIP() << "systemd-journald is not installed (scripts/install-test-deps.sh)";
        folder = dir.path().toStdString();
        WriteFile(folder + "/eventlog.ftp",
                  "EVENTLOGWARNING 7 \"warned once\"\r\n"
                  "EVENTLOGINFORMATION abc \"no number\"\r\n"
                  "EVENTLOGERROR 65537 \"wrapped\"\r\n");
    }

    // The runner under the sink script; false when the namespace could not be made.
    bool RunWith(const char *mode)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRUN_CONFIG_DIR", QString::fromStdString(folder + "/config"));
        p.setProcessEnvironment(env);
        p.start("unshare",
                {"-m", "sh", QString::fromStdString(kestrun::test_paths::Data("/event_log_sinks.sh")), kestrun::test_paths::RunnerPath(),
                 QString::fromStdString(folder + "/eventlog.ftp"), mode, QString::fromStdString(folder)});
        if (!p.waitForFinished(60000))
            return false;
        output = p.readAll().toStdString();
        return p.exitCode() == 0;
    }

    QTemporaryDir dir;
    std::string folder, output;
};

TEST_F(EventLogSinksTest, JournalEntriesCarryTheirFields)
{
    if (!RunWith("journal"))
        GTEST_SKIP() << "no mount namespace here: " << output;
    const std::string journal = ReadFile(folder + "/journal.json");
    struct Case
    {
        const char *message, *priority, *category;
    } cases[] = {{"warned once", "4", "7"}, {"no number", "6", "0"}, {"wrapped", "3", "1"}};
    for (const Case &c : cases) {
        std::string entry;
        for (const std::string &line : SplitTextLines(journal))
            if (line.find(std::string("\"MESSAGE\":\"") + c.message + "\"") != std::string::npos)
                entry = line;
        ASSERT_FALSE(entry.empty()) << c.message << "\n" << journal;
        EXPECT_NE(entry.find(std::string("\"PRIORITY\":\"") + c.priority + "\""), std::string::npos) << entry;
        EXPECT_NE(entry.find(std::string("\"EVENT_CATEGORY\":\"") + c.category + "\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"SYSLOG_IDENTIFIER\":\"eventlog.ftp\""), std::string::npos) << entry;
    }
    EXPECT_EQ(ReadFile(folder + "/eventlog.History.txt").find("Error"), std::string::npos);
}

TEST_F(EventLogSinksTest, SyslogDatagramsWithoutAJournal)
{
    if (!RunWith("syslog"))
        GTEST_SKIP() << "no mount namespace here: " << output;
    const std::vector<std::string> lines = SplitTextLines(ReadFile(folder + "/syslog.txt"));
    ASSERT_EQ(lines.size(), 2u) << output;
    EXPECT_TRUE(std::regex_match(lines[0],
                                 std::regex("<12>[A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8} "
                                            "eventlog\\.ftp\\[[0-9]+\\]: warned once")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("^<14>.* eventlog\\.ftp\\[[0-9]+\\]: no number$"))) << lines[1];
}

TEST_F(EventLogSinksTest, NoSinkIsAnErrorLine)
{
    if (!RunWith("none"))
        GTEST_SKIP() << "no mount namespace here: " << output;
    ScriptRun run;
    run.history = ReadFile(folder + "/eventlog.History.txt");
    run.lines = StripMargins(run.history);
    EXPECT_EQ(CountContaining(
                  run, "   ---> Error: This user can't write to NT's Eventlogs: /dev/log: No such file or directory"),
              3u)
        << run.history;
}

} // namespace
} // namespace kestrun::testing
