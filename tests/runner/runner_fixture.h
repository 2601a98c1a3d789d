#pragma once
// The runner as a child process: started with a script, judged by its exit
// status, its standard error and the files it leaves.

#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kestrun::runner_test {

struct RunnerResult
{
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray stdErr;
    QByteArray stdOut;
};

class RunnerTest : public ::testing::Test
{
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }

    QString WriteScript(const QString &name, const std::string &text)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return f.fileName();
    }

    std::unique_ptr<QProcess> Start(const QStringList &args, const QString &program = kestrun::test_paths::RunnerPath())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return StartIn(env, args, program);
    }

    std::unique_ptr<QProcess> StartIn(QProcessEnvironment env, const QStringList &args,
                                      const QString &program = kestrun::test_paths::RunnerPath())
    {
        auto p = std::make_unique<QProcess>();
        env.insert("KESTRUN_CONFIG_DIR", Path("config"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        if (ChildSetUp)
            p->setChildProcessModifier(ChildSetUp);
        p->start(program, args);
        return p;
    }

    static RunnerResult Finish(QProcess &p)
    {
        RunnerResult r;
        r.finished = p.waitForFinished(30000);
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.stdErr = p.readAllStandardError();
        r.stdOut = p.readAllStandardOutput();
        if (!r.finished) {
            p.kill();
            p.waitForFinished(10000);
        }
        return r;
    }

    RunnerResult Run(const QStringList &args) { return Finish(*Start(args)); }

    std::string ReadText(const QString &path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }

    static int CountOf(const std::string &text, const std::string &part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    // A run just sent `signalNumber` (`ending` started before the kill) must
    // end as a signalled run does: its end banner in the history and the
    // process's exit within `endMs` (the banner within three times that and
    // the exit within 10 s under the sanitizers, which slow every step and
    // add their leak check to the exit), status 128 + the signal, once
    // banner, and the line after the wait not run.
    void ExpectEndedBySignal(QProcess &p, const QString &history, const std::string &banner, int signalNumber,
                             qint64 endMs, const QElapsedTimer &ending)
    {
        // The run's end is its end banner; the process's own exit comes after.
        qint64 endedAt = -1;
        while (p.state() != QProcess::NotRunning && ending.elapsed() < 30000) {
            if (endedAt < 0 && ReadText(history).find(banner) != std::string::npos)
                endedAt = ending.elapsed();
            p.waitForFinished(10);
        }
        const bool exited = p.state() == QProcess::NotRunning;
        const RunnerResult r = Finish(p); // waits on only when it still runs
        const qint64 took = ending.elapsed();
        if (endedAt < 0 && ReadText(history).find(banner) != std::string::npos)
            endedAt = took;
        ASSERT_TRUE(exited || r.finished);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 128 + signalNumber);
        EXPECT_GE(endedAt, 0);
#ifdef KESTRUN_SANITIZED
        EXPECT_LT(endedAt, 3 * endMs);
        EXPECT_LT(took, 10000);
#else
        EXPECT_LT(endedAt, endMs);
        EXPECT_LT(took, endMs);
#endif
        const std::string text = ReadText(history);
        EXPECT_EQ(CountOf(text, "not reached"), 0) << text;
        EXPECT_EQ(CountOf(text, banner), 1) << text;
    }

    QStringList HistoryFilesIn(const QString &folder) const
    {
        return QDir(folder).entryList({"*.History.txt"}, QDir::Files);
    }

    QTemporaryDir dir;
    // Runs in the child between fork and exec (limits, for one).
    std::function<void()> ChildSetUp;
};

} // namespace kestrun::runner_test
