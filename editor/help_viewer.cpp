#include "editor/help_viewer.h"

#include "engine/keywords.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kestrun {

namespace {

// The keyword as the page's anchors name it: without a trailing blank or "=".
bool IsKeywordAnchor(const std::string &word)
{
    for (TCommandCode code = cmdNonStatement + 1; code < kKeywordCount; ++code) {
        std::string keyword = CommandKeywords[code];
        while (!keyword.empty() && (keyword.back() == ' ' || keyword.back() == '='))
            keyword.pop_back();
        if (keyword == word)
            return true;
    }
    return false;
}

} // namespace

QUrl HelpTarget(const std::string &page, const QString &word)
{
    if (page.empty())
        return {};
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
    QString keyword = word.trimmed().toUpper();
    while (keyword.endsWith(QLatin1Char('.')))
        keyword.chop(1);
    if (!keyword.isEmpty() && IsKeywordAnchor(keyword.toStdString()))
        url.setFragment(keyword);
    return url;
}

THelpViewer::THelpViewer(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHelpViewer"));
    setWindowTitle(QStringLiteral("Kestrun script reference"));
    resize(860, 640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("tbHelp"));
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
}

void THelpViewer::Open(const QUrl &target)
{
    QUrl page = target;
    page.setFragment(QString());
    if (browser_->source().adjusted(QUrl::RemoveFragment) != page)
        browser_->setSource(page);
    if (target.hasFragment())
        browser_->scrollToAnchor(target.fragment());
    else
        browser_->verticalScrollBar()->setValue(0);
    current_ = target;
}

QUrl THelpViewer::Source() const { return current_; }

} // namespace kestrun
