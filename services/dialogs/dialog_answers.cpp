#include "services/dialogs/dialog_answers.h"

#include "common/files.h"
#include "common/text.h"

namespace kestrun {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts the first blank-delimited word off `rest`, and the one blank behind it.
std::string cutWord(std::string_view &rest)
{
    size_t start = 0;
    while (start < rest.size() && isBlank(rest[start]))
        ++start;
    size_t end = start;
    while (end < rest.size() && !isBlank(rest[end]))
        ++end;
    std::string word(rest.substr(start, end - start));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return word;
}

} // namespace

TDialogAnswers::TDialogAnswers(std::string_view fileText)
{
    for (const std::string &line : SplitTextLines(fileText)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        std::string_view rest = line;
        TDialogAnswer answer;
        answer.Keyword = cutWord(rest);
        answer.Word = cutWord(rest);
        answer.Text = std::string(rest);
        answers_.push_back(std::move(answer));
    }
}

TDialogAnswers TDialogAnswers::FromFile(const std::string &fileName)
{
    std::string bytes, why;
    if (!ReadWholeFile(fileName, bytes, why)) {
        TDialogAnswers none;
        none.loadError_ = "Cannot read the answers file \"" + fileName + "\": " + why;
        return none;
    }
    return TDialogAnswers(bytes);
}

bool TDialogAnswers::NextIs(std::string_view keyword) const
{
    return next_ < answers_.size() && SameText(answers_[next_].Keyword, keyword);
}

std::optional<TDialogAnswer> TDialogAnswers::Take(std::string_view keyword)
{
    if (!NextIs(keyword))
        return std::nullopt;
    return answers_[next_++];
}

std::string UnescapeAnswerText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace kestrun
