#include "engine/script_file.h"

#include "common/files.h"
#include "common/text.h"

#include <new>

namespace kestrun {

void SkipByteOrderMark(std::string &text)
{
    // Editors put one before the first line; it would make that line an unknown command.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
}

bool LoadScriptFile(const std::string &path, std::vector<std::string> &lines, std::string &error)
{
    // Only a regular file is read: a folder, a pipe nobody writes to or a
    // device such as /dev/zero is an error at once, never an endless read or
    // a wait at the start of a run or at an #INCLUDE.
    const std::string quoted = "\"" + path + "\"";
    try {
        std::string bytes, reason;
        if (!ReadWholeFile(path, bytes, reason)) {
            error = "Cannot read script file " + quoted + ": " + reason;
            return false;
        }
        SkipByteOrderMark(bytes);
        lines = SplitTextLines(bytes);
    } catch (const std::bad_alloc &) {
        error = "Cannot read script file " + quoted + ": not enough memory";
        return false;
    }
    return true;
}

} // namespace kestrun
