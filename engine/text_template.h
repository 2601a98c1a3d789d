#pragma once
// Page templates with "[tg name]" tags: the form dialog loads a template,
// sets a value for every tag and takes the filled text. Knows nothing about
// scripts or HTML.

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun {

class ETemplateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One tag occurrence.
struct TTemplateItems
{
    std::string name;  // between "[tg " and "]", trimmed
    std::string value; // set by the user before the output is built
    int line = 0;      // source line, from 0
    int position = 0;  // of the tag's "[" in the line, from 1
    int length = 0;    // from "[" to "]", both included
    int width = 0;     // pad the value to this width (PadString)
    int padMode = 0;
};

class TTemplateObject
{
public:
    // Frees the items; throws ETemplateError "900 File \"<name>\" does not
    // exist." for a missing file; loads the lines and finds the tags.
    void LoadFromFile(const std::string &fileName);
    // Records every tag of the source lines, in order of appearance.
    void ParseTags();
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Throws std::out_of_range for a bad index.
    TTemplateItems &GetItem(int index) { return items_.at(static_cast<std::size_t>(index)); }
    const TTemplateItems &GetItem(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    // The source lines with every tag replaced by its padded value; rebuilt
    // on every call.
    const std::vector<std::string> &GetOutput();
    void Clear();
    void ClearItems() { items_.clear(); }

    // Assigning lines directly leaves the items as they were until the next
    // ParseTags or LoadFromFile.
    std::vector<std::string> &SourceLines() { return source_; }
    const std::vector<std::string> &SourceLines() const { return source_; }

private:
    std::vector<std::string> source_;
    std::vector<std::string> output_;
    std::vector<TTemplateItems> items_;
};

} // namespace kestrun
