#include "engine/quoting.h"

#include "common/text.h"

namespace kestrun {

std::string StripOuterQuotes(const std::string &text)
{
    std::string t = Trim(text);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        return t.substr(1, t.size() - 2);
    return t;
}

} // namespace kestrun
