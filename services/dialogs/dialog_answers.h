#pragma once
// The answers file that stands in for the person in front of the screen
// (KESTRUN_DIALOG_ANSWERS): one line per dialog, in the order the dialogs
// come. A line is the keyword of the command that shows the dialog, its
// answer word, and for some answers a text:
//
//     MESSAGE ok
//     MESSAGEDIALOG Y
//     INPUT ok some text
//     EDITTEXT text first line\nsecond line
//     LOCAL-FILEDIALOG ok /tmp/a.txt|/tmp/b.txt
//     DIAL ok entry|user|password
//
// Blank lines and lines starting "#" are skipped; any line end is read. This
// reader knows no dialog kind: each kind checks the answer word and the text
// it is given, so a new kind needs no change here. Nothing here uses Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

struct TDialogAnswer
{
    std::string Keyword; // as written in the file
    std::string Word;    // the answer word as written ("ok", "Y", ...)
    std::string Text;    // what follows the word and one blank, unchanged
};

class TDialogAnswers
{
public:
    TDialogAnswers() = default;
    explicit TDialogAnswers(std::string_view fileText);
    // The file's lines; a file that cannot be read gives no answers, and
    // LoadError says why.
    static TDialogAnswers FromFile(const std::string &fileName);
    // "Cannot read the answers file \"NAME\": " and the reason; empty when
    // the file was read.
    const std::string &LoadError() const { return loadError_; }

    // The next answer when it is meant for `keyword` (compared without regard
    // to case): it is used up and returned. When the next line is for another
    // command it stays for the dialog it names; with no line left, or one for
    // another command, the result is empty.
    std::optional<TDialogAnswer> Take(std::string_view keyword);
    // The next line is meant for `keyword` (nothing is used up).
    bool NextIs(std::string_view keyword) const;
    std::size_t Remaining() const { return answers_.size() - next_; }

private:
    std::vector<TDialogAnswer> answers_;
    std::size_t next_ = 0;
    std::string loadError_;
};

// A typed text of an answer: "\n" is a line break, "\\" a backslash; any
// other backslash stays as it is.
std::string UnescapeAnswerText(std::string_view text);

} // namespace kestrun
