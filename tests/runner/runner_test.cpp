// The runner as a program: started as a child process on the offscreen
// platform, judged by its exit status and the history file it leaves.

#include "common/rc4.h"
#include "engine/package/compiled_program.h"
#include "ftp/peer_support.h"
#include "preload_env.h"
#include "runner_fixture.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestrun::runner_test;

struct ExitCase
{
    const char *name;
    const char *script;
    int status;
};

TEST_F(RunnerTest, ExitStatusFollowsExitCode)
{
    const ExitCase cases[] = {
        {"three", "LET ExitCode=3\r\n", 3},
        {"text", "LET ExitCode=abc\r\n", 0},
        {"empty", "LOG nothing set\r\n", 0},
        {"above", "LET ExitCode=256\r\n", 255},
        {"negative", "LET ExitCode=-1\r\n", 255},
        {"error", "LET TransparencyValue=abc\r\nENABLETRANSPARENTWINDOW\r\n", 1},
        {"errorWithCode",
         "LET ExitCode=4\r\nLET "
         "TransparencyValue=abc\r\nENABLETRANSPARENTWINDOW\r\n",
         4},
        {"runawayGosub", ":again\r\nGOSUB again\r\n", 1},
    };
    // All at once: each run takes a few seconds of its own timers.
    std::vector<std::unique_ptr<QProcess>> running;
    for (const auto &c : cases)
        running.push_back(Start({WriteScript(QString(c.name) + ".ftp", c.script)}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RunnerResult r = Finish(*running[i]);
        ASSERT_TRUE(r.finished) << cases[i].name;
        EXPECT_FALSE(r.crashed) << cases[i].name;
        EXPECT_EQ(r.exitCode, cases[i].status) << cases[i].name;
        const std::string h = ReadText(Path(QString(cases[i].name) + ".History.txt"));
        EXPECT_EQ(CountOf(h, ": End script " + std::string(cases[i].name) + ".ftp ****"), 1) << h;
    }
}

// Without a display the runner picks its platform and event loop itself;
// what it sets for its own start must not reach the programs a script runs.
TEST_F(RunnerTest, HeadlessStartLeavesStartedProgramsTheCallersEnvironment)
{
    const QString probe = Path("probe.sh");
    {
        QFile f(probe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n[ -z \"$QT_NO_GLIB\" ] && exit 3\nexit 4\n");
    }
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_NO_GLIB"})
        env.remove(name);
    const QString script =
        WriteScript("probe.ftp", "LOCAL-EXECANDWAIT " + probe.toStdString() + "\r\nLET ExitCode=%%ExecExitCode%%\r\n");
    const RunnerResult r = Finish(*StartIn(env, {script}));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 3) << ReadText(Path("probe.History.txt"));
}

TEST_F(RunnerTest, MissingScriptFileIsAnError)
{
    const RunnerResult r = Run({Path("missing.ftp")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(ReadText(Path("missing.History.txt")).find("|Error: "), std::string::npos);
}

TEST_F(RunnerTest, UnattendedRunKeepsStandardErrorQuiet)
{
    // As under cron: no per-user runtime folder. A clean run says nothing on
    // standard error; its log is the history file.
    const QString script = WriteScript("quiet.ftp", "LOG \"quiet run\"\r\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("KESTRUN_CONFIG_DIR", Path("config"));
    p.setProcessEnvironment(env);
    p.start(kestrun::test_paths::RunnerPath(), {script});
    const RunnerResult r = Finish(p);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdErr.toStdString(), "");
    EXPECT_NE(ReadText(Path("quiet.History.txt")).find("quiet run"), std::string::npos);
}

TEST_F(RunnerTest, WithoutAScriptPrintsUsageAndWritesNoHistory)
{
    for (const QStringList &args : {QStringList{}, QStringList{"/hide"}, QStringList{"/logdir:" + dir.path()}}) {
        const RunnerResult r = Run(args);
        ASSERT_TRUE(r.finished);
        EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.stdErr.contains("usage")) << r.stdErr.toStdString();
        EXPECT_TRUE(HistoryFilesIn(dir.path()).isEmpty());
    }
}

TEST_F(RunnerTest, LogDirSwitchInAnyLetterCase)
{
    QDir(dir.path()).mkdir("logs");
    const QString script = WriteScript("job.ftp", "LOG in the log folder\r\n");
    const RunnerResult r = Run({script, "/LoGdIr:" + Path("logs")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(Path("job.History.txt")));
    const std::string h = ReadText(Path("logs/job.History.txt"));
    EXPECT_NE(h.find("in the log folder"), std::string::npos) << h;
    EXPECT_EQ(h.find("/LoGdIr:"), std::string::npos);
}

TEST_F(RunnerTest, HiddenRunKeepsTheScriptsExitCode)
{
    const QString script = WriteScript("hidden.ftp", "LET ExitCode=5\r\nHIDEAPP\r\n");
    const RunnerResult r = Run({"/hide", script});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 5);
    // Hidden from the start, HIDEAPP finds nothing left to hide.
    EXPECT_EQ(ReadText(Path("hidden.History.txt")).find("---> HIDEAPP:"), std::string::npos);
}

TEST_F(RunnerTest, HideAppAmongTheFirst21LinesHidesTheStart)
{
    std::string upTo21, upTo22;
    for (int i = 1; i <= 20; ++i)
        upTo21 += "; line\r\n";
    upTo22 = upTo21 + "; line 21\r\n";
    auto line21 = Start({WriteScript("line21.ftp", upTo21 + "HIDEAPP\r\n")});
    auto line22 = Start({WriteScript("line22.ftp", upTo22 + "HIDEAPP\r\n")});
    ASSERT_TRUE(Finish(*line21).finished);
    ASSERT_TRUE(Finish(*line22).finished);
    EXPECT_EQ(ReadText(Path("line21.History.txt")).find("---> HIDEAPP: Hiding application from taskbar"),
              std::string::npos);
    EXPECT_NE(ReadText(Path("line22.History.txt")).find("---> HIDEAPP: Hiding application from taskbar"),
              std::string::npos);
}

TEST_F(RunnerTest, CloseLabelRunsOnceAfterNormalEndAndAfterError)
{
    auto normal = Start({WriteScript("normal.ftp",
                                     "ONCLOSEGOSUB cleanup\r\nLOG main\r\nENDSCRIPT\r\n"
                                     ":cleanup\r\nLOG closing\r\n")});
    auto failing = Start({WriteScript("failing.ftp",
                                      "ONCLOSEGOSUB cleanup\r\nLET TransparencyValue=abc\r\n"
                                      "ENABLETRANSPARENTWINDOW\r\nLOG notreached\r\nENDSCRIPT\r\n"
                                      ":cleanup\r\nLOG closing\r\n")});
    const RunnerResult n = Finish(*normal);
    const RunnerResult f = Finish(*failing);
    ASSERT_TRUE(n.finished && f.finished);
    const std::string hn = ReadText(Path("normal.History.txt"));
    const std::string hf = ReadText(Path("failing.History.txt"));
    if (hn.find("not available in this build: ONCLOSEGOSUB") != std::string::npos)
        GTEST_SKIP() << "ONCLOSEGOSUB is not in this build yet";
    EXPECT_EQ(n.exitCode, 0);
    EXPECT_EQ(CountOf(hn, "|closing"), 1) << hn;
    EXPECT_LT(hn.find("|main"), hn.find("|closing"));
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(hf.find("notreached"), std::string::npos);
    EXPECT_EQ(CountOf(hf, "|closing"), 1) << hf;
    EXPECT_GT(hf.find("|closing"), hf.find(": End script failing.ftp"));
}

TEST_F(RunnerTest, CompiledProgramReadsItsPackageInPlace)
{
    const std::string program = Path("nightly").toStdString();
    std::string error;
    ASSERT_TRUE(kestrun::WriteCompiledProgram(
        kestrun::test_paths::RunnerPath(), "-apptype=hidden;skin=kromo\r\nLET ExitCode=7\r\nLOG compiled run\r\n", program, error))
        << error;
    QFile::setPermissions(QString::fromStdString(program),
                          QFile::permissions(QString::fromStdString(program)) | QFileDevice::ExeOwner);
    const RunnerResult r = Finish(*Start({}, QString::fromStdString(program)));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 7) << r.stdErr.toStdString();
    const std::string h = ReadText(Path("nightly.History.txt"));
    EXPECT_NE(h.find(": Start script program nightly ** (V:"), std::string::npos) << h;
    EXPECT_NE(h.find("compiled run"), std::string::npos);
    EXPECT_EQ(h.find(": End script"),
              std::string::npos); // a compiled program writes no end banner
    // Nothing is copied beside the program.
    EXPECT_FALSE(QFileInfo::exists(Path("nightly.tmp")));
}

// A compiled program made from the runner and a script, beside the test's files.
std::string MakeProgram(const QString &path, const std::string &script)
{
    std::string error;
    EXPECT_TRUE(kestrun::WriteCompiledProgram(kestrun::test_paths::RunnerPath(), script, path.toStdString(), error)) << error;
    QFile::setPermissions(path,
                          QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    return path.toStdString();
}

TEST_F(RunnerTest, CompiledProgramRunOptions)
{
    struct Case
    {
        const char *name, *options;
        int status;
        const char *expectedLine;
    } cases[] = {
        {"plain", "", 3, nullptr},
        {"hidden", "-apptype=hidden\r\n", 4, nullptr},
        // No notification area on the offscreen platform: the run goes on hidden and says so.
        {"traybar", "-apptype=traybar\r\n", 5, "the script runs hidden"},
    };
    for (const auto &c : cases) {
        const QString program = Path(QString("prog_") + c.name);
        MakeProgram(program,
                    std::string(c.options) + "LET ExitCode=" + std::to_string(c.status) +
                        "\r\nLOG \"ran %%Param0%%\"\r\n");
        const RunnerResult r = Finish(*Start({}, program));
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, c.status) << c.name << r.stdErr.toStdString();
        const std::string h = ReadText(program + ".History.txt");
        EXPECT_NE(h.find("ran " + program.toStdString()), std::string::npos) << c.name << h;
        if (c.expectedLine) {
            EXPECT_NE(h.find(c.expectedLine), std::string::npos) << c.name << h;
        }
    }
}

TEST_F(RunnerTest, CompiledProgramTwiceAtOnce)
{
    const QString program = Path("twice");
    MakeProgram(program, "-apptype=hidden\r\nLET ExitCode=%%Param1%%\r\nLOG started\r\n");
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    auto first = Start({"11"}, program);
    auto second = Start({"12"}, program);
    const RunnerResult a = Finish(*first), b = Finish(*second);
    EXPECT_EQ(a.exitCode, 11) << a.stdErr.toStdString();
    EXPECT_EQ(b.exitCode, 12) << b.stdErr.toStdString();
    // Only history files appear beside the program: no copies, no temporary files.
    QStringList added = QDir(dir.path()).entryList(QDir::Files);
    for (const QString &f : before)
        added.removeAll(f);
    for (const QString &f : added)
        EXPECT_TRUE(f.startsWith("twice.History.")) << f.toStdString();
}

TEST_F(RunnerTest, CompiledProgramFromAReadOnlyFolder)
{
    // Run as an unprivileged user so that the folder's mode holds even for root.
    const bool asRoot = ::geteuid() == 0;
    QDir(dir.path()).mkdir("ro");
    QDir(dir.path()).mkdir("logs");
    const QString program = Path("ro/readonly");
    MakeProgram(program, "-apptype=hidden\r\nLET ExitCode=9\r\nLOG \"read-only run\"\r\n");
    const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(Path("ro"), rx);
    QFile::setPermissions(dir.path(), rx | QFileDevice::WriteOwner);
    QFile::setPermissions(Path("logs"),
                          rx | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);

    auto run = [&](const QStringList &args) {
        if (!asRoot)
            return Finish(*Start(args, program));
        QStringList full = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
        full += args;
        return Finish(*Start(full, "/usr/bin/setpriv"));
    };
    if (asRoot && !QFileInfo::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "setpriv is needed to drop root for this test";

    // Without a writable folder the history is given up; the run is not.
    RunnerResult r = run({});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 9) << r.stdErr.toStdString();
    EXPECT_EQ(QDir(Path("ro")).entryList(QDir::Files), QStringList{"readonly"});
    // With /logdir: the history goes there.
    r = run({"/logdir:" + Path("logs")});
    EXPECT_EQ(r.exitCode, 9) << r.stdErr.toStdString();
    EXPECT_NE(ReadText(Path("logs/readonly.History.txt")).find("read-only run"), std::string::npos);
    QFile::setPermissions(Path("ro"), rx | QFileDevice::WriteOwner);
}

TEST_F(RunnerTest, DamagedCompiledProgramFailsClearly)
{
    const QString program = Path("damaged");
    MakeProgram(program, "-apptype=hidden\r\nLET ExitCode=0\r\nLOG \"should not run\"\r\n");
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Flip a bit near the end, inside the package's payload or index.
    bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x10);
    f.seek(0);
    f.write(bytes);
    f.close();
    const RunnerResult r = Finish(*Start({}, program));
    ASSERT_TRUE(r.finished);
    EXPECT_NE(r.exitCode, 0);
    const std::string h = ReadText(program + ".History.txt");
    EXPECT_EQ(h.find("should not run"), std::string::npos);
    EXPECT_NE(h.find("not a valid compiled script"), std::string::npos) << h;
}
// A SIGKILL may land while the kernel copies a line's write across two pages
// of the file; it then stops between the pages, and the process dies with
// part of that line written. Every line before it is whole.
struct KillCase
{
    const char *name;
    bool cutInsideAWrite; // the runner kills itself half-way through a line
};

TEST_F(RunnerTest, KilledRunLeavesEveryLineWrittenSoFar)
{
    constexpr qint64 killAfter = 20000;
    for (const KillCase c : {KillCase{"killed from outside", false}, KillCase{"killed inside a write", true}}) {
        SCOPED_TRACE(c.name);
        const QString history = Path("killed.History.txt");
        QFile::remove(history);
        // Numbered lines for far longer than the test waits.
        const QString script =
            WriteScript("killed.ftp", "SKIPCOMMANDLOG\r\nFOR i = 1 to 100000000\r\nLOG \"line %%i%%\"\r\nNEXT i\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (c.cutInsideAWrite) {
            kestrun::testing::PreloadInto(env, KESTRUN_CUT_WRITE_MODULE);
            env.insert("KESTRUN_CUT_WRITE_FILE", history);
            env.insert("KESTRUN_CUT_WRITE_AFTER", QString::number(killAfter));
        }
        auto p = StartIn(env, {script});
        ASSERT_TRUE(p->waitForStarted());
        if (!c.cutInsideAWrite) {
            for (int i = 0; i < 200 && QFileInfo(history).size() < killAfter; ++i)
                QThread::msleep(10);
            ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        }
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
        const std::string h = ReadText(history);
        ASSERT_GT(h.size(), static_cast<size_t>(killAfter));
        // Every whole line in order, none missing.
        int expected = 1;
        size_t wholeEnd = 0;
        for (size_t at = 0, end; (end = h.find("\r\n", at)) != std::string::npos; at = end + 2) {
            wholeEnd = end + 2;
            const std::string line = h.substr(at, end - at);
            if (line.rfind("            |line ", 0) != 0)
                continue;
            ASSERT_EQ(line.substr(18), std::to_string(expected)) << "at byte " << at;
            ++expected;
        }
        EXPECT_GT(expected, 100);
        // The last line at most cut: a beginning of the next one.
        const std::string tail = h.substr(wholeEnd);
        const std::string next = "            |line " + std::to_string(expected) + "\r\n";
        EXPECT_LT(tail.size(), next.size());
        EXPECT_EQ(next.compare(0, tail.size(), tail), 0) << "a cut last line: " << tail;
        if (c.cutInsideAWrite) {
            EXPECT_FALSE(tail.empty());
        }
    }
}
// A loop over every kind of line (static and expanded lines, labels, comments,
// an unknown command, ALLPARAMS, GOSUB), echo on: its history is fixed line
// for line, so reusing a line's preparation changes nothing a user sees.
TEST_F(RunnerTest, LoopHistoryStaysLineForLine)
{
    QFile::copy(QString::fromStdString(kestrun::test_paths::Data("/loop_echo.ftp")), Path("loop_echo.ftp"));
    const RunnerResult r = Run({Path("loop_echo.ftp"), "p1", "p 2"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    std::string history;
    const std::string text = ReadText(Path("loop_echo.History.txt"));
    // The banners carry the date and time of the run.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string line = text.substr(at, end - at);
        if (line.find("**** ") == std::string::npos)
            history += line;
        at = end;
    }
    EXPECT_EQ(history, ReadText(QString::fromStdString(kestrun::test_paths::Data("/loop_echo.History.expected"))));
}

TEST_F(RunnerTest, EveryParameterAfterTheScriptReachesTheScript)
{
    // Options the class library would take for itself, one of them naming a
    // folder to load plugins from.
    const QStringList params = {"-style",       "x",     "-reverse",  "-session", "s",
                                "-stylesheet",  "f.qss", "-platform", "bogus",    "-platformpluginpath",
                                Path("plugins")};
    std::string script;
    for (int n = 1; n <= params.size(); ++n)
        script += "LOG \"p" + std::to_string(n) + "=%%Param" + std::to_string(n) + "%%\"\r\n";
    script += "LOG \"count=%%ParamCount%%\"\r\n";
    QStringList args = {WriteScript("params.ftp", script)};
    args += params;
    const RunnerResult r = Run(args);
    ASSERT_TRUE(r.finished);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    const std::string h = ReadText(Path("params.History.txt"));
    for (int n = 1; n <= params.size(); ++n)
        EXPECT_NE(h.find("|p" + std::to_string(n) + "=" + params[n - 1].toStdString() + "\r\n"), std::string::npos)
            << n << h;
    EXPECT_NE(h.find("|count=" + std::to_string(params.size()) + "\r\n"), std::string::npos) << h;
}

TEST_F(RunnerTest, ClosedStandardDescriptorsAreNotReused)
{
    // The script waits for a flag file, so its descriptors can be looked at
    // while the history is open.
    const QString script = WriteScript("closed.ftp",
                                       "SKIPCOMMANDLOG\r\nLOG started\r\n:wait\r\nIF local-exists(go.flag)\r\n"
                                       "GOTO done\r\nENDIF\r\nGOTO wait\r\n:done\r\nLOG done\r\n");
    auto p = Start({"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", kestrun::test_paths::RunnerPath(), script}, "/bin/sh");
    ASSERT_TRUE(p->waitForStarted());
    const QString fdFolder = QString("/proc/%1/fd/").arg(p->processId());
    for (int i = 0; i < 300 && ReadText(Path("closed.History.txt")).find("|started") == std::string::npos; ++i)
        QThread::msleep(50);
    std::vector<std::string> targets;
    for (int fd = 0; fd <= 2; ++fd)
        targets.push_back(QFileInfo(fdFolder + QString::number(fd)).symLinkTarget().toStdString());
    QFile flag(Path("go.flag"));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    const RunnerResult r = Finish(*p);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(targets[static_cast<size_t>(fd)], "/dev/null") << fd;
    EXPECT_NE(ReadText(Path("closed.History.txt")).find("|done"), std::string::npos);
}

// A pipe nobody writes to is refused at once rather than waited for.
TEST_F(RunnerTest, UnreadableScriptIsAnErrorLikeAMissingOne)
{
    QDir(dir.path()).mkdir("folder.ftp");
    ASSERT_EQ(::mkfifo(Path("pipe.ftp").toUtf8().constData(), 0600), 0);
    const struct
    {
        const char *name;
        const char *reason;
    } cases[] = {{"folder", "Is a directory"}, {"pipe", "Not a regular file"}};
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const RunnerResult r = Run({Path(name + ".ftp")});
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.stdErr.indexOf(c.reason), -1) << r.stdErr.toStdString();
        const std::string history = ReadText(Path(name + ".History.txt"));
        EXPECT_NE(
            history.find("|Error: Cannot read script file \"" + Path(name + ".ftp").toStdString() + "\": " + c.reason),
            std::string::npos)
            << history;
    }
}

TEST_F(RunnerTest, HistoryThatCannotBeWrittenIsReportedOnce)
{
    const QString script = WriteScript("nolog.ftp", "LET ExitCode=6\r\nLOG one\r\nLOG two\r\n");
    const RunnerResult r = Run({script, "/logdir:" + Path("missing")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 6);
    const std::string err = r.stdErr.toStdString();
    EXPECT_EQ(CountOf(err, "\n"), 1) << err;
    EXPECT_NE(err.find(Path("missing/nolog.History.txt").toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}
} // namespace

// The runner keys its file cipher its own way: letters and digits kept, every
// other character "0", so a key with a blank works as "a0b".
TEST_F(RunnerTest, EncryptFileUsesTheRunnersKeys)
{
    const std::string plain = "runner file";
    QFile f(Path("plain.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plain.data(), static_cast<qint64>(plain.size()));
    f.close();
    const RunnerResult r =
        Run({WriteScript("crypt.ftp", "ENCRYPTPASSWORD \"a b\"\r\nENCRYPTFILE plain.txt\r\n"), "/hide"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    const std::string cipher = ReadText(Path("plain.txt.rc4"));
    EXPECT_EQ(cipher, kestrun::RC4CryptString(plain, "a0b"));
    EXPECT_NE(cipher, kestrun::RC4CryptString(plain, "a b"));
}

// The runner fetches a file from the pyftpdlib peer: the script's FTP
// commands are in the program, and the password stays out of the history.
TEST_F(RunnerTest, ScriptFetchesAFileFromAServer)
{
    REQUIRE_PEER("FTP_PY_PORT");
    using kestrun::test::PeerValue;
    const std::string name = kestrun::test::UniquePeerName("runner") + ".bin";
    const QString served = QString::fromStdString(PeerValue("FTP_PY_ROOT") + "/" + name);
    {
        QFile f(served);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("from the server");
    }
    QFile::copy(QString::fromStdString(kestrun::test_paths::Data("/ftp_get.ftp")), Path("ftp_get.ftp"));
    const QString password = QString::fromStdString(PeerValue("FTP_PY_PASS"));
    const RunnerResult r = Run({Path("ftp_get.ftp"), QString::fromStdString(PeerValue("FTP_PY_PORT")),
                                QString::fromStdString(PeerValue("FTP_PY_USER")), password,
                                QString::fromStdString("/" + name), Path("got.bin")});
    QFile::remove(served);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_EQ(ReadText(Path("got.bin")), "from the server");
    const std::string history = ReadText(Path("ftp_get.History.txt"));
    EXPECT_EQ(CountOf(history, "fetched"), 2) << history; // the echo and the output
    EXPECT_EQ(history.find(password.toStdString()), std::string::npos) << history;
}

// SIGTERM, SIGINT and SIGHUP in the middle of a download end the run as
// Cancel does: the transfer stops, its temporary file goes, the end banner
// is written and the exit status says the run did not succeed.
TEST_F(RunnerTest, EndSignalsEndTheRunAsCancelDoes)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    using kestrun::test::PeerValue;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const QString folder = Path("sig" + QString::number(signalNumber));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The fixture's "trickle" user sends any file in slow blocks.
        const QString script =
            WriteScript("signal" + QString::number(signalNumber) + ".ftp",
                        "NODIALOGS\r\nHOST=127.0.0.1\r\nPORT=" + PeerValue("FTP_FIXTURE_PORT") +
                            "\r\nUSER=trickle\r\nPASSWORD=" + PeerValue("FTP_PY_PASS") +
                            "\r\nCONNECT\r\nGET slow.dat " + folder.toStdString() + "/slow.dat\r\nLOG not reached\r\n");
        auto p = Start({script});
        const auto partFiles = [&] { return QDir(folder).entryList({".slow.dat.*"}, QDir::Files | QDir::Hidden); };
        QElapsedTimer waited;
        waited.start();
        while (partFiles().isEmpty() && p->state() != QProcess::NotRunning && waited.elapsed() < 10000)
            p->waitForReadyRead(20); // the download's temporary file is the sign it runs
        ASSERT_FALSE(partFiles().isEmpty()) << "the download never started";
        ::kill(static_cast<pid_t>(p->processId()), signalNumber);
        const RunnerResult r = Finish(*p);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 128 + signalNumber);
        EXPECT_TRUE(partFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(folder + "/slow.dat"));
        const std::string history = ReadText(Path("signal" + QString::number(signalNumber) + ".History.txt"));
        EXPECT_EQ(CountOf(history, ": End script "), 1) << history;
        EXPECT_EQ(CountOf(history, "not reached"), 0) << history; // the run stopped in the GET
    }
}

// A GET killed half-way leaves what arrived in the target's part file, and
// RESUME-GET continues from there: REST with the bytes received, the rest
// appended, the whole file under the target's name and the part file gone.
TEST_F(RunnerTest, ResumeGetContinuesAKilledDownload)
{
    REQUIRE_PEER("FTP_FIXTURE_PORT");
    REQUIRE_PEER("FTP_PY_PORT");
    using kestrun::test::PeerValue;
    const QString target = Path("cut.dat");
    const QString part = Path(".cut.dat.part");
    // The fixture's "stallretr" user sends one block of 100 "x", then pauses.
    const QString cut = WriteScript("cut.ftp",
                                    "NODIALOGS\r\nHOST=127.0.0.1\r\nPORT=" + PeerValue("FTP_FIXTURE_PORT") +
                                        "\r\nUSER=stallretr\r\nPASSWORD=" + PeerValue("FTP_PY_PASS") +
                                        "\r\nCONNECT\r\nGET cut.dat " + target.toStdString() + "\r\n");
    auto p = Start({cut});
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(part).size() < 100 && p->state() != QProcess::NotRunning && waited.elapsed() < 10000)
        p->waitForReadyRead(20); // the first block in the part file is the sign to kill
    ASSERT_EQ(QFileInfo(part).size(), 100) << "the first block never arrived";
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    p->waitForFinished(10000);
    ASSERT_EQ(QFileInfo(part).size(), 100);
    EXPECT_FALSE(QFile::exists(target));

    const std::string name = kestrun::test::UniquePeerName("resume") + ".dat";
    const QString served = QString::fromStdString(PeerValue("FTP_PY_ROOT") + "/" + name);
    {
        QFile f(served);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(800, 'x'));
    }
    const QString resume = WriteScript(
        "resume.ftp",
        "NODIALOGS\r\nHOST=127.0.0.1\r\nPORT=" + PeerValue("FTP_PY_PORT") + "\r\nUSER=" + PeerValue("FTP_PY_USER") +
            "\r\nPASSWORD=" + PeerValue("FTP_PY_PASS") + "\r\nCONNECT\r\nRESUME-GET /" + name + " " +
            target.toStdString() + "\r\nIF success\r\nLOG resumed\r\nENDIF\r\n");
    const RunnerResult r = Run({resume});
    QFile::remove(served);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_EQ(ReadText(target), std::string(800, 'x'));
    EXPECT_FALSE(QFile::exists(part));
    const std::string history = ReadText(Path("resume.History.txt"));
    EXPECT_EQ(CountOf(history, "Retrieve resuming at 100\r\n"), 1) << history;
    EXPECT_EQ(CountOf(history, "REST 100"), 1) << history;
    EXPECT_EQ(CountOf(history, "resumed"), 2) << history; // the echo and the output
}
