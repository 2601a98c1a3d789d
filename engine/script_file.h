#pragma once
// Reading a script file into lines: CR LF, LF and CR all end a line.

#include <string>
#include <vector>

namespace kestrun {

std::vector<std::string> SplitScriptText(const std::string &text);
// Reads the file whole; returns false with a reason when it cannot.
bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error);

} // namespace kestrun
