// A writer into a named pipe whose reader reads nothing: once the pipe is
// full the write waits, and an ending signal stops it there. The end banner
// is written and the runner exits with 128 + the signal within a second. A
// reader that does read, however slowly, gets every byte in order.

#include "engine/package/file_io.h"
#include "ftp/peer_support.h"
#include "runner_fixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::runner_test {
namespace {

// The run's end after the signal; uncancelled, it never ends.
constexpr qint64 kWriteEndMs = 1000;

constexpr const char *kDigits = "0123456789012345678901234567890123456789";

// Each writer adds the text "<round> <digits>" from a loop into the pipe "@".
struct TWriter
{
    const char *name;
    const char *open;    // the line before the loop, if any
    const char *write;   // the loop's command, without the text
    const char *lineEnd; // what the writer puts after each text
    const char *keyword; // of the error line when the write is stopped
};

constexpr TWriter kWriters[] = {
    {"outputopen", "OUTPUTOPEN 1 @", "OUTPUTWRITE 1", "\r\n", "OUTPUTWRITE"},
    {"outputappend", "OUTPUTAPPEND 1 @", "OUTPUTWRITE 1", "\r\n", "OUTPUTWRITE"},
    {"addtofile", "", "ADDTOFILE @", "", "ADDTOFILE"},
};

std::string WriterScript(const TWriter &writer, const QString &pipe, int rounds)
{
    std::string lines = "LOG working\r\n";
    if (*writer.open != '\0')
        lines += std::string(writer.open) + "\r\n";
    lines += "FOR i=1 TO " + std::to_string(rounds) + "\r\n" + writer.write + " \"%%i%% " + kDigits +
        "\"\r\nNEXT i\r\nLOG not reached\r\n";
    return QString::fromStdString(lines).replace("@", pipe).toStdString();
}

// A named pipe and its read end, held by the test (the runner does not
// inherit it) and never waiting; it reads only when asked.
UniqueFd MakePipe(const QString &path)
{
    const QByteArray name = path.toUtf8();
    if (::mkfifo(name.constData(), 0600) != 0)
        return UniqueFd();
    return UniqueFd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// The bytes in the pipe; -1 when that cannot be told.
int BytesHeld(const UniqueFd &reader)
{
    int held = 0;
    return ::ioctl(reader.get(), FIONREAD, &held) == 0 ? held : -1;
}

// Less than one atomic write short of what the pipe can hold.
bool NearlyFull(const UniqueFd &reader)
{
    const int size = ::fcntl(reader.get(), F_GETPIPE_SZ);
    return size > 0 && BytesHeld(reader) + PIPE_BUF > size;
}

// Waits until the run's write is stuck: the pipe is nearly full and has
// taken nothing more for a while. False when the run ended or never got
// there.
bool WaitUntilStuck(QProcess &p, const UniqueFd &reader)
{
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    int last = -1;
    while (p.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
        const int held = BytesHeld(reader);
        if (held != last) {
            last = held;
            still.restart();
        } else if (still.elapsed() >= 200 && NearlyFull(reader)) {
            return true;
        }
        p.waitForFinished(10);
    }
    return false;
}

TEST_F(RunnerTest, EndSignalsStopWritesIntoAFullPipe)
{
    for (const auto &writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const QString name = QString::fromLatin1(writer.name);
        const UniqueFd reader = MakePipe(Path(name + ".pipe"));
        ASSERT_TRUE(reader.valid());
        const QString script = WriteScript(name + ".ftp", WriterScript(writer, Path(name + ".pipe"), 100000));
        const QString history = Path(name + ".History.txt");
        auto p = Start({script});
        if (!WaitUntilStuck(*p, reader)) {
            ADD_FAILURE() << "the write never waited on the full pipe\n" << ReadText(history);
            Finish(*p);
            continue;
        }

        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ExpectEndedBySignal(*p, history, ": End script " + name.toStdString() + ".ftp ****", SIGTERM, kWriteEndMs,
                            ending);
        // The stopped write says so in one error line.
        const std::string text = ReadText(history);
        EXPECT_EQ(CountOf(text, std::string("---> Error: ") + writer.keyword + ": "), 1) << text;
        EXPECT_EQ(CountOf(text, "Operation canceled"), 1) << text;
    }
}

// APPEND-GET adds a downloaded file larger than the pipe holds; the wait on
// the full pipe ends the same way, and its temporary file goes with the run.
TEST_F(RunnerTest, EndSignalsStopAppendGetIntoAFullPipe)
{
    REQUIRE_PEER("FTP_PY_PORT");
    using kestrun::test::PeerValue;
    const UniqueFd reader = MakePipe(Path("append.pipe"));
    ASSERT_TRUE(reader.valid());
    const std::string served = kestrun::test::UniquePeerName("append") + ".bin";
    const QString remote = QString::fromStdString(PeerValue("FTP_PY_ROOT") + "/" + served);
    QFile file(remote);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1 << 20, 'a')); // many times what the pipe holds
    file.close();
    const std::string lines[] = {"LOG working",
                                 "HOST=127.0.0.1",
                                 "PORT=" + PeerValue("FTP_PY_PORT"),
                                 "USER=" + PeerValue("FTP_PY_USER"),
                                 "PASSWORD=" + PeerValue("FTP_PY_PASS"),
                                 "CONNECT",
                                 "BINARY",
                                 "APPEND-GET /" + served + " " + Path("append.pipe").toStdString(),
                                 "LOG not reached"};
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    const QString history = Path("append.History.txt");
    auto p = Start({WriteScript("append.ftp", text)});
    const bool stuck = WaitUntilStuck(*p, reader);
    QFile::remove(remote);
    if (!stuck) {
        Finish(*p);
        FAIL() << "the append never waited on the full pipe\n" << ReadText(history);
    }

    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ExpectEndedBySignal(*p, history, ": End script append.ftp ****", SIGTERM, kWriteEndMs, ending);
    const std::string said = ReadText(history);
    EXPECT_EQ(CountOf(said, "---> Error during Append-GET: Could not append to \""), 1) << said;
    EXPECT_EQ(CountOf(said, "Operation canceled"), 1) << said;
    const QStringList left = QDir(dir.path()).entryList({".append-*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// Waiting on a full pipe loses nothing: a reader that reads only now and
// then still gets every text, in order, and the run ends as usual.
TEST_F(RunnerTest, ASlowPipeReaderGetsEveryByte)
{
    constexpr int kRounds = 3000; // several times what the pipe holds
    for (const auto &writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const QString name = QString::fromLatin1(writer.name);
        const UniqueFd reader = MakePipe(Path(name + ".pipe"));
        ASSERT_TRUE(reader.valid());
        const QString script = WriteScript(name + ".ftp", WriterScript(writer, Path(name + ".pipe"), kRounds));
        auto p = Start({script});
        // The writer waits on the full pipe before the first read.
        ASSERT_TRUE(WaitUntilStuck(*p, reader)) << ReadText(Path(name + ".History.txt"));

        std::string got;
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 20000) {
            // Asked before the read: once the run has ended, a pipe found
            // empty stays empty.
            const bool ended = p->state() == QProcess::NotRunning;
            char buffer[4096];
            const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
                QThread::msleep(2);
                continue;
            }
            if (ended)
                break;
            p->waitForFinished(2);
        }
        const bool exited = p->state() == QProcess::NotRunning;
        const RunnerResult r = Finish(*p); // waits on only when it still runs
        ASSERT_TRUE(exited || r.finished);
        EXPECT_EQ(r.exitCode, 0);
        std::string expected;
        for (int i = 1; i <= kRounds; ++i)
            expected += std::to_string(i) + " " + kDigits + writer.lineEnd;
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the reader got other bytes";
        EXPECT_EQ(CountOf(ReadText(Path(name + ".History.txt")), "not reached"), 1);
    }
}

} // namespace
} // namespace kestrun::runner_test
