#include "services/run_window/run_window.h"

#include "common/guard.h"
#include "services/run_window/display_text.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace kestrun {

TRunWindow::TRunWindow(TScriptKestrun &engine, TTrayControl::AvailabilityProbe trayProbe, QStringList skinFolders)
    : engine_(engine)
    , view_(std::make_unique<RunWindowView>())
    , menu_(std::make_unique<QMenu>())
    , tray_(std::make_unique<TTrayControl>(nullptr, std::move(trayProbe)))
    , skins_(std::move(skinFolders))
{
    QAction *toggle = menu_->addAction(QStringLiteral("Toggle visibility"));
    QAction *exitAction = menu_->addAction(QStringLiteral("Exit"));
    menu_->setDefaultAction(toggle);
    // Slots are called from Qt's loop; nothing may leave them.
    connect(toggle, &QAction::triggered, this, [this] { SwallowExceptions([this] { ToggleVisibility(); }); });
    connect(exitAction, &QAction::triggered, this, [this] { SwallowExceptions([this] { engine_.Button1Click(); }); });
    tray_->SetPopupMenu(menu_.get());
    tray_->SetMainWindow(view_.get());
    tray_->SetShowHint(true);

    connect(view_.get(), &RunWindowView::cancelRequested, this,
            [this] { SwallowExceptions([this] { engine_.Button1Click(); }); });
    connect(view_.get(), &RunWindowView::closeRequested, this, [this] {
        bool accept = true;
        SwallowExceptions([this, &accept] { accept = engine_.FormCloseQuery(); });
        view_->SetAcceptClose(accept);
        closed_ = closed_ || accept;
    });
    view_->CenterOnScreen();
    engine_.SetView(this);
}

TRunWindow::~TRunWindow()
{
    if (engine_.View() == this)
        engine_.SetView(nullptr);
    tray_->HideIcon();
}

void TRunWindow::LogLineAdded(const std::string &storedLine) { view_->AddLogLine(storedLine); }

void TRunWindow::LogCleared() { view_->ClearLog(); }

void TRunWindow::SetStatus(const std::string &text) { view_->SetStatus(text); }

void TRunWindow::ShowCanceling() { view_->SetCancelingVisible(true); }

void TRunWindow::HideCanceling() { view_->SetCancelingVisible(false); }

void TRunWindow::HideBusyBar() { view_->SetBusyVisible(false); }

// On this desktop a window's taskbar entry exists exactly while the window is
// shown, so hiding the entry means hiding the window.
void TRunWindow::HideRunWindow()
{
    view_->hide();
    taskbarHidden_ = true;
}

void TRunWindow::RestoreRunWindow()
{
    // A window the user closed stays closed until the program ends.
    if (closed_)
        return;
    taskbarHidden_ = false;
    view_->showNormal();
}

bool TRunWindow::ShowTrayIcon(const std::string &tip, std::string &whyNot)
{
    tray_->SetHint(DisplayText(tip));
    if (tray_->ShowIcon())
        return true;
    whyNot = tray_->LastError().toStdString();
    return false;
}

void TRunWindow::HideTrayIcon() { tray_->HideIcon(); }

void TRunWindow::SetWindowIcon(const std::string &iconFileBytes)
{
    QPixmap pixmap;
    if (!pixmap.loadFromData(reinterpret_cast<const uchar *>(iconFileBytes.data()),
                             static_cast<uint>(iconFileBytes.size())))
        return;
    const QIcon icon(pixmap);
    view_->setWindowIcon(icon);
    tray_->SetIcon(icon);
}

void TRunWindow::ApplySkin(const std::string &name, bool active)
{
    skinProblem_.clear();
    if (!active) {
        view_->setStyleSheet(QString());
        appliedSkin_.clear();
        return;
    }
    const QString wanted = DisplayText(name);
    QString reason;
    if (skins_.Apply(view_.get(), wanted, &reason)) {
        appliedSkin_ = wanted;
        return;
    }
    // A name that is neither a stored skin nor a skin file gets the first stored
    // skin.
    skinProblem_ = reason;
    const QString fallback = StoredSkinNames().value(0);
    if (skins_.Apply(view_.get(), fallback, nullptr))
        appliedSkin_ = fallback;
}

bool TRunWindow::Confirm(const std::string &question)
{
    const QString text = DisplayText(question);
    if (confirm_)
        return confirm_(text);
    return QMessageBox::question(view_.get(), view_->windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool TRunWindow::ShowErrorBox(const std::string &text)
{
    // Nobody can see a box of a hidden window or of the offscreen platform.
    if (!view_->isVisible() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    view_->raise();
    view_->activateWindow();
    QMessageBox::critical(view_.get(), view_->windowTitle(), DisplayText(text), QMessageBox::Ok);
    return true;
}

// A hidden or minimised window stays as the script left it; a shown one comes
// up so that the box that follows is seen with it.
void TRunWindow::BringToFront()
{
    if (!view_->isVisible() || view_->isMinimized())
        return;
    view_->raise();
    view_->activateWindow();
}

void TRunWindow::MinimizeApp()
{
    if (view_->isVisible())
        view_->showMinimized();
    else
        view_->setWindowState(view_->windowState() | Qt::WindowMinimized);
}

void TRunWindow::RestoreApp()
{
    if (!view_->isMinimized())
        return;
    if (view_->isVisible())
        view_->showNormal();
    else
        view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
}

void TRunWindow::HideApp()
{
    view_->setWindowState(view_->windowState() | Qt::WindowMinimized);
    HideRunWindow();
}

void TRunWindow::ShowApp()
{
    taskbarHidden_ = false;
    view_->showNormal();
}

void TRunWindow::ToggleVisibility()
{
    if (view_->isVisible())
        HideRunWindow();
    else
        RestoreRunWindow();
}

void TRunWindow::SetApplicationCaption(const std::string &caption)
{
    // The taskbar's text of the run: the window's icon name. Qt's display
    // name would be appended to the title of every window instead.
    applicationCaption_ = DisplayText(caption);
    view_->setWindowIconText(applicationCaption_);
}

} // namespace kestrun
