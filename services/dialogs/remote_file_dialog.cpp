#include "services/dialogs/remote_file_dialog.h"

#include "common/paths.h"
#include "common/text.h"
#include "services/dialogs/widget_dialogs.h"
#include "services/run_window/display_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrun {

namespace {

constexpr int kNameRole = Qt::UserRole; // the item's name as the server wrote it

// A row keeps its item, so that sorting compares the data, not the texts.
class TFileRow : public QTreeWidgetItem
{
public:
    explicit TFileRow(const TFileItem &item)
        : item_(item)
    { }

    const TFileItem &Item() const { return item_; }

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const TFileItem &a = item_;
        const TFileItem &b = static_cast<const TFileRow &>(other).item_;
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        // Qt turns the order round for a descending sort; folders stay on top.
        if (a.IsFolder() != b.IsFolder()) {
            const bool descending =
                treeWidget() != nullptr && treeWidget()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
            return a.IsFolder() != descending;
        }
        return CompareItems(a, b, static_cast<TFileColumn>(column)) < 0;
    }

private:
    TFileItem item_;
};

std::string nameOf(const QTreeWidgetItem *row) { return row->data(0, kNameRole).toByteArray().toStdString(); }

// A name typed by the person: as UTF-8, which is how this system writes names.
std::string typedName(const QString &text) { return text.toStdString(); }

} // namespace

// --- the list ---

TExtCustomFileTreeView::TExtCustomFileTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({"Name", "Size", "Type", "Date"});
    const int widths[] = {200, 100, 100, 100};
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, widths[c]);
    headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setSortingEnabled(true);
    header()->setSortIndicatorShown(true);
    header()->setSectionsMovable(true);
    sortByColumn(0, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *row, int) {
        if (row == nullptr || !OnOpenItem)
            return;
        // Opening a folder replaces every row, the activated one too: not
        // while it is still reporting the click.
        QMetaObject::invokeMethod(
            this, [this, name = nameOf(row)] { OnOpenItem(name); }, Qt::QueuedConnection);
    });
    connect(this, &QTreeWidget::itemChanged, this, &TExtCustomFileTreeView::RowEdited);
}

void TExtCustomFileTreeView::SetDisplayFolders(bool value)
{
    displayFolders_ = value;
    if (items_ != nullptr)
        Repopulate(*items_);
}

void TExtCustomFileTreeView::SetDisplayFiles(bool value)
{
    displayFiles_ = value;
    if (items_ != nullptr)
        Repopulate(*items_);
}

QIcon TExtCustomFileTreeView::IconOf(const TFileItem &item)
{
    if (item.IsFolder())
        return QIcon::fromTheme("folder", style()->standardIcon(QStyle::SP_DirIcon));
    const std::string ext = LowerCase(ExtractFileExt(item.Name));
    if (auto it = iconCache_.find(ext); it != iconCache_.end())
        return it->second;
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(DisplayText(item.Name), QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(
        type.iconName(), QIcon::fromTheme(type.genericIconName(), style()->standardIcon(QStyle::SP_FileIcon)));
    return iconCache_.emplace(ext, icon).first->second;
}

void TExtCustomFileTreeView::Repopulate(const std::vector<TFileItem> &items)
{
    items_ = &items;
    const QSignalBlocker quiet(this);
    setUpdatesEnabled(false);
    clear();
    QList<QTreeWidgetItem *> rows;
    for (const TFileItem &item : items) {
        if (!ItemShown(item, displayFolders_, displayFiles_))
            continue;
        auto *row = new TFileRow(item);
        row->setText(0, DisplayText(item.Name));
        row->setData(0, kNameRole, QByteArray::fromStdString(item.Name));
        row->setIcon(0, IconOf(item));
        row->setText(1, QString::fromStdString(item.SizeText));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, DisplayText(item.TypeName));
        row->setText(3, QString::fromStdString(item.DateText));
        // Only a real entry can be renamed.
        if (item.Name != "..")
            row->setFlags(row->flags() | Qt::ItemIsEditable);
        rows.append(row);
    }
    addTopLevelItems(rows);
    sortItems(sortColumn(), header()->sortIndicatorOrder());
    setUpdatesEnabled(true);
}

QTreeWidgetItem *TExtCustomFileTreeView::RowOf(const std::string &name) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (nameOf(topLevelItem(i)) == name)
            return topLevelItem(i);
    return nullptr;
}

std::vector<std::string> TExtCustomFileTreeView::SelectedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            names.push_back(nameOf(topLevelItem(i)));
    return names;
}

void TExtCustomFileTreeView::StartRename()
{
    QTreeWidgetItem *row = currentItem();
    if (row == nullptr || !row->isSelected())
        row = selectedItems().isEmpty() ? nullptr : selectedItems().front();
    if (row != nullptr && (row->flags() & Qt::ItemIsEditable))
        editItem(row, 0);
}

void TExtCustomFileTreeView::RowEdited(QTreeWidgetItem *row, int column)
{
    if (column != 0)
        return;
    const std::string oldName = nameOf(row);
    const std::string newName = typedName(row->text(0));
    if (newName.empty() || newName == oldName || !OnRenameItem)
        return;
    // The rename reads the folder again and so replaces this row: not while
    // the row is still reporting its change.
    QMetaObject::invokeMethod(
        this, [this, oldName, newName] { OnRenameItem(oldName, newName); }, Qt::QueuedConnection);
}

// --- the form ---

TfrmSelectRemoteFile::TfrmSelectRemoteFile(TExtListFeederRemote &feeder, const TRemotePickRequest &request,
                                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , feeder_(feeder)
    , tabs_(new QTabWidget(this))
    , view_(new TExtCustomFileTreeView)
    , lblCurrentDir_(new QLabel)
    , ok_(new QPushButton("OK"))
    , cancel_(new QPushButton("Cancel"))
    , menu_(new QMenu(this))
{
    setWindowTitle(request.Caption.empty() ? QString("Remote file selection...") : DisplayText(request.Caption));
    setFixedSize(414, 394);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    lblCurrentDir_->setTextFormat(Qt::PlainText);
    pageLayout->addWidget(lblCurrentDir_);
    pageLayout->addWidget(view_, 1);
    tabs_->addTab(page, "Select file(s)");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    view_->SetDisplayFiles(feeder.DisplayFiles);
    view_->SetDisplayFolders(feeder.DisplayFolders);
    OnActionFailed = [this](const std::string &text) { QMessageBox::warning(this, "Error", DisplayText(text)); };

    // The feeder drives the view.
    feeder.OnLocationChanged = [this](const std::string &location) { lblCurrentDir_->setText(DisplayText(location)); };
    feeder.OnPopulated = [this] { view_->Repopulate(feeder_.Items()); };
    feeder.OnConfirm = [this](const std::string &question) {
        return QMessageBox::question(this, "Confirm", DisplayText(question), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    view_->OnOpenItem = [this](const std::string &name) { Guarded([&] { feeder_.OpenItem(name); }); };
    view_->OnRenameItem = [this](const std::string &oldName, const std::string &newName) {
        Guarded([&] { feeder_.RenameItem(oldName, newName); });
    };

    // The pop-up menu; its items act on the selected rows.
    QAction *download =
        menu_->addAction("Download", this, [this] { Guarded([this] { feeder_.Download(view_->SelectedNames()); }); });
    menu_->setDefaultAction(download);
    menu_->addAction("Download To Folder", this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, "Download To Folder", {}, QFileDialog::DontUseNativeDialog);
        if (!folder.isEmpty())
            Guarded([&] { feeder_.DownloadToFolder(view_->SelectedNames(), folder.toStdString()); });
    });
    menu_->addAction("Open", this, [this] { Guarded([this] { feeder_.Open(view_->SelectedNames()); }); });
    menu_->addSeparator();
    menu_->addAction("Rename", this, [this] { view_->StartRename(); });
    menu_->addAction("Delete", this, [this] { Guarded([this] { feeder_.Delete(view_->SelectedNames()); }); });
    menu_->addSeparator();
    menu_->addAction("Properties")->setObjectName("properties");
    connect(menu_, &QMenu::aboutToShow, this, &TfrmSelectRemoteFile::MenuAboutToShow);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { menu_->popup(view_->viewport()->mapToGlobal(at)); });
}

TfrmSelectRemoteFile::~TfrmSelectRemoteFile()
{
    // The feeder outlives the form: nothing may call back into it.
    feeder_.OnLocationChanged = nullptr;
    feeder_.OnPopulated = nullptr;
    feeder_.OnConfirm = nullptr;
}

void TfrmSelectRemoteFile::MenuAboutToShow()
{
    const bool selected = !view_->selectedItems().isEmpty();
    for (QAction *action : menu_->actions())
        if (!action->isSeparator())
            // "Properties" has nothing to show for a remote entry.
            action->setEnabled(selected && action->objectName() != "properties");
}

void TfrmSelectRemoteFile::Guarded(const std::function<void()> &action)
{
    setEnabled(false);
    std::string failure;
    try {
        action();
    } catch (const std::exception &error) {
        failure = error.what();
    }
    setEnabled(true);
    if (failure.empty())
        return;
    // The rows show the folder as last read, not a half-edited name.
    view_->Repopulate(feeder_.Items());
    if (OnActionFailed)
        OnActionFailed(failure);
}

// --- shown to a person ---

std::optional<std::vector<std::string>> TWidgetDialogs::PickRemoteFiles(TScriptKestrun &, TExtListFeederRemote &feeder,
                                                                        const TRemotePickRequest &request)
{
    // Over the window in front, unless that one has just closed: a form the
    // script closed is freed by the next event loop that runs, this dialog's
    // own, and would take the dialog with it.
    QWidget *front = QApplication::activeWindow();
    if (front && !front->isVisible())
        front = nullptr;
    TfrmSelectRemoteFile form(feeder, request, front);
    feeder.Activate();
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.FTPListView()->SelectedNames();
}

} // namespace kestrun
