#pragma once
// The file-operation component: copy, move, rename or delete the paths of a
// ";"-separated list, each of which may end in a mask. Every mask is listed
// before anything is done, so an operation never takes up a file it has
// written itself.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrun {

enum class TFileOp : uint8_t { foCopy, foDelete, foMove, foRename };

enum TFileOpFlag : uint16_t {
    fofAllowUndo = 1 << 0,
    fofConfirmMouse = 1 << 1,
    fofFilesOnly = 1 << 2,         // a mask finds files, not folders
    fofMultiDestFiles = 1 << 3,    // FilesTo names one target per source
    fofNoConfirmation = 1 << 4,    // a collision replaces the target (copy, move)
    fofNoConfirmMkDir = 1 << 5,    // missing target folders are created unasked
    fofRenameOnCollision = 1 << 6, // a collision takes a free new name
    fofSilent = 1 << 7,
    fofSimpleProgress = 1 << 8,
};
using TFileOpFlags = uint16_t;

class TFileOperation
{
public:
    std::string FilesFrom; // one or more paths separated by ";"
    std::string FilesTo;   // the same form
    TFileOpFlags Flags = 0;
    TFileOp Operation = TFileOp::foCopy;
    std::string ProgressTitle;
    // Asked before a copy or move replaces an existing file when neither
    // fofNoConfirmation nor fofRenameOnCollision is set; without it the
    // target is kept and that file fails.
    std::function<bool(const std::string &target)> ConfirmReplace;
    // Asked before each entry and between the blocks of a copy; once true
    // (and it must then stay so) the file being copied is left as it was, no
    // further entry is begun and the operation counts as aborted.
    std::function<bool()> StopRequested;

    // Runs the operation; true when every path was handled. A source that
    // finds nothing counts as a failure, as the shell reports it.
    bool Execute();
    // Setting it runs Execute; reading gives false.
    void SetActive(bool active)
    {
        if (active)
            Execute();
    }
    bool Active() const { return false; }
    bool OperationAborted() const { return FOperationAborted; }
    // The reason of the first failure of the last Execute.
    const std::string &ErrorText() const { return FErrorText; }

private:
    bool FOperationAborted = false;
    std::string FErrorText;

    bool Fail(const std::string &reason);
    bool Stopping();
    bool TransferEntry(const std::string &path, bool isDir, const std::string &target);
    bool RenameEntry(const std::string &path, const std::string &newName);
    bool DeleteEntry(const std::string &path, bool isDir);
};

} // namespace kestrun
