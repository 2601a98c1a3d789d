#include "services/dialogs/dial_up_forms.h"

#include "common/appdirs.h"
#include "common/inifile.h"
#include "common/placement.h"
#include "services/run_window/display_text.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrun {

namespace {

TDialProgress *progressForm = nullptr;

// The credentials dialog opens where it was last closed.
constexpr const char *kInputDialEntrySection = "SOFTWARE\\Kestrun\\frmInputDialEntry";

std::string placementFile() { return ConfigDir() + "/placement.ini"; }

} // namespace

TDialProgress *DialProgressForm() { return progressForm; }
void SetDialProgressForm(TDialProgress *form) { progressForm = form; }

// --- progress ---

TfrmDialUp::TfrmDialUp(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmDialUp"));
    setWindowTitle(QStringLiteral("Dial up to provider..."));
    auto *status = new QLabel(QStringLiteral("Status:"), this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    // A busy bar stands in for the dialling animation.
    DialAnimation = new QProgressBar(this);
    DialAnimation->setObjectName(QStringLiteral("DialAnimation"));
    DialAnimation->setTextVisible(false);
    DialAnimation->setRange(0, 1);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        cancelPressed_ = true;
        End();
    });

    auto *line = new QHBoxLayout;
    line->addWidget(status);
    line->addWidget(lblStatus, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DialAnimation);
    layout->addLayout(line);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    resize(320, 120);
    SetDialProgressForm(this);
}

TfrmDialUp::~TfrmDialUp()
{
    if (DialProgressForm() == this)
        SetDialProgressForm(nullptr);
}

void TfrmDialUp::Begin(const std::string &entry)
{
    cancelPressed_ = false;
    setWindowTitle(QStringLiteral("Connecting to ") + DisplayText(entry) + QStringLiteral("..."));
    lblStatus->clear();
    DialAnimation->setRange(0, 0);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void TfrmDialUp::Status(const std::string &text)
{
    lblStatus->setText(DisplayText(text));
    lblStatus->repaint();
}

void TfrmDialUp::End()
{
    DialAnimation->setRange(0, 1);
    hide();
}

// --- credentials ---

TfrmInputDialEntry::TfrmInputDialEntry(const TDialLoginRequest &request, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInputDialEntry"));
    setWindowTitle(QStringLiteral("Internet connection needed..."));
    auto *intro = new QLabel(QStringLiteral("You need to connect to the Internet to proceed. \n"
                                            "Please provide the below information to be able to connect:"),
                             this);
    edtUsername = new QLineEdit(DisplayText(request.User), this);
    edtUsername->setObjectName(QStringLiteral("edtUsername"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    cbxDialEntry = new QComboBox(this);
    cbxDialEntry->setObjectName(QStringLiteral("cbxDialEntry"));
    cbxDialEntry->setMaxVisibleItems(16);
    for (const std::string &entry : request.Entries)
        cbxDialEntry->addItem(DisplayText(entry), QByteArray::fromStdString(entry));
    const int chosen = cbxDialEntry->findData(QByteArray::fromStdString(request.Entry));
    if (chosen >= 0)
        cbxDialEntry->setCurrentIndex(chosen);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Username:"), edtUsername);
    form->addRow(QStringLiteral("Password:"), edtPassword);
    form->addRow(QStringLiteral("Dial Entry:"), cbxDialEntry);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const TIniFile ini(placementFile());
    FormPlacement placement{sizeHint().width(), sizeHint().height(), 0, 0, 0};
    QSize screen(1024, 768);
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry().size();
    LoadPlacementSection(ini, kInputDialEntrySection, placement, true, screen.width(), screen.height());
    resize(placement.width, placement.height);
    move(placement.left, placement.top);
}

// A place that cannot be kept is not worth an error: the dialog opens
// centred next time.
void TfrmInputDialEntry::done(int result)
{
    std::string ignored;
    StorePlacementSection(placementFile(), kInputDialEntrySection, {width(), height(), x(), y(), 0}, ignored);
    QDialog::done(result);
}

TDialLogin TfrmInputDialEntry::Login() const
{
    const QByteArray entry = cbxDialEntry->currentData().toByteArray();
    return {entry.toStdString(), edtUsername->text().toStdString(), edtPassword->text().toStdString()};
}

} // namespace kestrun
