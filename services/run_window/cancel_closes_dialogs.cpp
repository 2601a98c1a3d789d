#include "services/run_window/cancel_closes_dialogs.h"

#include "engine/script_engine.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kestrun {

namespace {

bool isModalWindow(const QWidget *widget) { return widget->isWindow() && widget->windowModality() != Qt::NonModal; }

} // namespace

void CloseModalWindows()
{
    // Hiding a modal window takes it off the stack and ends the loop that
    // waits for it (QDialog::exec, or a wait on the window's own signal) once
    // control is back there. A window that will not hide ends the walk.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        modal->hide();
        if (modal->isVisible())
            return;
    }
}

TCancelClosesDialogs::TCancelClosesDialogs(TScriptKestrun &engine)
    : engine_(&engine)
{
    connect(&engine, &TScriptKestrun::RunCancelled, this, [] { CloseModalWindows(); });
    if (qApp)
        qApp->installEventFilter(this);
}

TCancelClosesDialogs::~TCancelClosesDialogs()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TCancelClosesDialogs::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !engine_ || !engine_->Cancelled() || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!isModalWindow(widget))
        return false;
    // Shown by a call that enters its own loop right after: hidden from
    // inside that loop, or the loop would start after the hide and wait.
    QMetaObject::invokeMethod(
        widget,
        [window = QPointer<QWidget>(widget)] {
            if (window)
                window->hide();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace kestrun
