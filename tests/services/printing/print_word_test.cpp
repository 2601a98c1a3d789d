// PRINTWORD against real LibreOffice and a CUPS scheduler of the tests' own
// (tests/peers/start.sh, $PEER_DIR/print-peers.env). soffice is slow to
// start, so each case that converts gives it all its documents at once.

#include "env_setting.h"
#include "folder_names.h"
#include "peer_env.h"
#include "services/local_fixture.h"
#include "services/printing/print_job.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::testing {
namespace {

std::string PrintPeer(const std::string &key) { return peers::PeerEnvValue("print-peers.env", key); }

#define REQUIRE_PRINTING()                                                                                             \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable("soffice").isEmpty() || QStandardPaths::findExecutable("lp").isEmpty())     \
            GTEST_SKIP() << "soffice or lp is not installed";                                                          \
        const std::string why = peers::PeerPortMissing("print-peers.env", "CUPS_PORT");                                \
        if (!why.empty())                                                                                              \
            GTEST_SKIP() << why;                                                                                       \
    } while (0)

bool Exists(const std::string &path)
{
    struct stat info
    { };
    return lstat(path.c_str(), &info) == 0;
}

using kestrun::testing::EnvSetting;

// lp talks to the peer's scheduler, to `queue` or without one to the
// scheduler's default destination.
struct PeerDestination
{
    explicit PeerDestination(const std::optional<std::string> &queue)
        : server("CUPS_SERVER", PrintPeer("CUPS_SERVER"))
        , dest("LPDEST", queue)
        , printer("PRINTER", std::nullopt)
    { }
    EnvSetting server, dest, printer;
};

const std::string kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 Quarterly report: all "
                         "transfers done.\\par}\r\n";

// A file with the magic of an OLE compound document and nothing sound
// behind it: soffice cannot load it.
std::string BrokenDoc()
{
    std::string bytes = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    bytes += std::string(4088, '\0');
    return bytes;
}

// The jobs the keeping backend has written so far: title by job number.
std::map<int, std::string> KeptJobs()
{
    std::map<int, std::string> jobs;
    const QDir dir(QString::fromStdString(PrintPeer("CUPS_JOB_DIR")));
    for (const QString &name : dir.entryList({"job-*.data"}, QDir::Files)) {
        const int id = name.mid(4, name.size() - 9).toInt();
        std::string title = ReadFile(dir.filePath(QString("job-%1.title").arg(id)).toStdString());
        while (!title.empty() && title.back() == '\n')
            title.pop_back();
        jobs[id] = title;
    }
    return jobs;
}

std::string KeptJobData(int id) { return ReadFile(PrintPeer("CUPS_JOB_DIR") + "/job-" + std::to_string(id) + ".data"); }

// The jobs kept since `before`, once there is one of each title in
// `titles` among them: lp returns once the job is spooled, the backend
// writes it a moment later. Other tests may print at the same time.
std::map<int, std::string> NewJobs(const std::map<int, std::string> &before, const std::set<std::string> &titles)
{
    std::map<int, std::string> fresh;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        fresh.clear();
        std::set<std::string> seen;
        for (const auto &[id, title] : KeptJobs())
            if (!before.count(id)) {
                fresh[id] = title;
                seen.insert(title);
            }
        if (std::includes(seen.begin(), seen.end(), titles.begin(), titles.end()))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return fresh;
}

// The data of each job with one of these titles, by title.
std::multimap<std::string, std::string> JobData(const std::map<int, std::string> &jobs,
                                                const std::set<std::string> &titles)
{
    std::multimap<std::string, std::string> data;
    for (const auto &[id, title] : jobs)
        if (titles.count(title))
            data.emplace(title, KeptJobData(id));
    return data;
}

struct PrintOutcome
{
    std::vector<std::string> printed, problemFiles, problemTexts;
};

PrintOutcome Outcome(LocalFixture &f)
{
    PrintOutcome outcome;
    auto list = [&f](const std::string &count, const std::string &prefix) {
        std::vector<std::string> values;
        const int n = std::atoi(f.engine.GetVariable(count).c_str());
        for (int i = 1; i <= n; ++i)
            values.push_back(f.engine.GetVariable(prefix + std::to_string(i)));
        return values;
    };
    outcome.printed = list("PRINTEDFILES", "PRINTEDFILE_");
    outcome.problemFiles = list("PRINTPROBLEMS", "PRINTPROBLEMFILE_");
    outcome.problemTexts = list("PRINTPROBLEMS", "PRINTPROBLEM_");
    return outcome;
}

TEST(PrintWord, DocumentKindsByExtension)
{
    const std::pair<const char *, TDocumentKind> cases[] = {
        {"a.doc", dkPrinted}, {"/x/B.RTF", dkPrinted}, {"c.Wpd", dkQueued},   {"*.doc", dkPrinted},
        {"*.*", dkIgnored},   {"d.txt", dkIgnored},    {"docs/e", dkIgnored}, {"f.docx", dkIgnored},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(DocumentKind(name), kind) << name;
}

// One soffice run: a document Word wrote, a broken one whose name differs
// only in letter case (so their PDFs would share a name), and an ignored
// file. The good one is printed and moved past two taken names; the broken
// one is a problem only and stays where it was.
TEST(PrintWord, PrintsMovesAndReportsTheDocumentThatFailed)
{
    REQUIRE_PRINTING();
    LocalFixture f;
    const PeerDestination destination(std::nullopt);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kestrun::test_paths::Data("/report.doc")),
                            QString::fromStdString(f.Work("report.doc"))));
    WriteFile(f.Work("REPORT.DOC"), BrokenDoc());
    WriteFile(f.Work("notes.txt"), "not a document");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("done"))));
    WriteFile(f.Work("done/report.doc"), "older one");
    WriteFile(f.Work("done/report_1.doc"), "older two");
    const auto before = KeptJobs();

    const ScriptRun run = f.Run(Crlf({"PRINTWORD *.doc done"}));

    EXPECT_TRUE(f.engine.Success());
    const PrintOutcome outcome = Outcome(f);
    EXPECT_EQ(outcome.printed, std::vector<std::string>{f.Work("done/report_2.doc")});
    EXPECT_EQ(outcome.problemFiles, std::vector<std::string>{f.Work("REPORT.DOC")});
    EXPECT_EQ(outcome.problemTexts, std::vector<std::string>{"The document could not be converted to PDF"});
    EXPECT_TRUE(Exists(f.Work("REPORT.DOC")));
    EXPECT_FALSE(Exists(f.Work("report.doc")));
    EXPECT_EQ(ReadFile(f.Work("done/report.doc")), "older one");
    EXPECT_EQ(ReadFile(f.Work("done/report_1.doc")), "older two");
    EXPECT_TRUE(Exists(f.Work("notes.txt")));

    const std::string expected[] = {
        "   ---> Print Word: " + f.Work("*.doc"),
        "   --->    Move to: " + f.Work("done"),
        "   ---> Document Queued: " + f.Work("REPORT.DOC"),
        "   ---> Document Queued: " + f.Work("report.doc"),
        "  Error trying to print document: " + f.Work("REPORT.DOC"),
        "  Error message: The document could not be converted to PDF",
        "  soffice: Error: source file could not be loaded",
        "   ---> Document Printed: " + f.Work("report.doc"),
    };
    for (const std::string &line : expected)
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << run.history;

    // Jobs are kept in the order spooled: the broken twin would have come first.
    const auto data = JobData(NewJobs(before, {"report.doc"}), {"report.doc", "REPORT.DOC"});
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data.begin()->first, "report.doc");
    EXPECT_EQ(data.begin()->second.rfind("%PDF", 0), 0u);
}

// Documents the test writes, left in place without a folder: each is its
// own job under its own name, in the order found.
TEST(PrintWord, RtfDocumentsStayWithoutAFolder)
{
    REQUIRE_PRINTING();
    LocalFixture f;
    const PeerDestination destination(PrintPeer("CUPS_QUEUE"));
    WriteFile(f.Work("first.rtf"), kRtf);
    WriteFile(f.Work("second.RTF"), kRtf);
    const auto before = KeptJobs();

    const ScriptRun run = f.Run(Crlf({"PRINTWORD " + f.Work("*.rtf")}));

    EXPECT_TRUE(f.engine.Success());
    const PrintOutcome outcome = Outcome(f);
    EXPECT_EQ(outcome.printed, (std::vector<std::string>{f.Work("first.rtf"), f.Work("second.RTF")}));
    EXPECT_TRUE(outcome.problemFiles.empty()) << run.history;
    EXPECT_TRUE(HasLine(run, "   --->    Move to: ")) << run.history;
    const std::set<std::string> titles = {"first.rtf", "second.RTF"};
    const auto data = JobData(NewJobs(before, titles), titles);
    ASSERT_EQ(data.size(), 2u);
    for (const auto &[title, bytes] : data)
        EXPECT_EQ(bytes.rfind("%PDF", 0), 0u) << title;
}

// lp refuses the job: its own first error line is the problem, and the
// document is neither listed as printed nor moved.
TEST(PrintWord, RefusedJobIsAProblemWithLpsReason)
{
    REQUIRE_PRINTING();
    LocalFixture f;
    const PeerDestination destination(PrintPeer("CUPS_CLOSED_QUEUE"));
    WriteFile(f.Work("memo.rtf"), kRtf);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("done"))));

    const ScriptRun run = f.Run(Crlf({"PRINTWORD memo.rtf done"}));

    EXPECT_TRUE(f.engine.Success());
    const PrintOutcome outcome = Outcome(f);
    const std::string reason = "lp: Destination \"" + PrintPeer("CUPS_CLOSED_QUEUE") + "\" is not accepting jobs.";
    EXPECT_TRUE(outcome.printed.empty());
    EXPECT_EQ(outcome.problemFiles, std::vector<std::string>{f.Work("memo.rtf")});
    EXPECT_EQ(outcome.problemTexts, std::vector<std::string>{reason});
    EXPECT_TRUE(HasLine(run, "  Unable to open/print document: " + f.Work("memo.rtf"))) << run.history;
    EXPECT_TRUE(HasLine(run, "  Error message: " + reason)) << run.history;
    EXPECT_TRUE(Exists(f.Work("memo.rtf")));
    EXPECT_FALSE(Exists(f.Work("done/memo.rtf")));
}

// Jobs that convert nothing: no soffice run, and the edge cases of masks and
// folders. Counts of an earlier job are replaced.
TEST(PrintWord, JobsWithoutConversion)
{
    REQUIRE_PRINTING();
    struct Case
    {
        const char *name;
        std::vector<std::string> files;
        std::string line;
        std::vector<std::string> printed; // relative to the work folder
        std::vector<std::string> remaining;
        std::vector<std::string> problems; // file, text
    };
    const Case cases[] = {
        {"no match", {}, "PRINTWORD *.doc out", {}, {}, {}},
        {"ignored kind", {"a.txt"}, "PRINTWORD *.txt out", {}, {"a.txt"}, {}},
        {"empty mask", {"a.doc"}, "PRINTWORD \"\" out", {}, {"a.doc"}, {}},
        {"queued only, moved",
         {"letter.wpd", "out/letter.wpd"},
         "PRINTWORD *.wpd out",
         {"out/letter_1.wpd"},
         {"out/letter.wpd"},
         {}},
        {"queued only, no folder", {"letter.wpd"}, "PRINTWORD letter.wpd", {"letter.wpd"}, {"letter.wpd"}, {}},
        // The file stays, and the printed list says where it is.
        {"folder missing",
         {"letter.wpd"},
         "PRINTWORD letter.wpd nowhere",
         {"letter.wpd"},
         {"letter.wpd"},
         {"nowhere/letter.wpd", "Unable to move file to \"<work>/nowhere\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalFixture f;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("out"))));
        for (const std::string &file : c.files)
            WriteFile(f.Work(file), file);
        f.engine.SetIntegerVariable("PRINTEDFILES", 7);
        QElapsedTimer timer;
        timer.start();
        const ScriptRun run = f.Run(Crlf({c.line}));
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_TRUE(f.engine.Success());
        std::vector<std::string> printed;
        for (const std::string &file : c.printed)
            printed.push_back(f.Work(file));
        const PrintOutcome outcome = Outcome(f);
        EXPECT_EQ(outcome.printed, printed) << run.history;
        if (c.problems.empty()) {
            EXPECT_TRUE(outcome.problemFiles.empty());
            EXPECT_EQ(f.engine.GetVariable("PRINTPROBLEMS"), "0");
        } else {
            EXPECT_EQ(outcome.problemFiles, std::vector<std::string>{f.Work(c.problems[0])});
            EXPECT_EQ(outcome.problemTexts,
                      std::vector<std::string>{ReplaceAllNoCase(c.problems[1], "<work>", f.Work())});
        }
        for (const std::string &file : c.remaining)
            EXPECT_TRUE(Exists(f.Work(file))) << file;
        EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                                [](const std::string &l) { return l.rfind("   ---> Document Printed", 0) == 0; }),
                  0);
    }
}

// Without soffice or lp the job does not run: the error line names the
// missing program, the command fails and no file is touched.
TEST(PrintWord, MissingProgramFailsAndTouchesNothing)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> tools; // what the PATH holds
        std::string missing;
    };
    const Case cases[] = {
        {"neither", {}, "soffice"},
        {"no soffice", {"lp"}, "soffice"},
        {"no lp", {"soffice"}, "lp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalFixture f;
        QTemporaryDir bin;
        for (const std::string &tool : c.tools)
            ASSERT_EQ(symlink("/bin/true", (bin.path().toStdString() + "/" + tool).c_str()), 0);
        const EnvSetting path("PATH", bin.path().toStdString());
        WriteFile(f.Work("a.doc"), "a");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("out"))));

        const ScriptRun run = f.Run(Crlf({"PRINTWORD *.doc out"}));

        EXPECT_FALSE(f.engine.Success());
        EXPECT_TRUE(HasLine(run, "   ---> Error: PRINTWORD needs " + c.missing + ", which is not installed"))
            << run.history;
        EXPECT_TRUE(Exists(f.Work("a.doc")));
        EXPECT_FALSE(Exists(f.Work("out/a.doc")));
        EXPECT_EQ(f.engine.GetVariable("PRINTEDFILES"), "0");
        EXPECT_EQ(f.engine.GetVariable("PRINTPROBLEMS"), "0");
    }
}

// A soffice run that converts nothing says why: an error exit or an abnormal
// end is named in each document's problem, and what soffice itself said of
// a document it could not load stands in the history.
TEST(PrintWord, AConversionThatFailsSaysWhy)
{
    struct Case
    {
        const char *name;
        const char *soffice; // the stand-in's shell script
        std::string problem;
        std::string said; // a history line, or empty
    };
    const std::string failed = "The document could not be converted to PDF";
    const Case cases[] = {
        {"error exit", "echo 'Warning: no Java' >&2; echo 'broken profile' >&2; exit 3",
         failed + " (soffice ended with exit code 3: broken profile)", ""},
        {"abnormal end", "kill -SEGV $$", failed + " (soffice ended abnormally)", ""},
        {"document not loaded", "echo 'Error: source file could not be loaded'", failed,
         "  soffice: Error: source file could not be loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalFixture f;
        QTemporaryDir bin;
        WriteFile(bin.path().toStdString() + "/soffice", std::string("#!/bin/sh\n") + c.soffice + "\n");
        ASSERT_EQ(chmod((bin.path().toStdString() + "/soffice").c_str(), 0755), 0);
        ASSERT_EQ(symlink("/bin/true", (bin.path().toStdString() + "/lp").c_str()), 0);
        const EnvSetting path("PATH", bin.path().toStdString() + ":/usr/bin:/bin");
        WriteFile(f.Work("a.rtf"), kRtf);

        const ScriptRun run = f.Run(Crlf({"PRINTWORD a.rtf"}));

        const PrintOutcome outcome = Outcome(f);
        EXPECT_TRUE(outcome.printed.empty());
        EXPECT_EQ(outcome.problemTexts, std::vector<std::string>{c.problem}) << run.history;
        EXPECT_TRUE(HasLine(run, "  Error message: " + c.problem)) << run.history;
        if (!c.said.empty()) {
            EXPECT_TRUE(HasLine(run, c.said)) << run.history;
        }
        EXPECT_TRUE(Exists(f.Work("a.rtf")));
    }
}

// Two programs that convert at the same time take turns: LibreOffice's
// first start on a machine aborts one of two instances that start at once.
TEST(PrintWord, ConversionsOfTwoProgramsTakeTurns)
{
    QTemporaryDir dir;
    const std::string bin = dir.path().toStdString() + "/bin";
    const std::string log = dir.path().toStdString() + "/soffice.log";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    WriteFile(bin + "/soffice", "#!/bin/sh\necho start $$ >>" + log + "\nsleep 0.5\necho end $$ >>" + log + "\n");
    ASSERT_EQ(chmod((bin + "/soffice").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/bin/true", (bin + "/lp").c_str()), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QString::fromStdString(bin) + ":/usr/bin:/bin");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRUN_CONFIG_DIR", dir.filePath("config"));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const char *name : {"one", "two"}) {
        const std::string folder = dir.path().toStdString() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        WriteFile(folder + "/a.rtf", kRtf);
        WriteFile(folder + "/print.ftp", "PRINTWORD " + folder + "/a.rtf\r\n");
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(folder + "/print.ftp")});
        runs.push_back(std::move(p));
    }
    for (auto &p : runs)
        ASSERT_TRUE(p->waitForFinished(30000));
    // start A, end A, start B, end B: never two at once.
    std::ifstream in(log);
    std::vector<std::pair<std::string, std::string>> events;
    for (std::string what, pid; in >> what >> pid;)
        events.emplace_back(what, pid);
    ASSERT_EQ(events.size(), 4u) << ReadFile(log);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].first, "start") << ReadFile(log);
        EXPECT_EQ(events[i + 1].first, "end") << ReadFile(log);
        EXPECT_EQ(events[i].second, events[i + 1].second) << ReadFile(log);
    }
}

// The system reads a name only up to a NUL byte: a mask or folder holding
// one is refused with an error line before any document is touched, and the
// run goes on. A document to queue only needs no conversion, and stand-ins
// for soffice and lp do.
TEST(PrintWord, NamesHoldingANulAreRefused)
{
    const std::string nul(1, '\0');
    struct Case
    {
        const char *name;
        std::string value; // %%v%%
        std::string line;
    } cases[] = {
        {"the folder", "out" + nul + ".d", "PRINTWORD letter.wpd %%v%%"},
        {"the mask", "letter.wpd" + nul + ".wpd", "PRINTWORD %%v%% done"},
    };
    QTemporaryDir bin;
    for (const char *tool : {"soffice", "lp"})
        ASSERT_EQ(symlink("/bin/true", (bin.path().toStdString() + "/" + tool).c_str()), 0);
    const EnvSetting path("PATH", bin.path().toStdString());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalFixture f;
        WriteFile(f.Work("letter.wpd"), "letter");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("done"))));
        const ScriptRun run = f.Run(Crlf({f.LoadValue("v", c.value), c.line}) + f.OutcomeLines());
        EXPECT_EQ(CountContaining(run, "Invalid local name (it holds a NUL byte)"), 1u) << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << run.history;
        EXPECT_EQ(NamesIn(f.Work()), (std::vector<std::string>{"done", "letter.wpd", "v.dat"}));
        EXPECT_TRUE(NamesIn(f.Work("done")).empty());
    }
}

// The children of this process, from the kernel's list of each thread's.
std::vector<int> ChildProcesses()
{
    std::vector<int> children;
    const QDir tasks("/proc/self/task");
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in(("/proc/self/task/" + task + "/children").toStdString());
        for (int pid; in >> pid;)
            children.push_back(pid);
    }
    return children;
}

// Whether a process of the group runs; an ended one may wait as a zombie for
// whoever adopted it.
bool GroupRuns(int group)
{
    const QDir proc("/proc");
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in(("/proc/" + entry + "/stat").toStdString());
        std::string line;
        std::getline(in, line);
        char state = 0;
        int ppid = 0, pgrp = 0;
        const std::size_t close = line.rfind(") ");
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z')
            return true;
    }
    return false;
}

// Cancel while soffice works ends it and its helpers at once: nothing is
// printed or moved.
TEST(PrintWord, CancelEndsTheConversion)
{
    REQUIRE_PRINTING();
    if (!QFile::exists("/proc/self/task"))
        GTEST_SKIP() << "no /proc";
    LocalFixture f;
    const PeerDestination destination(PrintPeer("CUPS_QUEUE"));
    WriteFile(f.Work("cancelled.rtf"), kRtf);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.Work("out"))));
    const auto before = KeptJobs();
    // The run's events go on while soffice works: the first child seen is
    // soffice, and the run is cancelled then.
    int started = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::vector<int> children = ChildProcesses();
        if (!children.empty() && started == 0) {
            started = children.front();
            f.engine.SetCancelled(true);
        }
    });
    watch.start(5);
    QElapsedTimer timer;
    timer.start();
    f.Run(Crlf({"PRINTWORD cancelled.rtf out"}));
    watch.stop();
    EXPECT_NE(started, 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(GroupRuns(started)); // soffice and its helpers ended
    EXPECT_TRUE(Exists(f.Work("cancelled.rtf")));
    EXPECT_FALSE(Exists(f.Work("out/cancelled.rtf")));
    EXPECT_EQ(f.engine.GetVariable("PRINTEDFILES"), "0");
    for (const auto &[id, title] : KeptJobs())
        EXPECT_TRUE(before.count(id) || title != "cancelled.rtf") << id;
}

} // namespace
} // namespace kestrun::testing
