// The command reference: every keyword of the command list has an entry with
// a syntax, a description and an example, the files keep their form, and the
// page made from them carries an anchor for every keyword F1 can ask for.

#include "common/rc4.h"
#include "editor/tools/help_source.h"
#include "env_setting.h"
#include "peer_env.h"
#include "services/local_fixture.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestrun::help;

std::string Joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += "\n  " + item;
    return out;
}

struct FormCase
{
    const char *name;
    const char *text;
    const char *fault; // a part of the one fault expected, or empty for none
};

TEST(ReferenceForm, FaultsOfFormAreReportedWithTheirLine)
{
    const FormCase cases[] = {
        {"whole", "title: T\n\n== LOG\nsyntax: LOG <text>\ndoes:\n  Writes.\n\n  More.\nexample:\n  LOG hi\n", ""},
        {"noTitle", "== LOG\nsyntax: LOG\n", "no \"title:\" line"},
        {"unknownField", "title: T\n== LOG\nsyntx: LOG\n", "x.ref:3: not a field: syntx: LOG"},
        {"outOfOrder", "title: T\n== LOG\nexample: LOG a\nsyntax: LOG\n", "x.ref:4: field \"syntax\" out of order"},
        {"twice", "title: T\n== LOG\nsyntax: LOG\nsyntax: LOG\n", "field \"syntax\" out of order or given twice"},
        {"strayIndent", "title: T\n  stray\n", "x.ref:2: indented text outside a field"},
        {"textBeforeEntry", "title: T\nsyntax: LOG\n", "x.ref:2: before the first entry"},
        {"emptyEntry", "title: T\n==\n", "x.ref:2: an entry without a keyword"},
    };
    for (const FormCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> errors;
        ParseFamily(c.text, "x.ref", errors);
        if (!*c.fault) {
            EXPECT_TRUE(errors.empty()) << Joined(errors);
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << Joined(errors);
        EXPECT_NE(errors[0].find(c.fault), std::string::npos) << errors[0];
    }
}

TEST(ReferenceForm, FieldsKeepTheirLinesAndParagraphs)
{
    std::vector<std::string> errors;
    const TRefFamily family = ParseFamily("title: Logging\r\nintro:\r\n  One.\r\n\r\n== SKIPCOMMANDLOG SKIPERRORLOG\r\n"
                                          "syntax: SKIPCOMMANDLOG\r\n  SKIPERRORLOG\r\n"
                                          "does: First.\r\n\r\n  Second.\r\n\r\nexample:\r\n  LET a=1\r\n    "
                                          "LOG x\r\n\r\n",
                                          "log.ref", errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    EXPECT_EQ(family.Title, "Logging");
    EXPECT_EQ(family.Intro, std::vector<std::string>{"One."});
    ASSERT_EQ(family.Entries.size(), 1u);
    const TRefEntry &entry = family.Entries[0];
    EXPECT_EQ(entry.Keywords, (std::vector<std::string>{"SKIPCOMMANDLOG", "SKIPERRORLOG"}));
    EXPECT_EQ(entry.Field("syntax")->Lines, (std::vector<std::string>{"SKIPCOMMANDLOG", "SKIPERRORLOG"}));
    EXPECT_EQ(entry.Field("does")->Lines, (std::vector<std::string>{"First.", "", "Second."}));
    EXPECT_EQ(entry.Field("example")->Lines, (std::vector<std::string>{"LET a=1", "  LOG x"}));
    EXPECT_FALSE(entry.Has("differs"));
}

TEST(ReferenceForm, ThePageEscapesTextAndAnchorsEveryKeyword)
{
    std::vector<std::string> errors;
    const TRefFamily language =
        ParseFamily("title: The language\n== Lines\ndoes: A <line> & `code`.\n", "language.ref", errors);
    const TRefFamily family =
        ParseFamily("title: Loops\n== FOR\nsyntax: FOR <v>=<a> TO <b>\nexample:\n  LOG <x>\n", "control.ref", errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    const std::string page = MakeHelpPage(language, {family});
    for (const char *part :
         {"A &lt;line&gt; &amp; <code>code</code>.", "id=\"FOR\"", "href=\"#FOR\"",
          "FOR &lt;v&gt;=&lt;a&gt; TO &lt;b&gt;", "LOG &lt;x&gt;", "id=\"lang-lines\"", "id=\"family-control\""})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The keywords the reference does not describe yet keep their anchors.
    EXPECT_NE(page.find("id=\"GET\""), std::string::npos);
    EXPECT_NE(page.find("Not yet described"), std::string::npos);
}

// A heading alone keeps a keyword's place in its family: it counts as
// missing until its fields are written, and the page lists it undescribed.
TEST(ReferenceForm, AHeadingWithoutFieldsCountsAsMissing)
{
    std::vector<std::string> errors;
    const TRefFamily family =
        ParseFamily("title: T\n== LOG\n\n== CLEARLOG\nsyntax: CLEARLOG\ndoes: Empties.\n", "t.ref", errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);
    const TRefGaps gaps = FindGaps({family});
    EXPECT_NE(std::find(gaps.Missing.begin(), gaps.Missing.end(), "LOG"), gaps.Missing.end());
    EXPECT_EQ(std::find(gaps.Missing.begin(), gaps.Missing.end(), "CLEARLOG"), gaps.Missing.end());
    EXPECT_EQ(gaps.Incomplete, std::vector<std::string>{"CLEARLOG: no example"});
    const std::string page = MakeHelpPage(TRefFamily{}, {family});
    EXPECT_EQ(page.find("href=\"#LOG\""), std::string::npos);
    EXPECT_NE(page.find("id=\"LOG\""), std::string::npos);
}

class Reference : public ::testing::Test
{
protected:
    void SetUp() override
    {
        language =
            ParseFamily(ReadTextFile(std::string(KESTRUN_REFERENCE_DIR) + "/language.ref"), "language.ref", errors);
        families = ReadFamilies(KESTRUN_REFERENCE_DIR, errors);
    }

    std::vector<std::string> errors;
    TRefFamily language;
    std::vector<TRefFamily> families;
};

TEST_F(Reference, FilesAreWellFormed)
{
    EXPECT_TRUE(errors.empty()) << Joined(errors);
    EXPECT_FALSE(families.empty());
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Unknown.empty()) << "entries of keywords the command list does not have:" << Joined(gaps.Unknown);
    EXPECT_TRUE(gaps.Twice.empty()) << "keywords with two entries:" << Joined(gaps.Twice);
}

TEST_F(Reference, EveryKeywordHasAnEntry)
{
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Missing.empty()) << gaps.Missing.size() << " keywords without an entry:" << Joined(gaps.Missing);
}

TEST_F(Reference, EveryEntryHasSyntaxDescriptionAndExample)
{
    const TRefGaps gaps = FindGaps(families);
    EXPECT_TRUE(gaps.Incomplete.empty()) << gaps.Incomplete.size() << " entries to finish:" << Joined(gaps.Incomplete);
    for (const TRefEntry &topic : language.Entries)
        EXPECT_TRUE(topic.Has("does")) << "the language topic \"" << topic.Title << "\" is empty";
}

// ---------------------------------------------------------------------------
// The examples: each runs in the runner, offscreen, in a folder of its own.

namespace examples {

struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    std::string history;
};

// Lines that show an example is not as written: a word the language does not
// know, a formula or date it cannot read, or an error that ended the run.
std::vector<std::string> FaultLines(const std::string &history)
{
    std::vector<std::string> faults;
    size_t start = 0;
    while (start < history.size()) {
        size_t end = history.find('\n', start);
        if (end == std::string::npos)
            end = history.size();
        std::string line = history.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string text = line.size() > 13 ? line.substr(13) : std::string();
        for (const char *fault : {"Unknown command", "Math parsing error", "Translation Error", "not found."})
            if (text.find(fault) != std::string::npos)
                faults.push_back(text);
        if (text.rfind("Error: ", 0) == 0)
            faults.push_back(text);
    }
    return faults;
}

// Starts the runner on a script in its own folder; the folder also holds
// the configuration and data folders, so nothing outside it is touched.
class ExampleRun
{
public:
    ExampleRun(const std::string &name, const std::string &text, const QStringList &params = {})
    {
        folder_ = dir_.path() + "/" + QString::fromStdString(name);
        QDir().mkpath(folder_);
        script_ = folder_ + "/example.ftp";
        QFile f(script_);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.data(), static_cast<qint64>(text.size()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRUN_CONFIG_DIR", folder_ + "/config");
        env.insert("XDG_DATA_HOME", folder_ + "/data");
        env.insert("TMPDIR", folder_);
        env.remove("KESTRUN_DIALOG_ANSWERS");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(folder_);
        process_.setProgram(kestrun::test_paths::RunnerPath());
        process_.setArguments(QStringList{script_} + params);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start();
    }

    RunResult Finish(int waitMs = 30000)
    {
        RunResult r;
        r.finished = process_.waitForFinished(waitMs);
        if (!r.finished) {
            process_.kill();
            process_.waitForFinished(2000);
        }
        r.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        QFile h(folder_ + "/example.History.txt");
        if (h.open(QIODevice::ReadOnly))
            r.history = h.readAll().toStdString();
        return r;
    }

    QString Folder() const { return folder_; }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString script_;
    QProcess process_;
};

std::string ScriptText(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

// The families whose examples need no peer and no person: they run here.
// A family added to this list must keep its examples self-contained.
const char *const kPeerlessFamilies[] = {
    "control.ref", "run.ref", "variables.ref",  "local-files.ref", "text-files.ref",     "registry.ref",
    "ini.ref",     "zip.ref", "encryption.ref", "dialogs.ref",     "script-windows.ref", "run-window.ref"};

} // namespace examples

TEST_F(Reference, ExamplesOfPeerlessFamiliesRunAsWritten)
{
    using namespace examples;
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // The examples write into /tmp and the registry as a user's script
    // would; the registry and the data folder are a temporary folder's here.
    const kestrun::testing::EnvSetting config("KESTRUN_CONFIG_DIR", settings.filePath("config").toStdString());
    const kestrun::testing::EnvSetting data("XDG_DATA_HOME", settings.filePath("data").toStdString());
    struct Case
    {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases;
    for (const TRefEntry &topic : language.Entries)
        if (topic.Has("example"))
            cases.push_back({"language: " + topic.Title, ScriptText(topic.Field("example")->Lines)});
    for (const TRefFamily &family : families) {
        if (std::find(std::begin(kPeerlessFamilies), std::end(kPeerlessFamilies), family.FileName) ==
            std::end(kPeerlessFamilies))
            continue;
        for (const TRefEntry &entry : family.Entries)
            if (entry.Has("example"))
                cases.push_back({family.FileName + ": " + entry.Title, ScriptText(entry.Field("example")->Lines)});
    }
    ASSERT_FALSE(cases.empty());
    // In this process, on an engine with every family: a runner per example
    // would spend most of its time starting. An example that loops is ended.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kestrun::testing::LocalFixture f;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&f] { f.engine.SetCancelled(true); });
        guard.start(10000);
        const kestrun::testing::ScriptRun run = f.Run(c.text);
        EXPECT_TRUE(guard.isActive()) << "the example did not end by itself";
        EXPECT_FALSE(run.ended_by_error) << run.error << "\n" << run.history;
        const std::vector<std::string> faults = FaultLines(run.history);
        EXPECT_TRUE(faults.empty()) << Joined(faults) << "\n" << run.history;
    }
}

// ---------------------------------------------------------------------------
// What the reference warns of: each row names the file that must say it and
// a run that shows it, so the page and the engine cannot drift apart.

// The text with every run of white space as one blank, so a phrase matches
// however the file wraps it.
std::string FoldedBlanks(const std::string &text)
{
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

TEST_F(Reference, ItsWarningsHoldInARun)
{
    struct Case
    {
        const char *file;
        const char *phrase;
        std::string script;
        const char *variable; // what the run leaves there
        const char *value;
    } cases[] = {
        {"encryption.ref", "So `a-b`, `a.b` and `a b` are one key",
         "SAVETOFILE plain.txt \"secret text\"\r\nENCRYPTPASSWORD \"a-b\"\r\nENCRYPTFILE plain.txt\r\n"
         "LOCAL-DELETE plain.txt\r\nENCRYPTPASSWORD \"a b\"\r\nDECRYPTFILE plain.txt.rc4\r\n"
         "LOADFROMFILE back plain.txt\r\n",
         "back", "secret text\r\n"},
        {"README.md", "so `a-b`, `a.b` and `a b` are one file key",
         "SAVETOFILE plain.txt \"secret text\"\r\nENCRYPTPASSWORD \"a.b\"\r\nENCRYPTFILE plain.txt\r\n"
         "LOCAL-DELETE plain.txt\r\nENCRYPTPASSWORD \"a-b\"\r\nDECRYPTFILE plain.txt.rc4\r\n"
         "LOADFROMFILE back plain.txt\r\n",
         "back", "secret text\r\n"},
        {"language.ref", "`UPPER(\"Dovecot (Debian) ready\")` gives `\"DOVECOT (DEBIAN ready\")`",
         "LET up=UPPER(\"Dovecot (Debian) ready\")\r\n", "up", "DOVECOT (DEBIAN ready\")"},
        {"language.ref", "(they are 16 more in 2026)",
         "NUMVARIABLE gap\r\nLET gap=DATETOJULIAN(7/1/2026)-739797\r\n", "gap", "16"},
        {"language.ref", "the difference between two dates from 1901 to 2099",
         "NUMVARIABLE days\r\nLET days=DATETOJULIAN(3/1/2026)-DATETOJULIAN(2/1/2024)\r\n", "days", "759"},
    };
    // The runner's file cipher, as a job run by vorrix has it.
    kestrun::SetRC4CryptFile(kestrun::RC4CryptFileRunner);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.phrase);
        const std::string path = std::string(c.file) == "README.md"
            ? std::string(KESTRUN_REFERENCE_DIR) + "/../../README.md"
            : std::string(KESTRUN_REFERENCE_DIR) + "/" + c.file;
        EXPECT_NE(FoldedBlanks(ReadTextFile(path)).find(c.phrase), std::string::npos) << "the file does not say it";
        kestrun::testing::LocalFixture f;
        const kestrun::testing::ScriptRun run = f.Run(c.script);
        EXPECT_FALSE(run.ended_by_error) << run.error;
        EXPECT_EQ(f.engine.GetVariable(c.variable), c.value) << run.history;
    }
    kestrun::SetRC4CryptFile(kestrun::RC4CryptFileEditor);

    // The end banner is an execution line.
    const std::string run = FoldedBlanks(ReadTextFile(std::string(KESTRUN_REFERENCE_DIR) + "/run.ref"));
    EXPECT_NE(run.find("after `SKIPEXECUTIONLOG` the history has no end banner"), std::string::npos);
    for (const bool skip : {false, true}) {
        examples::ExampleRun runner(skip ? "skip" : "plain", skip ? "SKIPEXECUTIONLOG\r\nLOG x\r\n" : "LOG x\r\n");
        const examples::RunResult r = runner.Finish();
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.history.find("|x\r\n"), std::string::npos) << r.history;
        EXPECT_EQ(r.history.find(": End script ") == std::string::npos, skip) << r.history;
    }
}

// ---------------------------------------------------------------------------
// The samples the editor's tips name.

class ShippedSamples : public ::testing::Test
{
protected:
    static std::string Sample(const char *name) { return ReadTextFile(std::string(KESTRUN_SAMPLES_DIR) + "/" + name); }
};

std::string NetPeer(const std::string &key) { return kestrun::peers::PeerEnvValue("net-peers.env", key); }

bool HasLogLine(const std::string &history, const std::string &text)
{
    return history.find("|" + text + "\r\n") != std::string::npos;
}

// The samples that need no server, started together: each runs to its end
// without an error line and does what its comments say.
TEST_F(ShippedSamples, LocalSamplesRunToTheirEndWithoutAnError)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> lines; // texts the sample logs
    };
    const Case cases[] = {
        {"Example19.ftp", {"It is a ", "Thirty days from now it is "}},
        {"Example24.ftp", {"Wrote "}},
        {"Example25.ftp",
         {"Line 1: 12 apples", "Line 3: 30 plums", "3 lines, 49 pieces of fruit in all.",
          "3 kinds; pears is number 2."}},
    };
    std::vector<std::unique_ptr<examples::ExampleRun>> runs;
    for (const Case &c : cases) {
        ASSERT_FALSE(Sample(c.name).empty()) << c.name;
        runs.push_back(std::make_unique<examples::ExampleRun>(c.name, Sample(c.name)));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const examples::RunResult r = runs[i]->Finish();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.history;
        EXPECT_EQ(r.history.find("Error"), std::string::npos) << r.history;
        for (const char *text : cases[i].lines)
            EXPECT_NE(r.history.find("|" + std::string(text)), std::string::npos) << text << "\n" << r.history;
    }
    QFile report(runs[1]->Folder() + "/example24.txt");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const std::string written = report.readAll().toStdString();
    EXPECT_NE(written.find("line 5\r\none line added later\r\nthe last line\r\n"), std::string::npos) << written;
}

TEST_F(ShippedSamples, MailSampleSendsThroughTheServerItIsGiven)
{
    const std::string port = NetPeer("SMTP_PLAIN_PORT");
    if (port.empty())
        GTEST_SKIP() << "the SMTP sink is not running (tests/peers/start.sh)";
    examples::ExampleRun run("Example21.ftp", Sample("Example21.ftp"),
                             {"127.0.0.1", QString::fromStdString(port), "reader@example.org"});
    const examples::RunResult r = run.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.history;
    EXPECT_TRUE(HasLogLine(r.history, "The mail to reader@example.org was sent.")) << r.history;
    EXPECT_EQ(r.history.find("Error"), std::string::npos) << r.history;
}

TEST_F(ShippedSamples, HttpSampleFetchesAPageAndItsLinks)
{
    const std::string port = NetPeer("HTTP_NGINX_PORT");
    if (port.empty())
        GTEST_SKIP() << "nginx is not running (tests/peers/start.sh)";
    examples::ExampleRun run("Example52.ftp", Sample("Example52.ftp"),
                             {QString::fromStdString("http://127.0.0.1:" + port + "/index.html")});
    const examples::RunResult r = run.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.history;
    for (const char *line : {"The page has 2 links.", "Link 1: one.html", "Link 2: two.html"})
        EXPECT_TRUE(HasLogLine(r.history, line)) << line << "\n" << r.history;
    EXPECT_EQ(r.history.find("Error"), std::string::npos) << r.history;
}

TEST_F(ShippedSamples, DatabaseSampleWorksOnSqliteAndOnTheServerDatabase)
{
    std::vector<std::pair<std::string, QStringList>> targets = {{"SQLite file", {}}};
    const auto &db = kestrun::peers::PeerEnv("db-peers.env");
    if (db.count("POSTGRES_PORT"))
        targets.push_back(
            {"PostgreSQL peer",
             {QString::fromStdString("DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + db.at("POSTGRES_PORT") +
                                     ";Database=" + db.at("POSTGRES_DATABASE") + ";UID=" + db.at("POSTGRES_USER") +
                                     ";PWD=" + db.at("POSTGRES_PASS"))}});
    for (auto &[what, params] : targets) {
        SCOPED_TRACE(what);
        examples::ExampleRun run("Example88.ftp", Sample("Example88.ftp"), params);
        const examples::RunResult r = run.Finish();
        EXPECT_EQ(r.exitCode, 0) << r.history;
        for (const char *line : {"Read back: Hello from the registry", "2 rows.", "apples: 12", "pears: 7"})
            EXPECT_TRUE(HasLogLine(r.history, line)) << line << "\n" << r.history;
        EXPECT_EQ(r.history.find("Error"), std::string::npos) << r.history;
        if (what == "PostgreSQL peer") {
            EXPECT_EQ(r.history.find(db.at("POSTGRES_PASS")), std::string::npos);
        }
    }
}

} // namespace
