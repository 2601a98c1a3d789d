#include "services/dialogs/widget_dialogs.h"

#include "engine/script_engine.h"
#include "services/dialogs/dial_up_forms.h"
#include "services/dialogs/input_text.h"
#include "services/dialogs/message_box.h"
#include "services/dialogs/picker_filter.h"
#include "services/dialogs/text_edit.h"
#include "services/run_window/display_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace kestrun {

namespace {

const char *const kButtonProperty = "dialogButton";

QString buttonCaption(TDialogButton button)
{
    switch (button) {
    case dbYes: return QStringLiteral("&Yes");
    case dbNo: return QStringLiteral("&No");
    case dbOK: return QStringLiteral("OK");
    case dbCancel: return QStringLiteral("Cancel");
    case dbRetry: return QStringLiteral("&Retry");
    case dbAll: return QStringLiteral("&All");
    case dbNone: break;
    }
    return {};
}

// The standard dialog makes a lone button its Escape button, and its close
// button's too. Here Escape presses Cancel, else No, else OK; a dialog with
// none of them waits for a button, as its window's close button does.
class TMessageDialog : public QMessageBox
{
public:
    explicit TMessageDialog(bool escapable)
        : escapable_(escapable)
    { }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!escapable_ && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (!escapable_) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool escapable_;
};

QMessageBox::Icon iconOf(TMessageDialogType type)
{
    switch (type) {
    case TMessageDialogType::Error: return QMessageBox::Critical;
    case TMessageDialogType::Confirmation: return QMessageBox::Question;
    case TMessageDialogType::Warning: return QMessageBox::Warning;
    case TMessageDialogType::Information: break;
    }
    return QMessageBox::Information;
}

// A settings write that failed costs the run nothing; the log says so once
// for the engine, not at every dialog that tries again.
void reportSettingsError(TScriptKestrun &engine, const std::string &reason)
{
    static const char *const kReported = "settingsErrorReported";
    if (reason.empty() || engine.property(kReported).toBool())
        return;
    engine.setProperty(kReported, true);
    engine.AddLogLine(lkError, "   ---> Error: Settings not stored: " + reason);
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageDialog(const TMessageDialogRequest &request)
{
    const TDialogButton escape = EscapeDialogButton(request.Buttons);
    auto box = std::make_unique<TMessageDialog>(escape != dbNone);
    box->setIcon(iconOf(request.Type));
    box->setWindowTitle(QLatin1String(DialogTypeCaption(request.Type)));
    box->setText(DisplayText(request.Text));
    box->setTextFormat(Qt::PlainText);
    const TDialogButton enter = DefaultDialogButton(request.Buttons);
    for (TDialogButton b : DialogButtonOrder(request.Buttons)) {
        // One role for all keeps the buttons in the order they were added.
        QPushButton *button = box->addButton(buttonCaption(b), QMessageBox::ActionRole);
        button->setProperty(kButtonProperty, int(b));
        if (b == enter)
            box->setDefaultButton(button);
        if (b == escape)
            box->setEscapeButton(button);
    }
    return box;
}

TDialogButton PressedDialogButton(const QMessageBox &box)
{
    const QAbstractButton *pressed = box.clickedButton();
    if (!pressed)
        return dbNone;
    return static_cast<TDialogButton>(pressed->property(kButtonProperty).toInt());
}

std::unique_ptr<QFileDialog> MakeFolderDialog(const TFolderRequest &request)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(request.Title.empty() ? QStringLiteral("Browse folders") : DisplayText(request.Title));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setOption(QFileDialog::ReadOnly, request.ReadOnly);
    return dialog;
}

std::unique_ptr<QFileDialog> MakeFileDialog(const TFileRequest &request)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(request.Title.empty() ? QStringLiteral("Select File(s)") : DisplayText(request.Title));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList filters;
    for (const std::string &f : PickerFilters(request.Filter))
        filters << DisplayText(f);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    if (!request.Folder.empty())
        dialog->setDirectory(DisplayText(request.Folder));
    return dialog;
}

void TWidgetDialogs::ShowMessageBox(TScriptKestrun &, const TMessageBoxRequest &request)
{
    kestrun::ShowMessageBox(request.Text, request.Caption, request.Seconds);
}

TDialogButton TWidgetDialogs::MessageDialog(TScriptKestrun &, const TMessageDialogRequest &request)
{
    const std::unique_ptr<QMessageBox> box = MakeMessageDialog(request);
    box->exec();
    return PressedDialogButton(*box);
}

TInputResult TWidgetDialogs::InputText(TScriptKestrun &, const TInputRequest &request)
{
    const TInputTextResult result =
        kestrun::InputText(request.Section, request.DefaultText, request.Prompt, inputVariant_);
    return {result.Text, result.Cancelled};
}

std::string TWidgetDialogs::EditText(TScriptKestrun &engine, const TTextEditRequest &request)
{
    TTextEdit editor;
    std::string text = editor.EditText(request.Text, request.FileName);
    reportSettingsError(engine, editor.SettingsError());
    return text;
}

std::optional<std::string> TWidgetDialogs::FolderDialog(TScriptKestrun &, const TFolderRequest &request)
{
    const std::unique_ptr<QFileDialog> dialog = MakeFolderDialog(request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().front().toStdString();
}

std::optional<std::vector<std::string>> TWidgetDialogs::FileDialog(TScriptKestrun &, const TFileRequest &request)
{
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    std::vector<std::string> files;
    for (const QString &file : dialog->selectedFiles())
        files.push_back(file.toStdString());
    return files;
}

std::optional<TDialLogin> TWidgetDialogs::DialLogin(TScriptKestrun &, const TDialLoginRequest &request)
{
    QApplication::beep();
    TfrmInputDialEntry dialog(request);
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Login();
}

std::unique_ptr<TScriptDialogs> MakeWidgetDialogs() { return std::make_unique<TWidgetDialogs>(); }

} // namespace kestrun
