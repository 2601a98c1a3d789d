#pragma once
// One open file of the editor: the editor control under a 5-pixel bar that
// is red while the page holds changes. Loading and saving go through
// page_file.h; every question goes through the editor's prompts.
#include "editor/editor_options.h"
#include "editor/highlighter_choice.h"
#include "editor/page_file.h"

#include <QFont>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QsciLexer;
class QsciScintilla;
class QMenu;

namespace kestrun {

class TEditorPrompts;

class ScriptPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kUntitled = "UNTITLED.FTP";

    // The page creation: the folder of the last script ([Settings] Selected)
    // is made when it is missing.
    ScriptPage(TEditorPrompts &prompts, QWidget *parent = nullptr);
    ~ScriptPage() override;

    // Callbacks the main window installs.
    std::function<void(int index)> OnPageClose;
    std::function<void(ScriptPage &page, bool &ok, std::string &fileName)> OnAskFileName;
    std::function<void(const std::string &folder)> OnFolderChange;

    const std::string &FilePath() const { return filePath_; }
    // The file name without folder, or "UNTITLED.FTP".
    QString DisplayName() const;
    bool Modified() const { return modified_; }
    TTextEncoding Encoding() const { return encoding_; }
    THighlighter Highlighter() const { return highlighter_; }
    QsciScintilla &Editor() const { return *editor_; }
    QWidget &ChangedMarker() const { return *changedBar_; }
    // The whole text, NUL characters included.
    QString Text() const;
    void SetText(const QString &text);
    // True when the file could not be shown whole: the page is read-only and
    // never saved.
    bool ShownOnly() const { return !readOnlyReason_.empty(); }

    // Reads the file into the editor (throws EPageFileError, the page then
    // keeps what it had) and takes its path; [Settings] Selected := its folder.
    void LoadFile(const std::string &path);

    // True when the page may close. Yes answers true only when the save
    // succeeded; a failed or cancelled save keeps the page and its changes.
    bool QuerySave();
    // Asks OnAskFileName; on Ok the page takes that path. False without a callback.
    bool ChooseFileName(std::string name);
    // Writes the page (changed or not); an unnamed page asks for a name
    // first. False, with the reason shown, when nothing was written.
    bool Save();
    bool SaveAs();
    void SetModified(bool value);
    void SelectHighlighter();
    // The colours and styles of the options on this page (only the script
    // highlighter is coloured by them); kept for a later change of highlighter.
    void ApplyOptions(const TEditorOptions &options);
    const TEditorOptions &Options() const { return options_; }
    // Asks for the help at the word at the caret (at most 127 characters):
    // HelpRequested carries it.
    bool HelpOnWord();
    // The word at the caret, trimmed; the word is selected when the caret
    // stands just behind it.
    QString WordAtCaret();

signals:
    // The page's pop-up "Close": the main window asks the save prompt and closes it.
    void CloseRequested(ScriptPage *page);
    // The page's pop-up "Search" and "Search/Replace".
    void SearchRequested(ScriptPage *page);
    void SearchReplaceRequested(ScriptPage *page);
    // F1 on the page: the word at the caret, perhaps empty.
    void HelpRequested(const QString &word);
    // Every change of Modified.
    void ModifiedChanged(ScriptPage *page, bool modified);

private:
    void ShowPopup(const QPoint &pos);
    void ApplyHighlighter(THighlighter highlighter);

    TEditorPrompts &prompts_;
    std::string filePath_;
    bool modified_ = false;
    TTextEncoding encoding_ = TTextEncoding::Utf8;
    // Why the page is only shown (its file did not fit whole); empty otherwise.
    std::string readOnlyReason_;
    THighlighter highlighter_ = THighlighter::Script;
    QWidget *changedBar_ = nullptr;
    QsciScintilla *editor_ = nullptr;
    std::unique_ptr<QsciLexer> lexer_;
    TEditorOptions options_;
};

// The font of the pages' text. Set on the editor control too: the fonts of
// the highlighter's styles are matched against it.
QFont PageFont();
// The highlighter a page shows for `highlighter`, in the pages' font; null
// for plain text.
std::unique_ptr<QsciLexer> MakePageLexer(THighlighter highlighter);

// The colours and font styles of the options on an editor control, and on
// its highlighter when that is the script highlighter. Pages and the topic
// search's preview both go through it, so a script looks alike in each.
void ApplyEditorOptions(QsciScintilla &editor, const TEditorOptions &options);

// The word of a script line around a character index (a keyword may hold
// "-", "#" and "."), also when the index stands just behind it; its bounds in
// start and end. Empty when there is none.
QString KeywordAt(const QString &line, int index, int &start, int &end);

} // namespace kestrun
