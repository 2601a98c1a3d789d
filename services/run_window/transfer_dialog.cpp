#include "services/run_window/transfer_dialog.h"

#include "common/appdirs.h"
#include "common/inifile.h"
#include "common/placement.h"
#include "services/run_window/display_text.h"
#include "services/run_window/distract_bar.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrun {

namespace {

struct LabelDesign
{
    const char *caption;
    const char *name;
    const char *designText;
};

constexpr std::array<LabelDesign, 5> kLabels = {{
    {"File:", "lblFile", "File:"},
    {"Transferred:", "lblTransferred", "Transferred"},
    {"Elapsed:", "lblElapsed", "Elapsed:"},
    {"Left:", "lblLeft", "Left:"},
    {"Rate:", "lblRate", "Rate:"},
}};

void DesignFlasher(TDistractBar &bar)
{
    bar.setObjectName(QStringLiteral("Flasher"));
    bar.setFixedHeight(6);
    bar.SetBarCount(15);
    bar.SetProcess(TDBAnimProcessType::apRandom);
    bar.SetBackGroundColor(Qt::white);
    bar.SetBarColorOn(ColorFromStored(16379875));
    bar.SetBarColorOnEnd(ColorFromStored(16379875));
    bar.SetBarColorOff(ColorFromStored(11036196));
    bar.SetBarColorOffEnd(ColorFromStored(11036196));
    bar.SetAnimated(false);
}

} // namespace

TfrmTransferDialog::TfrmTransferDialog(std::string placementFile, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , placementFile_(placementFile.empty() ? DefaultPlacementFile() : std::move(placementFile))
{
    setObjectName(QStringLiteral("frmTransferDialog"));
    setWindowTitle(QStringLiteral("File transfer..."));
    setFixedSize(kClientWidth, kClientHeight);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(1, 1);
    QFont bold = font();
    bold.setBold(true);
    QPalette valuePalette = palette();
    valuePalette.setColor(QPalette::WindowText, palette().color(QPalette::Active, QPalette::Highlight));
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        auto *caption = new QLabel(QString::fromLatin1(kLabels[i].caption), this);
        auto *value = new QLabel(QString::fromLatin1(kLabels[i].designText), this);
        value->setObjectName(QString::fromLatin1(kLabels[i].name));
        value->setTextFormat(Qt::PlainText);
        value->setFont(bold);
        value->setPalette(valuePalette);
        value->setMinimumWidth(1); // a long file name must not widen the fixed window
        grid->addWidget(caption, static_cast<int>(i), 0);
        grid->addWidget(value, static_cast<int>(i), 1);
        values_[i] = value;
        texts_[i] = kLabels[i].designText;
    }

    flasher_ = new TDistractBar(this);
    DesignFlasher(*flasher_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(grid, 1);
    layout->addWidget(flasher_);

    LoadPlacement();
    if (TransferView() == nullptr)
        SetTransferView(this);
}

TfrmTransferDialog::~TfrmTransferDialog()
{
    if (TransferView() == this)
        SetTransferView(nullptr);
}

std::string TfrmTransferDialog::DefaultPlacementFile() { return ConfigDir() + "/placement.ini"; }

const char *TfrmTransferDialog::PlacementSection() { return "SOFTWARE\\Kestrun\\frmTransferDialog"; }

void TfrmTransferDialog::SetLabel(TTransferLabel label, const std::string &text)
{
    texts_[Index(label)] = text;
    values_[Index(label)]->setText(DisplayText(text));
}

std::string TfrmTransferDialog::Label(TTransferLabel label) const { return texts_[Index(label)]; }

void TfrmTransferDialog::ShowTransfer()
{
    show();
    raise();
}

void TfrmTransferDialog::HideTransfer() { hide(); }

void TfrmTransferDialog::RepaintLabels()
{
    for (QLabel *value : values_)
        value->repaint();
}

void TfrmTransferDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    flasher_->SetAnimated(true);
}

void TfrmTransferDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    flasher_->SetAnimated(false);
    SavePlacement();
}

void TfrmTransferDialog::closeEvent(QCloseEvent *event)
{
    flasher_->SetAnimated(false);
    QWidget::closeEvent(event);
}

void TfrmTransferDialog::LoadPlacement()
{
    const TIniFile ini(placementFile_);
    FormPlacement placement{width(), height(), x(), y(), 0};
    QSize screen(1024, 768);
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry().size();
    if (LoadPlacementSection(ini, PlacementSection(), placement, true, screen.width(), screen.height()) !=
        PlacementLoad::Unchanged)
        move(placement.left, placement.top);
}

// A place that cannot be kept is not worth an error: the window opens
// centred next time.
void TfrmTransferDialog::SavePlacement() const
{
    std::string ignored;
    StorePlacementSection(placementFile_, PlacementSection(), {width(), height(), x(), y(), 0}, ignored);
}

} // namespace kestrun
