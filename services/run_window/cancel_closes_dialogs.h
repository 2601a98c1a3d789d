#pragma once
// A cancelled run must not wait for a person: every modal dialog it shows
// (the script's dialogs, Qt's message and file dialogs, the error box, a
// modal HTML form) waits in a nested event loop for a modal window of Qt's
// modal stack to go. That stack is the one place they all share, so a cancel
// hides whatever is on it, innermost first, and a modal window that shows
// while the cancelled run winds down goes at once. A hidden dialog takes its
// cancel outcome; the run stops before its next line.

#include <QObject>
#include <QPointer>

namespace kestrun {

class TScriptKestrun;

class TCancelClosesDialogs : public QObject
{
    Q_OBJECT
public:
    explicit TCancelClosesDialogs(TScriptKestrun &engine);
    ~TCancelClosesDialogs() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TScriptKestrun> engine_;
};

// Hides every modal window now open, innermost first.
void CloseModalWindows();

} // namespace kestrun
