#include "engine/text_template.h"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>

#include "common/files.h"
#include "common/text.h"

namespace kestrun {

namespace {

constexpr std::string_view kTagOpen = "[tg ";

} // namespace

void TTemplateObject::LoadFromFile(const std::string &fileName)
{
    ClearItems();
    struct stat st
    { };
    if (::stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        throw ETemplateError("900 File \"" + fileName + "\" does not exist.");
    std::string text;
    if (!ReadWholeFile(fileName, text))
        throw ETemplateError("Cannot read template file \"" + fileName + "\"");
    m_source = SplitTextLines(text);
    ParseTags();
}

void TTemplateObject::ParseTags()
{
    ClearItems();
    for (std::size_t lineIndex = 0; lineIndex < m_source.size(); ++lineIndex) {
        // The next search starts just behind a found tag's "[", so a tag
        // name holding "[tg " is found again as a tag of its own, as the
        // page authors expect.
        const std::string &source = m_source[lineIndex];
        std::size_t from = 0;
        for (;;) {
            const std::size_t open = FindNoCase(source, kTagOpen, from);
            if (open == std::string::npos)
                break;
            const std::size_t close = source.find(']', open);
            if (close == std::string::npos)
                break;
            TTemplateItems item;
            item.name = Trim(std::string_view(source).substr(open + kTagOpen.size(), close - open - kTagOpen.size()));
            item.line = static_cast<int>(lineIndex);
            item.position = static_cast<int>(open) + 1;
            item.length = static_cast<int>(close - open) + 1;
            m_items.push_back(std::move(item));
            from = open + 1;
        }
    }
}

const std::vector<std::string> &TTemplateObject::GetOutput()
{
    m_output = m_source;
    // Backwards, so earlier tags on a line keep their positions.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->line < 0 || static_cast<std::size_t>(it->line) >= m_output.size())
            continue;
        std::string &line = m_output[static_cast<std::size_t>(it->line)];
        const std::size_t start = static_cast<std::size_t>(std::max(it->position, 1) - 1);
        if (start > line.size())
            continue;
        line.replace(start, static_cast<std::size_t>(std::max(it->length, 0)),
                     PadString(it->value, it->width, it->padMode));
    }
    return m_output;
}

void TTemplateObject::Clear()
{
    m_source.clear();
    m_output.clear();
    ClearItems();
}

} // namespace kestrun
