/*
 * Owns the open script pages in tab order as unique_ptrs and finds them by object or by file path.
 * It also asks each page whether to save before closing all and saves every modified page. Closing
 * removes a page from the list before it is freed, so anything reacting to the page's close sees
 * the list already without it.
 */
#include "editor/editor_list.h"

#include "editor/script_page.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace kestrun {

TEditorList::TEditorList(TEditorPrompts &prompts)
    : prompts_(prompts)
{ }

TEditorList::~TEditorList() { CloseAll(); }

ScriptPage &TEditorList::OpenPage(const std::string &path)
{
    auto page = std::make_unique<ScriptPage>(prompts_);
    if (!path.empty())
        page->LoadFile(path);
    else
        page->SetModified(false);
    pages_.push_back(std::move(page));
    return *pages_.back();
}

bool TEditorList::CloseQueryAll()
{
    // A nested call while a query is already running fails at once.
    if (querying_)
        return false;
    querying_ = true;
    const auto done = qScopeGuard([this] { querying_ = false; });
    // Snapshot of guarded pointers: a save prompt may close pages, which the loop then skips, or
    // open new ones.
    std::vector<QPointer<ScriptPage>> asked;
    for (const auto &page : pages_)
        asked.emplace_back(page.get());
    for (const QPointer<ScriptPage> &page : asked) {
        if (page.isNull() || IndexOfPage(page.data()) < 0)
            continue;
        // A page added during a prompt was never asked, so the whole query fails.
        if (!page->QuerySave() || !OnlyPagesOf(asked))
            return false;
    }
    return true;
}

bool TEditorList::OnlyPagesOf(const std::vector<QPointer<ScriptPage>> &asked) const
{
    for (const auto &page : pages_)
        if (std::find(asked.begin(), asked.end(), page.get()) == asked.end())
            return false;
    return true;
}

void TEditorList::CloseAll()
{
    while (!pages_.empty())
        ClosePage(0);
}

void TEditorList::ClosePage(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Out of the list first: freeing the page removes its tab, and whoever
    // hears of that finds list and tabs alike.
    std::unique_ptr<ScriptPage> page = std::move(pages_[static_cast<size_t>(index)]);
    pages_.erase(pages_.begin() + index);
    if (page->OnPageClose)
        page->OnPageClose(index);
    page.reset();
}

int TEditorList::IndexOfPage(const ScriptPage *page) const
{
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].get() == page)
            return static_cast<int>(i);
    return -1;
}

int TEditorList::IndexOfFile(const std::string &path) const
{
    // An unsaved page has no path and is never matched.
    if (path.empty())
        return -1;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->FilePath() == path)
            return static_cast<int>(i);
    return -1;
}

bool TEditorList::SaveAllChanged()
{
    bool allSaved = true;
    // Continues after a failure, so every modified page still gets its save attempt.
    for (const auto &page : pages_)
        if (page->Modified() && !page->Save())
            allSaved = false;
    return allSaved;
}

} // namespace kestrun
