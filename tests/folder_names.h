#pragma once
// The names in a folder, hidden ones (temporary files) too, in byte order:
// what a test compares to see that a command left nothing behind.
#include <algorithm>
#include <filesystem>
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

} // namespace kestrun::testing
