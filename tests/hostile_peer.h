#pragma once
// A server of tests/peers/hostile_peer.py that never stops talking, started
// for one test on a port the system picks and ended by its PID when the
// object goes; and the peak memory of a process, to show that a flood
// left little behind.

#include "test_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>

#include <cstdint>
#include <string>

namespace kestrun::testing {

class THostilePeer
{
public:
    static constexpr const char *kPython = "/usr/bin/python3";

    explicit THostilePeer(const QString &mode, const QStringList &options = {})
    {
        if (!QFile::exists(kPython)) {
            whyNot_ = "python3 is not installed";
            return;
        }
        process_.start(kPython,
                       QStringList{QString(kestrun::test_paths::PeersFolder()) + "/hostile_peer.py", mode} + options);
        const std::string first = NextLine(10000);
        if (first.rfind("PORT ", 0) != 0) {
            whyNot_ = "hostile_peer.py did not start: " + first + process_.readAllStandardError().toStdString();
            return;
        }
        port_ = static_cast<quint16>(std::stoi(first.substr(5)));
    }

    ~THostilePeer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    THostilePeer(const THostilePeer &) = delete;
    THostilePeer &operator=(const THostilePeer &) = delete;

    // Empty when the peer listens.
    const std::string &WhyNot() const { return whyNot_; }
    quint16 Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // Waits up to `ms` for the peer to report `word` ("CONNECTED",
    // "FLOODING"); lines already read count.
    bool WaitFor(const std::string &word, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (seen_.find(word + "\n") == std::string::npos) {
            const int left = ms - static_cast<int>(clock.elapsed());
            if (left <= 0)
                return false;
            seen_ += NextLine(left) + "\n";
        }
        return true;
    }

private:
    std::string NextLine(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < ms && process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, ms - clock.elapsed())));
        return process_.canReadLine() ? process_.readLine().trimmed().toStdString() : std::string();
    }

    QProcess process_;
    std::string whyNot_;
    std::string seen_;
    quint16 port_ = 0;
};

// A field of /proc/PID/status in kB ("VmHWM": the peak resident memory);
// -1 when it cannot be read.
inline std::int64_t ProcStatusKb(qint64 pid, const char *field)
{
    QFile status(pid > 0 ? QString("/proc/%1/status").arg(pid) : QString("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ":";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Starts this process's peak resident memory afresh from what it holds now.
inline void ResetPeakMemory()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// How much a flood may add to a process's memory. The faults took
// gigabytes; the sanitizers keep freed blocks in quarantine (256 MB).
#ifdef KESTRUN_SANITIZED
constexpr std::int64_t kFloodMemoryBudgetKb = 400 * 1024;
#else
constexpr std::int64_t kFloodMemoryBudgetKb = 64 * 1024;
#endif

} // namespace kestrun::testing
