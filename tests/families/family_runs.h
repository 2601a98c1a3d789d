#pragma once
// The real runner on scripts that mix command families: each run is a child
// process on the offscreen platform with its settings, data, answers file
// and history in a folder of its own, judged by how it ended and by the
// lines of its history file. Runs can go side by side, a few at a time.

#include "peer_env.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrun::families {

inline std::string NetPeer(const std::string &key) { return peers::PeerEnvValue("net-peers.env", key); }

// The runner of a sanitizer build cannot load the browser engine, which is
// not built with the sanitizers: it aborts inside it.
inline bool SanitizedBuild()
{
#ifdef KESTRUN_SANITIZED
    return true;
#else
    return false;
#endif
}

inline bool WriteText(const std::string &path, const std::string &text)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

inline std::string ReadText(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

inline std::string Crlf(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

// One script for one runner process.
struct TRunSpec
{
    std::string name;                       // the script's file name without ".ftp"
    std::string folder;                     // where the script, its history and its files lie
    std::string script;                     // the script text
    std::string answers;                    // the answers file for its dialogs (empty: none)
    std::map<std::string, std::string> env; // added to the runner's environment
};

struct TRunOutcome
{
    bool started = false;
    bool finished = false; // within the bound
    bool crashed = false;  // ended by a signal
    int exitCode = -1;     // the status, or the signal when crashed
    std::string history;
    std::string stdErr;
    std::vector<std::string> lines; // history lines without the margin

    // "exit 0", "signal 11 (SIGSEGV)", "did not end": for failure messages.
    std::string Ending() const
    {
        if (!started)
            return "did not start";
        if (!finished)
            return "did not end within the bound";
        if (!crashed)
            return "exit " + std::to_string(exitCode);
        const char *name = exitCode == 11 ? " (SIGSEGV)" : exitCode == 6 ? " (SIGABRT)" : "";
        return "signal " + std::to_string(exitCode) + name;
    }
    bool EndedWell() const { return started && finished && !crashed && exitCode == 0; }
    bool HasLine(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::size_t CountContaining(const std::string &part) const
    {
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; }));
    }
    // The lines after the first `from` line up to (not with) the first `to`
    // line behind it; to the end when there is none.
    std::vector<std::string> Slice(const std::string &from, const std::string &to) const
    {
        auto begin = std::find(lines.begin(), lines.end(), from);
        if (begin == lines.end())
            return {};
        ++begin;
        return {begin, std::find(begin, lines.end(), to)};
    }
};

// History lines are twelve blanks and "|" before the text; the zip events'
// second copies have no margin.
inline std::vector<std::string> HistoryLines(const std::string &history)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < history.size()) {
        std::size_t end = history.find('\n', start);
        if (end == std::string::npos)
            end = history.size();
        std::string line = history.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 13 && line.compare(0, 13, "            |") == 0)
            line.erase(0, 13);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The runner of one spec, started at once.
class TRunnerProcess
{
public:
    explicit TRunnerProcess(TRunSpec spec)
        : spec_(std::move(spec))
    {
        QDir().mkpath(QString::fromStdString(spec_.folder));
        const std::string script = spec_.folder + "/" + spec_.name + ".ftp";
        WriteText(script, spec_.script);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("KESTRUN_MODULE_DIR"); // the modules of this build
        env.insert("KESTRUN_CONFIG_DIR", QString::fromStdString(spec_.folder + "/config"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(spec_.folder + "/data"));
        env.remove("KESTRUN_DIALOG_ANSWERS");
        if (!spec_.answers.empty()) {
            WriteText(spec_.folder + "/answers", spec_.answers);
            env.insert("KESTRUN_DIALOG_ANSWERS", QString::fromStdString(spec_.folder + "/answers"));
        }
        for (const auto &[key, value] : spec_.env)
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(spec_.folder));
        // Into files, so a runner that writes much never blocks on a pipe
        // nobody reads while another runner is waited for.
        process_.setStandardOutputFile(QString::fromStdString(spec_.folder + "/stdout"));
        process_.setStandardErrorFile(QString::fromStdString(spec_.folder + "/stderr"));
        process_.start(kestrun::test_paths::RunnerPath(), {QString::fromStdString(script)});
    }

    // Waits at most boundMs; a runner still going then is killed.
    TRunOutcome Finish(int boundMs)
    {
        TRunOutcome o;
        o.started = process_.waitForStarted(10000);
        if (o.started) {
            o.finished = process_.waitForFinished(boundMs);
            if (!o.finished) {
                process_.kill();
                process_.waitForFinished(5000);
            }
            o.crashed = process_.exitStatus() == QProcess::CrashExit;
            o.exitCode = process_.exitCode();
        }
        o.stdErr = ReadText(spec_.folder + "/stderr");
        o.history = ReadText(spec_.folder + "/" + spec_.name + ".History.txt");
        o.lines = HistoryLines(o.history);
        return o;
    }

private:
    TRunSpec spec_;
    QProcess process_;
};

// Runs the specs with at most `parallel` runners at a time; the outcomes in
// the order of the specs.
inline std::vector<TRunOutcome> RunAll(const std::vector<TRunSpec> &specs, std::size_t parallel, int boundMs)
{
    std::vector<TRunOutcome> outcomes(specs.size());
    std::deque<std::pair<std::size_t, std::unique_ptr<TRunnerProcess>>> running;
    auto finishOldest = [&] {
        outcomes[running.front().first] = running.front().second->Finish(boundMs);
        running.pop_front();
    };
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (running.size() >= std::max<std::size_t>(parallel, 1))
            finishOldest();
        running.emplace_back(i, std::make_unique<TRunnerProcess>(specs[i]));
    }
    while (!running.empty())
        finishOldest();
    return outcomes;
}

inline TRunOutcome RunOne(const TRunSpec &spec, int boundMs) { return TRunnerProcess(spec).Finish(boundMs); }

} // namespace kestrun::families
