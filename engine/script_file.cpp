#include "engine/script_file.h"

#include "common/text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrun {

bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open script file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        error = "Cannot read script file \"" + path + "\"";
        return false;
    }
    lines = SplitTextLines(buf.str());
    return true;
}

} // namespace kestrun
