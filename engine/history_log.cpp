#include "engine/history_log.h"

#include "common/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kestrun {

namespace {

// The base with its extension replaced. A base holding a NUL byte keeps it
// (the extension is only added) and so names no file: nothing is rotated or
// deleted, and the first line fails (EINVAL).
std::string HistoryName(const std::string &base, const char *extension)
{
    if (base.empty())
        return base;
    return HoldsNul(base) ? base + extension : ChangeFileExt(base, extension);
}

} // namespace

void THistoryLog::SetBase(const std::string &basePath, const std::string &logDir)
{
    Close();
    stopped_ = false;
    std::string base = basePath;
    if (!logDir.empty()) {
        size_t slash = base.rfind('/');
        std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
        std::string dir = logDir;
        if (dir.back() != '/')
            dir += '/';
        base = dir + name;
    }
    historyFile_ = HistoryName(base, ".History.txt");
    oldHistoryFile_ = HistoryName(base, ".History.old");
}

void THistoryLog::Rotate()
{
    if (historyFile_.empty() || HoldsNul(historyFile_))
        return;
    Close();
    // Either file may be missing; the calls then fail harmlessly.
    std::remove(oldHistoryFile_.c_str());
    std::rename(historyFile_.c_str(), oldHistoryFile_.c_str());
}

bool THistoryLog::WriteLine(const std::string &storedLine)
{
    if (stopped_ || historyFile_.empty())
        return false;
    if (fd_ < 0) {
        errno = EINVAL;
        if (!HoldsNul(historyFile_))
            fd_ = ::open(historyFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            GiveUp();
            return false;
        }
    }
    // One write of the whole line: nothing is buffered in the process, so a
    // line written is in the file even when the process is killed next.
    buffer_.assign(storedLine).append("\r\n", 2);
    const char *p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            GiveUp();
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void THistoryLog::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void THistoryLog::GiveUp()
{
    const std::string reason = std::strerror(errno ? errno : EIO);
    stopped_ = true;
    Close();
    if (OnWriteFailed)
        OnWriteFailed(historyFile_, reason);
}

void THistoryLog::StopAndDelete()
{
    stopped_ = true;
    Close();
    if (!historyFile_.empty() && !HoldsNul(historyFile_))
        std::remove(historyFile_.c_str());
}

} // namespace kestrun
