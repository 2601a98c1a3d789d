#pragma once
// The lists a folder synchronisation works from. Each line is
//   "f|" + relative path + "|" + time ("yyyymmddhhnn00", local time)  a file
//   "d|" + relative path                                             a folder
// with "/" between folder names and no leading "/".
#include "common/datetime.h"
#include "ftp/session_files.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrun {

using TSyncList = std::vector<std::string>;

// Path relative to `baseDir` (exact prefix), "\" read as "/", without one
// leading "/".
std::string SyncRelativePath(std::string_view baseDir, std::string_view path);

struct TSyncLine
{
    char kind = 0; // 'f' or 'd'
    std::string_view path;
    std::string_view time; // empty for a folder
};
// The fields of a list line (views into it).
TSyncLine SplitSyncLine(std::string_view line);

// Names that cannot stand in a list line ("|") or in a path (see
// IsSingleEntryName) are left out of either list and named here.
struct TSyncListResult
{
    std::vector<std::string> rejectedNames;
};

// Adds the files of the local folder `folder` (and, with `recursive`, its
// sub-folders and their contents) with their modification times.
TSyncListResult BuildLocalSyncList(TSyncList &list, const std::string &baseDir, const std::string &folder,
                                   bool recursive);

// What the remote side of a synchronisation needs from the session.
class TRemoteSyncSource
{
public:
    virtual ~TRemoteSyncSource() = default;
    // The entries of a remote folder (an absolute path).
    virtual std::vector<TProxyFtpFile> ListFolder(const std::string &folder) = 0;
    // The file's modification time by MDTM; 0 when the server gives none.
    virtual TDateTime RemoteFileTime(const std::string &folder, const std::string &name) = 0;
};

// The remote counterpart of BuildLocalSyncList. A file without an MDTM time
// takes the time its listing shows.
TSyncListResult BuildRemoteSyncList(TSyncList &list, const std::string &baseDir, const std::string &folder,
                                    bool recursive, TRemoteSyncSource &source);

// The first file line of a list per path (exact comparison), found in
// constant time.
class TSyncFileIndex
{
public:
    explicit TSyncFileIndex(const TSyncList &list);
    // Index of the first "f" line with exactly this path; -1 when none.
    std::ptrdiff_t FindSyncFile(std::string_view path) const;

private:
    std::unordered_map<std::string_view, std::size_t> files_;
};

// Sorted without regard to case; names that differ only in case keep a
// fixed order among themselves.
void SortSyncList(TSyncList &list);

enum TSyncDirection : int {
    sdBoth = 0,
    sdUpload = 1,
    sdDownload = 2,
};

struct TSyncPlan
{
    TSyncList uploads;   // local lines still to send
    TSyncList downloads; // remote lines still to fetch
};

// Drops the lines both sides have alike (calling `identical` with the path of
// each), keeps only the newer side of a file both sides have, and keeps the
// direction asked for. Both lists are sorted on return.
TSyncPlan PlanSync(TSyncList local, TSyncList remote, int direction,
                   const std::function<void(const std::string &path)> &identical = {});

} // namespace kestrun
