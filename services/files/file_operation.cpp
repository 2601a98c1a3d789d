#include "services/files/file_operation.h"

#include "common/file_ops.h"
#include "common/local_search.h"
#include "common/masks.h"
#include "common/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrun {

namespace {

std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = text.find(';', start);
        std::string part = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!part.empty())
            parts.push_back(std::move(part));
        if (semi == std::string::npos)
            return parts;
        start = semi + 1;
    }
}

bool Exists(const std::string &path)
{
    struct stat info
    { };
    return lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string &path)
{
    struct stat info
    { };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Join(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct TSourceJob
{
    std::string Source;
    std::string Target;
    bool Mask = false;
    std::vector<TLocalEntry> Entries;
};

} // namespace

bool TFileOperation::Fail(const std::string &reason)
{
    if (FErrorText.empty())
        FErrorText = reason;
    return false;
}

bool TFileOperation::Stopping()
{
    if (!FOperationAborted && StopRequested && StopRequested())
        FOperationAborted = true;
    return FOperationAborted;
}

bool TFileOperation::Execute()
{
    FOperationAborted = false;
    FErrorText.clear();
    // The system would read a name only up to a NUL byte: another file.
    if (HoldsNul(FilesFrom) || HoldsNul(FilesTo))
        return Fail("A name holds a NUL byte");
    const std::vector<std::string> sources = SplitList(FilesFrom);
    const std::vector<std::string> targets = SplitList(FilesTo);
    if (sources.empty())
        return Fail("No file given");

    // Every source is listed before the first one is acted on.
    std::vector<TSourceJob> jobs;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        TSourceJob job;
        job.Source = sources[i];
        job.Mask = IsLocalMask(job.Source);
        const std::size_t t = (Flags & fofMultiDestFiles) ? i : 0;
        job.Target = t < targets.size() ? targets[t] : std::string();
        job.Entries = SearchLocal(job.Source, job.Mask && (Flags & fofFilesOnly) ? skFiles : skAll);
        jobs.push_back(std::move(job));
    }

    bool ok = true;
    const bool manySources = sources.size() > 1 && !(Flags & fofMultiDestFiles);
    for (const TSourceJob &job : jobs) {
        if (job.Entries.empty() && !job.Mask) {
            ok = Fail("No such file or directory: \"" + job.Source + "\"");
            continue;
        }
        switch (Operation) {
        case TFileOp::foDelete:
            for (const TLocalEntry &entry : job.Entries) {
                if (Stopping())
                    return Fail("Stopped before \"" + entry.Path + "\"");
                ok = DeleteEntry(entry.Path, entry.IsDir && !entry.IsLink) && ok;
            }
            break;
        case TFileOp::foRename:
            for (const TLocalEntry &entry : job.Entries) {
                if (Stopping())
                    return Fail("Stopped before \"" + entry.Path + "\"");
                ok = RenameEntry(entry.Path, job.Target) && ok;
            }
            break;
        case TFileOp::foCopy:
        case TFileOp::foMove: {
            if (job.Target.empty()) {
                ok = Fail("No target given for \"" + job.Source + "\"");
                break;
            }
            // Several files go into a folder, made when it is missing.
            const bool intoFolder = IsFolder(job.Target) || job.Mask || manySources;
            if (intoFolder && !IsFolder(job.Target) && mkdir(job.Target.c_str(), 0777) != 0) {
                ok = Fail("Could not create directory \"" + job.Target + "\": " + std::strerror(errno));
                break;
            }
            for (const TLocalEntry &entry : job.Entries) {
                if (Stopping())
                    return Fail("Stopped before \"" + entry.Path + "\"");
                ok = TransferEntry(entry.Path, entry.IsDir && !entry.IsLink,
                                   intoFolder ? Join(job.Target, entry.Name) : job.Target) &&
                    ok;
            }
            break;
        }
        }
    }
    return ok;
}

bool TFileOperation::TransferEntry(const std::string &path, bool isDir, const std::string &target)
{
    // A collision renamed away puts the copy beside the target, which may
    // then be the source's own folder: judged by where the copy would land.
    std::string dest = (Flags & fofRenameOnCollision) && Exists(target) ? FreeName(target) : target;
    if (isDir && FolderHolds(path, dest)) {
        const char *verb = Operation == TFileOp::foCopy ? "copy" : "move";
        return Fail(std::string("Cannot ") + verb + " a folder into itself: \"" + path + "\" to \"" + dest + "\"");
    }
    bool replace = false;
    if (Exists(dest)) {
        if (SameFile(path, dest))
            return Fail("Cannot copy a file onto itself: \"" + path + "\"");
        if ((Flags & fofNoConfirmation) || (ConfirmReplace && ConfirmReplace(dest)))
            replace = true;
        else
            return Fail("File exists: \"" + dest + "\"");
    }
    const auto stop = [this] { return Stopping(); };
    std::string error;
    if (Operation == TFileOp::foCopy) {
        const bool copied =
            isDir ? CopyTree(path, dest, replace, error, stop) : CopyFileWhole(path, dest, replace, error, stop);
        return copied || Fail(error);
    }
    // A move is a rename on one file system, a copy and a removal across two.
    if (replace ? std::rename(path.c_str(), dest.c_str()) == 0 : RenameNoReplace(path, dest, error))
        return true;
    if (errno != EXDEV)
        return Fail(error.empty() ? "Could not move \"" + path + "\": " + std::strerror(errno) : error);
    const bool copied =
        isDir ? CopyTree(path, dest, replace, error, stop) : CopyFileWhole(path, dest, replace, error, stop);
    if (!copied)
        return Fail(error);
    return RemoveTree(path, error) || Fail(error);
}

bool TFileOperation::RenameEntry(const std::string &path, const std::string &newName)
{
    if (newName.empty())
        return Fail("No new name given for \"" + path + "\"");
    std::string dest = newName;
    const std::string maskPart = ExtractFileName(newName);
    if (HasWildcards(maskPart)) {
        const std::string folder = SearchFolder(newName).empty() ? SearchFolder(path) : SearchFolder(newName);
        dest = Join(folder, ApplyRenameMask(ExtractFileName(path), maskPart));
    }
    if (dest == path)
        return true;
    if ((Flags & fofRenameOnCollision) && Exists(dest))
        dest = FreeName(dest);
    std::string error;
    return RenameNoReplace(path, dest, error) || Fail(error);
}

bool TFileOperation::DeleteEntry(const std::string &path, bool isDir)
{
    std::string error;
    if (isDir)
        return RemoveTree(path, error) || Fail(error);
    if (unlink(path.c_str()) != 0)
        return Fail("Could not delete \"" + path + "\": " + std::strerror(errno));
    return true;
}

} // namespace kestrun
