#pragma once
// The history file of a run: named like the script, rotated to ".History.old"
// when a run starts, opened at the first line, flushed after every line, and
// given up for the rest of the run when writing fails (OnWriteFailed hears of
// it once).

#include <functional>
#include <string>

namespace kestrun {

class THistoryLog
{
public:
    // Base path: the script (or the compiled program); logDir, when given,
    // replaces its folder.
    void SetBase(const std::string &basePath, const std::string &logDir);
    const std::string &FileName() const { return historyFile_; }
    const std::string &OldFileName() const { return oldHistoryFile_; }

    // Deletes the ".History.old" file, moves ".History.txt" to it. Failures are ignored.
    void Rotate();
    // Writes one stored line (CR LF is added) and flushes. On any failure the
    // log stops for the rest of the run; returns whether the line was written.
    bool WriteLine(const std::string &storedLine);
    void Close();
    // Stops writing for the rest of the run, closes and deletes the file.
    void StopAndDelete();

    bool Stopped() const { return stopped_; }
    void SetStopped(bool stopped) { stopped_ = stopped; }
    bool IsOpen() const { return fd_ >= 0; }

    THistoryLog() = default;
    THistoryLog(const THistoryLog &) = delete;
    THistoryLog &operator=(const THistoryLog &) = delete;
    ~THistoryLog() { Close(); }

    // Told the file and the reason when writing fails; the log then stops.
    std::function<void(const std::string &file, const std::string &reason)> OnWriteFailed;

private:
    void GiveUp();
    std::string historyFile_;
    std::string oldHistoryFile_;
    int fd_ = -1;
    std::string buffer_; // the line being written, with its CR LF
    bool stopped_ = false;
};

} // namespace kestrun
