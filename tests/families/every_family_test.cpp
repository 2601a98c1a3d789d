// One run of the real runner that uses every command family: the script is
// put together from the sections in data/every_family/ (the trailer last),
// each between two marker lines, and each section's outcome is judged on
// its own: the lines between its markers, the files and peers it touched.
// The mail, zip and database sections are the nightly job that crashed
// when one family took another's per-run state for its own: read a POP3
// mailbox, unpack the attachment, record each file in SQLite, then QUIT
// so the message goes.

#include "family_runs.h"
#include "services/automation/private_bus.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::families {
namespace {

using kestrun::testing::TPrivateBus;

// A value from the FTP peers' environment file.
std::string FtpPeer(const std::string &key) { return peers::PeerEnvValue("ftp-peers.env", key); }
// A value from the print peers' environment file.
std::string PrintPeer(const std::string &key) { return peers::PeerEnvValue("print-peers.env", key); }

// Written to seed.txt; the local and FTP sections must return exactly these bytes.
const std::string kSeed = "seed of every family";

// True only when stat succeeds and the path is a socket. A missing path counts as no socket.
bool IsSocket(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// What every section sees: the run's folder and the values its lines use.
struct TEveryRun
{
    // QTemporaryDir removes the folder and its contents when the run object is destroyed.
    QTemporaryDir dir;
    std::string work;
    // Replaces each {{KEY}} through Filled in both the script and the answers.
    std::map<std::string, std::string> values; // {{KEY}} in the sections
    TPrivateBus bus;
    // Filled by Start when the bus fails. A non-empty value leaves the automation section out, and
    // the variable is not passed to the run.
    std::string busMissing;
    TRunOutcome outcome;
    // A std::map, so the skip message lists the left-out sections sorted by name.
    std::map<std::string, std::string> leftOut; // section: why
};

struct TSection
{
    // Sections run in vector order, which keeps the nightly job's steps in sequence: POP3 fetch,
    // unzip, database, then QUIT.
    const char *name; // also the file data/every_family/<name>.ftp
    // Why it cannot run here; empty when it can.
    std::function<std::string(TEveryRun &)> missing;
    // What its dialogs take from the answers file.
    std::string answers;
    // Its outcome: lines are the history lines between its markers.
    std::function<void(TEveryRun &, const std::vector<std::string> &lines)> check;
    // The runner of a sanitizer build cannot load what it needs.
    bool outsideSanitizers = false;
};

// Whole-line equality, not a substring match.
bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// On failure, prints the missing line and the whole slice it was searched in.
#define EXPECT_LINE(lines, line) EXPECT_TRUE(Has(lines, line)) << "no line \"" << (line) << "\" in\n" << Joined(lines)

// Returns the first line containing "Error" or "ERROR", or an empty string, so EXPECT_EQ against
// "" shows the offending line.
std::string NoError(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        if (line.find("Error") != std::string::npos || line.find("ERROR") != std::string::npos)
            return line;
    return {};
}

// The reason a section cannot run when its peer's port is missing, or an empty string when it can.
std::string PortMissing(const char *file, const char *key) { return peers::PeerPortMissing(file, key); }

// Runs a program to its end (bounded); its output, or nothing when it failed.
std::string Tool(const QString &program, const QStringList &args)
{
    // A timeout after 30 s, an abnormal end or a non-zero exit all give an empty string, so a
    // caller comparing against expected output fails.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return p.readAllStandardOutput().toStdString();
}

std::string Python(const std::string &code, const QStringList &args)
{
    // Prefers the system python3 and otherwise looks for it on PATH.
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return Tool(python, QStringList{"-c", QString::fromStdString(code)} + args);
}

// The zip the nightly job receives: two text files.
bool WriteNightlyZip(const std::string &path)
{
    // True only when the script ran to its end and printed "ok".
    return Python("import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('alpha.txt', 'first file')\n"
                  "    z.writestr('beta.txt', 'second file')\n"
                  "print('ok')\n",
                  {QString::fromStdString(path)}) == "ok\n";
}

// The mailbox of dovecot's user mail16 (the mail tests use the low numbers,
// the file-size test mail15) with one message that carries the zip.
bool FillMailbox(const std::string &zipPath)
{
    // The mailbox folder is rebuilt from scratch, so it holds only the message written here.
    const std::string home = NetPeer("POP3_HOME") + "/mail16";
    QDir(QString::fromStdString(home)).removeRecursively();
    for (const char *sub : {"/Maildir/new", "/Maildir/cur", "/Maildir/tmp"})
        QDir().mkpath(QString::fromStdString(home + sub));
    // The attachment is base64; the loop below cuts it into lines of at most 76 characters, as
    // MIME asks.
    const QByteArray zip = QByteArray::fromStdString(ReadText(zipPath)).toBase64();
    std::string message = "From: nightly@example.org\nTo: job@example.org\nSubject: nightly files\n"
                          "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"part\"\n\n"
                          "--part\nContent-Type: text/plain\n\nThe files of the night.\n"
                          "--part\nContent-Type: application/zip\n"
                          "Content-Disposition: attachment; filename=\"files.zip\"\n"
                          "Content-Transfer-Encoding: base64\n\n";
    for (qsizetype at = 0; at < zip.size(); at += 76)
        message += zip.mid(at, 76).toStdString() + "\n";
    message += "--part--\n";
    // Placed in new/ so the server offers it as a fresh message.
    const std::string file = home + "/Maildir/new/1000000000.families.test";
    // Any failed write or chown returns false, which fails the ASSERT in the test.
    if (!WriteText(file, message))
        return false;
    // dovecot serves its users as uid 65534.
    for (const std::string &path :
         {home, home + "/Maildir", home + "/Maildir/new", home + "/Maildir/cur", home + "/Maildir/tmp", file})
        if (::chown(path.c_str(), 65534, 65534) != 0)
            return false;
    return true;
}

// Counts messages in new/ and cur/. Zero after the QUIT section means the deletion took effect.
int MailboxCount()
{
    const std::string home = NetPeer("POP3_HOME") + "/mail16/Maildir/";
    return static_cast<int>(QDir(QString::fromStdString(home + "new")).entryList(QDir::Files).size() +
                            QDir(QString::fromStdString(home + "cur")).entryList(QDir::Files).size());
}

// Built once and reused by the loop that builds the script and by the loop that checks the
// outcome, so both see the same sections in the same order.
const std::vector<TSection> &Sections()
{
    static const std::vector<TSection> sections = {
        {"00_engine", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) { EXPECT_LINE(lines, "engine total 20 word loud"); }},
        {"01_local", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "local exec exit 7");
             EXPECT_EQ(ReadText(r.work + "/local/seed.txt"), kSeed);
         }},
        {"02_text_files", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "text read <first line|second line>");
             // The text family writes lines ended by CR LF.
             EXPECT_EQ(ReadText(r.work + "/text.txt"), "first line\r\nsecond line\r\n");
         }},
        {"03_dialogs", [](TEveryRun &) { return std::string(); },
         "MESSAGE ok\nINPUT ok typed by the answers\nLOCAL-FILEDIALOG ok {{WORK}}/seed.txt\n"
         "LOCAL-FOLDERDIALOG ok {{WORK}}/local\n",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             // The prefix of three spaces and an arrow is how the run history shows command notes.
             EXPECT_LINE(lines, "   ---> Answer for MESSAGE: ok");
             EXPECT_LINE(lines, "   ---> Answer for INPUT: ok");
             EXPECT_LINE(lines, "dialog input <typed by the answers>");
             EXPECT_LINE(lines, "dialog picked 1 seed.txt");
             EXPECT_LINE(lines, "dialog folder <" + r.work + "/local>");
         }},
        {"04_script_windows", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "windows shown");
             EXPECT_EQ(NoError(lines), "");
         }},
        {"05_registry", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "registry read every");
             EXPECT_LINE(lines, "ini read all of them");
             EXPECT_EQ(ReadText(r.work + "/families.ini"), "[Families]\r\nPass=all of them\r\n");
             // The entry goes to the journal or syslog where the machine has
             // one; without either the command says so.
             if (IsSocket("/run/systemd/journal/socket") || IsSocket("/dev/log"))
                 EXPECT_EQ(NoError(lines), "");
             else
                 EXPECT_LINE(lines,
                             "   ---> Error: This user can't write to NT's Eventlogs: /dev/log: No such file "
                             "or directory");
         }},
        {"06_ftp", [](TEveryRun &) { return PortMissing("ftp-peers.env", "FTP_PY_PORT"); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             // The fetched copy and the file on the peer, under the run's own folder, must both
             // equal the seed.
             EXPECT_LINE(lines, "ftp fetched");
             EXPECT_EQ(NoError(lines), "");
             EXPECT_EQ(ReadText(r.work + "/fetched.txt"), kSeed);
             EXPECT_EQ(ReadText(FtpPeer("FTP_PY_ROOT") + "/" + r.values["FTP_DIR"] + "/seed.txt"), kSeed);
             // The FTP password must not appear anywhere in the section's history.
             EXPECT_EQ(Joined(lines).find(FtpPeer("FTP_PY_PASS")), std::string::npos);
         }},
        {"07_http", [](TEveryRun &) { return PortMissing("net-peers.env", "HTTP_NGINX_PORT"); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             // The saved page must match the file the HTTP peer serves, byte for byte and in its
             // reported size.
             const std::string page = ReadText(NetPeer("HTTP_NGINX_ROOT") + "/index.html");
             EXPECT_LINE(lines, "   ---> HTTP File retrieved and saved in: " + r.work + "/page.html");
             EXPECT_LINE(lines, "http size " + std::to_string(page.size()));
             EXPECT_EQ(ReadText(r.work + "/page.html"), page);
         }},
        {"08_telnet", [](TEveryRun &) { return PortMissing("net-peers.env", "TELNET_FIXTURE_PORT"); }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "   ---> Telnet 127.0.0.1 : Session started");
             // The fixture answers a line with its bytes in hex, CR LF included.
             EXPECT_LINE(lines, "telnet data 72 61 77 0d 0a\r");
             EXPECT_LINE(lines, "   ---> Telnet 127.0.0.1 : Session ended");
         }},
        {"09_probes", [](TEveryRun &) { return PortMissing("net-peers.env", "HTTP_NGINX_PORT"); }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "probe port open");
             EXPECT_LINE(lines, "probe port 1 closed");
             EXPECT_LINE(lines, "   ---> Pinging: 127.0.0.1");
             // A machine may refuse ICMP sockets to this user; then PING says so.
             const bool refused = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
                 // rfind with position 0 tests whether the line starts with the text.
                 return l.rfind("   ---> ERROR Pinging: No ICMP socket may be opened", 0) == 0;
             });
             if (!refused)
                 EXPECT_LINE(lines, "ping errors 0");
         }},
        {"10_smtp", [](TEveryRun &) { return PortMissing("net-peers.env", "SMTP_PLAIN_PORT"); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "   ---> Email with subject \"every family sent... !");
             // The sink stored it under the run's own sender.
             bool stored = false;
             const QDir store(QString::fromStdString(NetPeer("SMTP_STORE")));
             // The sink stores each message's envelope in a .env file. Only one starting with this
             // run's sender, which carries the pid, counts.
             for (const QString &name : store.entryList({"*.env"}, QDir::Files))
                 if (ReadText(store.filePath(name).toStdString()).rfind("FROM " + r.values["SENDER"], 0) == 0)
                     stored = true;
             EXPECT_TRUE(stored) << "no message from " << r.values["SENDER"] << " in " << NetPeer("SMTP_STORE");
         }},
        {"11_pop3", [](TEveryRun &) { return PortMissing("net-peers.env", "POP3_PORT"); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "pop3 subject nightly files attachments 1");
             EXPECT_LINE(lines, ">> MailBox: Message 1 marked for deletion.");
             // The attachment saved from the mailbox must equal the zip that was mailed.
             EXPECT_EQ(ReadText(r.work + "/nightly.zip"), ReadText(r.work + "/sent.zip"));
         }},
        {"12_zip", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             // The zip section unpacks the attachment and packs the two files again. Python then
             // checks that every member of the repacked zip reads back correctly.
             EXPECT_LINE(lines, "Un-Zipping complete - 2 files.");
             EXPECT_LINE(lines, "zip unpacked");
             EXPECT_LINE(lines, "   ---> 2 successfully zipped.");
             EXPECT_EQ(ReadText(r.work + "/unpacked/alpha.txt"), "first file");
             EXPECT_EQ(ReadText(r.work + "/unpacked/beta.txt"), "second file");
             const std::string listing =
                 Python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                        "print(sorted(z.namelist()))\n",
                        {QString::fromStdString(r.work + "/repacked.zip")});
             EXPECT_EQ(listing, "['alpha.txt', 'beta.txt']\n");
         }},
        {"13_database", [](TEveryRun &) { return std::string(); }, "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "database rows 2");
             const std::string rows = Python("import sys, sqlite3\n"
                                             "for row in sqlite3.connect(sys.argv[1]).execute("
                                             "'SELECT name, body FROM received ORDER BY name'):\n"
                                             "    print('|'.join(row))\n",
                                             {QString::fromStdString(r.work + "/nightly.db")});
             // Sorted by name, so the expected text does not depend on insertion order.
             EXPECT_EQ(rows, "alpha.txt|first file\nbeta.txt|second file\n");
         }},
        {"14_pop3_quit", [](TEveryRun &) { return PortMissing("net-peers.env", "POP3_PORT"); }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, ">> Disconnected from MailBox mail16, Host 127.0.0.1");
             // Zero only if QUIT made the server delete the marked message.
             EXPECT_EQ(MailboxCount(), 0) << "the message marked for deletion is still there";
         }},
        {"15_automation", [](TEveryRun &r) { return r.busMissing; }, "",
         [](TEveryRun &, const std::vector<std::string> &lines) { EXPECT_LINE(lines, "automation sum 42"); }},
        // A sanitized runner aborts inside the browser engine, which is not
        // built with the sanitizers: the Release pass runs this section.
        {"16_forms", [](TEveryRun &) { return std::string(); }, "FORM set city Oslo\nFORM submit\n",
         [](TEveryRun &, const std::vector<std::string> &lines) { EXPECT_LINE(lines, "form city Oslo"); }, true},
        {"17_print",
         [](TEveryRun &) {
             // Both programs are needed, as well as the print peer's port.
             if (QStandardPaths::findExecutable("soffice").isEmpty() || QStandardPaths::findExecutable("lp").isEmpty())
                 return std::string("soffice or lp is not installed");
             return PortMissing("print-peers.env", "CUPS_PORT");
         },
         "",
         [](TEveryRun &r, const std::vector<std::string> &lines) {
             EXPECT_LINE(lines, "printed 1");
             // The test queue keeps each job's title and bytes.
             const QDir jobs(QString::fromStdString(PrintPeer("CUPS_JOB_DIR")));
             std::string data;
             // chopped(6) removes ".title", so "job-12.title" leads to "job-12.data". Only the job
             // whose title holds this run's memo name is read.
             for (const QString &name : jobs.entryList({"job-*.title"}, QDir::Files))
                 if (ReadText(jobs.filePath(name).toStdString()).find(r.values["MEMO"]) != std::string::npos)
                     data = ReadText(jobs.filePath(name.chopped(6) + ".data").toStdString());
             // The job data must start with "%PDF". An empty string, meaning no matching job,
             // fails.
             EXPECT_EQ(data.rfind("%PDF", 0), 0u) << "no PDF job titled " << r.values["MEMO"];
         }},
    };
    return sections;
}

// Each {{KEY}} is replaced by its value, and the search resumes after the inserted text, so a
// value containing the mark is not scanned again. With WORK set to /tmp/x, "{{WORK}}/seed.txt"
// becomes "/tmp/x/seed.txt". Marks without a key stay as they are.
std::string Filled(std::string text, const std::map<std::string, std::string> &values)
{
    for (const auto &[key, value] : values) {
        const std::string mark = "{{" + key + "}}";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// A section file's lines, each ended by CR LF.
std::string SectionText(const std::string &name)
{
    // Empty lines are dropped and every kept line ends with CR LF, so sections join cleanly
    // between the LOG markers.
    std::string text;
    for (const std::string &line : HistoryLines(ReadText(test_paths::Data(("/every_family/" + name + ".ftp").c_str()))))
        if (!line.empty())
            text += line + "\r\n";
    return text;
}

// The same texts are written by LOG commands and used as the bounds of each section's slice.
std::string Begins(const std::string &section) { return "== " + section + " begins"; }
std::string Ends(const std::string &section) { return "== " + section + " ends"; }

// One test, so one run: ctest starts every test of the program in a process
// of its own, and each section's check reads the same run.
TEST(EveryFamily, OneRunUsesEveryFamily)
{
    TEveryRun r;
    r.work = r.dir.path().toStdString();
    // The pid, together with the temporary folder's name, keeps the FTP folder, the sender and the
    // memo name apart from other runs.
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    r.values = {{"WORK", r.work},
                {"FTP_PORT", FtpPeer("FTP_PY_PORT")},
                {"FTP_USER", FtpPeer("FTP_PY_USER")},
                {"FTP_PASS", FtpPeer("FTP_PY_PASS")},
                // The folder on the peer is the run's own: its name holds the
                // temporary folder's unique part.
                {"FTP_DIR", "families-" + pid + "-" + QDir(r.dir.path()).dirName().toStdString()},
                {"NGINX_PORT", NetPeer("HTTP_NGINX_PORT")},
                {"TELNET_PORT", NetPeer("TELNET_FIXTURE_PORT")},
                {"SMTP_PORT", NetPeer("SMTP_PLAIN_PORT")},
                {"SENDER", "every-family." + pid + "@sender.test"},
                {"POP3_PORT", NetPeer("POP3_PORT")},
                {"POP3_USER", "mail16"},
                {"POP3_PASS", NetPeer("POP3_PASS")},
                {"MAIL_CA", NetPeer("SMTP_CA_FILE")},
                {"MEMO", "families-" + pid + ".rtf"}};
    // A failed start that gives no reason still gets one, so the automation section is left out.
    if (!r.bus.Start(r.busMissing) && r.busMissing.empty())
        r.busMissing = "the private bus did not start";

    WriteText(r.work + "/seed.txt", kSeed);
    // The memo's file name is also its print title, which the print check searches for among the
    // queue's jobs.
    WriteText(r.work + "/" + r.values["MEMO"],
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 Every family in one run.\\par}\r\n");
    ASSERT_TRUE(WriteNightlyZip(r.work + "/sent.zip")) << "python3 could not write the zip";

    std::string script = "NODIALOGS\r\n";
    std::string answers;
    for (const TSection &s : Sections()) {
        // A section skipped here is not added to leftOut, so it does not turn the test into a
        // skip.
        if (s.outsideSanitizers && SanitizedBuild()) {
            std::cout << "[ every    ] " << s.name << " runs in the Release pass only\n";
            continue;
        }
        // A section with a reason is left out of both the script and the answers.
        const std::string why = s.missing(r);
        if (!why.empty()) {
            r.leftOut[s.name] = why;
            continue;
        }
        script += "LOG \"" + Begins(s.name) + "\"\r\n" + SectionText(s.name) + "LOG \"" + Ends(s.name) + "\"\r\n";
        answers += s.answers;
    }
    // Without the mailbox the nightly job's zip comes from the test.
    if (r.leftOut.count("11_pop3"))
        QFile::copy(QString::fromStdString(r.work + "/sent.zip"), QString::fromStdString(r.work + "/nightly.zip"));
    else
        ASSERT_TRUE(FillMailbox(r.work + "/sent.zip"));
    // The marker after the last section shows the script got past all of them; the trailer always
    // comes last.
    script += "LOG \"== all sections ran\"\r\n" + SectionText("99_trailer");

    // Values are filled in only now, once the whole script and all answers are assembled.
    TRunSpec spec{"every_family", r.work, Filled(script, r.values), Filled(answers, r.values), {}};
    spec.env["CUPS_SERVER"] = PrintPeer("CUPS_SERVER");
    spec.env["LPDEST"] = PrintPeer("CUPS_QUEUE");
    // The session bus address is passed to the run only when the private bus started.
    if (r.busMissing.empty())
        spec.env["DBUS_SESSION_BUS_ADDRESS"] = r.bus.Address().toStdString();
    QElapsedTimer clock;
    clock.start();
    // The whole run is bounded at 240 s.
    r.outcome = RunOne(spec, 240000);
    std::cout << "[ every    ] one run of every family in " << clock.elapsed() << " ms\n";

    const TRunOutcome &o = r.outcome;
    // These checks judge the whole run: it ended well, reached the marker after the last section,
    // and logged its end exactly once.
    EXPECT_TRUE(o.EndedWell()) << o.Ending() << "\n" << o.stdErr << o.history;
    EXPECT_TRUE(o.HasLine("== all sections ran")) << o.history;
    EXPECT_EQ(o.CountContaining(": End script every_family.ftp ****"), 1u) << o.history;
    for (const TSection &s : Sections()) {
        // The same conditions that kept a section out of the script keep it out of the checks.
        if (r.leftOut.count(s.name) || (s.outsideSanitizers && SanitizedBuild()))
            continue;
        SCOPED_TRACE(std::string("section ") + s.name);
        // A section without both markers failed or stopped the run. The loop continues, so the
        // other sections are still judged.
        if (!o.HasLine(Begins(s.name)) || !o.HasLine(Ends(s.name))) {
            ADD_FAILURE() << s.name << " did not run to its end (" << o.Ending() << ")";
            continue;
        }
        // The check sees only the history lines between this section's two markers.
        s.check(r, o.Slice(Begins(s.name), Ends(s.name)));
    }
    std::string leftOut;
    for (const auto &[name, why] : r.leftOut)
        leftOut += "\n  " + name + ": " + why;
    // The skip comes after every check, so it is reported only once the sections that ran have
    // been judged.
    if (!leftOut.empty())
        GTEST_SKIP() << "sections left out, their peers are not running:" << leftOut;
}

} // namespace
} // namespace kestrun::families
