#pragma once
// One entry of the engine's remote tree walk.
#include <string>

namespace kestrun {

struct MFtpFileInfo
{
    std::string Attributes; // "d--------" for a folder, "---------" for a file
    std::string Date;
    std::string Name; // the entry's full remote path
    std::string Size;
    bool IsFile = false;
};

class TFiles
{
public:
    // The entry is a file unless its attributes start with "d" (either case).
    explicit TFiles(MFtpFileInfo info);

    void SetFullName(std::string name) { info_.Name = std::move(name); }
    const MFtpFileInfo &Info() const { return info_; }

private:
    MFtpFileInfo info_;
};

} // namespace kestrun
