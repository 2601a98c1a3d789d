#include "ftp/ftp_files.h"

#include "common/text.h"

namespace kestrun {

TFiles::TFiles(MFtpFileInfo info)
    : info_(std::move(info))
{
    info_.IsFile = !StartsWithNoCase(info_.Attributes, "d");
}

} // namespace kestrun
