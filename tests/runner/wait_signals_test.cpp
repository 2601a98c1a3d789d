// An ending signal while a run waits in one of the wait commands: the run
// ends within moments, also in SLEEP, which serves no events on purpose.

#include "runner_fixture.h"

#include <QElapsedTimer>

#include <csignal>

namespace kestrun::runner_test {
namespace {

TEST_F(RunnerTest, EndSignalsEndEveryWaitAtOnce)
{
    const struct
    {
        const char *name;
        std::string line;
    } waits[] = {
        {"sleep", "SLEEP 60000"},
        {"waitseconds", "WAITSECONDS 60"},
        {"waitforfile", "WAITFORFILE " + Path("never.flag").toStdString()},
    };
    for (const auto &w : waits) {
        SCOPED_TRACE(w.name);
        const QString name = QString::fromLatin1(w.name);
        const QString script = WriteScript(name + ".ftp", "LOG waiting\r\n" + w.line + "\r\nLOG not reached\r\n");
        const QString history = Path(name + ".History.txt");
        auto p = Start({script});
        QElapsedTimer waited;
        waited.start();
        // The line before the wait is in the history once the wait begins.
        while (CountOf(ReadText(history), "|waiting") == 0 && p->state() != QProcess::NotRunning &&
               waited.elapsed() < 20000)
            p->waitForFinished(20);
        ASSERT_EQ(CountOf(ReadText(history), "|waiting"), 1) << "the run never reached the wait";
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        const RunnerResult r = Finish(*p);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 128 + SIGTERM);
        // Within a second on a quiet machine; the bound leaves room for a
        // loaded one and is still far below any of the waits.
        EXPECT_LT(ending.elapsed(), 5000);
        const std::string text = ReadText(history);
        EXPECT_EQ(CountOf(text, "not reached"), 0) << text;
        EXPECT_EQ(CountOf(text, ": End script "), 1) << text;
    }
}

} // namespace
} // namespace kestrun::runner_test
