#pragma once
// The script reference inside the editor: F1 opens it at the entry of the
// keyword at the caret, Help Index at its top. The desktop's opener drops the
// "#KEYWORD" of a file address, so the page is shown here, where the anchor
// holds.
#include <QDialog>
#include <QString>
#include <QUrl>

#include <string>

class QTextBrowser;

namespace kestrun {

// The address F1 opens for a word: the page, and the word's entry as its
// fragment when the word (in any case, a trailing "." ignored) is a keyword
// of the language; the page's top otherwise. Empty when there is no page.
QUrl HelpTarget(const std::string &page, const QString &word);

class THelpViewer : public QDialog
{
    Q_OBJECT

public:
    explicit THelpViewer(QWidget *parent = nullptr);

    // Shows the page of the address, scrolled to its fragment.
    void Open(const QUrl &target);
    QUrl Source() const;
    QTextBrowser &Browser() const { return *browser_; }

private:
    QTextBrowser *browser_ = nullptr;
    QUrl current_;
};

} // namespace kestrun
