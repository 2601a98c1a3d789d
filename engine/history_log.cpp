#include "engine/history_log.h"

#include "common/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrun {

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
    historyFile_ = base.empty() ? std::string() : ChangeFileExt(base, ".History.txt");
    oldHistoryFile_ = base.empty() ? std::string() : ChangeFileExt(base, ".History.old");
}

void THistoryLog::Rotate()
{
    if (historyFile_.empty())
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
    if (!file_) {
        file_.reset(std::fopen(historyFile_.c_str(), "ab"));
        if (!file_) {
            GiveUp();
            return false;
        }
    }
    std::FILE *f = file_.get();
    if (std::fwrite(storedLine.data(), 1, storedLine.size(), f) != storedLine.size() ||
        std::fwrite("\r\n", 1, 2, f) != 2 || std::fflush(f) != 0) {
        GiveUp();
        return false;
    }
    return true;
}

void THistoryLog::GiveUp()
{
    const std::string reason = std::strerror(errno ? errno : EIO);
    stopped_ = true;
    file_.reset();
    if (OnWriteFailed)
        OnWriteFailed(historyFile_, reason);
}

void THistoryLog::Close() { file_.reset(); }

void THistoryLog::StopAndDelete()
{
    stopped_ = true;
    Close();
    if (!historyFile_.empty())
        std::remove(historyFile_.c_str());
}

} // namespace kestrun
