#pragma once
// The engine's run window: RunWindowView and the notification-area icon,
// seen by the engine as its TRunView. It forwards the Close button, the tray
// menu's "Exit" and a close of the window to the engine, which decides; the
// window commands of a script act on it through the methods below.

#include "engine/script_engine.h"
#include "services/run_window/cancel_closes_dialogs.h"
#include "services/run_window/run_window_view.h"
#include "services/run_window/skin_loader.h"
#include "services/run_window/tray_control.h"

#include <QMenu>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace kestrun {

class TRunWindow : public QObject, public TRunView
{
    Q_OBJECT
public:
    // Answers a yes/no question; true for yes.
    using ConfirmHandler = std::function<bool(const QString &question)>;

    // Becomes the engine's view; the destructor detaches it again.
    explicit TRunWindow(TScriptKestrun &engine, TTrayControl::AvailabilityProbe trayProbe = {},
                        QStringList skinFolders = DefaultSkinFolders());
    ~TRunWindow() override;

    TScriptKestrun &Engine() const { return engine_; }
    RunWindowView &View() const { return *view_; }
    TTrayControl &Tray() const { return *tray_; }
    QMenu &TrayMenu() const { return *menu_; }

    // Replaces the message box that asks before a cancel (tests answer it).
    void SetConfirmHandler(ConfirmHandler handler) { confirm_ = std::move(handler); }

    // --- TRunView ---
    void LogLineAdded(const std::string &storedLine) override;
    void LogCleared() override;
    void SetStatus(const std::string &text) override;
    void ShowCanceling() override;
    void HideBusyBar() override;
    void HideRunWindow() override;
    bool ShowTrayIcon(const std::string &tip, std::string &whyNot) override;
    void HideTrayIcon() override;
    // The window can come back without this class (a click on the tray icon
    // restores it), so a hidden entry also needs the window to be hidden.
    bool TaskbarEntryHidden() const override { return taskbarHidden_ && view_->isHidden(); }
    void RestoreRunWindow() override;
    void HideCanceling() override;
    void SetWindowIcon(const std::string &iconFileBytes) override;
    void ApplySkin(const std::string &name, bool active) override;
    bool Confirm(const std::string &question) override;
    bool ShowErrorBox(const std::string &text) override;
    bool WindowShown() const override { return view_->isVisible(); }

    // --- what the window commands do (TRunView) ---
    void MinimizeApp() override;
    void RestoreApp() override;
    void HideApp() override;
    void ShowApp() override;
    void SetApplicationCaption(const std::string &caption) override;
    void SetWindowCaption(const std::string &caption) override { view_->SetWindowCaption(caption); }
    void SetCorvaneLabel(const std::string &caption) override { view_->SetCorvaneLabel(caption); }
    void SetCancelButtonCaption(const std::string &caption) override { view_->SetCancelButtonCaption(caption); }
    void SetWinTop(int32_t top) override { view_->SetWinTop(top); }
    void SetWinLeft(int32_t left) override { view_->SetWinLeft(left); }
    void ToggleBusy() override { view_->ToggleBusy(); }
    void SetTransparent(bool on, int alpha) override { view_->SetTransparent(on, alpha); }
    void SetMagnetic(bool on) override { view_->SetMagnetic(on); }
    void BringToFront() override;

    void ToggleVisibility(); // the tray menu's default item
    QString ApplicationCaption() const { return applicationCaption_; }
    // The skin last applied ("" for the designed look) and why the last one
    // failed.
    QString AppliedSkin() const { return appliedSkin_; }
    QString SkinProblem() const { return skinProblem_; }

private:
    TScriptKestrun &engine_;
    TCancelClosesDialogs dialogsCloser_{engine_};
    std::unique_ptr<RunWindowView> view_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<TTrayControl> tray_;
    SkinLoader skins_;
    ConfirmHandler confirm_;
    QString applicationCaption_;
    QString appliedSkin_;
    QString skinProblem_;
    bool taskbarHidden_ = false;
    bool closed_ = false;
};

} // namespace kestrun
