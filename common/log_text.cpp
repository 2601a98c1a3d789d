/*
 * Escapes CR, LF and NUL byte by byte while copying all other bytes, and builds the timed
 * history-line prefix from the current date and time.
 */
#include "common/log_text.h"

#include "common/datetime.h"

namespace kestrun {

std::string EscapeControlBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TimedLinePrefix() { return "   ---> " + DateTimeToStrWindowed(Now()) + ": "; }

} // namespace kestrun
