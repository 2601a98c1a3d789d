#pragma once
// The open pages in the order they were opened, which is the order of the
// main window's tabs: page index = tab index.
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace kestrun {

class ScriptPage;
class TEditorPrompts;

class TEditorList
{
public:
    explicit TEditorList(TEditorPrompts &prompts);
    ~TEditorList();
    TEditorList(const TEditorList &) = delete;
    TEditorList &operator=(const TEditorList &) = delete;

    // A new page, loaded from Path (empty: an empty page), appended. Throws
    // EPageFileError when the file cannot be read; no page is added then.
    ScriptPage &OpenPage(const std::string &path);
    // Every page's save prompt in order; false at the first refusal (the
    // later pages are not asked). A prompt waits in an event loop, where a
    // hand-over or a drop may open a page and a command may close one: the
    // pages asked are those open when the query began, a page closed
    // meanwhile is passed over, and a page that arrived answers false, so
    // that a close never takes a page nobody was asked about. A query asked
    // while one is open answers false at once.
    bool CloseQueryAll();
    // Closes page 0 until none is left.
    void CloseAll();
    // OnPageClose(Index), then the page is freed and removed. No save prompt.
    void ClosePage(int index);
    int IndexOfPage(const ScriptPage *page) const;
    // The first page whose path equals Path exactly; -1 for an empty Path.
    int IndexOfFile(const std::string &path) const;
    int Count() const { return static_cast<int>(pages_.size()); }
    ScriptPage &Pages(int index) const { return *pages_.at(static_cast<size_t>(index)); }
    // Save of every modified page in order; false when one of them failed.
    bool SaveAllChanged();

private:
    // True when every open page is one of `asked` (a closed one is null there).
    bool OnlyPagesOf(const std::vector<QPointer<ScriptPage>> &asked) const;

    TEditorPrompts &prompts_;
    std::vector<std::unique_ptr<ScriptPage>> pages_;
    bool querying_ = false;
};

} // namespace kestrun
