// The script window and its picture control.

#include "services/script_windows/script_window.h"

#include "common/files.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

namespace kestrun {

namespace {

// Title bar without buttons, above other windows.
constexpr Qt::WindowFlags kFormFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;

constexpr int kFormFontPixels = 11;
constexpr int kMemoFontPixels = 15;
// A picture control's size before anything sets it.
constexpr int kImageDefaultSize = 105;

template <typename T, size_t N>
void freeSlots(std::array<T *, N> &held)
{
    for (size_t i = 1; i < N; ++i) {
        delete held[i];
        held[i] = nullptr;
    }
}

template <typename T, size_t N>
int freeSlot(const std::array<T *, N> &held)
{
    for (size_t i = 1; i < N; ++i)
        if (!held[i])
            return static_cast<int>(i);
    return 0;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

} // namespace

TImageControl::TImageControl(QWidget *parent)
    : QWidget(parent)
{
    resize(kImageDefaultSize, kImageDefaultSize);
}

bool TImageControl::LoadFromFile(const std::string &path)
{
    // Only a regular file is read: a pipe nobody writes to would hold the
    // window's thread in open() for ever, and a device might never end.
    picture_ = QImage();
    std::string reason;
    const int fd = OpenRegularFile(path, O_RDONLY, reason);
    QFile file;
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        QImageReader reader(&file, QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1());
        picture_ = reader.read();
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    update();
    return !picture_.isNull();
}

void TImageControl::SetAutoSize(bool on)
{
    autoSize_ = on;
    if (on && !picture_.isNull())
        resize(picture_.size());
}

void TImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), picture_);
}

TMessageForm::TMessageForm(QWidget *parent)
    : QWidget(parent, kFormFlags)
{
    setWindowTitle(QStringLiteral("Information..."));
    setFont(SansFont(kFormFontPixels));
    resize(kClientWidth, kClientHeight);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(44, 31, 323, 74);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(SansFont(kMemoFontPixels));
    Memo1->setAlignment(Qt::AlignHCenter);
    // The window's face colour, and the selection keeps its colour when the
    // text area loses the focus.
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    Memo1->setPalette(palette);
}

TMessageForm::~TMessageForm() { FreeAllControls(); }

QFont TMessageForm::SansFont(int pixelHeight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelHeight);
    return font;
}

int TMessageForm::FindFreeSlot(int kind) const
{
    switch (kind) {
    case skButton: return freeSlot(FButtons);
    case skLabel: return freeSlot(FLabels);
    case skImage: return freeSlot(FImages);
    default: return 0;
    }
}

void TMessageForm::FreeButtons() { freeSlots(FButtons); }
void TMessageForm::FreeLabels() { freeSlots(FLabels); }
void TMessageForm::FreeImages() { freeSlots(FImages); }

void TMessageForm::FreeAllControls()
{
    FreeButtons();
    FreeImages();
    FreeLabels();
}

void TMessageForm::FreeMemo()
{
    delete Memo1;
    Memo1 = nullptr;
}

void TMessageForm::SetMemoText(const std::string &text)
{
    Memo1->setPlainText(QString::fromStdString(text));
    QTextCursor cursor(Memo1->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(format);
}

void TMessageForm::PlaceCentred()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize outer = frameGeometry().size();
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void TMessageForm::ShowInFront()
{
    // The frame is known only once the window is shown: it is centred again
    // then, with the frame counted.
    if (centred_)
        PlaceCentred();
    show();
    if (centred_)
        PlaceCentred();
    // Platforms without window stacking (offscreen) only complain about it.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

QWidget *TMessageForm::FindControl(const std::string &name) const
{
    const QString wanted = QString::fromStdString(name);
    auto named = [&wanted](const QWidget *w) { return w && w->objectName().compare(wanted, Qt::CaseInsensitive) == 0; };
    if (named(Memo1))
        return Memo1;
    for (QLabel *label : FLabels)
        if (named(label))
            return label;
    return nullptr;
}

bool TMessageForm::IsValidComponentName(const std::string &name)
{
    if (name.empty() || !isLetter(name[0]))
        return false;
    for (char c : name)
        if (!isLetter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

void TMessageForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!FKeepBorder && !borderApplied_)
        QMetaObject::invokeMethod(this, &TMessageForm::WMApplyBorder, Qt::QueuedConnection);
}

void TMessageForm::WMApplyBorder()
{
    if (FKeepBorder || borderApplied_)
        return;
    borderApplied_ = true;
    // The shown window changes its frame in place: recreating it through
    // setWindowFlags would hide it and lose its painted face.
    overrideWindowFlags(kDialogFlags);
    if (QWindow *window = windowHandle())
        window->setFlags(kDialogFlags);
    // Only a window manager could resize it; the offscreen platform would
    // merely complain about size hints, into the run's log.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setFixedSize(size());
}

} // namespace kestrun
