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
    std::string text, reason;
    if (!ReadWholeFile(fileName, text, reason))
        throw ETemplateError("Cannot read template file \"" + fileName + "\": " + reason);
    source_ = SplitTextLines(text);
    ParseTags();
}

void TTemplateObject::ParseTags()
{
    ClearItems();
    for (std::size_t lineIndex = 0; lineIndex < source_.size(); ++lineIndex) {
        // The next search starts just behind a found tag's "[", so a tag
        // name holding "[tg " is found again as a tag of its own, as the
        // page authors expect.
        const std::string &source = source_[lineIndex];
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
            items_.push_back(std::move(item));
            from = open + 1;
        }
    }
}

const std::vector<std::string> &TTemplateObject::GetOutput()
{
    output_ = source_;
    // Backwards, so earlier tags on a line keep their positions.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->line < 0 || static_cast<std::size_t>(it->line) >= output_.size())
            continue;
        std::string &line = output_[static_cast<std::size_t>(it->line)];
        const std::size_t start = static_cast<std::size_t>(std::max(it->position, 1) - 1);
        if (start > line.size())
            continue;
        line.replace(start, static_cast<std::size_t>(std::max(it->length, 0)),
                     PadString(it->value, it->width, it->padMode));
    }
    return output_;
}

void TTemplateObject::Clear()
{
    source_.clear();
    output_.clear();
    ClearItems();
}

} // namespace kestrun
