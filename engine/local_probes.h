#pragma once
// Local file probes shared by the file functions, IF conditions and the
// local file commands. The engine's own half (path resolution against
// CurrentLocalDir, the logged existence probes, the stamp variables) is in
// TScriptKestrun; these need no engine.

#include <cstdint>
#include <string>

namespace kestrun {

// Size in bytes of the regular file named exactly by the path (no
// wildcards); -1 when there is none.
int64_t GetLocalFileSize(const std::string &path);

} // namespace kestrun
