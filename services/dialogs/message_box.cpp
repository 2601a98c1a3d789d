#include "services/dialogs/message_box.h"

#include "services/run_window/display_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace kestrun {

namespace {

constexpr int kPanelWidth = 81;   // the picture's panel at the left
constexpr int kBottomHeight = 33; // the button row

QRect screenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

QSize MessageBoxSize(const QSize &label)
{
    const int height = label.height() < TfrmMessageBox::LabelHeight ? 226 : label.height() + 150;
    const int width = label.width() < TfrmMessageBox::LabelWidth ? 457 : label.width() + 105;
    return {width, height};
}

QPoint MessageBoxPosition(const QRect &screen, const QSize &box)
{
    return {screen.left() + screen.width() / 2 - box.width() / 2,
            screen.top() + screen.height() / 2 - box.height() / 2};
}

TfrmMessageBox::TfrmMessageBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMessageBox"));
    setWindowTitle(QStringLiteral("Message"));
    const QRect screen = screenGeometry();
    setMaximumSize(screen.width(), screen.height() - 50);

    auto *picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picture->setFixedWidth(kPanelWidth);
    picture->setContentsMargins(0, 16, 0, 0);

    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextFormat(Qt::PlainText);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblText->setMinimumWidth(LabelWidth);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 16, 0);
    top->addWidget(picture);
    top->addWidget(lblText, 1);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 0, 8, 4);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn1);
    auto *bottomPanel = new QWidget(this);
    bottomPanel->setFixedHeight(kBottomHeight);
    bottomPanel->setLayout(bottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addLayout(top, 1);
    layout->addWidget(bottomPanel);

    timStop = new QTimer(this);
    timStop->setObjectName(QStringLiteral("timStop"));
    timStop->setSingleShot(true);
    connect(timStop, &QTimer::timeout, this, [this] {
        timStop->stop();
        accept();
    });
    resize(449, 125);
}

void TfrmMessageBox::SetMessageText(const std::string &text)
{
    lblText->setText(DisplayText(text));
    // The label keeps its width and grows in height; a word wider than the
    // label widens it. Both are measured as the label lays the text out,
    // where a lone CR ends a line as LF does.
    const int width = std::max(LabelWidth, lblText->minimumSizeHint().width());
    const QSize label(width, lblText->heightForWidth(width));
    const QSize box = MessageBoxSize(label).boundedTo(maximumSize());
    resize(box);
    move(MessageBoxPosition(screenGeometry(), box));
}

void TfrmMessageBox::SetSeconds(int seconds)
{
    if (seconds > 0) {
        timStop->setInterval(std::min(seconds, std::numeric_limits<int>::max() / 1000) * 1000);
        timStop->start();
    } else {
        timStop->stop();
    }
}

void TfrmMessageBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void ShowMessageBox(const std::string &text, const std::string &caption, int seconds)
{
    TfrmMessageBox box;
    box.SetMessageText(text);
    box.setWindowTitle(DisplayText(caption));
    box.SetSeconds(seconds);
    box.exec();
}

} // namespace kestrun
