#include "engine/script_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrun {

std::vector<std::string> SplitScriptText(const std::string &text)
{
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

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
    lines = SplitScriptText(buf.str());
    return true;
}

} // namespace kestrun
