#pragma once
// The names in a folder, hidden ones (temporary files) too, in byte order:
// what a test compares to see that a command left nothing behind.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kestrun::testing {

inline std::vector<std::string> NamesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry below a folder, by its path from there: a folder as such, a
// file by its bytes and its last write. Equal before and after a command
// when the command touched nothing.
inline std::map<std::string, std::string> TreeState(const std::string &folder)
{
    std::map<std::string, std::string> entries;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat info
        { };
        if (lstat(path.c_str(), &info) != 0)
            continue;
        std::string &state = entries[path.substr(folder.size())];
        if (S_ISDIR(info.st_mode)) {
            state = "folder";
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        state += " @" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
}

} // namespace kestrun::testing
