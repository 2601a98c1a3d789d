#include "editor/topic_search.h"

#include "common/appdirs.h"
#include "common/inifile.h"
#include "editor/editor_options.h"
#include "editor/editor_prompts.h"
#include "editor/editor_settings.h"
#include "editor/script_page.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrun {

QStringList SearchFolderForTopics(const QString &folder, const QString &mask, const QString &keywords)
{
    QStringList words;
    for (const QString &word : keywords.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString trimmed = word.trimmed().toLower();
        if (!trimmed.isEmpty())
            words.append(trimmed);
    }
    QStringList found;
    if (words.isEmpty())
        return found;
    QStringList filters = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (filters.isEmpty())
        filters.append(QStringLiteral("*"));
    const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.absoluteFilePath());
        // One unreadable file costs only itself, not the whole search.
        if (!entry.isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll().toLower();
        for (const QString &word : words) {
            if (text.contains(word.toUtf8()) || text.contains(word.toLatin1())) {
                found.append(entry.fileName());
                break;
            }
        }
    }
    return found;
}

std::string SamplesFolder() { return InstalledAsset("samples"); }

TfrmTopicSearcher::TfrmTopicSearcher(const QString &title, QString folder, QString mask, QWidget *parent)
    : QDialog(parent)
    , folder_(std::move(folder))
    , mask_(std::move(mask))
{
    setObjectName(QStringLiteral("frmTopicSearcher"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Keyword(s):"), this));
    edtKeywords_ = new QLineEdit(this);
    edtKeywords_->setObjectName(QStringLiteral("edtKeywords"));
    row->addWidget(edtKeywords_, 1);
    btnFind_ = new QPushButton(QStringLiteral("Search"), this);
    btnFind_->setObjectName(QStringLiteral("btnFind"));
    btnFind_->setDefault(true);
    btnFind_->setEnabled(false);
    row->addWidget(btnFind_);
    layout->addLayout(row);
    lblFilesFound_ = new QLabel(QStringLiteral("0 files found."), this);
    lblFilesFound_->setObjectName(QStringLiteral("lblFilesFound"));
    layout->addWidget(lblFilesFound_);
    auto *body = new QHBoxLayout;
    lvFoundFiles_ = new QTreeWidget(this);
    lvFoundFiles_->setObjectName(QStringLiteral("lvFoundFiles"));
    lvFoundFiles_->setHeaderLabels({QStringLiteral("Found files")});
    lvFoundFiles_->setRootIsDecorated(false);
    lvFoundFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFoundFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFoundFiles_->setFixedWidth(170);
    body->addWidget(lvFoundFiles_);
    seEditor_ = new QsciScintilla(this);
    seEditor_->setObjectName(QStringLiteral("seEditor"));
    seEditor_->setUtf8(true);
    seEditor_->setFont(PageFont());
    // A child of the editor: it goes after the editor has let go of it.
    QsciLexer *lexer = MakePageLexer(THighlighter::Script).release();
    lexer->setParent(seEditor_);
    seEditor_->setLexer(lexer);
    // The pages' colours and styles: the options dialog loads them from the
    // settings file and saves them there, so a found script looks as it will
    // once opened.
    ApplyEditorOptions(*seEditor_, ReadEditorOptions(TIniFile(EditorIniFileName())));
    seEditor_->setReadOnly(true);
    seEditor_->setMinimumSize(380, 260);
    body->addWidget(seEditor_, 1);
    layout->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOpen_ = new QPushButton(QStringLiteral("Open selection"), this);
    btnOpen_->setObjectName(QStringLiteral("btnOpen"));
    btnOpen_->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnOpen_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(edtKeywords_, &QLineEdit::textChanged, this,
            [this](const QString &text) { btnFind_->setEnabled(text.trimmed().size() > 2); });
    connect(edtKeywords_, &QLineEdit::returnPressed, this, [this] {
        if (btnFind_->isEnabled())
            Search();
    });
    connect(btnFind_, &QPushButton::clicked, this, &TfrmTopicSearcher::Search);
    connect(lvFoundFiles_, &QTreeWidget::itemSelectionChanged, this, &TfrmTopicSearcher::SelectionChanged);
    connect(lvFoundFiles_, &QTreeWidget::itemDoubleClicked, this, [this] { btnOpen_->click(); });
    connect(btnOpen_, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmTopicSearcher::Search()
{
    lvFoundFiles_->clear();
    const QStringList found = SearchFolderForTopics(folder_, mask_, edtKeywords_->text());
    for (const QString &name : found)
        lvFoundFiles_->addTopLevelItem(new QTreeWidgetItem({name}));
    lblFilesFound_->setText(QString::number(found.size()) + QStringLiteral(" files found."));
}

void TfrmTopicSearcher::SelectionChanged()
{
    QTreeWidgetItem *item = lvFoundFiles_->currentItem();
    const bool selected = !lvFoundFiles_->selectedItems().isEmpty();
    btnOpen_->setEnabled(selected);
    if (!selected || item == nullptr) {
        seEditor_->clear();
        return;
    }
    QFile file(QDir(folder_).filePath(item->text(0)));
    seEditor_->setText(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
}

QString TfrmTopicSearcher::Selection() const
{
    QStringList names;
    for (QTreeWidgetItem *item : lvFoundFiles_->selectedItems())
        names.append(item->text(0));
    return names.join(QLatin1Char(';'));
}

QString SearchTopics(QWidget *parent, const QString &title, const QString &folder, const QString &mask)
{
    if (!DisplayAvailable())
        return {};
    TfrmTopicSearcher form(title, folder, mask, parent);
    return form.exec() == QDialog::Accepted ? form.Selection() : QString();
}

} // namespace kestrun
