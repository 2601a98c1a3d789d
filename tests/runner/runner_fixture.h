#pragma once
// The runner as a child process: started with a script, judged by its exit
// status, its standard error and the files it leaves.

#include "test_paths.h"

#include <QDir>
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

    QStringList HistoryFilesIn(const QString &folder) const
    {
        return QDir(folder).entryList({"*.History.txt"}, QDir::Files);
    }

    QTemporaryDir dir;
    // Runs in the child between fork and exec (limits, for one).
    std::function<void()> ChildSetUp;
};

} // namespace kestrun::runner_test
