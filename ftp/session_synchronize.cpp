// Folder synchronisation of the session: the two lists, what differs, and
// the transfers that level it.
#include "ftp/session_client.h"
#include "ftp/session_transfer.h"

#include <QDir>

namespace kestrun {

namespace {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The remote listings of a synchronisation, through the session.
class SessionSyncSource : public TRemoteSyncSource
{
public:
    explicit SessionSyncSource(TProxyFtpClient &session)
        : session_(session)
    { }

    std::vector<TProxyFtpFile> ListFolder(const std::string &folder) override
    {
        session_.ChangeDirIfDifferent(folder);
        session_.ListDirectory({});
        std::vector<TProxyFtpFile> entries;
        TProxyFtpFiles &listed = session_.FileRetainer();
        entries.reserve(listed.Count());
        for (std::size_t i = 0; i < listed.Count(); ++i)
            entries.push_back(listed.Items(i));
        return entries;
    }

    TDateTime RemoteFileTime(const std::string &folder, const std::string &name) override
    {
        session_.ChangeDirIfDifferent(folder);
        return session_.RemoteFileTimeQuietly(name);
    }

private:
    TProxyFtpClient &session_;
};

} // namespace

TSyncListResult TProxyFtpClient::BuildRemoteSyncList(TSyncList &list, const std::string &baseDir,
                                                     const std::string &folder, bool recursive)
{
    const std::string kept = CurrentDir();
    SessionSyncSource source(*this);
    TSyncListResult result = kestrun::BuildRemoteSyncList(list, baseDir, folder, recursive, source);
    ChangeDirIfDifferent(kept);
    return result;
}

int TProxyFtpClient::Synchronize(const std::string &localDir, bool recursive, int direction)
{
    const std::string localBase = withoutTrailingSlash(localDir);
    const std::string remoteBase = withoutTrailingSlash(CurrentDir());
    TSyncList local, remote;
    std::size_t rejected = BuildLocalSyncList(local, localBase, localBase, recursive).rejectedNames.size();
    rejected += BuildRemoteSyncList(remote, remoteBase, remoteBase, recursive).rejectedNames.size();
    if (rejected > 0)
        TriggerDisplay("Skipped " + std::to_string(rejected) +
                       " name(s) that cannot be synchronised (not a single name, or holding \"|\")");

    TSyncPlan plan = PlanSync(std::move(local), std::move(remote), direction, [this](const std::string &path) {
        if (OnFileFinished) {
            OnFileFinished(*this, path, path, true, true);
            OnFileFinished(*this, path, path, true, false);
        }
    });
    bool cancel = plan.uploads.empty() && plan.downloads.empty();
    if (!cancel && OnDirectorySync)
        OnDirectorySync(*this, plan.uploads, plan.downloads, cancel);
    if (cancel)
        return 0;
    int transferred = 0;
    if (!plan.uploads.empty() && direction != sdDownload)
        transferred += UploadList(localBase, plan.uploads, true);
    if (!plan.downloads.empty() && direction != sdUpload)
        transferred += DownloadList(localBase, plan.downloads, true);
    return transferred;
}

int TProxyFtpClient::UploadList(const std::string &localDir, const TSyncList &list, bool notify)
{
    const std::string remoteBase = CurrentDir();
    int transferred = 0;
    for (const std::string &line : list) {
        const TSyncTransfer t = SyncTransferPaths(localDir, remoteBase, line);
        if (t.folder) {
            MakeDir(t.remote);
            continue;
        }
        if (!Upload(t.local, t.remote, false, 0))
            continue;
        if (notify && OnFileFinished)
            OnFileFinished(*this, t.local, t.remote, false, true);
        ++transferred;
    }
    ChangeDirIfDifferent(remoteBase);
    return transferred;
}

int TProxyFtpClient::DownloadList(const std::string &localDir, const TSyncList &list, bool notify)
{
    const std::string remoteBase = CurrentDir();
    int transferred = 0;
    for (const std::string &line : list) {
        const TSyncTransfer t = SyncTransferPaths(localDir, remoteBase, line);
        if (t.folder) {
            QDir().mkpath(QString::fromStdString(t.local));
            continue;
        }
        if (!Download(t.remote, t.local, 0))
            continue;
        if (notify && OnFileFinished)
            OnFileFinished(*this, t.local, t.remote, false, false);
        ++transferred;
    }
    ChangeDirIfDifferent(remoteBase);
    return transferred;
}

} // namespace kestrun
