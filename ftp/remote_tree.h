#pragma once
// The remote tree: the walk over a remote folder and its sub-folders that
// GETTREE, GETTREENEW, REMOTE-TREELIST and REMOTE-DELTREE share. A walk never
// enters a symbolic link (a link back up would never end) and stops at a
// fixed depth, so a server that shows links as plain folders cannot loop it.
#include "common/datetime.h"
#include "common/local_search.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrun {

class TScriptFtp;

struct TRemoteTreeEntry
{
    std::string Path;     // absolute, as the server names it
    std::string Relative; // below the walk's top folder, "/" between names
    bool Folder = false;
    bool Link = false; // a symbolic link: never entered, removed as a file
    int64_t Size = 0;
    TDateTime DateTime = 0; // the listing's time (the server's local time)
    int TimeUnit = 60;      // the precision of that time, in seconds
};

struct TRemoteTreeWalk
{
    std::string Top; // the absolute path of the folder walked
    // Each folder before its contents; in a folder, its files first.
    std::vector<TRemoteTreeEntry> Entries;
    // Folders the server would not let the walk enter (550).
    std::vector<std::string> Denied;
};

// Walks `folder` (empty: the current one; relative to the current one, or
// absolute). File entries are kept when their name matches `mask` (empty: all
// files); folder entries always. The session ends in the folder it started
// in. Raises when a folder cannot be listed, the top folder cannot be
// entered, or the tree is too deep.
TRemoteTreeWalk WalkRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder);

// FRemoteTree filled from a walk: CollectRemoteTree adds to it,
// BuildRemoteTree clears it first. Linked folders are file entries there.
void CollectRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder);
void BuildRemoteTree(TScriptFtp &s, const std::string &mask, const std::string &folder);

// Removes the remote folder with everything below it; returns only when the
// folder is gone and raises the first refusal otherwise. The root, the login
// folder, "." and an empty name are refused.
void DeleteRemoteTree(TScriptFtp &s, const std::string &folder);

// The tree's files and folders as the numbered REMOTETREE variables, with
// NUMREMOTETREEFILES and NUMREMOTETREEDIRS. False when any folder could not
// be read.
bool RemoteTreeList(TScriptFtp &s, const std::string &mask, const std::string &folder);

// Fetches the tree's files that match `mask` into `localFolder`, making its
// folders there; with `onlyNew` only the files missing locally or newer on
// the server (listing time shifted by `hostTzDiff` hours, compared at the
// listing's precision). Each failure logs one error line beginning with
// `errorPrefix`; true when there was none.
bool DownloadChangedTree(TScriptFtp &s, const std::string &mask, const std::string &remoteFolder,
                         const std::string &localFolder, bool onlyNew, double hostTzDiff,
                         const std::string &errorPrefix);

} // namespace kestrun
