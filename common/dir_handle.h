#pragma once

#include <dirent.h>

#include <memory>

namespace kestrun {

// An open folder stream, closed when it goes out of scope.
struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace kestrun
