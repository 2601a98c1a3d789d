#pragma once
// Reading a script file into lines: CR LF, LF and CR all end a line
// (SplitTextLines in common/text.h).

#include <string>
#include <vector>

namespace kestrun {

// Reads the file whole; returns false with a reason when it cannot.
bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error);

} // namespace kestrun
