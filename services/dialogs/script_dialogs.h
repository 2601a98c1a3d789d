#pragma once
// Every dialog a script shows goes through TScriptDialogs. Three answer it:
// a person (TWidgetDialogs, widget_dialogs.h), an answers file named by
// KESTRUN_DIALOG_ANSWERS (TAnsweredDialogs), and nobody at all on Qt's
// offscreen platform (TUnattendedDialogs), where nothing is shown and the
// dialog takes its cancel outcome at once, so no run waits for a dialog
// nobody can see.
//
// A new dialog kind is a new method here with its request and result types,
// implemented by the three: TWidgetDialogs shows its form,
// TUnattendedDialogs returns the cancel outcome after NoDisplay, and
// TAnsweredDialogs takes its line with TakeAnswer and checks the answer word
// (and text) the kind accepts. The dialog's keyword is the keyword of the
// command that shows it; the answers file names it.
//
// This header and the two non-widget answerers use no Qt Widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/local_pickers.h"
#include "ftp/remote_picker.h"
#include "services/dialogs/dialog_answers.h"

namespace kestrun {

class TScriptKestrun;

// --- MESSAGEDIALOG: type and buttons as the script writes them ---
enum class TMessageDialogType : uint8_t { Error, Confirmation, Warning, Information };
// A button and its result letter.
enum TDialogButton : uint8_t { dbNone = 0, dbYes = 1, dbNo = 2, dbOK = 4, dbCancel = 8, dbRetry = 16, dbAll = 32 };
using TDialogButtons = uint8_t;

// "e" anywhere: error; else "c": confirmation; else "w": warning; else information.
TMessageDialogType ParseDialogType(std::string_view text);
// Each of the letters a y n c r o found anywhere adds its button; none: OK alone.
TDialogButtons ParseDialogButtons(std::string_view text);
// "Error", "Confirm", "Warning", "Information".
const char *DialogTypeCaption(TMessageDialogType type);
// The result letter of a button ("O", "C", "R", "Y", "N", "A"), 0 for none.
char DialogButtonLetter(TDialogButton button);
// The button of a letter (either case); dbNone for any other.
TDialogButton DialogButtonOfLetter(char letter);
// Enter presses OK, else Yes, else Retry; Escape presses Cancel, else No,
// else OK. dbNone when the set has none of them.
TDialogButton DefaultDialogButton(TDialogButtons buttons);
TDialogButton EscapeDialogButton(TDialogButtons buttons);
// The buttons in the order they stand in the dialog.
std::vector<TDialogButton> DialogButtonOrder(TDialogButtons buttons);

// --- requests and results, one pair per kind ---
struct TMessageBoxRequest
{
    std::string Text;
    std::string Caption;
    int Seconds = 0; // above 0: the box closes itself after that many seconds
};

struct TMessageDialogRequest
{
    TMessageDialogType Type = TMessageDialogType::Information;
    TDialogButtons Buttons = dbOK;
    std::string Text;
};

struct TInputRequest
{
    std::string Section; // history section; empty in the runner keeps no history
    std::string DefaultText;
    std::string Prompt;
};

struct TInputResult
{
    std::string Text; // the entered text; the default when cancelled
    bool Cancelled = false;
};

struct TTextEditRequest
{
    std::string Keyword;  // "EDITTEXT" or "EDITFILE"
    std::string Text;     // what the editor starts with
    std::string FileName; // an existing file replaces Text and is the one being edited
};

// LOCAL-FOLDERDIALOG and LOCAL-FILEDIALOG: TFolderRequest and TFileRequest,
// the settings the engine keeps for them (engine/local_pickers.h).

// HTML forms (OPENFORM, SHOWFORM): the forms module shows the page; who
// fills it in is decided here. A person works in the shown page; the answers
// file drives the real page, shown, by the "FORM" lines that follow
// (TakeFormStep); nobody means no page at all.
enum class TFormAnswerer : uint8_t { Person, AnswersFile, Nobody };

// DIAL without a password: the entry and the login to dial it with.
struct TDialLoginRequest
{
    std::string Entry;                // preselected
    std::string User;                 // prefilled
    std::vector<std::string> Entries; // the phone book
};

struct TDialLogin
{
    std::string Entry, User, Password;
};

// The remote file picker (REMOTE-FILEDIALOG, REMOTE-FOLDERDIALOG) is one of
// the kinds: its interface lives with the picker's logic in ftp/.
class TScriptDialogs : public TRemotePickerDialogs
{
public:
    virtual ~TScriptDialogs() = default;
    // MESSAGE: returns when the box is closed (button or timer).
    virtual void ShowMessageBox(TScriptKestrun &engine, const TMessageBoxRequest &request) = 0;
    // MESSAGEDIALOG: the pressed button; dbNone when none was pressed.
    virtual TDialogButton MessageDialog(TScriptKestrun &engine, const TMessageDialogRequest &request) = 0;
    // INPUT (and later the editor's execution parameters).
    virtual TInputResult InputText(TScriptKestrun &engine, const TInputRequest &request) = 0;
    // EDITTEXT, EDITFILE: the editor's content as lines, each ended by CR LF.
    // There is no cancel: unchanged, the content it started with.
    virtual std::string EditText(TScriptKestrun &engine, const TTextEditRequest &request) = 0;
    // LOCAL-FOLDERDIALOG: the chosen folder; nothing when cancelled.
    virtual std::optional<std::string> FolderDialog(TScriptKestrun &engine, const TFolderRequest &request) = 0;
    // LOCAL-FILEDIALOG: the chosen files with their folders; nothing when cancelled.
    virtual std::optional<std::vector<std::string>> FileDialog(TScriptKestrun &engine, const TFileRequest &request) = 0;
    // OPENFORM, SHOWFORM: who answers the form (Nobody after the no-display line).
    virtual TFormAnswerer HtmlForm(TScriptKestrun & /*engine*/, std::string_view /*keyword*/)
    {
        return TFormAnswerer::Person;
    }
    // The next "FORM" line for a form the answers file drives, its verb
    // checked. required: a line must come (a modal form waits for one), and
    // its absence logs the no-answer line; otherwise nothing is logged when
    // the next line is not a "FORM" line.
    using TFormStepCheck = std::function<std::string(const TDialogAnswer &answer)>;
    virtual std::optional<TDialogAnswer> TakeFormStep(TScriptKestrun & /*engine*/, bool /*required*/,
                                                      const TFormStepCheck & /*check*/)
    {
        return std::nullopt;
    }
    // "   ---> Error: No answer for " + keyword + " in the answers file".
    static void NoAnswer(TScriptKestrun &engine, std::string_view keyword);
    // DIAL: the entry, user and password to dial with; nothing when cancelled.
    virtual std::optional<TDialLogin> DialLogin(TScriptKestrun &engine, const TDialLoginRequest &request) = 0;
};

// What the text editor starts with: the file's bytes when a file is named
// and can be read, else the text.
std::string TextEditStartText(const std::string &text, const std::string &fileName);
// The editor's result for a content: its lines, each followed by CR LF.
std::string TextEditResult(std::string_view content);

// No display: every dialog logs "   ---> Error: No display for " + keyword +
// ", taken as cancelled" and takes its cancel outcome.
class TUnattendedDialogs : public TScriptDialogs
{
public:
    void ShowMessageBox(TScriptKestrun &engine, const TMessageBoxRequest &request) override;
    TDialogButton MessageDialog(TScriptKestrun &engine, const TMessageDialogRequest &request) override;
    TInputResult InputText(TScriptKestrun &engine, const TInputRequest &request) override;
    std::string EditText(TScriptKestrun &engine, const TTextEditRequest &request) override;
    std::optional<std::string> FolderDialog(TScriptKestrun &engine, const TFolderRequest &request) override;
    std::optional<std::vector<std::string>> FileDialog(TScriptKestrun &engine, const TFileRequest &request) override;
    TFormAnswerer HtmlForm(TScriptKestrun &engine, std::string_view keyword) override;
    std::optional<TDialLogin> DialLogin(TScriptKestrun &engine, const TDialLoginRequest &request) override;
    std::optional<std::vector<std::string>> PickRemoteFiles(TScriptKestrun &engine, TExtListFeederRemote &feeder,
                                                            const TRemotePickRequest &request) override;

    static void NoDisplay(TScriptKestrun &engine, std::string_view keyword);
};

// The answers file: each dialog takes the next line. A taken answer logs
// "   ---> Answer for " + keyword + ": " + its answer word (typed texts are
// never logged); no line left, a line for another command or a refused
// answer logs "   ---> Error: No answer for " + keyword + " in the answers
// file" and the dialog takes its cancel outcome.
class TAnsweredDialogs : public TScriptDialogs
{
public:
    explicit TAnsweredDialogs(TDialogAnswers answers)
        : answers_(std::move(answers))
    { }

    void ShowMessageBox(TScriptKestrun &engine, const TMessageBoxRequest &request) override;
    TDialogButton MessageDialog(TScriptKestrun &engine, const TMessageDialogRequest &request) override;
    TInputResult InputText(TScriptKestrun &engine, const TInputRequest &request) override;
    std::string EditText(TScriptKestrun &engine, const TTextEditRequest &request) override;
    std::optional<std::string> FolderDialog(TScriptKestrun &engine, const TFolderRequest &request) override;
    std::optional<std::vector<std::string>> FileDialog(TScriptKestrun &engine, const TFileRequest &request) override;
    TFormAnswerer HtmlForm(TScriptKestrun &, std::string_view) override { return TFormAnswerer::AnswersFile; }
    std::optional<TDialogAnswer> TakeFormStep(TScriptKestrun &engine, bool required,
                                              const TFormStepCheck &check) override;
    // "DIAL ok entry|user|password" (the password is the rest of the line)
    // or "DIAL cancel".
    std::optional<TDialLogin> DialLogin(TScriptKestrun &engine, const TDialLoginRequest &request) override;
    // "ok" names the picked files ("/pub/a.txt|/pub/b.txt", one folder) or
    // the folder; the picker goes there as a person would, and a name that
    // is no file there (or a folder it cannot enter) refuses the answer.
    std::optional<std::vector<std::string>> PickRemoteFiles(TScriptKestrun &engine, TExtListFeederRemote &feeder,
                                                            const TRemotePickRequest &request) override;

    // Decides whether an answer fits the dialog; it may read the answer's
    // text. It returns the word to log, or "" to refuse the answer.
    using TAnswerCheck = std::function<std::string(const TDialogAnswer &answer)>;
    // The next line for `keyword`, checked: the answer when it is taken,
    // nothing (after the error line) when it is missing or refused. A refused
    // line is used up; a line for another command stays.
    std::optional<TDialogAnswer> TakeAnswer(TScriptKestrun &engine, std::string_view keyword,
                                            const TAnswerCheck &check);
    // A check that takes the answer words given (compared without regard to
    // case) and logs them as given here.
    static TAnswerCheck AcceptWords(std::vector<std::string> words);

private:
    // An answers file that could not be read is said once, before the first
    // dialog's no-answer line.
    void SayLoadError(TScriptKestrun &engine);

    TDialogAnswers answers_;
    bool loadErrorSaid_ = false;
};

// Who answers dialogs in this process.
enum class TDialogAnswerer : uint8_t { AnswersFile, Unattended, Widgets };
// An answers file named (answersFile not empty) wins; then the offscreen
// platform (or none at all) means nobody can answer; else a person does.
TDialogAnswerer ChooseDialogAnswerer(const char *answersFile, std::string_view platformName);

// The process's dialogs, chosen on first use from KESTRUN_DIALOG_ANSWERS and
// the Qt platform.
TScriptDialogs &ScriptDialogs();
// Puts other dialogs in place (tests) and returns the ones there were;
// nullptr lets the next ScriptDialogs() choose again.
std::unique_ptr<TScriptDialogs> ReplaceScriptDialogs(std::unique_ptr<TScriptDialogs> dialogs);

} // namespace kestrun
