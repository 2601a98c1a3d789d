#pragma once
// Reading a script file into lines: CR LF, LF and CR all end a line
// (SplitTextLines in common/text.h).

#include <string>
#include <vector>

namespace kestrun {

// Drops a UTF-8 byte-order mark at the start of text.
void SkipByteOrderMark(std::string &text);

// Reads the file whole, without a leading UTF-8 byte-order mark; returns
// false with a reason when it cannot (a folder, a pipe or a device, a read
// error, no memory).
bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error);

} // namespace kestrun
