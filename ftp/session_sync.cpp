#include "ftp/session_sync.h"

#include "common/text.h"
#include "ftp/session_listing.h"
#include "ftp/session_time.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kestrun {

namespace {

bool fitsSyncLine(std::string_view name) { return IsSingleEntryName(name) && name.find('|') == std::string_view::npos; }

std::string joinFolder(const std::string &folder, const std::string &name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::string SyncRelativePath(std::string_view baseDir, std::string_view path)
{
    if (path.substr(0, baseDir.size()) == baseDir)
        path.remove_prefix(baseDir.size());
    std::string relative(path);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    return relative;
}

TSyncLine SplitSyncLine(std::string_view line)
{
    TSyncLine fields;
    if (line.size() < 2 || line[1] != '|')
        return fields;
    fields.kind = line[0];
    line.remove_prefix(2);
    const std::size_t bar = line.rfind('|');
    if (fields.kind == 'f' && bar != std::string_view::npos) {
        fields.path = line.substr(0, bar);
        fields.time = line.substr(bar + 1);
    } else {
        fields.path = line;
    }
    return fields;
}

TSyncListResult BuildLocalSyncList(TSyncList &list, const std::string &baseDir, const std::string &folder,
                                   bool recursive)
{
    TSyncListResult result;
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const std::string name = entry.fileName().toStdString();
        if (!fitsSyncLine(name)) {
            result.rejectedNames.push_back(name);
            continue;
        }
        const std::string path = joinFolder(folder, name);
        if (!entry.isDir()) {
            const TDateTime modified = FromQDateTime(entry.lastModified());
            list.push_back("f|" + SyncRelativePath(baseDir, path) + "|" + SyncTimeText(modified));
            continue;
        }
        // A linked folder is not entered: a link back up would never end.
        if (!recursive || entry.isSymLink())
            continue;
        list.push_back("d|" + SyncRelativePath(baseDir, path));
        TSyncListResult inner = BuildLocalSyncList(list, baseDir, path, recursive);
        result.rejectedNames.insert(result.rejectedNames.end(), inner.rejectedNames.begin(), inner.rejectedNames.end());
    }
    return result;
}

TSyncListResult BuildRemoteSyncList(TSyncList &list, const std::string &baseDir, const std::string &folder,
                                    bool recursive, TRemoteSyncSource &source)
{
    TSyncListResult result;
    for (const TProxyFtpFile &entry : source.ListFolder(folder)) {
        if (!fitsSyncLine(entry.Name)) {
            result.rejectedNames.push_back(entry.Name);
            continue;
        }
        const std::string path = joinFolder(folder, entry.Name);
        if (!entry.IsFolder()) {
            TDateTime time = source.RemoteFileTime(folder, entry.Name);
            if (time == 0)
                time = entry.DateTime;
            list.push_back("f|" + SyncRelativePath(baseDir, path) + "|" + SyncTimeText(time));
            continue;
        }
        // As on the local side, a linked folder is not entered.
        const bool link = !entry.Permissions.empty() && AsciiLower(entry.Permissions.front()) == 'l';
        if (!recursive || link)
            continue;
        list.push_back("d|" + SyncRelativePath(baseDir, path));
        TSyncListResult inner = BuildRemoteSyncList(list, baseDir, path, recursive, source);
        result.rejectedNames.insert(result.rejectedNames.end(), inner.rejectedNames.begin(), inner.rejectedNames.end());
    }
    return result;
}

TSyncFileIndex::TSyncFileIndex(const TSyncList &list)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TSyncLine line = SplitSyncLine(list[i]);
        if (line.kind == 'f')
            files_.emplace(line.path, i); // the first line of a path stays
    }
}

std::ptrdiff_t TSyncFileIndex::FindSyncFile(std::string_view path) const
{
    const auto it = files_.find(path);
    return it == files_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

void SortSyncList(TSyncList &list)
{
    std::sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
        const int order = CompareText(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

TSyncPlan PlanSync(TSyncList local, TSyncList remote, int direction,
                   const std::function<void(const std::string &path)> &identical)
{
    SortSyncList(local);
    SortSyncList(remote);
    std::vector<bool> localGone(local.size()), remoteGone(remote.size());
    std::unordered_map<std::string_view, std::size_t> remoteLines;
    for (std::size_t i = 0; i < remote.size(); ++i)
        remoteLines.emplace(remote[i], i);
    const TSyncFileIndex remoteFiles(remote);

    for (std::size_t i = local.size(); i-- > 0;) {
        const TSyncLine line = SplitSyncLine(local[i]);
        if (const auto same = remoteLines.find(local[i]); same != remoteLines.end() && !remoteGone[same->second]) {
            remoteGone[same->second] = true;
            localGone[i] = true;
            if (identical)
                identical(std::string(line.path));
            continue;
        }
        if (line.kind != 'f')
            continue;
        const std::ptrdiff_t other = remoteFiles.FindSyncFile(line.path);
        if (other < 0 || remoteGone[static_cast<std::size_t>(other)])
            continue;
        // Times of the same width compare as text; the newer side wins.
        if (line.time > SplitSyncLine(remote[static_cast<std::size_t>(other)]).time)
            remoteGone[static_cast<std::size_t>(other)] = true;
        else
            localGone[i] = true;
    }

    TSyncPlan plan;
    if (direction != sdDownload)
        for (std::size_t i = 0; i < local.size(); ++i)
            if (!localGone[i])
                plan.uploads.push_back(std::move(local[i]));
    if (direction != sdUpload)
        for (std::size_t i = 0; i < remote.size(); ++i)
            if (!remoteGone[i])
                plan.downloads.push_back(std::move(remote[i]));
    return plan;
}

} // namespace kestrun
